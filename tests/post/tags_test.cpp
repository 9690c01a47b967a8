#include <gtest/gtest.h>

#include "common/error.hpp"
#include "fixtures.hpp"
#include "post/grid.hpp"
#include "post/tags.hpp"
#include "support/grids.hpp"
#include "support/tempdir.hpp"

using namespace kes::post;
using kes::grid::Patch;
using kes::post::testing::TestConsole;
using kes::post::testing::read_lines;

namespace {

// The interior cell of a block next to face f at in-plane cell (a, c).
std::array<int, 3> cell_next_to(int f, int a, int c, const BlockDims& d) {
  switch (f) {
    case 1: return {1, a, c};
    case 2: return {d.imax - 1, a, c};
    case 3: return {a, 1, c};
    case 4: return {a, d.jmax - 1, c};
    case 5: return {a, c, 1};
    default: return {a, c, d.kmax - 1};
  }
}

std::array<int, 2> in_plane(int f, int i, int j, int k) {
  if (f <= 2) return {j, k};
  if (f <= 4) return {i, k};
  return {i, j};
}

PostGrid grid_of(std::vector<kes::grid::GridBlock> blocks, int nsym = 1) {
  PostGrid g;
  g.nblock = static_cast<int>(blocks.size());
  g.nsym = nsym;
  g.version = 2.6f;
  g.blocks = std::move(blocks);
  return g;
}

}  // namespace

TEST(PartnerTable, WorkedExample) {
  // Block 1 of 5 x 3 x 2 nodes, i-max linked to face 1 of block 2 (same size).
  BlockDims nb{5, 3, 2};
  PartnerCells p = partner_cells(2, 1, 1, 1, nb, 2);
  EXPECT_EQ((std::array<int, 6>{p.i1, p.j1, p.k1, p.i2, p.j2, p.k2}), (std::array<int, 6>{1, 1, 1, 2, 1, 1}));
  p = partner_cells(2, 2, 1, 1, nb, 2);
  EXPECT_EQ((std::array<int, 6>{p.i1, p.j1, p.k1, p.i2, p.j2, p.k2}), (std::array<int, 6>{1, 2, 1, 2, 2, 1}));
}

TEST(PartnerTable, EveryFacePairingWorksBothWays) {
  // On a cube every pairing matches cell for cell; the partner of the partner is the start cell.
  const BlockDims cube{5, 5, 5};
  for (int f = 1; f <= 6; ++f)
    for (int nf = 1; nf <= 6; ++nf)
      for (int c = 1; c <= 4; ++c)
        for (int a = 1; a <= 4; ++a) {
          PartnerCells p = partner_cells(f, a, c, nf, cube, cube.kmax);
          ASSERT_GE(p.i1, 1);
          ASSERT_LE(p.i1, 4);
          ASSERT_GE(p.j1, 1);
          ASSERT_LE(p.j1, 4);
          ASSERT_GE(p.k1, 1);
          ASSERT_LE(p.k1, 4);
          auto [pa, pc] = in_plane(nf, p.i1, p.j1, p.k1);
          EXPECT_EQ(cell_next_to(nf, pa, pc, cube), (std::array<int, 3>{p.i1, p.j1, p.k1}))
              << "face " << f << " to " << nf;
          PartnerCells back = partner_cells(nf, pa, pc, f, cube, cube.kmax);
          EXPECT_EQ((std::array<int, 3>{back.i1, back.j1, back.k1}), cell_next_to(f, a, c, cube))
              << "face " << f << " to " << nf << " cell " << a << " " << c;
        }
}

TEST(PartnerTable, SecondLayerAndWakeCut) {
  BlockDims nb{9, 5, 3};
  PartnerCells p = partner_cells(3, 2, 1, 3, nb, 3);  // j-min to j-min reverses i
  EXPECT_EQ((std::array<int, 6>{p.i1, p.j1, p.k1, p.i2, p.j2, p.k2}), (std::array<int, 6>{7, 1, 1, 7, 2, 1}));
  BlockDims two_d{4, 4, 9};
  p = partner_cells(6, 1, 1, 6, two_d, 9);
  EXPECT_EQ(p.k1, 8);
  EXPECT_EQ(p.k2, 7);
}

