// Wall distances of three-dimensional turbulent runs from the wall-surface points: the nearest
// point in space from every finest-level cell centre, on small grids whose distances are known.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "solver/core/layout.hpp"
#include "solver/setup/initial_state.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::setup {
namespace {

using kes::testing::TempDir;

constexpr double kUnset = -7.0;  // what the test leaves where nothing may be written

// Two blocks of 3 x 2 x 4 and 2 x 2 x 2 cells on two levels, in the given block order; every
// entry of the wall distance starts at kUnset. Cell (i, j, k) of block b on level 1 has its centre
// at ((i - 0.5) h + x0(b), (j - 0.5) h, (k - 0.5) h), block 2 lying beyond block 1 in x; the
// coarse level's centres are set too, so that a routine writing there would find points.
struct Grid {
  BlockTable blocks;
  NodeCoordinates centres;
  FlatArray wall;
  static constexpr double h = 0.1;
  static double x0(int b) { return b == 1 ? 0.0 : 0.3; }

  explicit Grid(std::vector<int> order) {
    blocks.nblock = 2;
    blocks.nmesh = 2;
    blocks.faces.resize(2);
    blocks.levels = {level_slots(4, 3, 5, false), level_slots(3, 3, 3, false)};
    blocks.block_order = std::move(order);
    const Index nijknb = assign_box_offsets(blocks);
    centres.allocate(nijknb);
    wall = FlatArray(static_cast<std::size_t>(nijknb + 1));
    for (Index n = 0; n <= nijknb; ++n) wall[n] = kUnset;
    for (int b = 1; b <= 2; ++b)
      for (int l = 1; l <= 2; ++l) {
        const LevelBox& box = blocks.level_box(b, l);
        const double s = h * double(1 << (l - 1));
        for (int k = -1; k <= box.nk + 2; ++k)
          for (int j = -1; j <= box.nj + 2; ++j)
            for (int i = -1; i <= box.ni + 2; ++i) {
              const Index n = box.index(i, j, k);
              centres.x[n] = (i - 0.5) * s + x0(b);
              centres.y[n] = (j - 0.5) * s;
              centres.z[n] = (k - 0.5) * s;
            }
      }
  }
  Index at(int b, int i, int j, int k, int level = 1) const {
    return blocks.level_box(b, level).index(i, j, k);
  }
  void compute(const std::string& surface_file, std::string* console_text = nullptr) {
    TempDir dir;
    dir.write("surfacedatacc.dat", surface_file);
    std::ostringstream out;
    std::istringstream in;
    Console console(out, in);
    read_surface_data_3d(blocks, centres, wall, console);
    if (console_text) *console_text = out.str();
  }
};

// A wall plane z = 0 sampled right below every cell column of both blocks: each cell's distance
// is its height above the plane. A point off to the side in y is nearer to no cell; a point above
// the grid is nearer to the top cells, which measure it in all three directions.
TEST(WallDistance3d, PointsBelowEveryColumnGiveTheHeightOfEachCell) {
  std::ostringstream points;
  int count = 0;
  for (int b = 1; b <= 2; ++b)
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= (b == 1 ? 3 : 2); ++i) {
        points << (i - 0.5) * Grid::h + Grid::x0(b) << " " << (j - 0.5) * Grid::h << " 0.0\n";
        ++count;
      }
  // Above the top of block 1 (k = 4 has its centre at z = 0.35), beside cell (2, 1, 4), offset in
  // y by 0.02 and in z by 0.04: its distance is sqrt(0.02^2 + 0.04^2) < 0.35.
  points << "0.15 0.07 0.39\n";
  ++count;
  Grid g({1, 2});
  g.compute(std::to_string(count) + "\n" + points.str());
  for (int b = 1; b <= 2; ++b) {
    const LevelBox& box = g.blocks.level_box(b, 1);
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          double expected = (k - 0.5) * Grid::h;
          if (b == 1) {
            const double dx = 0.15 - ((i - 0.5) * Grid::h), dy = 0.07 - ((j - 0.5) * Grid::h);
            const double dz = 0.39 - ((k - 0.5) * Grid::h);
            expected = std::min(expected, std::sqrt(dx * dx + dy * dy + dz * dz));
          }
          EXPECT_NEAR(g.wall[g.at(b, i, j, k)], expected, 1e-15) << b << " " << i << j << k;
        }
  }
  EXPECT_NEAR(g.wall[g.at(1, 2, 1, 4)], std::sqrt(0.02 * 0.02 + 0.04 * 0.04), 1e-15);
  // Only the finest level's interior cells are written: halos and the coarse level keep theirs.
  for (int b = 1; b <= 2; ++b) {
    const LevelBox& box = g.blocks.level_box(b, 1);
    EXPECT_EQ(g.wall[g.at(b, 0, 1, 1)], kUnset);
    EXPECT_EQ(g.wall[g.at(b, 1, 1, box.nk + 1)], kUnset);
    EXPECT_EQ(g.wall[g.at(b, 1, 0, 1)], kUnset);
    const LevelBox& coarse = g.blocks.level_box(b, 2);
    for (int k = 1; k <= coarse.nk; ++k)
      for (int i = 1; i <= coarse.ni; ++i) EXPECT_EQ(g.wall[g.at(b, i, 1, k, 2)], kUnset);
  }
}

