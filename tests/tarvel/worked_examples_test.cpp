// Worked examples of the grid generator, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "common/gridfile.hpp"
#include "helpers.hpp"
#include "tarvel/grid_writers.hpp"
#include "tarvel/surface.hpp"
#include "tarvel/volume.hpp"

namespace kes::tarvel {
namespace {

namespace fs = std::filesystem;
using test::CapturedConsole;

struct GradeCase {
  double r;
  int grade;
};
class RowFilterGrade : public ::testing::TestWithParam<GradeCase> {};
TEST_P(RowFilterGrade, Table) { EXPECT_EQ(row_filter_grade(GetParam().r), GetParam().grade); }
// The cases fix values on either side of the steps, not the thresholds themselves: 0.6 still gives
// grade 0, 0.75 already gives 1. No row expects grade 3, so a change there passes unnoticed.
INSTANTIATE_TEST_SUITE_P(Examples, RowFilterGrade,
                         ::testing::Values(GradeCase{0.3, 0}, GradeCase{0.6, 0}, GradeCase{0.75, 1},
                                           GradeCase{1.0, 2}, GradeCase{1.3, 4}));

struct LimitCase {
  int jm, grade, j, start, below, limit;
};
class RowFilterLimit : public ::testing::TestWithParam<LimitCase> {};
TEST_P(RowFilterLimit, Table) {
  const LimitCase& c = GetParam();
  // Dividing by 50.0 keeps the fraction: jm = 40 arrives as 0.8, where integer division would pass
  // 0.
  EXPECT_EQ(row_filter_limit(c.jm / 50.0, c.grade, c.j, c.start, c.below), c.limit);
}
// The average is cut to an integer, so (2 + 3) / 2 is expected as 2. With NN = 0.8 the result
// depends on below: 0 stays 0, but 3 still gives 1.
INSTANTIATE_TEST_SUITE_P(Examples, RowFilterLimit,
                         ::testing::Values(LimitCase{100, 1, 5, 4, 3, 2},   // NN = 2: (2 + 3) / 2
                                           LimitCase{40, 1, 5, 4, 0, 0},    // NN = 0.8: no demand
                                           LimitCase{40, 1, 5, 4, 3, 1},
                                           LimitCase{100, 0, 7, 0, 0, 0}));

struct WakeCase {
  int nw, jm, pass_factor;
  double centre_weight, fade_exponent;
};
class WakeSettingsTable : public ::testing::TestWithParam<WakeCase> {};
TEST_P(WakeSettingsTable, Table) {
  const WakeCase& c = GetParam();
  const WakeSettings w = wake_adjust_settings(c.nw, c.jm);
  EXPECT_EQ(w.pass_factor, c.pass_factor);
  EXPECT_NEAR(w.centre_weight, c.centre_weight, 1e-14);
  EXPECT_NEAR(w.fade_exponent, c.fade_exponent, 1e-14);
}
// Weight and exponent fall linearly with f = (jm - 24) / 76, held between 0 and 1: jm = 10 and 24
// both give 10 and 1, while 100 and 101 reach the far end. For nw = 60, jm = 48, f = 24 / 76 gives
// a weight of about 7.47 and an exponent of about 0.84. The rows nw = 65 and 66 straddle a change
// of slope, from 8 to 6, so the weight bottoms out at 2 or 4.
INSTANTIATE_TEST_SUITE_P(
    Examples, WakeSettingsTable,
    ::testing::Values(WakeCase{30, 24, 1, 10.0, 1.0}, WakeCase{80, 10, 1, 10.0, 1.0},
                      WakeCase{60, 48, 2, 10.0 - 8.0 * 24.0 / 76.0, 1.0 - 0.5 * 24.0 / 76.0},
                      WakeCase{32, 48, 3, 10.0 - 8.0 * 24.0 / 76.0, 1.0 - 0.5 * 24.0 / 76.0},
                      WakeCase{32, 49, 4, 10.0 - 8.0 * 25.0 / 76.0, 1.0 - 0.5 * 25.0 / 76.0},
                      WakeCase{20, 100, 4, 2.0, 0.5}, WakeCase{65, 101, 3, 2.0, 0.5},
                      WakeCase{66, 48, 1, 10.0 - 6.0 * 24.0 / 76.0, 1.0 - 0.5 * 24.0 / 76.0},
                      WakeCase{66, 66, 2, 10.0 - 6.0 * 42.0 / 76.0, 1.0 - 0.5 * 42.0 / 76.0},
                      WakeCase{66, 101, 2, 4.0, 0.5}));

TEST(CMeshFrame, OuterLayoutOfTheWorkedExample) {
  const OuterEdgeLayout l = c_mesh_outer_layout(198, 20.0);
  // The arc and the two end pieces must use up all intervals: 170 + 2 * 14 = 198.
  EXPECT_EQ(l.n_arc, 170);
  EXPECT_EQ(l.m, 14);
  EXPECT_EQ(l.dalpha, kPi / 170);
}

TEST(CMeshFrame, WorkedExample) {
  // ni = 161, GRID.NWAKE = 20: B = 19, im = 198.
  kes::testing::TempDir dir;
  fs::copy_file(test::example_dir() / "naca0012.dat", dir.path() / "naca0012.dat");
  // im counts intervals: 160 on the profile plus 19 on each wake side, so surface points run from
  // i = 19 to 179.
  const int ni = 161, b = 19, im = 198;
  const double ff = 20.0;
  std::vector<double> s, xs, ys, dxs, dys;
  map_circle_to_profile(ni, s, xs, ys, 1.1, 0.1, 0.0, 2.0);
  std::string stem = "w";
  CapturedConsole cc;
  // Must run before build_c_mesh_frame, which receives no coordinates, only the stem through which
  // it finds this surface.
  generate_c_surface(cc.console, ni, 0.0, "naca0012.dat", stem, s, xs, ys, dxs, dys);
  TfiLineData t(im);
  EXPECT_EQ(build_c_mesh_frame(stem, ni, b, im, ff, t), ni);
  for (int i = 0; i <= b - 1; ++i) {
    // Both sides of the wake cut must hold identical points, hence exact equality; i = 18 pairs
    // with 180.
    EXPECT_EQ(t.inner_edge.x[i], t.inner_edge.x[im - i]) << i;
    EXPECT_EQ(t.inner_edge.y[i], t.inner_edge.y[im - i]) << i;
  }
  double cx = 0.0, cy = 0.0;
  for (int i = b; i <= im - b; ++i) {
    cx += t.inner_edge.x[i];
    cy += t.inner_edge.y[i];
  }
  // The sum covers the 161 surface points but the divisor is all 199 inner-edge points, so (cx,
  // cy) is 161/199 of the surface mean. The far-field positions checked below are measured from
  // this point.
  cx /= im + 1;
  cy /= im + 1;
  EXPECT_NEAR(t.inner_edge.x[im], cx + ff, 1e-10);
  // The corners keep the end pieces' first points through the smoothing.
  EXPECT_EQ(t.outer_edge.x[0], cx + ff / 4.0);
  // With ff = 20 the corners lie 22.5 below and above cy.
  EXPECT_EQ(t.outer_edge.y[0], cy - ff - 0.125 * ff);
  EXPECT_EQ(t.outer_edge.y[im], cy + ff + 0.125 * ff);
  // Wake steps grow downstream, and the cut straightens out.
  for (int k = 1; k <= b; ++k) EXPECT_GT(t.inner_edge.x[im - b + k], t.inner_edge.x[im - b + k - 1]);
}

TEST(GridWriters, OMeshWorkedExample) {
  kes::testing::TempDir dir;
  Mesh m(160, 64);
  CapturedConsole cc;
  write_single_block_grid(cc.console, m, kOMeshFaces, "o.mxg");
  const std::string t = dir.read("o.mxg");
  // The nested find locates the second newline, so the substring is exactly the two header lines.
  // Mesh(160, 64) has inclusive indices, hence 161 by 65 points.
  EXPECT_EQ(t.substr(0, t.find('\n', t.find('\n') + 1) + 1), " 1 1 2.5\n 161 65 1\n");
  std::size_t lines = 0;
  for (char c : t) lines += c == '\n';
  // Two header lines, one line for each of the 161 * 65 = 10465 points, and six face lines.
  EXPECT_EQ(lines, 2u + 10465u + 6u);
  const std::string faces = " 2 1 2\n 2 1 1\n -1 0 0\n 1 0 0\n -2 0 0\n -2 0 0\n";
  EXPECT_EQ(t.substr(t.size() - faces.size()), faces);
}

TEST(GridWriters, CMeshWorkedExample) {
  kes::testing::TempDir dir;
  Mesh m(198, 39);  // ni = 161, GRID.NWAKE = 20, nj = 40
  CapturedConsole cc;
  write_three_block_grid(cc.console, m, 161, 19, "c.mxg");
  write_grid_tecplot(cc.console, m, "c.plt");
  const grid::MultiblockGrid g = grid::read_raw_grid(dir.path() / "c.mxg");
  // An assertion, because the block indexing below needs three blocks.
  ASSERT_EQ(g.header.nblock, 3);
  // Adjacent blocks repeat their shared column: 20 + 161 + 20 = 201, two more than the mesh's 199
  // columns.
  EXPECT_EQ(g.blocks[0].dims, (grid::BlockDims{20, 40, 1}));
  EXPECT_EQ(g.blocks[1].dims, (grid::BlockDims{161, 40, 1}));
  EXPECT_EQ(g.blocks[2].dims, (grid::BlockDims{20, 40, 1}));
  EXPECT_NE(dir.read("c.plt").find("ZONE I=  199 J=   40 ,K=1,F=POINT\n"), std::string::npos);
  EXPECT_EQ(cc.text(), "Writing three block grid to file: c.mxg\n"
                       "Writing grid to Tecplot file: c.plt\n  \n");
}

TEST(MeshQuality, SweepWeightsOnATurningRow) {
  // A 3 x 3 mesh of unit squares whose centre point is lifted by 0.25: only its row turns, so
  // exactly one switch is on there (S_r > 1), with a = h- / l = y / |(1, y - 1)| and b = 1 / a.
  // Each sweep moves the centre to [a (W(0,1) + W(2,1)) + b (W(1,0) + W(1,2)) + (6 + 2(a + b))
  // W(1,1)] / (6 + 4(a + b)); the mean falls every pass, so the iteration ends at its pass limit
  // 2 jm = 4 after three sweeps.
  Mesh m(2, 2);
  for (int j = 0; j <= 2; ++j)
    for (int i = 0; i <= 2; ++i) {
      m.X(i, j) = i;
      m.Y(i, j) = j;
    }
  m.Y(1, 1) = 1.25;
  // The work mesh has to start with the same points as m, including the lifted centre.
  WorkMesh w(2, 2);
  for (int j = 0; j <= 2; ++j)
    for (int i = 0; i <= 2; ++i) w.set(i, j, {m.X(i, j), m.Y(i, j), 0.0});
  iterate_mesh_quality(w, m, 2, 2, 1);
  double y = 1.25;
  for (int sweep = 0; sweep < 3; ++sweep) {
    // Both weights come from the height before the sweep, so they must be computed before y is
    // overwritten. The first sweep has a = 1.2127 and b = 0.8246 and takes y from 1.25 to about
    // 1.178.
    const double a = y / std::sqrt(1.0 + (y - 1.0) * (y - 1.0)), b = 1.0 / a;
    y = (a * (1.0 + 1.0) + b * (0.0 + 2.0) + (6.0 + 2.0 * (a + b)) * y) / (6.0 + 4.0 * (a + b));
  }
  // The tolerance is only a few rounding units near 1, so even reordering the arithmetic in either
  // formula can matter.
  EXPECT_NEAR(m.Y(1, 1), y, 1e-15);
  EXPECT_EQ(m.X(1, 1), 1.0);
  for (int i = 0; i <= 2; ++i) {  // the edge rows and the end lines do not move
    EXPECT_EQ(m.Y(i, 0), 0.0);
    EXPECT_EQ(m.Y(i, 2), 2.0);
  }
  EXPECT_EQ(m.Y(0, 1), 1.0);
  EXPECT_EQ(m.Y(2, 1), 1.0);
}

}  // namespace
}  // namespace kes::tarvel