TEST(TagFile, WorkedExampleAndNonLinkRecords) {
  kes::testing::TempDir tmp;
  auto b1 = kes::testing::cartesian_block(5, 3, 2);
  auto b2 = kes::testing::cartesian_block(5, 3, 2, 4.0);
  b1.faces[1] = {Patch{2, 2, 1}};
  b1.faces[0] = {Patch{1, 7, 3}};  // a far-field patch names a block: written as 0
  b2.faces[0] = {Patch{2, 1, 2}};
  b2.faces[2] = {};                 // count 0
  b2.faces[3] = {Patch{0, 0, 0}, Patch{-1, 0, 0}};
  TestConsole tc;
  compute_connectivity_tags(grid_of({b1, b2}), tc.console);
  EXPECT_EQ(tc.out.str(), "COMPUTING CONNECTIVITY TAGS FOR    2 BLOCK MESH\n");
  auto lines = read_lines("tagfile.temp");
  // Block 1: face 1 (count + 2 records), face 2 (count + 2 records).
  EXPECT_EQ(lines[0], " 1");
  EXPECT_EQ(lines[1], "    1    0    0    0    0    0    0    0");
  EXPECT_EQ(lines[3], " 1");
  EXPECT_EQ(lines[4], "    2    2    1    1    1    2    1    1");
  EXPECT_EQ(lines[5], "    2    2    1    2    1    2    2    1");
  // Block 1: faces 3..6 have 4, 4, 8, 8 cells. Block 2 starts after 6 counts + 2+2+4+4+8+8.
  const std::size_t b2start = 6 + 28;
  EXPECT_EQ(lines[b2start + 1], "    2    1    4    1    1    3    1    1");
  // Face 3 of block 2: count 0 and nothing else; face 4: two patches of 4 cells.
  const std::size_t f3 = b2start + 6;
  EXPECT_EQ(lines[f3], " 0");
  EXPECT_EQ(lines[f3 + 1], " 2");
  EXPECT_EQ(lines[f3 + 2], "    0    0    0    0    0    0    0    0");
  EXPECT_EQ(lines[f3 + 6], "   -1    0    0    0    0    0    0    0");
  EXPECT_EQ(lines.size(), b2start + 3 + 3 + 1 + 9 + 9 + 9);

  // Read back.
  std::vector<BlockDims> dims{{5, 3, 2}, {5, 3, 2}};
  ConnectivityTags tags = load_connectivity_tags(dims);
  const FaceTags& f2 = tags[0][1];
  EXPECT_EQ(f2.np, 1);
  EXPECT_EQ(f2.at(1, 2, 1).code, 2);
  EXPECT_EQ(f2.at(1, 2, 1).block, 2);
  EXPECT_EQ(f2.at(1, 2, 1).j, 2);
  EXPECT_EQ(tags[1][2].np, 0);
  EXPECT_EQ(tags[1][3].np, 2);
  EXPECT_EQ(tags[1][3].at(2, 4, 1).code, -1);
}

