// The volume update by the geometric conservation law against the volumes of the moved grid, on a
// grid moved by a smooth known law: an affine map X(t) = X + a sin(w t) M X, which keeps every cell
// a parallelepiped, so that the swept-volume rate of the faces is exact and what remains is the
// error of the second-order backward difference in time.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "solver/core/interior_cells.hpp"
#include "solver/geometry/cell_volumes.hpp"
#include "solver/geometry/face_metrics.hpp"
#include "tests/solver/motion/motion_fixture.hpp"

namespace kes::solver::motion {
namespace {

using solver::testing::box_grid;
using solver::testing::TestGrid;

struct AffineLaw {
  bool two_d;
  double a = 0.2, w = 1.3;
  // M: a shear and a stretch (in 2D only x and z take part).
  Point map(const Point& x, double t) const {
    const double s = a * std::sin(w * t);
    if (two_d) return {x[0] + s * (0.6 * x[0] + 0.5 * x[2]), x[1], x[2] + s * (0.3 * x[0] - 0.4 * x[2])};
    return {x[0] + s * (0.6 * x[0] + 0.5 * x[2] - 0.2 * x[1]), x[1] + s * (0.1 * x[0] + 0.3 * x[1]),
            x[2] + s * (0.3 * x[0] - 0.4 * x[2] + 0.25 * x[1])};
  }
};

void place(const BlockTable& t, const NodeCoordinates& ref, const AffineLaw& law, double time,
           NodeCoordinates& out) {
  for (int b : t.block_order)
    for (int l = 1; l <= t.nmesh; ++l) {
      const LevelBox& box = t.level_box(b, l);
      for (int k = 1; k <= box.nk + 1; ++k)
        for (int j = 1; j <= box.nj + 1; ++j)
          for (int i = 1; i <= box.ni + 1; ++i) {
            const Index n = box.node_index(i, j, k);
            const Point p = law.map({ref.x[n], ref.y[n], ref.z[n]}, time);
            out.x[n] = p[0];
            out.y[n] = p[1];
            out.z[n] = p[2];
          }
    }
}

FlatArray geometric_volumes(TestGrid& g, const NodeCoordinates& nodes, double span) {
  std::ostringstream sink;
  geometry::compute_face_metrics(g.blocks, nodes, g.centres, g.metrics, 0, 0.0, sink);
  if (g.blocks.two_d)
    geometry::compute_cell_volumes_2d(g.blocks, g.centres, g.metrics, span, sink);
  else
    geometry::compute_cell_volumes_3d(g.blocks, g.centres, g.metrics, sink);
  return g.metrics.cell_volume;
}

// Largest relative difference between the conservation-law and the geometric volumes at t_end
// after `steps` equal steps.
double gcl_error(bool two_d, int steps) {
  const double span = 0.5, t_end = 1.2, dt = t_end / steps;
  TestGrid g = box_grid(4, 0.5, 2, two_d, span);
  const AffineLaw law{two_d};
  const NodeCoordinates ref = g.nodes;
  NodeCoordinates x, xn, xnm1, v;
  for (NodeCoordinates* c : {&x, &xn, &xnm1, &v}) *c = ref;
  // The two earlier levels from the exact motion at t = -dt and 0.
  place(g.blocks, ref, law, -dt, xnm1);
  place(g.blocks, ref, law, 0.0, xn);
  g.levels.n_minus_1.volume = geometric_volumes(g, xnm1, span);
  g.levels.n.volume = geometric_volumes(g, xn, span);
  const TimeLevelCoefficients c{1.5 / dt, -2.0 / dt, 0.5 / dt};
  std::ostringstream sink;
  for (int s = 1; s <= steps; ++s) {
    place(g.blocks, ref, law, s * dt, x);
    for (std::size_t n = 0; n < x.x.size(); ++n) {
      v.x[n] = c.c_np1 * x.x[n] + c.c_n * xn.x[n] + c.c_nm1 * xnm1.x[n];
      v.y[n] = two_d ? 0.0 : c.c_np1 * x.y[n] + c.c_n * xn.y[n] + c.c_nm1 * xnm1.y[n];
      v.z[n] = c.c_np1 * x.z[n] + c.c_n * xn.z[n] + c.c_nm1 * xnm1.z[n];
    }
    geometry::compute_face_metrics(g.blocks, x, g.centres, g.metrics, 0, 0.0, sink);
    geometry::compute_face_grid_speeds(g.blocks, v, g.metrics);
    if (two_d)
      geometry::update_cell_volumes_gcl_2d(g.blocks, g.metrics, g.levels, c, sink);
    else
      geometry::update_cell_volumes_gcl_3d(g.blocks, g.metrics, g.levels, c, sink);
    g.levels.n_minus_1.volume = g.levels.n.volume;
    g.levels.n.volume = g.metrics.cell_volume;
    xnm1 = xn;
    xn = x;
  }
  const FlatArray gcl = g.metrics.cell_volume;
  const FlatArray exact = geometric_volumes(g, x, span);
  double e = 0.0;
  for (int l = 1; l <= 2; ++l)
    for_interior_cells(g.blocks.level_box(1, l), [&](int, int, int, Index n) {
      e = std::max(e, std::fabs(gcl[n] - exact[n]) / exact[n]);
    });
  EXPECT_TRUE(sink.str().empty()) << sink.str();
  return e;
}

class GclOrder : public ::testing::TestWithParam<bool> {};

TEST_P(GclOrder, VolumesFollowTheMovedGridToSecondOrder) {
  const bool two_d = GetParam();
  const double e1 = gcl_error(two_d, 12), e2 = gcl_error(two_d, 24), e3 = gcl_error(two_d, 48);
  EXPECT_LT(e1, 1e-2);
  EXPECT_GT(e1, 1e-7);  // the motion is felt: a non-trivial check
  EXPECT_NEAR(std::log2(e1 / e2), 2.0, 0.3) << e1 << " " << e2;
  EXPECT_NEAR(std::log2(e2 / e3), 2.0, 0.3) << e2 << " " << e3;
}

INSTANTIATE_TEST_SUITE_P(Grids, GclOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TwoD" : "ThreeD"; });

}  // namespace
}  // namespace kes::solver::motion
