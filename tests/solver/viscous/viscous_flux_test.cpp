#include "solver/viscous/viscous_flux.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/core/interior_cells.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::viscous;
using namespace kes::solver::viscous::testing;
using kes::MethodKey;

constexpr ViscousScale kScale{0.5, 200.0};
constexpr double kC = (1.0 / 200.0) * 0.5;

BlockDef cartesian(bool two_d, std::array<int, 3> n, double h = 0.1, double x0 = 0.0) {
  BlockDef d;
  d.cells = n;
  d.node = [two_d, h, x0](int i, int j, int k) {
    return xzy(x0 + h * (i - 1), h * (j - 1), two_d ? 0.0 : h * (k - 1));
  };
  for (auto& f : d.faces) f = code(1);
  return d;
}

struct Result {
  VelocityGradients g;
  ConservedArrays r;
};

// Gradients with halos and the viscous residual of every block of level `level`.
Result evaluate(Grid& grid, const FlatArray* eddy = nullptr, int level = 1) {
  Result out;
  out.g.allocate(grid.nijknb, grid.two_d);
  out.r.allocate(grid.nijknb);
  ViscousFluxWorkspace ws;
  ws.allocate(grid.blocks);
  const MethodKey m = MethodKey::LAMR;
  if (grid.two_d) {
    velocity_gradients_2d(m, grid.blocks, level, grid.flow, grid.metrics, out.g);
    fill_velocity_gradient_halos_2d(m, grid.blocks, level, grid.metrics, grid.exchange(), out.g);
    for (int b : grid.blocks.block_order)
      viscous_flux_2d(m, grid.blocks, level, b, grid.flow, grid.metrics, out.g, eddy, kScale,
                      out.r, ws);
  } else {
    velocity_gradients_3d(m, grid.blocks, level, grid.flow, grid.metrics, out.g);
    fill_velocity_gradient_halos_3d(m, grid.blocks, level, grid.metrics, grid.exchange(), out.g);
    for (int b : grid.blocks.block_order)
      viscous_flux_3d(m, grid.blocks, level, b, grid.flow, grid.metrics, out.g, kScale, out.r, ws);
  }
  return out;
}

// u = z^2 at constant density on uniform spacing: the Green-Gauss gradient and the face values
// of du/dz are exact, so the x-momentum residual of every cell whose neighbours are interior is
// exactly -(M/Re) d(tau_xz)/dz V = -2 (M/Re) V; the other momentum residuals vanish. A symmetry
// plane at z = 0 mirrors the field exactly, so the cells beside it are exact too.
TEST(ViscousFlux, QuadraticShearGivesTheExactMomentumResidual) {
  for (bool two_d : {true, false})
    for (bool symmetry : {false, true}) {
      BlockDef d = cartesian(two_d, {5, 6, 4});
      if (symmetry) d.faces[2] = code(-2);  // j-min at z = 0
      Grid g = make_grid({d}, two_d);
      Field f;
      f.velocity = [](const Vec3& p) { return Vec3{p.z * p.z, 0.0, 0.0}; };
      g.set_flow(f);
      const Result res = evaluate(g);
      const LevelBox& box = g.blocks.level_box(1, 1);
      int checked = 0;
      for_interior_cells(box, [&](int i, int j, int k, Index e) {
        const bool inner = i > 1 && i < box.ni && j < box.nj && (symmetry || j > 1) &&
                           (two_d || (k > 1 && k < box.nk));
        if (!inner) return;
        ++checked;
        const double V = g.metrics.cell_volume[e];
        EXPECT_NEAR(res.r.rho_u[e], -2.0 * kC * V, 1e-14) << two_d << symmetry << " " << i << j << k;
        EXPECT_NEAR(res.r.rho_w[e], 0.0, 1e-14);
        if (!two_d) {
          EXPECT_NEAR(res.r.rho_v[e], 0.0, 1e-14);
        }
      });
      EXPECT_GT(checked, 0);
    }
}