// The distance is measured in space, not in the x-z plane of the two-dimensional runs: a point
// displaced in y alone is at that displacement. A point on a cell centre gives 0 there.
TEST(WallDistance3d, DistanceIncludesTheSpanwiseDirection) {
  Grid g({1, 2});
  // Block 1 cell (1, 1, 1) has its centre at (0.05, 0.05, 0.05), 0.2 below the first point in y
  // (and 0.3 from the second in x); block 2 starts at x = 0.3, its cell (1, 1, 1) centred on the
  // second point, its cell (1, 2, 1) 0.1 from it in y.
  g.compute("2\n0.05 0.25 0.05\n0.35 0.05 0.05\n");
  EXPECT_NEAR(g.wall[g.at(1, 1, 1, 1)], 0.2, 1e-15);
  EXPECT_NEAR(g.wall[g.at(2, 1, 1, 1)], 0.0, 1e-15);
  EXPECT_NEAR(g.wall[g.at(2, 1, 2, 1)], 0.1, 1e-15);
}

// The result of a cell depends only on its centre and the point list: reversing the block order
// (which moves every box) gives every cell the same distance.
TEST(WallDistance3d, BlockOrderDoesNotChangeAnyCell) {
  const std::string file = "3\n0.0 0.0 0.0\n0.5 0.2 0.1 7.0\n0.2, 0.1\n0.3 9.0 9.0\n";
  Grid a({1, 2}), b({2, 1});
  a.compute(file);
  b.compute(file);
  int compared = 0;
  for (int blk = 1; blk <= 2; ++blk) {
    const LevelBox& box = a.blocks.level_box(blk, 1);
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          EXPECT_EQ(a.wall[a.at(blk, i, j, k)], b.wall[b.at(blk, i, j, k)]);
          ++compared;
        }
  }
  EXPECT_EQ(compared, 3 * 2 * 4 + 2 * 2 * 2);
  // The second point's record drops its fourth value; the third point's record is short
  // ("0.2, 0.1") and continues on the next one, whose extra values are dropped: the point is
  // (0.2, 0.1, 0.3), and cell (2, 1, 3) of block 1 (centre (0.15, 0.05, 0.25)) lies sqrt(3) 0.05
  // from it.
  EXPECT_NEAR(a.wall[a.at(1, 2, 1, 3)], std::sqrt(3.0) * 0.05, 1e-15);
}

// No points: every finest-level cell gets 100000 and the console says why; so does a cell
// farther than 100000 from every point.
TEST(WallDistance3d, NoPointOrOnlyFarPointsGive100000) {
  Grid g({1, 2});
  std::string console;
  g.compute("0\n", &console);
  EXPECT_NE(console.find("HOLDS NO WALL POINTS"), std::string::npos);
  EXPECT_EQ(g.wall[g.at(1, 1, 1, 1)], 100000.0);
  EXPECT_EQ(g.wall[g.at(2, 2, 2, 2)], 100000.0);
  EXPECT_EQ(g.wall[g.at(1, 1, 1, 1, 2)], kUnset);
  Grid far({1, 2});
  far.compute("1\n0.0 0.0 2.0e5\n");
  EXPECT_EQ(far.wall[far.at(1, 3, 2, 4)], 100000.0);
  EXPECT_EQ(far.wall[far.at(2, 1, 1, 1)], 100000.0);
}

// A wall point that is not three finite numbers would drop out of every distance (a NaN or an
// infinite distance is never the least), so the cells beside it would measure to another point:
// both the two- and the three-dimensional readers refuse the file by record and point, and write
// no distance.
TEST(WallDistance, ANonFiniteOrBinaryWallPointIsRefusedByRecord) {
  struct Case {
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"3\n0.0 0.0 0.0\n0.1 NaN 0.0\n0.2 0.0 0.0\n", "surfacedatacc.dat: RECORD 3 (WALL POINT 2): THE COORDINATE \"NaN\" IS NOT A FINITE NUMBER"},
      {"2\n0.0 0.0 0.0\n0.1 0.0 -Infinity\n", "RECORD 3 (WALL POINT 2): THE COORDINATE \"-Infinity\" IS NOT A FINITE NUMBER"},
      {"2\n0.0 0.0 nan\n0.1 0.0 0.0\n", "RECORD 2 (WALL POINT 1): THE COORDINATE \"nan\""},
      {"2\n0.0 0.0 1e999\n0.1 0.0 0.0\n", "RECORD 2 (WALL POINT 1): CANNOT READ A REAL FROM \"1e999\""},
      {std::string("2\n0.0 0.0 0.0\n0.1 \x01\x02 0.0\n", 23), "RECORD 3 (WALL POINT 2): BINARY DATA"},
      {"2\n0.0 0.0 0.0\n0.1 zero 0.0\n", "RECORD 3 (WALL POINT 2): CANNOT READ A REAL FROM \"zero\""},
  };
  for (const Case& c : cases)
    for (const bool two_d : {false, true}) {
      Grid g({1, 2});
      TempDir dir;
      dir.write("surfacedatacc.dat", c.file);
      std::ostringstream out;
      std::istringstream in;
      Console console(out, in);
      try {
        if (two_d)
          read_surface_data_2d(g.blocks, g.centres, g.wall, console);
        else
          read_surface_data_3d(g.blocks, g.centres, g.wall, console);
        ADD_FAILURE() << c.file << " was taken";
      } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("RUN kestranprep AGAIN"), std::string::npos) << e.what();
      }
      EXPECT_EQ(g.wall[g.at(1, 1, 1, 1)], kUnset);
    }
}

}  // namespace
}  // namespace kes::solver::setup
