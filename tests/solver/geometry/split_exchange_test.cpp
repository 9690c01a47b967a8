// Split invariance of the geometry with the ghost-cell import of the block links.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "grid_fixture.hpp"
#include "solver/exchange/import.hpp"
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

// A curved map with uneven spacing, so that neighbouring cells differ in size and a value taken
// from the wrong cell or block shows up in the comparison.
Vec3 curved(int i, int j, int k) {
  const double x = std::pow(1.15, i - 1) + 0.01 * (k - 1) * (k - 1);
  const double y = (k - 1) * (1.0 + 0.01 * (i - 1));
  const double z = 0.7 * (j - 1) + 0.1 * std::sin(0.3 * i) + 0.02 * (j - 1) * (j - 1);
  return {x, y, z};
}

// Runs the 3D steps in sequence and returns their reports, empty when there was nothing to report.
// The ghost centres come after the cell centres, since the import sends those across the links;
// they supply the second centre that the spacing at a block face needs.
std::string geometry_3d(TestGrid& g, int nsym = 1) {
  std::ostringstream out;
  exchange::ImportSettings s;
  s.depth = 2;
  s.halo_record_length = 3;
  s.value_index = {0, 0, 0};
  s.nsym = nsym;
  s.rotation_axis = 1;
  geometry::compute_face_metrics(g.blocks, g.nodes, g.centres, g.metrics, 0, 0.0, out);
  geometry::compute_cell_centres(g.blocks, g.nodes, g.centres, g.metrics);
  geometry::build_ghost_centres_3d(g.blocks, g.centres, g.metrics, [&](NodeCoordinates& c, int l) {
    exchange::import_halo_vectors_3d(g.blocks, l, c.x, c.y, c.z, s);
  });
  geometry::compute_cell_volumes_3d(g.blocks, g.centres, g.metrics, out);
  return out.str();
}

// Splits an 8 x 8 x 8 block in two along direction `d` and compares every level.
void check_split(int d) {
  TestBlock whole;
  whole.ni = whole.nj = whole.nk = 8;
  whole.node = curved;
  for (auto& f : whole.faces) f.code = 1;
  TestBlock low = whole, high = whole;
  int* n_low[3] = {&low.ni, &low.nj, &low.nk};
  int* n_high[3] = {&high.ni, &high.nj, &high.nk};
  *n_low[d] = *n_high[d] = 4;
  // Node 1 of the high block is node 5 of the whole one, so both halves hold the plane of the cut.
  high.node = [d](int i, int j, int k) {
    return curved(i + 4 * (d == 0), j + 4 * (d == 1), k + 4 * (d == 2));
  };
  // Faces are numbered from 1 in low and high pairs: direction 1 has faces 3 and 4, and the array
  // index is one less. The link is entered on both sides, each naming the other block and its
  // face.
  const int low_face = 2 * d + 1, high_face = 2 * d + 2;
  low.faces[static_cast<std::size_t>(high_face - 1)] = {2, 2, low_face};
  high.faces[static_cast<std::size_t>(low_face - 1)] = {2, 1, high_face};
  TestGrid one = make_grid({whole}, 2, false);
  TestGrid two = make_grid({low, high}, 2, false);
  EXPECT_EQ(geometry_3d(one), "");
  EXPECT_EQ(geometry_3d(two), "");
  for (int l = 1; l <= 2; ++l)
    for (int b = 1; b <= 2; ++b) {
      const LevelBox& w = one.blocks.level_box(1, l);
      const LevelBox& p = two.blocks.level_box(b, l);
      // Offset of this half within the whole block on this level: for the second half 4 cells on
      // level 1 and 2 on level 2.
      const int shift = (b - 1) * p.cells(d);
      for (int k = 1; k <= p.nk + 1; ++k)
        for (int j = 1; j <= p.nj + 1; ++j)
          for (int i = 1; i <= p.ni + 1; ++i) {
            const int idx[3] = {i, j, k};
            const Index nw = w.index(i + shift * (d == 0), j + shift * (d == 1), k + shift * (d == 2));
            const Index np = p.index(i, j, k);
            // The loops run one past the last cell because high faces are stored there. A face of
            // family f exists at that extra index only along f itself, and cell values do not
            // exist there at all.
            bool cell = true;
            for (int e = 0; e < 3; ++e) cell = cell && idx[e] <= p.cells(e);
            for (int f = 0; f < 3; ++f) {
              bool face = true;
              for (int e = 0; e < 3; ++e)
                if (e != f) face = face && idx[e] <= p.cells(e);
              if (!face) continue;
              const FaceMetrics& a = one.metrics.family(f);
              const FaceMetrics& c = two.metrics.family(f);
              // At the cut this holds only if the ghost centre equals the centre of the
              // neighbouring cell, as each half computes the shared face from its own side.
              ASSERT_NEAR(a.inverse_spacing[nw], c.inverse_spacing[np], 1e-12)
                  << "split " << d << " level " << l << " block " << b << " family " << f << " at "
                  << i << ' ' << j << ' ' << k;
              ASSERT_NEAR(a.area[nw], c.area[np], 1e-12);
              if (cell) {
                ASSERT_NEAR(a.low_face_distance[nw], c.low_face_distance[np], 1e-12);
                ASSERT_NEAR(a.high_face_distance[nw], c.high_face_distance[np], 1e-12);
              }
            }
            if (cell) {
              ASSERT_NEAR(one.metrics.cell_volume[nw], two.metrics.cell_volume[np], 1e-12);
            }
          }
    }
  // The grade imports the linked block's volumes into the inner ghost layer at the link. (Its
  // measure is not split-invariant: the ratio growth at a block's end cells reads no linked
  // block.)
  std::string grade;
  exchange::ImportSettings s;
  s.depth = 1;
  s.halo_record_length = 1;
  s.value_index = {0};
  geometry::assess_mesh_quality_3d(
      two.blocks, two.metrics.cell_volume,
      [&](FlatArray& v) { exchange::import_halo_scalars_3d(two.blocks, 1, {&v}, s); }, grade);
  const LevelBox& p1 = two.blocks.level_box(1, 1);
  const LevelBox& p2 = two.blocks.level_box(2, 1);
  // The first cell beyond the cut in the low block, (5, 1, 1) for d = 0, which must hold an exact
  // copy of the first cell of the high block.
  const int ghost[3] = {1 + 4 * (d == 0), 1 + 4 * (d == 1), 1 + 4 * (d == 2)};
  EXPECT_EQ(two.metrics.cell_volume[p1.index(ghost[0], ghost[1], ghost[2])],
            two.metrics.cell_volume[p2.index(1, 1, 1)]);
}