TEST(TagFile, MismatchedLinkIsRefusedBeforeWriting) {
  kes::testing::TempDir tmp;
  auto b1 = kes::testing::cartesian_block(5, 3, 2);
  auto b2 = kes::testing::cartesian_block(5, 4, 2, 4.0);  // 3 cells in j against 2
  b1.faces[1] = {Patch{2, 2, 1}};
  b2.faces[0] = {Patch{2, 1, 2}};
  TestConsole tc;
  try {
    compute_connectivity_tags(grid_of({b1, b2}), tc.console);
    FAIL();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("BLOCK 1 FACE 2 LINKED TO BLOCK 2 FACE 1"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists("tagfile.temp"));
}

TEST(TagFile, OrientationMismatchIsRefused) {
  // Same cell count, but the i-max face of a 3 x 4 x 3 block linked to the j-min face of a
  // 4 x 3 x 4 block: partner indices run past the neighbour's cells.
  kes::testing::TempDir tmp;
  auto b1 = kes::testing::cartesian_block(3, 4, 3);
  auto b2 = kes::testing::cartesian_block(4, 3, 4);
  b1.faces[1] = {Patch{2, 2, 3}};
  TestConsole tc;
  EXPECT_THROW(compute_connectivity_tags(grid_of({b1, b2}), tc.console), kes::FatalError);
}

TEST(GridChecks, BadNeighboursAndTooManyPatches) {
  struct Case { std::vector<Patch> patches; int nsym; const char* expect; };
  const Case cases[] = {
      {{Patch{2, 3, 1}}, 1, "NEIGHBOUR BLOCK 3"},
      {{Patch{2, 0, 1}}, 1, "NEIGHBOUR BLOCK 0"},
      {{Patch{4, 1, 7}}, 1, "NEIGHBOUR FACE 7"},
      {{Patch{3, 1, 1}}, 0, "PERIODIC LINK CODE 3"},
      {{Patch{1, 0, 0}, Patch{0, 0, 0}, Patch{-2, 0, 0}}, 1, "MORE THAN 2 PATCHES"},
  };
  for (const Case& c : cases) {
    auto b1 = kes::testing::cartesian_block(3, 3, 3);
    auto b2 = kes::testing::cartesian_block(3, 3, 3);
    b1.faces[1] = c.patches;
    try {
      validate_post_grid(grid_of({b1, b2}, c.nsym));
      ADD_FAILURE() << c.expect;
    } catch (const kes::FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

TEST(GridChecks, MixedTwoAndThreeDimensionalBlocksAreRefused) {
  auto b1 = kes::testing::cartesian_block(3, 3, 1);
  auto b2 = kes::testing::cartesian_block(3, 3, 2);
  PostGrid g = grid_of({b1, b2});
  g.two_d = true;
  EXPECT_THROW(validate_post_grid(g), kes::FatalError);
}

TEST(TagLoading, PartnerOutsideTheGridIsRefused) {
  kes::testing::TempDir tmp;
  std::string text;
  for (int f = 1; f <= 6; ++f) {
    text += " 1\n";
    const int n = f <= 2 ? 1 : 1;  // 2 x 2 x 2 block: one cell per face
    for (int c = 0; c < n; ++c)
      text += f == 2 ? "    2    1    5    1    1    4    1    1\n" : "    1    0    0    0    0    0    0    0\n";
  }
  tmp.write("tagfile.temp", text);
  EXPECT_THROW(load_connectivity_tags({BlockDims{2, 2, 2}}), kes::FatalError);
}

TEST(PeriodicTurns, ChosenByTheSendingFace) {
  auto b1 = kes::testing::cartesian_block(3, 3, 3);
  auto b2 = kes::testing::cartesian_block(3, 3, 3);
  // Paired: 1.i-max (3) <-> 2.i-min (4). Unpaired: 1.j-max (3) -> 2.j-min (2) and back.
  b1.faces[1] = {Patch{3, 2, 1}};
  b2.faces[0] = {Patch{4, 1, 2}};
  b1.faces[3] = {Patch{3, 2, 3}};
  b2.faces[2] = {Patch{2, 1, 4}};
  PostGrid g = grid_of({b1, b2}, 4);
  kes::testing::TempDir tmp;
  TestConsole tc;
  compute_connectivity_tags(g, tc.console);
  ConnectivityTags tags = load_connectivity_tags(block_dimensions(g));
  set_periodic_turns(g, tags);
  EXPECT_EQ(tags[0][1].turn[0], -1);  // receives from a code-4 face
  EXPECT_EQ(tags[1][0].turn[0], 1);   // receives from a code-3 face
  EXPECT_EQ(tags[0][3].turn[0], 0);   // receives from a code-2 face: no turn
  EXPECT_EQ(tags[1][2].turn[0], 1);   // receives from a code-3 face although its own code is 2
}
