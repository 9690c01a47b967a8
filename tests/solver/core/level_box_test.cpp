// The box of a block on a level inside the flat arrays: every entry once, the two-dimensional
// plane shift, the strides; and the one-based accessors of the block table.
#include <gtest/gtest.h>

#include <set>

#include "solver/core/blocks.hpp"
#include "solver/core/level_box.hpp"

using kes::solver::box_size;
using kes::solver::Index;
using kes::solver::LevelBox;

TEST(LevelBox, ThreeDimensionalBoxCoversItsEntriesExactlyOnce) {
  const LevelBox box{3, 2, 4, 17, 0};
  std::set<Index> seen;
  for (int k = -1; k <= box.nk + 2; ++k)
    for (int j = -1; j <= box.nj + 2; ++j)
      for (int i = -1; i <= box.ni + 2; ++i) {
        const Index n = box.index(i, j, k);
        EXPECT_GE(n, box.begin());
        EXPECT_LT(n, box.end());
        seen.insert(n);
      }
  EXPECT_EQ(Index(seen.size()), box.size());
  EXPECT_EQ(box.size(), box_size(3, 2, 4, false));
  EXPECT_EQ(box.index(-1, -1, -1), 18);  // the first entry after the offset
  EXPECT_EQ(box.index(0, -1, -1), 19);   // i fastest
  EXPECT_EQ(box.index(-1, 0, -1), 18 + 7);
  EXPECT_EQ(box.index(-1, -1, 0), 18 + 7 * 6);
}

TEST(LevelBox, TwoDimensionalCellsLieInTheSecondPlane) {
  const LevelBox box{4, 3, 1, 100, -1};
  const Index plane = 8 * 7;
  EXPECT_EQ(box.size(), 2 * plane);
  EXPECT_EQ(box.index(-1, -1, 1), 101 + plane);  // the cell layer: second plane
  EXPECT_EQ(box.node_index(0, 0, 1), 101);       // node plane 1: first plane
  EXPECT_EQ(box.node_index(0, 0, 2), 101 + plane);
  std::set<Index> seen;
  for (int k = 0; k <= 1; ++k)
    for (int j = -1; j <= box.nj + 2; ++j)
      for (int i = -1; i <= box.ni + 2; ++i) seen.insert(box.index(i, j, k));
  EXPECT_EQ(*seen.begin(), box.begin());
  EXPECT_EQ(*seen.rbegin(), box.end() - 1);
  EXPECT_EQ(Index(seen.size()), box.size());
}

TEST(LevelBox, StridesMatchNeighbourOffsets) {
  for (const LevelBox& box : {LevelBox{5, 6, 7, 0, 0}, LevelBox{5, 6, 1, 9, -1}}) {
    const int k = 1;
    for (int d = 0; d < (box.two_d() ? 2 : 3); ++d) {
      const int di = d == 0, dj = d == 1, dk = d == 2;
      EXPECT_EQ(box.index(2 + di, 2 + dj, k + dk) - box.index(2, 2, k), box.stride(d));
    }
  }
}

TEST(BlockTable, OneBasedAccessors) {
  kes::solver::BlockTable t;
  t.nblock = 2;
  t.faces.resize(2);
  t.levels.resize(2);
  t.face(2, kes::solver::JMax) = {2, 1, kes::solver::JMin};
  t.level_box(2, 3).ni = 8;
  EXPECT_EQ(t.faces[1][3].code, 2);
  EXPECT_EQ(t.levels[1][2].ni, 8);
  EXPECT_TRUE(kes::solver::is_interface(-101));
  EXPECT_FALSE(kes::solver::is_interface(99));
  EXPECT_TRUE(kes::solver::is_boundary_data(-3));
}
