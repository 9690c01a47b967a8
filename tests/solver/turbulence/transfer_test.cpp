// The turbulence arrays between multigrid levels: the level entry, the coarse forcing formed with
// the coarse sweeps' own operator, and the prolongation of the correction.
#include <gtest/gtest.h>

#include <cmath>

#include "sa_fixture.hpp"

namespace kes::solver::turbulence::testing {
namespace {

using central::testing::Primitive;

double smooth_nu(Vec x) { return 3.0 + 2.0 * std::sin(4.0 * x.x + 1.0) * std::cos(3.0 * x.z); }

// Two linked blocks with a wall, far field around, three levels.
SaCase forcing_case() {
  std::vector<BlockSpec> specs(2);
  specs[0] = {16, 8, 1, curved(0.0), {code(1), link(2, 2, 1), code(0), code(1), code(1), code(1)}};
  specs[1] = {16, 8, 1, curved(16.0), {link(2, 1, 2), code(1), code(-1), code(1), code(1), code(1)}};
  SaCase s = make_sa_case(specs, 3);
  s.c.set_flow(central::testing::smooth_flow_2d);
  s.set_all(s.v.wall_distance, [](Vec x) { return 0.02 + std::fabs(x.z); });
  s.set_all(s.du_dz, [](Vec x) { return 3.0 * std::cos(5.0 * x.x); });
  s.set_all(s.dw_dx, [](Vec x) { return -std::sin(2.0 * x.z); });
  // Turbulence arrays that nothing has written yet hold values of their own (a restart fills
  // every entry with the free stream): the transfers must not depend on them.
  s.set_all(s.v.nu_tilde, [](Vec) { return 3.0; });
  s.set_all(s.v.rho_nu_tilde, [](Vec) { return 3.0; });
  s.set_nu(1, smooth_nu);
  return s;
}

// The forcing of a coarse level is formed with the operator the coarse sweeps use: entering the
// level from the state the forcing was formed from, the coarse residual plus the forcing equals
// the sum of the fine residuals of the children in every cell, next to walls, far field and
// links included. So a converged fine level gives the coarse sweeps nothing to do, and the
// prolongation of their (zero) correction gives the fine level back bit for bit.
TEST(SaTransfer, CoarseForcingMatchesTheCoarseSweepOperator) {
  SaCase s = forcing_case();
  BlockTable& t = s.c.blocks;
  s.residual(1);
  const FlatArray fine_residual = s.work.sa_residual;
  const FlatArray q1 = s.v.rho_nu_tilde;

  SaForcingInputs in;
  in.restricted = &s.c.flow;
  in.du_dz = &s.du_dz;
  in.dw_dx = &s.dw_dx;
  in.wall_distance = &s.v.wall_distance;
  in.scales = s.scales;
  compute_sa_coarse_forcing_2d(t, s.c.metrics, in, s.fields(), s.work, s.xs);

  // Level L - 1's residual plus forcing, summed over the children, per coarse cell.
  FlatArray previous = fine_residual;  // R + P of the finer level (P = 0 on level 1)
  for (int level = 2; level <= 3; ++level) {
    restrict_sa_variable_2d(t, level, s.c.flow.rho, s.c.metrics.cell_volume, s.fields(),
                            s.work.sa_forcing, s.xs);
    const SaResidualInputs ri = s.inputs();
    FlatArray coarse(s.work.sa_residual.size(), 0.0);
    for (int b : t.block_order)
      spalart_allmaras_residual_2d(t, b, level, s.c.metrics, ri, coarse, s.work.residual_ws);
    double largest = 0.0, worst = 0.0;
    for (int b : t.block_order) {
      const LevelBox& cb = t.level_box(b, level);
      const LevelBox& fb = t.level_box(b, level - 1);
      for_interior_cells(cb, [&](int i, int j, int, Index n) {
        double sum = 0.0;
        for (int dj = 0; dj < 2; ++dj)
          for (int di = 0; di < 2; ++di) sum += previous[fb.index(2 * i - di, 2 * j - dj, 1)];
        largest = std::max(largest, std::fabs(sum));
        worst = std::max(worst, std::fabs(coarse[n] + s.work.sa_forcing[n] - sum));
      });
    }
    EXPECT_GT(largest, 1e-4);
    EXPECT_LT(worst, 1e-12 * largest) << "level " << level;
    for (int b : t.block_order)
      for_interior_cells(t.level_box(b, level), [&](int, int, int, Index n) {
        previous[n] = coarse[n] + s.work.sa_forcing[n];
      });
  }
  // No coarse sweep changed anything: both prolongations hand the levels back unchanged.
  for (int level = 2; level >= 1; --level)
    prolong_sa_variable_2d(t, level, s.c.flow, s.c.metrics, s.fields(),
                           s.work.rho_nu_tilde_saved, 0.9, s.xs, s.work.correction);
  for (int b : t.block_order)
    for_interior_cells(t.level_box(b, 1), [&](int, int, int, Index n) {
      EXPECT_EQ(s.v.rho_nu_tilde[n], q1[n]);
    });
}

TEST(SaTransfer, LevelEntry) {
  SaCase s = forcing_case();
  BlockTable& t = s.c.blocks;
  auto f = s.fields();
  // Entering level 1 clears the interior of the forcing, nothing else.
  std::fill(s.work.sa_forcing.begin(), s.work.sa_forcing.end(), 5.0);
  restrict_sa_variable_2d(t, 1, s.c.flow.rho, s.c.metrics.cell_volume, f, s.work.sa_forcing, s.xs);
  const LevelBox& b1 = t.level_box(1, 1);
  EXPECT_EQ(s.work.sa_forcing[b1.index(1, 1, 1)], 0.0);
  EXPECT_EQ(s.work.sa_forcing[b1.index(0, 1, 1)], 5.0);
  EXPECT_EQ(s.work.sa_forcing[t.level_box(1, 2).index(1, 1, 1)], 5.0);

  // Children of equal q give the coarse cell that q whatever their volumes; far-field ghosts the
  // mean of the two fine ghosts; links the linked cells.
  sa_farfield_boundary_2d(t, 1, s.c.flow, s.c.metrics, f);
  exchange_sa_variable_2d(t, 1, f, s.xs);
  const LevelBox& fine = t.level_box(1, 1);
  for (int j = 3; j <= 4; ++j)
    for (int i = 5; i <= 6; ++i) f.rho_nu_tilde[fine.index(i, j, 1)] = 7.25;
  restrict_sa_variable_2d(t, 2, s.c.flow.rho, s.c.metrics.cell_volume, f, s.work.sa_forcing, s.xs);
  const LevelBox& coarse = t.level_box(1, 2);
  const Index c = coarse.index(3, 2, 1);
  EXPECT_DOUBLE_EQ(f.rho_nu_tilde[c], 7.25);
  EXPECT_EQ(f.nu_tilde[c], 7.25 / s.c.flow.rho[c]);
  EXPECT_EQ(f.eddy_viscosity[c], eddy_viscosity_rule(7.25, s.c.flow.rho[c]).eddy_viscosity);
  const Index g = coarse.index(2, 5, 1);  // j-max far field
  EXPECT_EQ(f.rho_nu_tilde[g],
            0.5 * (f.rho_nu_tilde[fine.index(3, 9, 1)] + f.rho_nu_tilde[fine.index(4, 9, 1)]));
  const LevelBox& other = t.level_box(2, 2);
  EXPECT_EQ(f.rho_nu_tilde[coarse.index(9, 2, 1)], f.rho_nu_tilde[other.index(1, 2, 1)]);
  EXPECT_EQ(f.nu_tilde[other.index(0, 3, 1)], f.nu_tilde[coarse.index(8, 3, 1)]);
}

// The correction: a constant correction c on the coarse level adds factor * c to the inner fine
// cells; a zero factor leaves the saved values; the result is clipped at zero.
TEST(SaTransfer, ProlongationOfTheCorrection) {
  SaCase s = forcing_case();
  BlockTable& t = s.c.blocks;
  auto f = s.fields();
  s.set_all(s.work.rho_nu_tilde_saved, [](Vec x) { return 2.0 + x.x; });
  for (double factor : {0.0, 0.75}) {
    for (int b : t.block_order)
      for_interior_cells(t.level_box(b, 2), [&](int, int, int, Index n) {
        f.rho_nu_tilde[n] = s.work.rho_nu_tilde_saved[n] + 0.5;
      });
    prolong_sa_variable_2d(t, 1, s.c.flow, s.c.metrics, f, s.work.rho_nu_tilde_saved, factor,
                           s.xs, s.work.correction);
    for (int b : t.block_order) {
      const LevelBox& box = t.level_box(b, 1);
      for_interior_cells(box, [&](int i, int j, int, Index n) {
        const bool inner = j > 1 && j < box.nj && ((b == 1 && i > 1) || (b == 2 && i < box.ni));
        if (inner || factor == 0.0) {
          EXPECT_DOUBLE_EQ(f.rho_nu_tilde[n], s.work.rho_nu_tilde_saved[n] + factor * 0.5);
        }
        EXPECT_EQ(f.nu_tilde[n], f.rho_nu_tilde[n] / s.c.flow.rho[n]);
      });
    }
  }
  // Beside the wall the correction vanishes on the wall face (ghost -c): the bilinear weights
  // 9, 3, 3, 1 over c, c, -c, -c give the fine cell c / 2.
  const LevelBox& box = t.level_box(1, 1);
  const Index n = box.index(5, 1, 1);
  EXPECT_NEAR(f.rho_nu_tilde[n] - s.work.rho_nu_tilde_saved[n], 0.75 * 0.5 * 0.5, 1e-14);
  // A correction below -saved gives zero, with nu~ and mu_t.
  for (int b : t.block_order)
    for_interior_cells(t.level_box(b, 2), [&](int, int, int, Index m) {
      f.rho_nu_tilde[m] = s.work.rho_nu_tilde_saved[m] - 100.0;
    });
  prolong_sa_variable_2d(t, 1, s.c.flow, s.c.metrics, f, s.work.rho_nu_tilde_saved, 1.0, s.xs,
                         s.work.correction);
  EXPECT_EQ(f.rho_nu_tilde[box.index(4, 4, 1)], 0.0);
  EXPECT_EQ(f.eddy_viscosity[box.index(4, 4, 1)], 0.0);
}

}  // namespace
}  // namespace kes::solver::turbulence::testing