// A velocity alternating from cell to cell across the j-faces, u = +-1: every cell gradient and
// every face value vanish, yet the stress across each face is the jump over the spacing, so the
// x-momentum residual is -(M/Re) V times the three-point second difference, 4 kC u V / h^2. A
// face derivative formed from the mean of the cell gradients alone would leave it at zero, and
// nothing would damp such a mode near a wall where the flow is slow.
TEST(ViscousFlux, AlternatingVelocityIsDampedByTheFaceDerivative) {
  for (bool two_d : {true, false}) {
    const double h = 0.1;
    Grid g = make_grid({cartesian(two_d, {4, 6, 4}, h)}, two_d);
    Field f;
    f.velocity = [h](const Vec3& p) { return Vec3{std::sin(3.14159265358979323846 * p.z / h), 0.0, 0.0}; };
    g.set_flow(f);
    const Result res = evaluate(g);
    const LevelBox& box = g.blocks.level_box(1, 1);
    int checked = 0;
    for_interior_cells(box, [&](int i, int j, int k, Index e) {
      if (i == 1 || i == box.ni || j == 1 || j == box.nj) return;
      if (!two_d && (k == 1 || k == box.nk)) return;
      ++checked;
      const double u = g.flow.rho_u[e] / g.flow.rho[e];
      const double V = g.metrics.cell_volume[e];
      EXPECT_NEAR(res.r.rho_u[e], 4.0 * kC * u * V / (h * h), 1e-10 * kC * V / (h * h))
          << two_d << " " << i << j << k;
      EXPECT_NEAR(res.r.rho_w[e], 0.0, 1e-12);
    });
    EXPECT_GT(checked, 0);
  }
}

// A wall at z = 0 (no slip) sees the stream of u = z^2 + 0.1 stop at the face: the shear there is
// not the mirrored one, and the residual of the wall cells differs from the slip value.
TEST(ViscousFlux, WallFaceHasNoSlipSymmetryPlaneSlips) {
  for (bool two_d : {true, false}) {
    double wall_cell[2];
    for (int c = 0; c < 2; ++c) {
      BlockDef d = cartesian(two_d, {3, 4, 3});
      d.faces[2] = code(c == 0 ? 0 : -2);
      Grid g = make_grid({d}, two_d);
      Field f;
      f.velocity = [](const Vec3& p) { return Vec3{0.1 + p.z * p.z, 0.0, 0.0}; };
      g.set_flow(f);
      const Result res = evaluate(g);
      const LevelBox& box = g.blocks.level_box(1, 1);
      const Index e = box.index(2, 1, two_d ? 1 : 2);
      wall_cell[c] = res.r.rho_u[e] / g.metrics.cell_volume[e];
      // Energy: no work on a wall face, the stress work of the tangential slip on the plane.
      EXPECT_TRUE(std::isfinite(res.r.rho_e[e]));
    }
    EXPECT_NEAR(wall_cell[1], -2.0 * kC, 1e-13);
    EXPECT_GT(std::fabs(wall_cell[0] - wall_cell[1]), 1e-3);
  }
}

// A curved grid of the suite's handedness.
BlockDef curved(bool two_d, std::array<int, 3> n, double x0) {
  BlockDef d;
  d.cells = n;
  d.node = [two_d, x0](int i, int j, int k) {
    const double u = x0 + 0.1 * (i - 1), v = 0.1 * (j - 1), w = two_d ? 0.0 : 0.1 * (k - 1);
    return xzy(u + 0.03 * std::sin(2.0 * v + w), v + 0.02 * std::cos(3.0 * u) + 0.01 * w * w,
               two_d ? 0.0 : w + 0.02 * std::sin(u + v));
  };
  for (auto& f : d.faces) f = code(1);
  return d;
}

// A uniform stream on a curved two-block grid without walls: closed cells make every gradient
// vanish, and so the viscous residual, to round-off, in every cell of every level.
TEST(ViscousFlux, UniformStreamOnACurvedMultiblockGridHasNone) {
  for (bool two_d : {true, false}) {
    BlockDef a = curved(two_d, {8, 8, 4}, 0.0), b = curved(two_d, {8, 8, 4}, 0.8);
    a.faces[1] = link(2, 2, 1);
    b.faces[0] = link(2, 1, 2);
    Grid g = make_grid({a, b}, two_d, 2);
    Field f;
    f.velocity = [](const Vec3&) { return Vec3{0.45, 0.05, -0.12}; };
    g.set_flow(f);
    for (int level = 1; level <= 2; ++level) {
      const Result res = evaluate(g, nullptr, level);
      double worst = 0.0;
      for (int blk : g.blocks.block_order)
        for_interior_cells(g.blocks.level_box(blk, level), [&](int, int, int, Index e) {
          for (const FlatArray* x : {&res.r.rho_u, &res.r.rho_v, &res.r.rho_w, &res.r.rho_e})
            worst = std::max(worst, std::fabs((*x)[e]));
        });
      EXPECT_LT(worst, 1e-15) << two_d << " level " << level;
    }
  }
}

