// The shared fold check of a block, and the 80-column rule of the control files.
#include <gtest/gtest.h>

#include <string>

#include "common/cell_folds.hpp"
#include "common/fixed_record.hpp"
#include "support/grids.hpp"

namespace {

using kes::grid::FoldedCorner;
using kes::grid::GridBlock;

// A sheared two-dimensional block of 5 x 4 nodes with one change, and the corner the check finds.
struct FoldCase {
  const char* name;
  int i1, j1, i2, j2;  // nodes swapped (i1 = 0: none) ...
  bool zero_counts;
  int cell_i, cell_j, node_i, node_j;  // expected, 0 for none
  bool zero;
};

class FindFoldedCorner : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FindFoldedCorner, FindsTheFirstCornerThatTurnsTheOtherWay) {
  const FoldCase& c = GetParam();
  GridBlock g = kes::testing::section_block(5, 4);
  auto at = [&](int i, int j) { return g.node_index(i, j, 1); };
  if (c.i1 > 0 && c.i2 > 0) {
    std::swap(g.x[at(c.i1, c.j1)], g.x[at(c.i2, c.j2)]);
    std::swap(g.z[at(c.i1, c.j1)], g.z[at(c.i2, c.j2)]);
  } else if (c.i1 > 0) {
    // Node (i1, j1) moved onto its neighbour (i1 + 1, j1): the cells there lose their area.
    g.x[at(c.i1, c.j1)] = g.x[at(c.i1 + 1, c.j1)];
    g.z[at(c.i1, c.j1)] = g.z[at(c.i1 + 1, c.j1)];
  }
  const auto f = kes::grid::find_folded_corner(g, true, c.zero_counts);
  if (c.cell_i == 0) {
    EXPECT_FALSE(f.has_value()) << c.name;
    return;
  }
  ASSERT_TRUE(f.has_value()) << c.name;
  EXPECT_EQ(f->i, c.cell_i) << c.name;
  EXPECT_EQ(f->j, c.cell_j) << c.name;
  EXPECT_EQ(f->ni, c.node_i) << c.name;
  EXPECT_EQ(f->nj, c.node_j) << c.name;
  EXPECT_EQ(f->zero, c.zero) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindFoldedCorner,
    ::testing::Values(FoldCase{"sound", 0, 0, 0, 0, true, 0, 0, 0, 0, false},
                      FoldCase{"swapped_along_i", 3, 2, 4, 2, false, 3, 1, 4, 2, false},
                      // Coinciding nodes fold nothing for the solver's check, but are reported
                      // where cells of no area are refused.
                      FoldCase{"coinciding_not_counted", 2, 3, 0, 0, false, 0, 0, 0, 0, false},
                      FoldCase{"coinciding_counted", 2, 3, 0, 0, true, 2, 2, 3, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControlRecords, TextPastColumn80IsFoundUnlessItIsAComment) {
  const std::string to80(80, 'x');
  struct Case {
    std::string line;
    std::size_t column;
  };
  const Case cases[] = {
      {to80, 0},
      {to80 + "5", 81},
      {to80 + "   \t ", 0},
      {to80 + "  7", 83},
      {to80 + "  # a comment beyond the record", 0},
      {"KEY = 1 # comment" + std::string(80, '-'), 0},
      {std::string(78, ' ') + "#" + "x" + "yz", 0},   // "#" in column 79 starts a comment
      {std::string(79, ' ') + "#" + "yz", 0},         // in column 80 too: a comment cut short
  };
  for (const Case& c : cases) EXPECT_EQ(kes::column_cut_from_record(c.line), c.column) << c.line;
}

}  // namespace
