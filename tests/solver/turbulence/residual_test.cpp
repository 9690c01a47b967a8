// The residual of rho nu~, the derivatives of nu~ and the boundary values: free-stream
// preservation on a curved multiblock grid, exact derivatives, split invariance.
#include <gtest/gtest.h>

#include <cmath>

#include "sa_fixture.hpp"

namespace kes::solver::turbulence::testing {
namespace {

using central::testing::Primitive;

Primitive stream(Vec) { return central::testing::free_stream_2d(); }

Primitive smooth(Vec x) {
  Primitive q = central::testing::smooth_flow_2d(x);
  return q;
}

double smooth_nu(Vec x) { return 3.0 + 2.0 * std::sin(4.0 * x.x + 1.0) * std::cos(3.0 * x.z); }
double wall_distance(Vec x) { return 0.02 + std::fabs(x.z); }

// A uniform stream with the free-stream nu~ on a curved grid of two linked blocks: every face
// flux cancels, and what is left is the volume integral of production minus destruction (the
// floor of S~ gives a small production even without vorticity).
TEST(SaResidual, UniformStreamLeavesOnlyTheSource) {
  std::vector<BlockSpec> specs(2);
  specs[0] = {8, 8, 1, curved(0.0), {code(1), link(2, 2, 1), code(1), code(1), code(1), code(1)}};
  specs[1] = {8, 8, 1, curved(8.0), {link(2, 1, 2), code(1), code(1), code(1), code(1), code(1)}};
  SaCase s = make_sa_case(specs, 2);
  s.c.set_flow(stream);
  s.set_all(s.v.wall_distance, wall_distance);
  for (int level = 1; level <= 2; ++level) {
    s.set_nu(level, [](Vec) { return kFreeStreamNuTilde; });
    s.residual(level);
    double largest_source = 0.0;
    for (int b : s.c.blocks.block_order)
      for_interior_cells(s.c.blocks.level_box(b, level), [&](int, int, int, Index n) {
        const SaCellTerms t = sa_cell_terms(1.0, 3.0, 3.0, 0.0, 0.0, s.v.wall_distance[n],
                                            s.scales);
        const double source = (t.production - t.destruction) * s.c.metrics.cell_volume[n];
        largest_source = std::max(largest_source, std::fabs(source));
        EXPECT_NEAR(s.work.sa_residual[n], source, 1e-15) << "level " << level << " cell " << n;
      });
    EXPECT_GT(largest_source, 1e-7);  // the floor's production is there and allowed for
  }
}

// The normal derivative of nu~ at a face is the difference of the two cells over their distance:
// on a uniform Cartesian grid at rest, without source (the wall far away), a nu~ that alternates
// from cell to cell along i diffuses as the three-point difference gives it, and a wall face
// takes the wall cell's nu~ over its distance from the wall.
TEST(SaResidual, FaceDerivativesSeeAnAlternatingField) {
  const double h = 0.1;
  const Mapping square = [h](double xi, double eta, double zeta) {
    return Vec{h * xi, h * zeta, h * eta};
  };
  std::vector<BlockSpec> specs(1);
  specs[0] = {6, 6, 1, square, {code(-2), code(-2), code(0), code(-2), code(1), code(1)}};
  SaCase s = make_sa_case(specs, 1);
  s.c.set_flow([](Vec) { return Primitive{1.0, 0.0, 0.0, 0.0, 0.7}; });
  s.set_all(s.v.wall_distance, [](Vec) { return 1e6; });
  const LevelBox& box = s.c.blocks.level_box(1, 1);
  for (int j = -1; j <= box.nj + 2; ++j)
    for (int i = -1; i <= box.ni + 2; ++i) {
      const double nu = i % 2 == 0 ? 4.0 : 2.0;
      const Index n = box.index(i, j, 1);
      s.v.nu_tilde[n] = nu;
      s.v.rho_nu_tilde[n] = nu;
    }
  auto f = s.fields();
  s.residual(1);
  const SaScales& sc = s.scales;
  const double c1 = sc.mach * kOnePlusCb2 / (sc.reynolds * kSigma);
  const double c2 = sc.mach * kMinusCb2 / (sc.reynolds * kSigma);
  for (int j = 2; j <= box.nj; ++j)
    for (int i = 2; i < box.ni; ++i) {
      const Index n = box.index(i, j, 1);
      const double q = f.rho_nu_tilde[n], qe = f.rho_nu_tilde[n + 1], qw = f.rho_nu_tilde[n - 1];
      const double ge = (qe - q) / h, gw = (q - qw) / h;  // rho = 1: nu~ = q
      const double flux = c1 * ((1.0 + 0.5 * (q + qe)) * ge - (1.0 + 0.5 * (q + qw)) * gw) +
                          c2 * (1.0 + q) * (ge - gw);
      const SaCellTerms t = sa_cell_terms(1.0, q, q, 0.0, 0.0, 1e6, sc);
      const double area = s.c.metrics.i.area[n];
      const double expected = flux * area + (t.production - t.destruction) * s.c.metrics.cell_volume[n];
      EXPECT_NEAR(s.work.sa_residual[n], expected, 1e-12 * std::fabs(flux * area)) << i << " " << j;
    }
  // The wall row: the j-min wall face adds -(c1 + c2 (1 + q)) q / (h / 2) times its area.
  for (int i = 2; i < box.ni; ++i) {
    const Index n = box.index(i, 1, 1);
    const double q = f.rho_nu_tilde[n], qe = f.rho_nu_tilde[n + 1], qw = f.rho_nu_tilde[n - 1];
    const double ge = (qe - q) / h, gw = (q - qw) / h, gwall = q / (0.5 * h);
    const double flux = c1 * ((1.0 + 0.5 * (q + qe)) * ge - (1.0 + 0.5 * (q + qw)) * gw - gwall) +
                        c2 * (1.0 + q) * (ge - gw - gwall);
    const SaCellTerms t = sa_cell_terms(1.0, q, q, 0.0, 0.0, 1e6, sc);
    const double area = s.c.metrics.i.area[n];  // square cells: the j-faces alike
    const double expected = flux * area + (t.production - t.destruction) * s.c.metrics.cell_volume[n];
    EXPECT_NEAR(s.work.sa_residual[n], expected, 1e-12 * std::fabs(flux * area)) << i;
  }
}

// Ghost values at walls, symmetry planes and far-field faces.
TEST(SaBoundary, GhostValuesByFaceCode) {
  const Mapping square = [](double xi, double eta, double zeta) {
    return Vec{0.1 * xi, 0.1 * zeta, 0.1 * eta};
  };
  struct Row {
    int imin, imax, jmin, jmax;  // face codes
    double u, w;                 // stream velocity
  };
  const Row rows[] = {{1, 1, 0, -2, 0.3, 0.0}, {1, 1, -1, -2, -0.3, 0.0}, {1, 1, 0, 1, 0.0, 0.0}};
  for (const Row& row : rows) {
    std::vector<BlockSpec> specs(1);
    specs[0] = {3, 3, 1, square,
                {code(row.imin), code(row.imax), code(row.jmin), code(row.jmax), code(1), code(1)}};
    SaCase s = make_sa_case(specs, 1);
    s.c.set_flow([&](Vec) { return Primitive{1.0, row.u, 0.0, row.w, 0.7}; });
    s.set_nu(1, [](Vec x) { return 1.0 + 10.0 * x.x + 20.0 * x.z; });
    auto f = s.fields();
    sa_farfield_boundary_2d(s.c.blocks, 1, s.c.flow, s.c.metrics, f);
    const LevelBox& box = s.c.blocks.level_box(1, 1);
    auto at = [&](int i, int j) { return box.index(i, j, 1); };
    for (int t = 1; t <= 3; ++t) {
      // i-min and i-max far field.
      const Index c0 = at(1, t), g0 = at(0, t), c1 = at(3, t), g1 = at(4, t);
      if (row.u > 0) {  // in at i-min: free stream; out at i-max: interior
        EXPECT_EQ(f.nu_tilde[g0], 3.0);
        EXPECT_EQ(f.eddy_viscosity[g0], kFreeStreamEddyViscosity);
        EXPECT_EQ(f.nu_tilde[g1], f.nu_tilde[c1]);
        EXPECT_DOUBLE_EQ(f.eddy_viscosity[g1], eddy_viscosity_rule(f.rho_nu_tilde[c1], 1.0).eddy_viscosity);
      } else if (row.u < 0) {
        EXPECT_EQ(f.nu_tilde[g0], f.nu_tilde[c0]);
        EXPECT_EQ(f.rho_nu_tilde[g1], 3.0);
      } else {  // no momentum: the plain mean with the free stream
        EXPECT_DOUBLE_EQ(f.nu_tilde[g0], 0.5 * f.nu_tilde[c0] + 1.5);
        EXPECT_DOUBLE_EQ(f.rho_nu_tilde[g1], 0.5 * f.rho_nu_tilde[c1] + 1.5);
      }
      // j-min wall: zero on the face.
      const Index w = at(t, 1), wg = at(t, 0);
      EXPECT_EQ(f.nu_tilde[wg], -f.nu_tilde[w]);
      EXPECT_EQ(f.rho_nu_tilde[wg], -f.rho_nu_tilde[w]);
      EXPECT_EQ(f.eddy_viscosity[wg], -f.eddy_viscosity[w]);
      if (row.jmax == -2) {
        EXPECT_EQ(f.nu_tilde[at(t, 4)], f.nu_tilde[at(t, 3)]);
      }
    }
    // Corner ghost cells are left alone.
    EXPECT_EQ(f.nu_tilde[at(0, 0)], 0.0);
    EXPECT_EQ(f.nu_tilde[at(4, 4)], 0.0);
  }
}

// One block and the same grid split into two linked blocks give the same residual and update in every cell, for a split in i and one in j.
TEST(SaResidual, SplitBlocksMatchOneBlock) {
  for (int dir = 0; dir < 2; ++dir) {
    const std::array<FaceLink, 6> outer = {code(1), code(1), code(0), code(1), code(1), code(1)};
    std::vector<BlockSpec> one(1), two(2);
    one[0] = {dir == 0 ? 16 : 8, dir == 0 ? 8 : 16, 1, curved(), outer};
    two[0] = {8, 8, 1, curved(), outer};
    two[1] = {8, 8, 1, dir == 0 ? curved(8, 0) : curved(0, 8), outer};
    const int hi = dir == 0 ? IMax : JMax, lo = dir == 0 ? IMin : JMin;
    two[0].faces[hi - 1] = link(2, 2, lo);
    two[1].faces[lo - 1] = link(2, 1, hi);
    SaCase a = make_sa_case(one, 1), b = make_sa_case(two, 1);
    for (SaCase* s : {&a, &b}) {
      s->c.set_flow(smooth);
      s->set_all(s->v.wall_distance, wall_distance);
      s->set_all(s->du_dz, [](Vec x) { return 3.0 * std::cos(5.0 * x.x); });
      s->set_all(s->dw_dx, [](Vec x) { return -std::sin(2.0 * x.z); });
      s->set_nu(1, smooth_nu);
      s->residual(1);
      FlatArray& dt = s->work.correction;  // any positive step
      s->set_all(dt, [](Vec x) { return 0.01 + 0.001 * x.x; });
      s->work.rho_nu_tilde_start = s->v.rho_nu_tilde;
      for (int blk : s->c.blocks.block_order)
        update_sa_variable_2d(s->c.blocks, blk, 1, s->c.flow.rho, s->c.metrics.cell_volume, dt,
                              s->work.rho_nu_tilde_start, s->work.sa_residual,
                              s->work.sa_forcing, s->fields());
    }
    const LevelBox& whole = a.c.blocks.level_box(1, 1);
    int compared = 0;
    for (int blk = 1; blk <= 2; ++blk) {
      const LevelBox& part = b.c.blocks.level_box(blk, 1);
      for_interior_cells(part, [&](int i, int j, int, Index n) {
        const int I = dir == 0 && blk == 2 ? i + 8 : i, J = dir == 1 && blk == 2 ? j + 8 : j;
        const Index m = whole.index(I, J, 1);
        const double scale = std::fabs(a.work.sa_residual[m]) + 1e-3;
        EXPECT_NEAR(b.work.sa_residual[n], a.work.sa_residual[m], 1e-13 * scale)
            << dir << " " << I << " " << J;
        EXPECT_NEAR(b.v.rho_nu_tilde[n], a.v.rho_nu_tilde[m], 1e-13);
        EXPECT_NEAR(b.v.eddy_viscosity[n], a.v.eddy_viscosity[m], 1e-13);
        ++compared;
      });
    }
    EXPECT_EQ(compared, 128);
  }
}

// Cells a thousand times longer than high, with a large nu~ that alternates from cell to cell
// across the thin direction (the wake along a C-mesh's cut): a step of the size the convective
// waves allow is far beyond the explicit diffusion's limit. Taken explicitly, the oscillation
// grows; with the diffusion taken implicitly on each cell's own value it is damped (half the
// step, as in the middle stages of a sweep), and a converged cell is left as it is.
TEST(SaUpdate, ImplicitDiffusionDampsAnOddEvenOscillationInThinCells) {
  const Mapping thin = [](double xi, double eta, double zeta) {
    return Vec{0.1 * xi, 0.1 * zeta, 1e-4 * eta};
  };
  std::vector<BlockSpec> specs(1);
  specs[0] = {6, 8, 1, thin, {code(-2), code(-2), code(-2), code(-2), code(1), code(1)}};
  auto oscillation = [](SaCase& s) {
    const LevelBox& box = s.c.blocks.level_box(1, 1);
    return std::fabs(s.v.nu_tilde[box.index(3, 4, 1)] -
                     s.v.nu_tilde[box.index(3, 5, 1)]);
  };
  for (bool implicit : {false, true}) {
    SaCase s = make_sa_case(specs, 1);
    s.c.set_flow(stream);
    s.set_all(s.v.wall_distance, [](Vec) { return 1.0; });
    const double h = 1e-4;
    s.set_nu(1, [h](Vec x) {
      const int j = static_cast<int>(std::floor(x.z / h));
      return 500.0 + (j % 2 == 0 ? 100.0 : -100.0);
    });
    const double start = oscillation(s);
    ASSERT_GT(start, 150.0);
    FlatArray& dt = s.work.correction;
    s.set_all(dt, [h](Vec) { return 0.5 * (0.6 * h); });  // half a convective step (|u| + c)
    for (int step = 0; step < 3; ++step) {
      s.residual(1);
      s.work.rho_nu_tilde_start = s.v.rho_nu_tilde;
      update_sa_variable_2d(s.c.blocks, 1, 1, s.c.flow.rho, s.c.metrics.cell_volume, dt,
                            s.work.rho_nu_tilde_start, s.work.sa_residual, s.work.sa_forcing,
                            s.fields(), implicit ? &s.work.residual_ws.diagonal : nullptr);
      const double now = oscillation(s);
      if (!implicit) {
        // 200 becomes some 250,000 in one step, then overflows.
        EXPECT_GT(now, 100.0 * start);
        break;
      }
      EXPECT_LT(now, 0.3 * start) << "step " << step;  // 200 to 46, 11, 2.5
    }
    if (implicit) {
      EXPECT_LT(oscillation(s), 0.02 * start);
    }
  }
}

// The implicit diffusion changes the step, not the fixed point: a zero rate leaves rho nu~ as it
// was.
TEST(SaUpdate, ImplicitDiffusionKeepsAConvergedCell) {
  std::vector<BlockSpec> specs(1);
  specs[0] = {6, 6, 1, curved(), {code(1), code(1), code(0), code(1), code(1), code(1)}};
  SaCase s = make_sa_case(specs, 1);
  s.c.set_flow(smooth);
  s.set_all(s.v.wall_distance, wall_distance);
  s.set_nu(1, smooth_nu);
  s.residual(1);
  FlatArray& dt = s.work.correction;
  s.set_all(dt, [](Vec) { return 0.05; });
  // The forcing that makes every cell's rate zero.
  for (std::size_t n = 0; n < s.work.sa_forcing.size(); ++n)
    s.work.sa_forcing[n] = -s.work.sa_residual[n];
  s.work.rho_nu_tilde_start = s.v.rho_nu_tilde;
  update_sa_variable_2d(s.c.blocks, 1, 1, s.c.flow.rho, s.c.metrics.cell_volume, dt,
                        s.work.rho_nu_tilde_start, s.work.sa_residual, s.work.sa_forcing,
                        s.fields(), &s.work.residual_ws.diagonal);
  for_interior_cells(s.c.blocks.level_box(1, 1), [&](int, int, int, Index n) {
    EXPECT_EQ(s.v.rho_nu_tilde[n], s.work.rho_nu_tilde_start[n]);
    EXPECT_GT(s.work.residual_ws.diagonal[static_cast<std::size_t>(n - s.c.blocks.level_box(1, 1).offset)], 0.0);
  });
}

}  // namespace
}  // namespace kes::solver::turbulence::testing