// The face viscosity is 1 + mu_t: a uniform eddy viscosity of 1.5 multiplies the laminar
// residual by 2.5 in every cell away from walls.
TEST(ViscousFlux, EddyViscosityAddsToTheLaminarOne) {
  BlockDef d = cartesian(true, {5, 5, 1});
  Grid g = make_grid({d}, true);
  Field f;
  f.velocity = [](const Vec3& p) { return Vec3{p.z * p.z + 0.3 * p.x, 0.0, 0.2 * p.x * p.z}; };
  g.set_flow(f);
  FlatArray mut(static_cast<std::size_t>(g.nijknb + 1), 1.5);
  const Result lam = evaluate(g), turb = evaluate(g, &mut);
  for_interior_cells(g.blocks.level_box(1, 1), [&](int, int, int, Index e) {
    EXPECT_NEAR(turb.r.rho_u[e], 2.5 * lam.r.rho_u[e], 1e-14);
    EXPECT_NEAR(turb.r.rho_w[e], 2.5 * lam.r.rho_w[e], 1e-14);
  });
}

TEST(ViscousFlux, EulerRunsWriteNothing) {
  BlockDef d = cartesian(false, {3, 3, 3});
  Grid g = make_grid({d}, false);
  Field f;
  f.velocity = [](const Vec3& p) { return Vec3{p.z * p.z, 0.0, 0.0}; };
  g.set_flow(f);
  VelocityGradients gr;
  gr.allocate(g.nijknb, false);
  ConservedArrays r;
  r.allocate(g.nijknb);
  for (FlatArray* a : {&r.rho_u, &r.rho_v, &r.rho_w, &r.rho_e}) std::fill(a->begin(), a->end(), 3.0);
  ViscousFluxWorkspace ws;
  ws.allocate(g.blocks);
  viscous_flux_3d(MethodKey::EULR, g.blocks, 1, 1, g.flow, g.metrics, gr, kScale, r, ws);
  viscous_flux_2d(MethodKey::EULR, g.blocks, 1, 1, g.flow, g.metrics, gr, nullptr, kScale, r, ws);
  for (const FlatArray* a : {&r.rho_u, &r.rho_v, &r.rho_w, &r.rho_e})
    for (double x : *a) ASSERT_EQ(x, 3.0);
}

// One block and the same grid split into two linked blocks give the same gradients and viscous
// residuals in every cell: a 2D block split along i and along j, and a 3D periodic sector
// (linked to itself) split into two blocks along the angle.
struct SplitCase {
  bool two_d;
  int split_dir;  // 0 along i, 1 along j
  bool periodic;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, OneBlockAndLinkedBlocksAgree) {
  const SplitCase sc = GetParam();
  const int nsym = 8;
  const double sector = 2.0 * 3.141592653589793 / nsym;
  std::array<int, 3> n = {8, 6, 4};
  if (sc.two_d) n[2] = 1;
  auto node = [&](int offset_dir, int offset) {
    return [=](int i, int j, int k) {
      int idx[3] = {i, j, k};
      idx[offset_dir] += offset;
      if (sc.periodic) {
        const double x = 0.1 * (idx[0] - 1), th = sector * (idx[1] - 1) / n[1],
                     r = 1.0 + 0.1 * (idx[2] - 1);
        return Vec3{x, r * std::cos(th), r * std::sin(th)};
      }
      const double u = 0.1 * (idx[0] - 1), v = 0.1 * (idx[1] - 1), w = sc.two_d ? 0.0 : 0.1 * (idx[2] - 1);
      return xzy(u + 0.03 * std::sin(2.0 * v + w), v + 0.02 * std::cos(3.0 * u),
                 sc.two_d ? 0.0 : w + 0.02 * std::sin(u + v));
    };
  };
  const int d = sc.split_dir;
  const int lo_face = 2 * d + 1, hi_face = 2 * d + 2;
  BlockDef one;
  one.cells = n;
  one.node = node(d, 0);
  for (auto& f : one.faces) f = code(1);
  if (sc.periodic) {
    one.faces[lo_face - 1] = link(3, 1, hi_face);
    one.faces[hi_face - 1] = link(4, 1, lo_face);
  }
  BlockDef a = one, b = one;
  a.cells[d] = n[d] / 2;
  b.cells[d] = n[d] - n[d] / 2;
  b.node = node(d, n[d] / 2);
  a.faces[hi_face - 1] = link(2, 2, lo_face);
  b.faces[lo_face - 1] = link(2, 1, hi_face);
  if (sc.periodic) {
    a.faces[lo_face - 1] = link(3, 2, hi_face);
    b.faces[hi_face - 1] = link(4, 1, lo_face);
  }
  const int axis = 1;
  Grid g1 = make_grid({one}, sc.two_d, 1, nsym, sc.two_d ? 2 : axis);
  Grid g2 = make_grid({a, b}, sc.two_d, 1, nsym, sc.two_d ? 2 : axis);
  Field f;
  f.velocity = [](const Vec3& p) {
    return Vec3{0.4 + 0.3 * std::sin(2.0 * p.z + p.y), 0.1 * std::cos(p.x + 3.0 * p.z),
                0.2 * p.x * p.y - 0.3 * std::cos(1.5 * p.x)};
  };
  f.density = [](const Vec3& p) { return 1.0 + 0.2 * std::sin(p.x + 2.0 * p.y - p.z); };
  for (Grid* g : {&g1, &g2}) {
    g->set_flow(f);
    if (sc.two_d)
      kes::solver::boundary::exchange_flow_2d(g->blocks, 1, g->flow, g->exchange());
    else
      kes::solver::boundary::exchange_flow_3d(g->blocks, 1, g->flow, g->exchange());
  }
  const Result r1 = evaluate(g1), r2 = evaluate(g2);
  const LevelBox& box = g1.blocks.level_box(1, 1);
  double worst_g = 0.0, worst_r = 0.0, scale = 0.0;
  for_interior_cells(box, [&](int i, int j, int k, Index e1) {
    int idx[3] = {i, j, k};
    int blk = 1;
    if (idx[d] > n[d] / 2) {
      blk = 2;
      idx[d] -= n[d] / 2;
    }
    const Index e2 = g2.blocks.level_box(blk, 1).index(idx[0], idx[1], idx[2]);
    for (int q = 0; q < 3; ++q)
      for (int c = 0; c < 3; ++c) {
        if (r1.g.at(q, c).empty()) continue;
        worst_g = std::max(worst_g, std::fabs(r1.g.at(q, c)[e1] - r2.g.at(q, c)[e2]));
      }
    for (FlatArray ConservedArrays::*m : {&ConservedArrays::rho_u, &ConservedArrays::rho_v,
                                          &ConservedArrays::rho_w, &ConservedArrays::rho_e}) {
      worst_r = std::max(worst_r, std::fabs((r1.r.*m)[e1] - (r2.r.*m)[e2]));
      scale = std::max(scale, std::fabs((r1.r.*m)[e1]));
    }
  });
  EXPECT_LT(worst_g, 1e-12);
  EXPECT_GT(scale, 1e-6);
  EXPECT_LT(worst_r, 1e-12 * scale);
}

