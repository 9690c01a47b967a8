// The model functions of one cell against hand-worked values, the eddy-viscosity rule and the
// update after a stage.
#include <gtest/gtest.h>

#include <cmath>

#include "solver/core/layout.hpp"
#include "solver/turbulence/sa_model.hpp"

namespace kes::solver::turbulence {
namespace {

struct CellCase {
  double rho, nu, q, du_dz, dw_dx, d, mach, re;
  double chi, fv1, fv2, s_tilde, r, fw, ft2, production, destruction;
};

// Values worked out by hand from the model's defining formulas (chi = nu~ rho; fv1, fv2, the
// floored S~, the capped r, fw, ft2, P = cb1 q S~ (1 - ft2), D = q (M/Re) nu~ (cw1 fw -
// cb1 ft2 / kappa^2) / d^2).
const CellCase kCells[] = {
    // Free stream near a wall with vorticity 0.6.
    {1.0, 3.0, 3.0, 0.5, -0.1, 0.01, 0.2, 5e6, 3, 0.07014608571851676, -1.478441161509387,
     0.5894459881391358, 0.01211070753739787, 0.008499429715911555, 0.01333079584589077,
     0.2364156049296885, 6.042493350135457e-05},
    // nu~ = 0: chi floored, no production or destruction.
    {1.2, 0.0, 0.0, 2.0, 0.0, 0.1, 0.2, 5e6, 1e-4, 2.79399068483505e-15, 0.9999, 2.0, 0.0, 0.0,
     1.199999994, 0.0, 0.0},
    // No vorticity, far from walls at low Re: S~ takes its floor 0.001 and r its cap.
    {0.9, 5.0, 4.5, 0.0, 0.0, 1.0, 0.5, 1e3, 4.5, 0.2029347312910324, -1.352072550470056, 0.001,
     10.0, 2.005174745150423, 4.807835687154128e-05, 0.0006097206842218976, 0.07306715508313558},
    // Large nu~ beside the wall: r capped at 10, fw close to 65^(1/6).
    {1.0, 500.0, 500.0, 0.3, 0.1, 1e-3, 0.2, 1e4, 500.0, 0.9999971367201984,
     0.001993156114932226, 118.7696677532556, 10.0, 2.005174745150423, 0.0, 8046.644990283066,
     32474484.92014104},
    // Inside a boundary layer.
    {1.1, 20.0, 22.0, 40.0, -5.0, 2e-4, 0.15, 6e6, 22.0, 0.9674801113692452,
     0.01276948788024401, 45.94954549972071, 1.618307621846009, 2.004896862980123,
     9.548092670341681e-106, 136.9755951346674, 1785.849148829222},
};

void expect_rel(double got, double want, const char* what, int row) {
  const double tol = 1e-12 * std::max(std::fabs(want), 1e-300);
  EXPECT_NEAR(got, want, tol) << what << " in row " << row;
}

TEST(SaModel, SingleCellTableMatchesHandWorkedValues) {
  int row = 0;
  for (const CellCase& c : kCells) {
    const SaCellTerms t = sa_cell_terms(c.rho, c.nu, c.q, c.du_dz, c.dw_dx, c.d, {c.mach, c.re});
    expect_rel(t.chi, c.chi, "chi", row);
    expect_rel(t.fv1, c.fv1, "fv1", row);
    expect_rel(t.fv2, c.fv2, "fv2", row);
    expect_rel(t.s_tilde, c.s_tilde, "S~", row);
    expect_rel(t.r, c.r, "r", row);
    expect_rel(t.fw, c.fw, "fw", row);
    expect_rel(t.ft2, c.ft2, "ft2", row);
    expect_rel(t.production, c.production, "production", row);
    expect_rel(t.destruction, c.destruction, "destruction", row);
    ++row;
  }
}

TEST(SaModel, ConstantsAsStored) {
  EXPECT_EQ(kCv1Cubed, 7.1 * 7.1 * 7.1);
  EXPECT_EQ(kKappa2, 0.41 * 0.41);
  EXPECT_EQ(kCw1, kCb1 / kKappa2 + kOnePlusCb2 / kSigma);
}

TEST(SaModel, EddyViscosityRule) {
  // The free stream: chi = 3, mu_t = 3 fv1(3) = 81 / (27 + cv1^3).
  SaStored s = eddy_viscosity_rule(3.0, 1.0);
  EXPECT_EQ(s.eddy_viscosity, kFreeStreamEddyViscosity);
  EXPECT_EQ(s.nu_tilde, 3.0);
  s = eddy_viscosity_rule(0.0, 1.3);
  EXPECT_EQ(s.nu_tilde, 0.0);
  EXPECT_EQ(s.eddy_viscosity, 0.0);
  // Below the chi floor q is kept and mu_t uses chi = 1e-4.
  s = eddy_viscosity_rule(1e-6, 1.0);
  const double c = 1e-4 * (1e-4 * 1e-4);
  EXPECT_EQ(s.rho_nu_tilde, 1e-6);
  EXPECT_DOUBLE_EQ(s.eddy_viscosity, 1e-6 * c / (kCv1Cubed + c));
  // nu~ follows the density; chi and mu_t do not.
  const SaStored a = eddy_viscosity_rule(2.0, 0.5), b = eddy_viscosity_rule(2.0, 2.0);
  EXPECT_EQ(a.nu_tilde, 4.0);
  EXPECT_EQ(b.nu_tilde, 1.0);
  EXPECT_DOUBLE_EQ(a.eddy_viscosity, b.eddy_viscosity);
}

TEST(SaModel, UpdateAfterStage) {
  BlockTable t;
  t.nblock = 1;
  t.nmesh = 1;
  t.two_d = true;
  t.faces.resize(1);
  t.levels.resize(1);
  t.block_order = {1};
  t.levels[0] = level_slots(4, 2, 1, true);  // 3 x 1 cells
  const Index n = assign_box_offsets(t);
  auto arr = [&](double v) { return FlatArray(static_cast<std::size_t>(n + 1), v); };
  FlatArray rho = arr(1.0), vol = arr(2.0), dt = arr(0.5), q0 = arr(3.0), res = arr(0.0),
            forcing = arr(0.0);
  FlatArray nu = arr(-7.0), q = arr(-7.0), mut = arr(-7.0);
  const LevelBox& box = t.level_box(1, 1);
  const Index c1 = box.index(1, 1, 1), c2 = box.index(2, 1, 1), c3 = box.index(3, 1, 1);
  res[c2] = 1.0;
  forcing[c2] = 3.0;   // q = (4 * 0.5) / 2 + 3 = 4
  res[c3] = -100.0;    // q < 0: clipped
  rho[c2] = 2.0;
  update_sa_variable_2d(t, 1, 1, rho, vol, dt, q0, res, forcing, SaFields{nu, q, mut});
  EXPECT_EQ(q[c1], 3.0);
  EXPECT_EQ(nu[c1], 3.0);
  EXPECT_EQ(mut[c1], kFreeStreamEddyViscosity);
  EXPECT_EQ(q[c2], 4.0);
  EXPECT_EQ(nu[c2], 2.0);
  EXPECT_EQ(q[c3], 0.0);
  EXPECT_EQ(nu[c3], 0.0);
  EXPECT_EQ(mut[c3], 0.0);
  // Ghost cells untouched.
  EXPECT_EQ(q[box.index(0, 1, 1)], -7.0);
  EXPECT_EQ(q[box.index(4, 1, 1)], -7.0);
}

}  // namespace
}  // namespace kes::solver::turbulence
