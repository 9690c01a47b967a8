// The grid tools of the end-to-end runs: extrusion of a two-dimensional grid and its mirror
// image.
#include <gtest/gtest.h>

#include "support/grid_transforms.hpp"
#include "support/grids.hpp"

namespace kes::testing {
namespace {

using kes::grid::GridBlock;
using kes::grid::MultiblockGrid;
using kes::grid::Patch;

// Twice the signed area of the x-z quadrilateral of cell (i, j), k = 1.
double cell_area(const GridBlock& b, int i, int j) {
  // The indices are 1-based nodes, so i and j may run only to one less than the node counts.
  auto at = [&](int ii, int jj) { return b.node_index(ii, jj, 1); };
  const double ax = b.x[at(i + 1, j + 1)] - b.x[at(i, j)], az = b.z[at(i + 1, j + 1)] - b.z[at(i, j)];
  const double bx = b.x[at(i, j + 1)] - b.x[at(i + 1, j)], bz = b.z[at(i, j + 1)] - b.z[at(i + 1, j)];
  // The cross product of the two diagonals: a unit square has a = (1, 1) and b = (-1, 1), which
  // gives 1 + 1 = 2. Swapping the direction of i flips the sign.
  return ax * bz - az * bx;
}

TEST(GridTransforms, ExtrusionStacksTheSectionBetweenSymmetryPlanes) {
  const MultiblockGrid g = make_grid({section_block(4, 3)});
  const MultiblockGrid e = extrude_grid(g, 4, 2.0);
  ASSERT_EQ(e.blocks.size(), 1u);
  const GridBlock& b = e.blocks[0];
  // Four layers need five node planes; over a span of 2.0 they lie 0.5 apart, so k = 5 ends at y =
  // 2.0.
  EXPECT_EQ(b.dims, (kes::grid::BlockDims{4, 3, 5}));
  for (int k = 1; k <= 5; ++k)
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 4; ++i) {
        const auto n = b.node_index(i, j, k), n0 = g.blocks[0].node_index(i, j, 1);
        EXPECT_EQ(b.x[n], g.blocks[0].x[n0]);
        EXPECT_EQ(b.z[n], g.blocks[0].z[n0]);
        EXPECT_DOUBLE_EQ(b.y[n], 0.5 * (k - 1));
      }
  EXPECT_EQ(b.faces[kes::grid::IMin], (std::vector<Patch>{{2, 1, 2}}));
  EXPECT_EQ(b.faces[kes::grid::JMin], (std::vector<Patch>{{-1, 0, 0}}));
  EXPECT_EQ(b.faces[kes::grid::KMin], (std::vector<Patch>{{-2, 0, 0}}));
  EXPECT_EQ(b.faces[kes::grid::KMax], (std::vector<Patch>{{-2, 0, 0}}));
  // The extruded grid already has five k planes, and only a single-plane grid can be extruded.
  EXPECT_THROW(extrude_grid(e, 4, 1.0), std::invalid_argument);
}

TEST(GridTransforms, MirrorKeepsHandednessAndLinks) {
  const MultiblockGrid g = make_grid({section_block(5, 3)});
  const MultiblockGrid m = mirror_grid(g);
  const GridBlock& a = g.blocks[0];
  const GridBlock& b = m.blocks[0];
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 5; ++i) {
      // Reflecting z alone would turn the cells inside out, so the mirror also reverses i: node i
      // comes from node 5 + 1 - i, and node 1 from node 5.
      EXPECT_EQ(b.x[b.node_index(i, j, 1)], a.x[a.node_index(6 - i, j, 1)]);
      EXPECT_EQ(b.z[b.node_index(i, j, 1)], -a.z[a.node_index(6 - i, j, 1)]);
    }
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 4; ++i) {
      // Cell i lies between nodes i and i + 1, which become 6 - i and 5 - i, hence cell 5 - i. The
      // strict product also rules out cells of zero area.
      EXPECT_GT(cell_area(a, i, j) * cell_area(b, 5 - i, j), 0.0);
      EXPECT_DOUBLE_EQ(cell_area(b, 5 - i, j), cell_area(a, i, j));
    }
  // The wrap-around link of the O-mesh: i-min to face 2, i-max to face 1, as before.
  EXPECT_EQ(b.faces[kes::grid::IMin], (std::vector<Patch>{{2, 1, 2}}));
  EXPECT_EQ(b.faces[kes::grid::IMax], (std::vector<Patch>{{2, 1, 1}}));
  EXPECT_EQ(b.faces[kes::grid::JMin], (std::vector<Patch>{{-1, 0, 0}}));
  // Twice mirrored is the grid itself.
  const MultiblockGrid back = mirror_grid(m);
  // Exact comparison holds because mirroring only reorders and negates the coordinates, so nothing
  // is rounded.
  EXPECT_EQ(back.blocks[0].x, a.x);
  EXPECT_EQ(back.blocks[0].z, a.z);
  EXPECT_EQ(back.blocks[0].faces, a.faces);
}