INSTANTIATE_TEST_SUITE_P(Grids, Split,
                         ::testing::Values(SplitCase{true, 0, false}, SplitCase{true, 1, false},
                                           SplitCase{false, 0, false}, SplitCase{false, 1, true}),
                         [](const auto& info) {
                           return std::string(info.param.two_d ? "TwoD" : "ThreeD") +
                                  (info.param.split_dir ? "AlongJ" : "AlongI") +
                                  (info.param.periodic ? "PeriodicSector" : "");
                         });

}  // namespace

namespace {

// A smooth shear layer u = tanh(z / 0.3) over a wall, on wall-normal spacings that grow by a
// constant ratio: away from the wall the x-momentum residual of each cell stays within a few per
// cent of the exact cell mean of -(M/Re) u'' V, as on uniform spacing.
TEST(ViscousFlux, StretchedSpacingKeepsTheShearResidualOfASmoothLayer) {
  for (double ratio : {1.0, 1.05, 1.12}) {
    const double h0 = 0.02;
    auto node = [ratio, h0](int j) {
      return ratio == 1.0 ? h0 * (j - 1) : h0 * (std::pow(ratio, j - 1) - 1.0) / (ratio - 1.0);
    };
    BlockDef d;
    d.cells = {4, 30, 1};
    d.node = [node](int i, int j, int) { return xzy(0.1 * (i - 1), node(j), 0.0); };
    for (auto& f : d.faces) f = code(1);
    d.faces[2] = code(0);  // wall at z = 0
    Grid g = make_grid({d}, true);
    Field f;
    f.velocity = [](const Vec3& p) { return Vec3{std::tanh(p.z / 0.3), 0.0, 0.0}; };
    g.set_flow(f);
    const Result res = evaluate(g);
    const LevelBox& box = g.blocks.level_box(1, 1);
    auto slope = [](double z) {
      const double q = std::tanh(z / 0.3);
      return (1.0 - q * q) / 0.3;
    };
    for (int j = 3; j <= 10; ++j) {
      const Index e = box.index(2, j, 1);
      const double exact = (slope(node(j + 1)) - slope(node(j))) / (node(j + 1) - node(j));
      const double computed = res.r.rho_u[e] / (-kC * g.metrics.cell_volume[e]);
      EXPECT_NEAR(computed / exact, 1.0, 0.04) << "ratio " << ratio << " cell " << j;
    }
  }
}

}  // namespace
