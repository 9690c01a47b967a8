/*
 * Checks ghost cell centres, face metrics and mesh grading on small in-memory grids. The ghost
 * tests describe a block by a node function, run the geometry steps in order, and read centres,
 * spacings and face distances back through the level box index, ghost slots included. Expected
 * values are worked out by hand, except in the split-block test, which compares two grids with
 * each other. Linked blocks get their neighbour's values through a callback made by
 * straight_link_import. The grading tests check the word given to a measure, then run the
 * assessment on cell volumes and look at the ghost volumes it leaves in the same array.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "grid_fixture.hpp"
#include "solver/geometry/cell_volumes.hpp"
#include "solver/geometry/face_metrics.hpp"
#include "solver/geometry/ghost_layers.hpp"
#include "solver/geometry/mesh_quality.hpp"

namespace kes::solver {
namespace {

using geometry::Vec3;
using testing::make_grid;
using testing::TestBlock;
using testing::TestGrid;

// A row of ni cells along i (x), one cell thick in j (z) and k (y); node x positions given.
TestBlock row(std::vector<double> xs, int code_low, int code_high) {
  TestBlock b;
  // One node more than cells: five positions give ni = 4.
  b.ni = static_cast<int>(xs.size()) - 1;
  // xs is captured by value because the function object outlives this call. Indices are 1-based,
  // so i = 1 reads xs[0].
  b.node = [xs](int i, int j, int k) { return Vec3{xs[i - 1], k - 1.0, j - 1.0}; };
  b.faces[0].code = code_low;
  b.faces[1].code = code_high;
  b.faces[2].code = b.faces[3].code = b.faces[4].code = b.faces[5].code = 0;
  return b;
}

// Runs the 3D steps in dependency order: the ghost builder extrapolates from the interior centres
// and also updates the metrics, so it follows both. Text written to the stream is dropped. Values
// a test plants in ghost slots must be set before this call. With linked blocks, pass an import so
// that ghosts at the links come from the neighbour.
void geometry_3d(TestGrid& g, const geometry::CentreImport& import = {}) {
  std::ostringstream out;
  geometry::compute_face_metrics(g.blocks, g.nodes, g.centres, g.metrics, 0, 0.0, out);
  geometry::compute_cell_centres(g.blocks, g.nodes, g.centres, g.metrics);
  geometry::build_ghost_centres_3d(g.blocks, g.centres, g.metrics, import);
  geometry::compute_cell_volumes_3d(g.blocks, g.centres, g.metrics, out);
}

// Centre x of cell i in the first row of block 1 on the finest level. For ni cells, i = 0 and -1
// are the low ghosts, inner first, and ni + 1 and ni + 2 the high ones.
double cx(const TestGrid& g, int i) {
  return g.centres.cell.x[g.blocks.level_box(1, 1).index(i, 1, 1)];
}

TEST(GhostCentres, FarFieldOnUniformSpacingContinuesIt) {
  TestGrid g = make_grid({row({0, 1, 2, 3, 4}, 1, 1)}, 1, false);
  geometry_3d(g);
  const LevelBox& box = g.blocks.level_box(1, 1);
  EXPECT_DOUBLE_EQ(cx(g, 0), -0.5);
  EXPECT_DOUBLE_EQ(cx(g, -1), -1.5);
  EXPECT_DOUBLE_EQ(cx(g, 5), 4.5);
  EXPECT_DOUBLE_EQ(cx(g, 6), 5.5);
  const FaceMetrics& m = g.metrics.i;
  // Face f lies between cells f - 1 and f, so with ni = 4 faces 1 and 5 are the boundary faces,
  // and 0 and 6 the ghost faces beyond them.
  for (int f : {0, 1, 5, 6}) EXPECT_DOUBLE_EQ(m.inverse_spacing[box.index(f, 1, 1)], 1.0) << f;
  EXPECT_DOUBLE_EQ(g.centres.face[0].x[box.index(0, 1, 1)], -1.0);  // 2 c(0) - f
  EXPECT_DOUBLE_EQ(g.centres.face[0].x[box.index(6, 1, 1)], 5.0);
  // Ghost faces carry zero area, yet a unit normal is still expected on them.
  EXPECT_EQ(m.area[box.index(0, 1, 1)], 0.0);
  EXPECT_EQ(m.normal_x[box.index(6, 1, 1)], 1.0);
  // Distances of the inner ghost cells: to the boundary face and to the first ghost face.
  EXPECT_DOUBLE_EQ(m.high_face_distance[box.index(0, 1, 1)], 0.5);
  EXPECT_DOUBLE_EQ(m.low_face_distance[box.index(0, 1, 1)], 0.5);
  EXPECT_DOUBLE_EQ(m.low_face_distance[box.index(3, 1, 1)], 0.5);
}

TEST(GhostCentres, FarFieldKeepsTheSpacingRatioOfAStretchedLine) {
  // Widths 4, 2, 1, 0.5 away from the i-min face: the spacing doubles towards the face (r = 2).
  TestGrid g = make_grid({row({0, 4, 6, 7, 7.5}, 1, 0)}, 1, false);
  geometry_3d(g);
  // d1 = 3: c(0) lies 2 d1 beyond c(1) = 2, and c(-1) 4 d1 beyond c(0). A mirror would give -2.
  EXPECT_DOUBLE_EQ(cx(g, 0), -4.0);
  EXPECT_DOUBLE_EQ(cx(g, -1), -16.0);
  const LevelBox& box = g.blocks.level_box(1, 1);
  EXPECT_DOUBLE_EQ(g.metrics.i.inverse_spacing[box.index(1, 1, 1)], 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(g.metrics.i.inverse_spacing[box.index(0, 1, 1)], 1.0 / 12.0);
  // The wall at i-max extrapolates on the straight line through the last two centres.
  EXPECT_DOUBLE_EQ(cx(g, 5), 7.25 + 0.75);
  EXPECT_DOUBLE_EQ(cx(g, 6), 7.25 + 1.5);
}

TEST(GhostCentres, WallAndSymmetryExtrapolateLinearlyWithZeroSpacings) {
  // The three codes must give identical results, so one set of expected values serves them all.
  for (int code : {0, -1, -2}) {
    TestGrid g = make_grid({row({0, 1, 3, 6}, code, code)}, 1, false);
    geometry_3d(g);
    const LevelBox& box = g.blocks.level_box(1, 1);
    EXPECT_DOUBLE_EQ(cx(g, 0), -1.0);  // 2 c(1) - c(2) = 1 - 2
    // The same rule applied once more: 2 c(0) - c(1) = -2 - 0.5. At the high end, 2 * 4.5 - 2 = 7.
    EXPECT_DOUBLE_EQ(cx(g, -1), -2.5);
    EXPECT_DOUBLE_EQ(cx(g, 4), 7.0);
    for (int f : {0, 1, 4, 5}) EXPECT_EQ(g.metrics.i.inverse_spacing[box.index(f, 1, 1)], 0.0);
    // The ghost face stays at 0 here; the far-field rule 2 c(0) - f would have put it at -2.
    EXPECT_EQ(g.centres.face[0].x[box.index(0, 1, 1)], 0.0);
    // A block one cell thick along j reads the j-max ghost (still 0) at its j-min wall, as the
    // rule stands: 2 * 0.5 - 0.
    EXPECT_DOUBLE_EQ(g.centres.cell.z[box.index(1, 0, 1)], 1.0);
  }
}

TEST(GhostCentres, InterfaceIsFarFieldAndOtherCodesKeepTheirGhosts) {
  TestGrid g = make_grid({row({0, 1, 2, 3}, -105, -7)}, 1, false);
  const LevelBox& box = g.blocks.level_box(1, 1);
  // Marker values planted in advance: under code -7 the ghost centre 42 has to survive the run,
  // while the spacing 9 on boundary face 4 has to be reset to 0.
  g.centres.cell.x[box.index(4, 1, 1)] = 42.0;
  g.metrics.i.inverse_spacing[box.index(4, 1, 1)] = 9.0;
  geometry_3d(g);
  EXPECT_DOUBLE_EQ(cx(g, 0), -0.5);
  EXPECT_EQ(cx(g, 4), 42.0);
  EXPECT_EQ(g.metrics.i.inverse_spacing[box.index(4, 1, 1)], 0.0);
  EXPECT_EQ(g.metrics.i.area[box.index(5, 1, 1)], 0.0);
}

TEST(GhostCentres, TwoDimensionalFarFieldInThePlane) {
  TestBlock b;
  b.ni = 2;
  b.nj = 3;
  // Cells are 2 high in z, so the centres along j sit at 1, 3 and 5 and the ghosts continue to -1
  // and -3. With k fixed at 1, y is 0 throughout.
  b.node = [](int i, int j, int k) { return Vec3{i - 1.0, (k - 1) * 0.5, 2.0 * (j - 1)}; };
  b.faces[2].code = 1;  // j-min far field
  b.faces[3].code = 0;
  TestGrid g = make_grid({b}, 1, true);
  std::ostringstream out;
  // The steps are spelled out because geometry_3d would call the 3D ghost builder.
  geometry::compute_face_metrics(g.blocks, g.nodes, g.centres, g.metrics, 0, 0.0, out);
  geometry::compute_cell_centres(g.blocks, g.nodes, g.centres, g.metrics);
  geometry::build_ghost_centres_2d(g.blocks, g.centres, g.metrics, {});
  const LevelBox& box = g.blocks.level_box(1, 1);
  EXPECT_DOUBLE_EQ(g.centres.cell.z[box.index(1, 0, 1)], -1.0);
  EXPECT_DOUBLE_EQ(g.centres.cell.z[box.index(1, -1, 1)], -3.0);
  EXPECT_EQ(g.centres.cell.y[box.index(1, 0, 1)], 0.0);  // y is not written in 2D
  EXPECT_DOUBLE_EQ(g.metrics.j.inverse_spacing[box.index(2, 1, 1)], 0.5);
  // The ghost face lies at 2 * (-1) - 0 = -2, which is 1 below the ghost centre at -1.
  EXPECT_DOUBLE_EQ(g.metrics.j.low_face_distance[box.index(2, 0, 1)], 1.0);
  EXPECT_DOUBLE_EQ(g.metrics.i.high_face_distance[box.index(2, 3, 1)], 0.5);
}

// An import for links between the i-max face of one block and the i-min face of the next, with
// the same j and k: copies both layers of cell centres across (test stand-in for the exchange).
geometry::CentreImport straight_link_import(const BlockTable& t) {
  // The table is captured by reference, so it must outlive the returned callback.
  return [&t](NodeCoordinates& c, int level) {
    for (int b = 1; b <= t.nblock; ++b)
      for (int f : {IMin, IMax}) {
        const FaceLink& link = t.face(b, f);
        // Faces without a block link keep the ghosts they already have.
        if (!is_block_link(link.code)) continue;
        const LevelBox& me = t.level_box(b, level);
        const LevelBox& nb = t.level_box(link.neighbour_block, level);
        for (int k = 1; k <= me.nk; ++k)
          for (int j = 1; j <= me.nj; ++j)
            for (int d = 1; d <= 2; ++d) {
              // Layer d counts outwards from the face. With 4 cells in the neighbour, the i-min
              // ghosts 0 and -1 take its cells 4 and 3, and the i-max ghosts ni + 1 and ni + 2
              // take its cells 1 and 2. Sources are interior cells as long as the neighbour has at
              // least two in i, so the order in which blocks are visited does not matter.
              const Index to = me.index(f == IMin ? 1 - d : me.ni + d, j, k);
              const Index from = nb.index(f == IMin ? nb.ni + 1 - d : d, j, k);
              c.x[to] = c.x[from];
              c.y[to] = c.y[from];
              c.z[to] = c.z[from];
            }
      }
  };
}

TEST(GhostCentres, SplitBlockGivesTheSameMetricsAsTheUnsplitOne) {
  // One stretched, sheared block of 8 x 4 x 4 cells, and the same grid as two blocks of 4 cells
  // in i linked face to face. Two levels.
  auto node = [](int i, int j, int k) {
    const double x = std::pow(1.2, i - 1), y = (k - 1) + 0.05 * (i - 1) * (i - 1), z = (j - 1) * 0.8;
    return Vec3{x + 0.2 * y, y, z + 0.1 * x};
  };
  TestBlock whole;
  whole.ni = 8;
  whole.nj = 4;
  whole.nk = 4;
  whole.node = node;
  // Set before the copies below, so left and right inherit far-field codes on all faces and just
  // the shared pair is replaced by links.
  for (auto& f : whole.faces) f.code = 1;
  TestBlock left = whole, right = whole;
  left.ni = right.ni = 4;
  // Node 1 of the right block is node 5 of the whole one, which is also the last node of the left
  // block.
  right.node = [node](int i, int j, int k) { return node(i + 4, j, k); };
  // IMin and IMax count from 1 but the array from 0, hence the - 1. The two entries must name each
  // other's block and face.
  left.faces[IMax - 1] = {2, 2, IMin};
  right.faces[IMin - 1] = {2, 1, IMax};
  TestGrid one = make_grid({whole}, 2, false);
  TestGrid two = make_grid({left, right}, 2, false);
  geometry_3d(one);
  geometry_3d(two, straight_link_import(two.blocks));
  for (int l = 1; l <= 2; ++l) {
    const LevelBox& w = one.blocks.level_box(1, l);
    for (int b = 1; b <= 2; ++b) {
      const LevelBox& p = two.blocks.level_box(b, l);
      // Uses the cell count of the current level, so cell 1 of block 2 maps to cell p.ni + 1 of
      // the whole block on both levels.
      const int shift = (b - 1) * p.ni;
      for (int k = 1; k <= p.nk + 1; ++k)
        for (int j = 1; j <= p.nj + 1; ++j)
          for (int i = 1; i <= p.ni + 1; ++i) {
            const Index nw = w.index(i + shift, j, k), np = p.index(i, j, k);
            // The loops run one past the last cell to reach the closing faces; cell quantities
            // must be skipped there.
            const bool cell = i <= p.ni && j <= p.nj && k <= p.nk;
            for (int d = 0; d < 3; ++d) {
              // Faces 1 to N+1 of the direction, over the interior of the other two.
              const bool face = (d == 0 || i <= p.ni) && (d == 1 || j <= p.nj) && (d == 2 || k <= p.nk);
              if (!face) continue;
              const FaceMetrics& a = one.metrics.family(d);
              const FaceMetrics& c = two.metrics.family(d);
              EXPECT_NEAR(a.area[nw], c.area[np], 1e-12);
              EXPECT_NEAR(a.normal_x[nw], c.normal_x[np], 1e-12);
              EXPECT_NEAR(a.normal_z[nw], c.normal_z[np], 1e-12);
              // On the shared face this distance spans cells of two blocks, so agreement depends
              // on the imported ghost centres.
              EXPECT_NEAR(a.inverse_spacing[nw], c.inverse_spacing[np], 1e-12)
                  << "level " << l << " block " << b << " d " << d << " at " << i << j << k;
              if (cell) {
                EXPECT_NEAR(a.low_face_distance[nw], c.low_face_distance[np], 1e-12);
                EXPECT_NEAR(a.high_face_distance[nw], c.high_face_distance[np], 1e-12);
              }
            }
            if (cell) {
              EXPECT_NEAR(one.metrics.cell_volume[nw], two.metrics.cell_volume[np], 1e-12);
            }
          }
    }
  }
}

// ---- Mesh quality ---------------------------------------------------------------------------

struct Band {
  double q;
  const char* word3;
  const char* word2;
};

TEST(MeshQuality, BandsAreClosedAbove) {
  // Steps just past a limit: in 3D, 1.1 still grades EXCELLENT, while 1.1 + 1e-12 is already VERY
  // GOOD.
  const double up = 1e-12;
  const Band bands[] = {
      {1.0, "EXCELLENT", "EXCELLENT"},  {1.05, "EXCELLENT", "EXCELLENT"},
      {1.05 + up, "EXCELLENT", "VERY GOOD"}, {1.1, "EXCELLENT", "VERY GOOD"},
      {1.1 + up, "VERY GOOD", "VERY GOOD"},  {1.25, "VERY GOOD", "GOOD     "},
      {1.3, "GOOD     ", "GOOD     "},      {1.45, "GOOD     ", "AVERAGE  "},
      {1.45 + up, "AVERAGE  ", "POOR     "}, {1.65, "AVERAGE  ", "POOR     "},
      {1.8, "POOR     ", "VERY POOR"},      {2.0, "VERY POOR", "BAD      "},
      {2.2, "VERY POOR", "VERY BAD "},      {2.4, "BAD      ", "VERY BAD "},
      {2.5 + up, "VERY BAD ", "VERY BAD "}, {HUGE_VAL, "VERY BAD ", "VERY BAD "}};
  for (const Band& b : bands) {
    EXPECT_EQ(geometry::mesh_quality_word_3d(b.q, "x"), b.word3) << b.q;
    EXPECT_EQ(geometry::mesh_quality_word_2d(b.q, "x"), b.word2) << b.q;
  }
  // NaN fits no band, so the word passed in comes back unchanged.
  EXPECT_EQ(geometry::mesh_quality_word_3d(std::nan(""), "GOOD     "), "GOOD     ");
}

// Two unit cells in a row. No geometry is computed, so the caller must fill in the cell volumes.
TestGrid two_cells(bool two_d) {
  TestBlock b;
  b.ni = 2;
  b.node = [](int i, int j, int k) { return Vec3{i - 1.0, k - 1.0, j - 1.0}; };
  return make_grid({b}, 1, two_d);
}

// Grades one volume jump in 3D and in 2D. The expected measures match the mean ratio to the power
// 10/3: for v2 = 2 the mean is 1.5, and 1.5^(10/3) = 3.8634. For v2 = 1.05 the result 1.0858 falls
// under the 3D limit of 1.1 but over the 2D limit of 1.05, so the words differ.
TEST(MeshQuality, TwoCellsOfDifferentVolume) {
  struct Case {
    double v2;
    double q;
    const char* word3;
    const char* word2;
  } cases[] = {{1.0, 1.0, "EXCELLENT", "EXCELLENT"},
               {1.05, 1.0858, "EXCELLENT", "VERY GOOD"},
               {2.0, 3.8634, "VERY BAD ", "VERY BAD "}};
  for (const Case& c : cases)
    for (bool two_d : {false, true}) {
      TestGrid g = two_cells(two_d);
      const LevelBox& box = g.blocks.level_box(1, 1);
      g.metrics.cell_volume[box.index(1, 1, 1)] = 1.0;
      g.metrics.cell_volume[box.index(2, 1, 1)] = c.v2;
      g.metrics.cell_volume[box.index(-1, 1, 1)] = -5.0;  // outer ghost layer: never read
      std::string grade = "         ";
      const auto q = two_d ? geometry::assess_mesh_quality_2d(g.blocks, g.metrics.cell_volume, {}, grade)
                           : geometry::assess_mesh_quality_3d(g.blocks, g.metrics.cell_volume, {}, grade);
      EXPECT_NEAR(q.measure, c.q, 1e-4);
      EXPECT_DOUBLE_EQ(q.mean_ratio[0], (1.0 + c.v2) / 2.0);
      EXPECT_DOUBLE_EQ(q.mean_growth[0], (1.0 + c.v2) / 2.0);
      // The comparison includes the trailing blanks that pad the words to nine characters.
      EXPECT_EQ(grade, two_d ? c.word2 : c.word3);
      // The inner ghost layer holds the facing cells' volumes; the outer one is unchanged.
      EXPECT_EQ(g.metrics.cell_volume[box.index(0, 1, 1)], 1.0);
      EXPECT_EQ(g.metrics.cell_volume[box.index(3, 1, 1)], c.v2);
      EXPECT_EQ(g.metrics.cell_volume[box.index(2, 0, 1)], c.v2);
      EXPECT_EQ(g.metrics.cell_volume[box.index(-1, 1, 1)], -5.0);
    }
}

TEST(MeshQuality, LinkedBlocksOfEqualCellsAreExcellent) {
  TestBlock a;
  a.ni = 2;
  a.nj = 2;
  a.nk = 2;
  a.node = [](int i, int j, int k) { return Vec3{i - 1.0, k - 1.0, j - 1.0}; };
  TestBlock b = a;
  // Starts at x = 2, where the first block ends, so the two link faces coincide.
  b.node = [](int i, int j, int k) { return Vec3{i + 1.0, k - 1.0, j - 1.0}; };
  a.faces[IMax - 1] = {2, 2, IMin};
  b.faces[IMin - 1] = {2, 1, IMax};
  TestGrid g = make_grid({a, b}, 1, false);
  geometry_3d(g, straight_link_import(g.blocks));
  bool imported = false;
  std::string grade;
  const auto q = geometry::assess_mesh_quality_3d(
      g.blocks, g.metrics.cell_volume,
      [&](FlatArray& v) {
        imported = true;
        NodeCoordinates c;  // volumes through the same straight link, x column only
        // The link import copies x, y and z, so all three columns need the full size even though x
        // alone is read back.
        c.x = v;
        c.y = v;
        c.z = v;
        straight_link_import(g.blocks)(c, 1);
        v = c.x;
      },
      grade);
  // A ghost copied from the facing cell would also hold 1.0, so the flag is what shows that the
  // import was called.
  EXPECT_TRUE(imported);
  EXPECT_DOUBLE_EQ(q.measure, 1.0);
  EXPECT_EQ(grade, "EXCELLENT");
  const LevelBox& box = g.blocks.level_box(1, 1);
  EXPECT_DOUBLE_EQ(g.metrics.cell_volume[box.index(3, 1, 1)], 1.0);
}

}  // namespace
}  // namespace kes::solver
