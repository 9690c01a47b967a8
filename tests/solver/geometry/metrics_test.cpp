/*
 * Checks face areas, unit normals, centres, spacings, cell volumes and face speeds on small blocks
 * whose right values are known in closed form. Each test gives a block as a node function, turns
 * it into a grid with make_grid and runs the geometry steps, which pass results on through the
 * grid's shared centre and metric arrays; the volumes come last because they read both. Collapsed
 * faces and negative volumes are reported as text in a stream, so the regular cases expect it to
 * stay empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "grid_fixture.hpp"
#include "solver/geometry/cell_volumes.hpp"
#include "solver/geometry/face_metrics.hpp"

namespace kes::solver {
namespace {

using geometry::compute_cell_centres;
using geometry::compute_cell_volumes_2d;
using geometry::compute_cell_volumes_3d;
using geometry::compute_face_metrics;
using geometry::Vec3;
using testing::make_grid;
using testing::TestBlock;
using testing::TestGrid;

// A box of ni x nj x nk cells of the suite's handedness: i along x, j along z, k along y, with
// node positions from the three coordinate functions, then sheared (determinant 1).
TestBlock box_block(int ni, int nj, int nk, std::function<double(int)> x,
                    std::function<double(int)> z, std::function<double(int)> y,
                    bool shear = false) {
  TestBlock b;
  b.ni = ni;
  b.nj = nj;
  b.nk = nk;
  // Captured by value because the function outlives this call. The index j drives z and k drives
  // y, and x cross z points along -y, so (i, j, k) is a left-handed system; swapping the two would
  // turn the signs of normals and volumes.
  b.node = [=](int i, int j, int k) {
    const double px = x(i), py = y(k), pz = z(j);
    if (!shear) return Vec3{px, py, pz};
    return Vec3{px + 0.2 * py + 0.1 * pz, py + 0.3 * pz, pz};
  };
  return b;
}

double uniform(int n) { return n - 1.0; }
// Nodes 1, 2, 3 fall at 0, 0.3, 0.69: each cell is 1.3 times as wide as the one before.
double stretched(int n) { return std::pow(1.3, n - 1) - 1.0; }  // growing spacing

void compute_3d(TestGrid& g, std::ostream& out, int axis = 0, double rate = 0.0) {
  compute_face_metrics(g.blocks, g.nodes, g.centres, g.metrics, axis, rate, out);
  compute_cell_centres(g.blocks, g.nodes, g.centres, g.metrics);
  compute_cell_volumes_3d(g.blocks, g.centres, g.metrics, out);
}

TEST(FaceMetrics, UnitCubeOfTheSuiteHandedness) {
  TestGrid g = make_grid({box_block(1, 1, 1, uniform, uniform, uniform)}, 1, false);
  std::ostringstream out;
  compute_3d(g, out);
  const LevelBox& box = g.blocks.level_box(1, 1);
  const Index c = box.index(1, 1, 1);
  const auto& m = g.metrics;
  // A cell's low face is stored at the cell's own index, its high face at the index of the next
  // cell in that direction: 1 further for i, a stride for j and k. Both normals point towards the
  // higher index.
  for (Index n : {c, c + 1}) {
    EXPECT_DOUBLE_EQ(m.i.area[n], 1.0);
    EXPECT_DOUBLE_EQ(m.i.normal_x[n], 1.0);
  }
  for (Index n : {c, c + box.stride_j()}) {
    EXPECT_DOUBLE_EQ(m.j.area[n], 1.0);
    EXPECT_DOUBLE_EQ(m.j.normal_z[n], 1.0);
  }
  for (Index n : {c, c + box.stride_k()}) {
    EXPECT_DOUBLE_EQ(m.k.area[n], 1.0);
    EXPECT_DOUBLE_EQ(m.k.normal_y[n], 1.0);
  }
  EXPECT_DOUBLE_EQ(g.centres.face[0].x[c + 1], 1.0);
  EXPECT_DOUBLE_EQ(g.centres.face[0].y[c + 1], 0.5);
  EXPECT_DOUBLE_EQ(g.centres.face[0].z[c + 1], 0.5);
  EXPECT_DOUBLE_EQ(g.centres.cell.x[c], 0.5);
  EXPECT_DOUBLE_EQ(m.cell_volume[c], 1.0);
  EXPECT_EQ(out.str(), "");
}

TEST(FaceMetrics, OtherHandednessGivesInwardNormalsAndReportedNegativeVolumes) {
  TestBlock b;  // i along x, j along y, k along z: right-handed index system
  b.ni = 2;
  b.nj = 1;
  b.nk = 1;
  b.node = [](int i, int j, int k) { return Vec3{i - 1.0, j - 1.0, k - 1.0}; };
  TestGrid g = make_grid({b}, 1, false);
  std::ostringstream out;
  compute_3d(g, out);
  const LevelBox& box = g.blocks.level_box(1, 1);
  // The index order alone sets the sign, so in a right-handed system the normals point to lower
  // indices and the volume of a unit cell becomes -1.
  EXPECT_DOUBLE_EQ(g.metrics.i.normal_x[box.index(1, 1, 1)], -1.0);
  EXPECT_DOUBLE_EQ(g.metrics.j.normal_y[box.index(1, 1, 1)], -1.0);
  EXPECT_DOUBLE_EQ(g.metrics.k.normal_z[box.index(1, 1, 1)], -1.0);
  EXPECT_DOUBLE_EQ(g.metrics.cell_volume[box.index(2, 1, 1)], -1.0);
  // A negative volume is kept and reported, not raised as an error, with one line for each of the
  // two cells.
  EXPECT_EQ(out.str(), " volume 1 1 1  =  -1.0\n volume 2 1 1  =  -1.0\n");
}

TEST(FaceMetrics, CollapsedFaceGetsNeutralMetricAndReport) {
  // A wedge: the i-min face of the cell collapses to a line (two short edges).
  TestBlock b;
  b.node = [](int i, int j, int k) {
    const double x = i - 1.0;
    // At i = 1 both x and y are 0 for either k, so the four corners fall on two points, (0, 0, 0)
    // and (0, 0, 1). At i = 2 the face is a full unit square.
    return Vec3{x, (k - 1.0) * x, (j - 1.0)};
  };
  TestGrid g = make_grid({b}, 1, false);
  std::ostringstream out;
  compute_face_metrics(g.blocks, g.nodes, g.centres, g.metrics, 3, 2.0, out);
  const Index c = g.blocks.level_box(1, 1).index(1, 1, 1);
  // Normalising a zero area vector would divide by zero. The face gets area 0, normal +x and speed
  // 0 instead, all exact, while its centre is still the mean of the corners, z = 0.5.
  EXPECT_EQ(g.metrics.i.area[c], 0.0);
  EXPECT_EQ(g.metrics.i.normal_x[c], 1.0);
  EXPECT_EQ(g.metrics.i.rotation_face_speed[c], 0.0);
  EXPECT_DOUBLE_EQ(g.centres.face[0].z[c], 0.5);
  EXPECT_EQ(out.str(), " west  1 1 1 0\n");
}

TEST(FaceMetrics, RotatingFrameSpeedOfAPlaneFace) {
  // Axis z, rate w: the i face at x = 1 with normal +x and centre (1, y0, z0) moves at -w y0.
  TestBlock b = box_block(1, 1, 1, uniform, uniform, [](int k) { return 2.0 + (k - 1); });
  TestGrid g = make_grid({b}, 1, false);
  std::ostringstream out;
  compute_face_metrics(g.blocks, g.nodes, g.centres, g.metrics, 3, 0.7, out);
  const Index f = g.blocks.level_box(1, 1).index(2, 1, 1);
  EXPECT_NEAR(g.metrics.i.rotation_face_speed[f], -0.7 * 2.5, 1e-14);
  // A second call on the same arrays: with axis 0 the old speed of -1.75 must be overwritten by 0,
  // although the rate is still 0.7.
  compute_face_metrics(g.blocks, g.nodes, g.centres, g.metrics, 0, 0.7, out);
  EXPECT_EQ(g.metrics.i.rotation_face_speed[f], 0.0);
}

struct BoxCase {
  const char* name;
  bool stretch;
  bool shear;
};

class BoxGeometry : public ::testing::TestWithParam<BoxCase> {};

// Every level's volumes add up to the box volume, and every cell's face-area vectors close.
TEST_P(BoxGeometry, VolumesSumAndFacesClose) {
  const BoxCase bc = GetParam();
  auto f = bc.stretch ? stretched : uniform;
  TestGrid g = make_grid({box_block(8, 4, 8, f, uniform, f, bc.shear)}, 3, false);
  std::ostringstream out;
  compute_3d(g, out);
  EXPECT_EQ(out.str(), "");
  // Node 9 ends the eight cells, and the shear has determinant 1, so the product of the side
  // lengths holds with or without it: 8 * 4 * 8 = 256 for uniform spacing.
  const double box_volume = f(9) * 4.0 * f(9);
  for (int l = 1; l <= 3; ++l) {
    const LevelBox& box = g.blocks.level_box(1, l);
    double sum = 0.0;
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index n = box.index(i, j, k);
          sum += g.metrics.cell_volume[n];
          // The outward area vectors of a closed surface sum to zero. The stored normals point to
          // the higher index on both faces of a pair, so the low face is subtracted.
          for (auto comp : {&FaceMetrics::normal_x, &FaceMetrics::normal_y, &FaceMetrics::normal_z}) {
            double s = 0.0;
            const Index up[3] = {1, box.stride_j(), box.stride_k()};
            for (int d = 0; d < 3; ++d) {
              const FaceMetrics& m = g.metrics.family(d);
              s += m.area[n + up[d]] * (m.*comp)[n + up[d]] - m.area[n] * (m.*comp)[n];
            }
            EXPECT_NEAR(s, 0.0, 1e-12) << "level " << l << " cell " << i << j << k;
          }
        }
    EXPECT_NEAR(sum, box_volume, 1e-10 * box_volume) << "level " << l;
  }
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxGeometry,
                         ::testing::Values(BoxCase{"affine", false, true},
                                           BoxCase{"stretched", true, false},
                                           BoxCase{"stretched_sheared", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FaceMetrics, TwoDimensionalCellsSpanTheTwoPlanes) {
  const double span = 0.5;
  TestBlock b;
  b.ni = 4;
  b.nj = 2;
  // Two node planes, y = 0 and y = span, bound the single layer of cells. The x shift with j
  // shears the cells within their plane and leaves their area unchanged.
  b.node = [=](int i, int j, int k) {
    return Vec3{stretched(i) + 0.1 * (j - 1), (k - 1) * span, 0.7 * (j - 1)};
  };
  TestGrid g = make_grid({b}, 2, true);
  std::ostringstream out;
  compute_face_metrics(g.blocks, g.nodes, g.centres, g.metrics, 0, 0.0, out);
  compute_cell_centres(g.blocks, g.nodes, g.centres, g.metrics);
  compute_cell_volumes_2d(g.blocks, g.centres, g.metrics, span, out);
  EXPECT_EQ(out.str(), "");
  const LevelBox& box = g.blocks.level_box(1, 1);
  for (int l = 1; l <= 2; ++l) {
    const LevelBox& lb = g.blocks.level_box(1, l);
    double sum = 0.0;
    for (int j = 1; j <= lb.nj; ++j)
      for (int i = 1; i <= lb.ni; ++i) {
        const Index n = lb.index(i, j, 1);
        sum += g.metrics.cell_volume[n];
        EXPECT_DOUBLE_EQ(g.metrics.cell_volume[n], span * g.metrics.k.area[n]);
        EXPECT_EQ(g.metrics.i.normal_y[n], 0.0);
        EXPECT_DOUBLE_EQ(g.metrics.k.normal_y[n], 1.0);
        // The in-plane face vectors close.
        for (auto comp : {&FaceMetrics::normal_x, &FaceMetrics::normal_z}) {
          const FaceMetrics& mi = g.metrics.i;
          const FaceMetrics& mj = g.metrics.j;
          const double s = mi.area[n + 1] * (mi.*comp)[n + 1] - mi.area[n] * (mi.*comp)[n] +
                           mj.area[n + lb.stride_j()] * (mj.*comp)[n + lb.stride_j()] -
                           mj.area[n] * (mj.*comp)[n];
          EXPECT_NEAR(s, 0.0, 1e-13);
        }
        EXPECT_DOUBLE_EQ(g.centres.cell.y[n], 0.5 * span);
      }
    // Area 1.8561 * 1.4 times the span 0.5 gives 1.29927 on both levels, since the coarse cells
    // cover the same region.
    EXPECT_NEAR(sum, stretched(5) * 1.4 * span, 1e-12);
  }
  // The k face of the plane y = span is never written.
  EXPECT_EQ(g.metrics.k.area[box.index(1, 1, 2)], 0.0);
}

TEST(CellCentres, InverseSpacingOfTwoUnitCubes) {
  TestGrid g = make_grid({box_block(2, 1, 1, uniform, uniform, uniform)}, 1, false);
  std::ostringstream out;
  compute_3d(g, out);
  const LevelBox& box = g.blocks.level_box(1, 1);
  // The centres lie at x = 0.5 and 1.5, one apart. A block face has a centre on one side only, so
  // its entry is still 0 after these steps.
  EXPECT_DOUBLE_EQ(g.metrics.i.inverse_spacing[box.index(2, 1, 1)], 1.0);
  EXPECT_EQ(g.metrics.i.inverse_spacing[box.index(1, 1, 1)], 0.0);  // block faces: not here
  EXPECT_EQ(g.metrics.j.inverse_spacing[box.index(1, 1, 1)], 0.0);
}

TEST(CellVolumes, GeometricConservationUpdate) {
  TestGrid g = make_grid({box_block(2, 2, 2, uniform, uniform, uniform)}, 1, false);
  std::ostringstream out;
  compute_3d(g, out);
  const LevelBox& box = g.blocks.level_box(1, 1);
  const Index n = box.index(1, 1, 1);
  const double dt = 0.1;
  const TimeLevelCoefficients c{1.5 / dt, -2.0 / dt, 0.5 / dt};
  // 1.3 differs from the geometric volume 1.0, so a result of 1.3 must come from the stored time
  // levels: with no face speed yet, (20 * 1.3 - 5 * 1.3) / 15 = 1.3.
  std::fill(g.levels.n.volume.begin(), g.levels.n.volume.end(), 1.3);
  std::fill(g.levels.n_minus_1.volume.begin(), g.levels.n_minus_1.volume.end(), 1.3);
  geometry::update_cell_volumes_gcl_3d(g.blocks, g.metrics, g.levels, c, out);
  EXPECT_NEAR(g.metrics.cell_volume[n], 1.3, 1e-14);
  // The high i face moves outward at speed 0.4: swept rate R = 0.4 * area.
  g.metrics.i.face_grid_speed[n + 1] = 0.4;
  geometry::update_cell_volumes_gcl_3d(g.blocks, g.metrics, g.levels, c, out);
  // The swept rate adds 0.4 / 15 = 0.02667 to the volume.
  EXPECT_NEAR(g.metrics.cell_volume[n], 1.3 + 0.4 * dt / 1.5, 1e-14);
  EXPECT_EQ(out.str(), "");
}

TEST(FaceGridSpeeds, UniformTranslationGivesVelocityDotNormal) {
  TestGrid g = make_grid({box_block(2, 2, 2, uniform, uniform, uniform, true)}, 2, false);
  std::ostringstream out;
  compute_3d(g, out);
  NodeCoordinates v;
  v.allocate(g.nijknb);
  std::fill(v.x.begin(), v.x.end(), 0.3);
  std::fill(v.y.begin(), v.y.end(), -0.2);
  std::fill(v.z.begin(), v.z.end(), 0.5);
  geometry::compute_face_grid_speeds(g.blocks, v, g.metrics);
  for (int l = 1; l <= 2; ++l) {
    const LevelBox& box = g.blocks.level_box(1, l);
    for (int d = 0; d < 3; ++d) {
      const FaceMetrics& m = g.metrics.family(d);
      // Picks the block's high face of family d: with ni = 2 and d = 0 this is (3, 1, 1), the
      // other indices staying at 1.
      const Index n = box.index(1 + (d == 0) * box.ni, 1 + (d == 1) * box.nj, 1 + (d == 2) * box.nk);
      EXPECT_NEAR(m.face_grid_speed[n], 0.3 * m.normal_x[n] - 0.2 * m.normal_y[n] + 0.5 * m.normal_z[n],
                  1e-15);
    }
  }
}

}  // namespace
}  // namespace kes::solver