TEST(SplitGeometry, AlongI) { check_split(0); }
TEST(SplitGeometry, AlongJ) { check_split(1); }
TEST(SplitGeometry, AlongK) { check_split(2); }

TEST(PeriodicGeometry, SectorFacesSeeTheTurnedNeighbourSector) {
  // One sector of eight about the x axis: i along x, j around the axis, k outward (the suite's
  // handedness). The j faces are periodic: j-min (code 3) sends turned by +45 degrees, j-max
  // (code 4) by -45 degrees.
  const int nsym = 8;
  const double sector = 2.0 * 3.141592653589793 / nsym;
  TestBlock b;
  b.ni = b.nj = b.nk = 4;
  b.node = [=](int i, int j, int k) {
    // The radii 1, 1.55, 2.2 grow unevenly, but the angles are evenly spaced at 11.25 degrees.
    // Hence the spacing across j faces does not change with j at a given i and k, and an interior
    // face gives the value expected at the periodic ones.
    const double r = 1.0 + 0.5 * (k - 1) * (1.0 + 0.1 * (k - 1));
    const double t = sector * (j - 1) / 4.0;
    return Vec3{0.8 * (i - 1), r * std::cos(t), r * std::sin(t)};
  };
  for (auto& f : b.faces) f.code = 1;
  b.faces[JMin - 1] = {3, 1, JMax};
  b.faces[JMax - 1] = {4, 1, JMin};
  TestGrid g = make_grid({b}, 2, false);
  EXPECT_EQ(geometry_3d(g, nsym), "");
  for (int l = 1; l <= 2; ++l) {
    const LevelBox& box = g.blocks.level_box(1, l);
    const FaceMetrics& m = g.metrics.j;
    for (int k = 1; k <= box.nk; ++k)
      for (int i = 1; i <= box.ni; ++i) {
        const double interior = m.inverse_spacing[box.index(i, 2, k)];
        EXPECT_NEAR(m.inverse_spacing[box.index(i, 1, k)], interior, 1e-12);
        EXPECT_NEAR(m.inverse_spacing[box.index(i, box.nj + 1, k)], interior, 1e-12);
        // Face 0 lies between the ghost centres at j = -1 and j = 0, so this entry depends on the
        // second ghost layer.
        EXPECT_NEAR(m.inverse_spacing[box.index(i, 0, k)], interior, 1e-12);
        EXPECT_NEAR(m.low_face_distance[box.index(i, 1, k)], m.low_face_distance[box.index(i, 2, k)], 1e-12);
        // The ghost centre below j-min is the first centre turned back by one cell.
        const Index c1 = box.index(i, 1, k), c0 = box.index(i, 0, k);
        // One cell spans 11.25 degrees on level 1 and 22.5 on level 2.
        const double dt = sector / box.nj;
        EXPECT_NEAR(g.centres.cell.y[c0],
                    std::cos(dt) * g.centres.cell.y[c1] + std::sin(dt) * g.centres.cell.z[c1], 1e-12);
        EXPECT_NEAR(g.centres.cell.x[c0], g.centres.cell.x[c1], 1e-12);
      }
  }
}

}  // namespace
}  // namespace kes::solver
