#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "solver/core/grid_lines.hpp"

namespace {

using namespace kes::solver;

constexpr FaceLink kWall{0, 0, 0}, kFar{1, 0, 0}, kSym{-2, 0, 0};
FaceLink link(int block, int face) { return FaceLink{2, block, face}; }

LineBlock block(int ni, int nj, std::array<FaceLink, 6> faces, int nk = 0) {
  return LineBlock{{ni, nj, nk}, faces};
}

// A grid generator's C-mesh of `wake` cells along each wake, `section` round the section and
// `out` outward: the lower wake (block 1: outflow at i-min, the trailing edge at i-max, the wake
// cut at j-min joined to the upper wake's j-min with i reversed), the section (block 2: the wall
// at j-min) and the upper wake (block 3).
std::vector<LineBlock> c_mesh(int wake, int section, int out) {
  return {block(wake, out, {kFar, link(2, IMin), link(3, JMin), kFar, kSym, kSym}),
          block(section, out, {link(1, IMax), link(3, IMin), kWall, kFar, kSym, kSym}),
          block(wake, out, {link(2, IMax), kFar, link(1, JMin), kFar, kSym, kSym})};
}

struct LineCase {
  std::string name;
  std::vector<LineBlock> blocks;
  bool two_d;
  int cells;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class GridLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(GridLines, CountCellsAlongWholeLines) {
  const LineCase& c = GetParam();
  EXPECT_EQ(fewest_line_cells(c.blocks, c.two_d), c.cells);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, GridLines,
    ::testing::Values(
        // Blocks without links: the smallest block in its smallest direction.
        LineCase{"Unlinked",
                 {block(16, 8, {kFar, kFar, kWall, kFar, kSym, kSym}),
                  block(6, 10, {kFar, kFar, kWall, kFar, kSym, kSym})},
                 true, 6},
        // An O-mesh whose i faces are joined to each other: the line round the wall closes on
        // itself and counts its cells once.
        LineCase{"OMeshClosedLine",
                 {block(4, 12, {link(1, IMax), link(1, IMin), kWall, kFar, kSym, kSym})},
                 true, 4},
        LineCase{"OMeshOutward",
                 {block(16, 6, {link(1, IMax), link(1, IMin), kWall, kFar, kSym, kSym})},
                 true, 6},
        // The same O-mesh in four linked pieces round the wall: 16 cells round, not 4 a piece.
        LineCase{"OMeshInPieces",
                 {block(4, 8, {link(4, IMax), link(2, IMin), kWall, kFar, kSym, kSym}),
                  block(4, 8, {link(1, IMax), link(3, IMin), kWall, kFar, kSym, kSym}),
                  block(4, 8, {link(2, IMax), link(4, IMin), kWall, kFar, kSym, kSym}),
                  block(4, 8, {link(3, IMax), link(1, IMin), kWall, kFar, kSym, kSym})},
                 true, 8},
        // The C-mesh: the wakes' lines along the flow run on round the section (4 + 16 + 4), the
        // wakes' outward lines cross the wake cut (2 x 6); the section's outward lines are 6.
        LineCase{"CMesh", c_mesh(4, 16, 6), true, 6},
        LineCase{"CMeshThinWakes", c_mesh(2, 16, 12), true, 12},
        // The C-mesh with its section cut two cells from the lower trailing edge (block 2 keeps
        // two cells, block 4 takes the rest): still 6.
        LineCase{"CMeshSectionCut",
                 {block(4, 6, {kFar, link(2, IMin), link(3, JMin), kFar, kSym, kSym}),
                  block(2, 6, {link(1, IMax), link(4, IMin), kWall, kFar, kSym, kSym}),
                  block(4, 6, {link(4, IMax), kFar, link(1, JMin), kFar, kSym, kSym}),
                  block(14, 6, {link(2, IMax), link(3, IMin), kWall, kFar, kSym, kSym})},
                 true, 6},
        // The C-mesh cut across every block at the same outward node: 2 + 4 outward.
        LineCase{"CMeshCutAcross",
                 {block(4, 2, {kFar, link(2, IMin), link(3, JMin), link(4, JMin), kSym, kSym}),
                  block(16, 2, {link(1, IMax), link(3, IMin), kWall, link(5, JMin), kSym, kSym}),
                  block(4, 2, {link(2, IMax), kFar, link(1, JMin), link(6, JMin), kSym, kSym}),
                  block(4, 4, {kFar, link(5, IMin), link(1, JMax), kFar, kSym, kSym}),
                  block(16, 4, {link(4, IMax), link(6, IMin), link(2, JMax), kFar, kSym, kSym}),
                  block(4, 4, {link(5, IMax), kFar, link(3, JMax), kFar, kSym, kSym})},
                 true, 6},
        // A line that turns from i into j at a link from an i face to a j face: 5 + 7.
        LineCase{"LineTurnsAtALink",
                 {block(5, 20, {kFar, link(2, JMin), kWall, kFar, kSym, kSym}),
                  block(20, 7, {kWall, kWall, link(1, IMax), kFar, kSym, kSym})},
                 true, 12},
        // Three dimensions: a span of two linked blocks between symmetry planes counts 2 + 3; a
        // two-dimensional grid leaves k out.
        LineCase{"ThreeDSpanInTwoBlocks",
                 {block(8, 8, {kFar, kFar, kWall, kFar, kSym, link(2, KMin)}, 2),
                  block(8, 8, {kFar, kFar, kWall, kFar, link(1, KMax), kSym}, 3)},
                 false, 5},
        LineCase{"TwoDLeavesOutK", {block(8, 8, {kFar, kFar, kWall, kFar, kSym, kSym}, 1)}, true,
                 8}),
    [](const auto& info) { return info.param.name; });



// The C-mesh of 32 + 128 + 32 by 64 cells with its lower trailing edge's link made interface 101:
// where the start-up found its faces meeting cell for cell, the lines follow it as the link it
// equals and the count is the linked grid's (64, the section's lines outward); where it did not,
// the lower wake's lines along the flow end at the interface (32).
TEST(GridLineWalk, FollowsAConformingInterfaceAsTheLinkItEquals) {
  const BlockTable linked = line_block_table(c_mesh(32, 128, 64), true);
  EXPECT_EQ(fewest_line_cells(linked, 1), 64);
  BlockTable coded = linked;
  coded.face(1, IMax) = FaceLink{101, 0, 0};
  coded.face(2, IMin) = FaceLink{-101, 0, 0};
  EXPECT_EQ(fewest_line_cells(coded, 1), 32);
  coded.interface_links.resize(3);
  coded.interface_links[0][IMax - 1] = link(2, IMin);
  coded.interface_links[1][IMin - 1] = link(1, IMax);
  EXPECT_EQ(fewest_line_cells(coded, 1), 64);
  // The walk that the count makes is the one the lines take cell by cell: across the interface
  // from the lower wake's last cell into the section's first.
  const kes::solver::GridLines g(coded, 1);
  LinePosition p{1, {32, 5, 1}, {0, 1}, {1, 1}};
  ASSERT_TRUE(g.step(p, true));
  EXPECT_EQ(p.block, 2);
  EXPECT_EQ(p.cell, (std::array<int, 3>{1, 5, 1}));
  EXPECT_EQ(p.along.axis, 0);
  EXPECT_EQ(p.along.sign, 1);
}

}  // namespace