TEST(GridTransforms, MirrorOfALinkToAnotherBlockFollowsTheFace) {
  GridBlock left = section_block(3, 3), right = section_block(3, 3);
  set_faces(left, {Patch{1, 0, 0}, Patch{2, 2, 1}, Patch{0, 0, 0}, Patch{1, 0, 0}, Patch{-2, 0, 0},
                   Patch{-2, 0, 0}});
  set_faces(right, {Patch{2, 1, 2}, Patch{1, 0, 0}, Patch{0, 0, 0}, Patch{1, 0, 0},
                    Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  const MultiblockGrid m = mirror_grid(make_grid({left, right}));
  // The old i-max patch {2, 2, 1} moves to i-min, and the face it names in block 2 turns from 1 to
  // 2 because that block is reversed too. The block number stays.
  EXPECT_EQ(m.blocks[0].faces[kes::grid::IMin], (std::vector<Patch>{{2, 2, 2}}));
  EXPECT_EQ(m.blocks[0].faces[kes::grid::IMax], (std::vector<Patch>{{1, 0, 0}}));
  EXPECT_EQ(m.blocks[1].faces[kes::grid::IMax], (std::vector<Patch>{{2, 1, 1}}));
}

// The O-mesh block cut at i node 3: two blocks sharing the node plane, the wrap-around link
// between the new block's i-max face and the old block's i-min face, the cut linked both ways.
TEST(GridTransforms, CutAtAnINodeLinksBothParts) {
  const MultiblockGrid g = make_grid({section_block(5, 3)});
  const MultiblockGrid c = cut_block_i(g, 1, 3);
  ASSERT_EQ(c.blocks.size(), 2u);
  EXPECT_EQ(c.header.nblock, 2);
  const GridBlock& a = g.blocks[0];
  for (int part = 0; part < 2; ++part) {
    const GridBlock& b = c.blocks[static_cast<std::size_t>(part)];
    // Five nodes cut at node 3 give nodes 1 to 3 and 3 to 5. The assertion guards the node loops
    // below.
    ASSERT_EQ(b.dims, (kes::grid::BlockDims{3, 3, 1}));
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 3; ++i) {
        // The second part starts two nodes on, so its node 1 is the old node 3, which both parts
        // hold.
        EXPECT_EQ(b.x[b.node_index(i, j, 1)], a.x[a.node_index(i + 2 * part, j, 1)]);
        EXPECT_EQ(b.z[b.node_index(i, j, 1)], a.z[a.node_index(i + 2 * part, j, 1)]);
      }
    EXPECT_EQ(b.faces[kes::grid::JMin], a.faces[kes::grid::JMin]);
    EXPECT_EQ(b.faces[kes::grid::JMax], a.faces[kes::grid::JMax]);
  }
  // The wrap-around link named face 2 of block 1; that face now belongs to the new block 2, so the
  // link must be renumbered.
  EXPECT_EQ(c.blocks[0].faces[kes::grid::IMin], (std::vector<Patch>{{2, 2, 2}}));
  EXPECT_EQ(c.blocks[0].faces[kes::grid::IMax], (std::vector<Patch>{{2, 2, 1}}));
  EXPECT_EQ(c.blocks[1].faces[kes::grid::IMin], (std::vector<Patch>{{2, 1, 2}}));
  EXPECT_EQ(c.blocks[1].faces[kes::grid::IMax], (std::vector<Patch>{{2, 1, 1}}));
  // Nodes 1 and 5 are the block's ends, where a cut would leave a part without cells; 0 and 6 lie
  // outside it.
  for (int node : {0, 1, 5, 6}) EXPECT_THROW(cut_block_i(g, 1, node), std::invalid_argument) << node;
  // Block numbers count from 1, so a grid of one block has no block 2.
  EXPECT_THROW(cut_block_i(g, 2, 3), std::invalid_argument);
}

}  // namespace
}  // namespace kes::testing
