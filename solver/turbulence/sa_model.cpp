/*
 * Evaluates the Spalart-Allmaras source terms of a single cell and advances the transported
 * variable after a stage. The cell function keeps no state: the residual loop calls it and
 * integrates production minus destruction over the cell volume. The update must run after that
 * residual is formed. It starts from the stored q0 and writes through store_rule, so nu~, rho nu~
 * and mu_t stay consistent.
 */
#include "solver/turbulence/sa_model.hpp"

#include <algorithm>
#include <cmath>

#include "solver/core/parallel.hpp"

namespace kes::solver::turbulence {

SaCellTerms sa_cell_terms(double rho, double nu, double q, double du_dz, double dw_dx, double d,
                          const SaScales& sc) {
  const double M = sc.mach, Re = sc.reynolds;
  SaCellTerms t;
  t.chi = std::max(nu / (1.0 / rho), kChiFloor);
  const double chi3 = t.chi * t.chi * t.chi;
  t.fv1 = chi3 / (chi3 + kCv1Cubed);
  t.fv2 = 1.0 - t.chi / (1.0 + t.chi * t.fv1);
  t.vorticity = std::fabs(du_dz - dw_dx);
  const double kd2 = Re * kKappa2 * d * d;
  t.s_tilde = t.vorticity + (M * nu * t.fv2) / kd2;
  // fv2 can be negative and pull s_tilde down to zero or below, yet r divides by it. With
  // vorticity 1 and a raw value of 0.1 the result is 0.3; with no vorticity the floor is 0.001.
  t.s_tilde = std::max(t.s_tilde, std::max(0.3 * t.vorticity, 0.001));
  t.r = std::min((M * nu) / (kd2 * t.s_tilde), 10.0);
  const double r6 = std::pow(t.r, 6.0);
  t.g = t.r + kCw2 * (r6 - t.r);
  const double g6 = std::pow(t.g, 6.0);
  t.fw = t.g * std::pow(kOnePlusCw3Pow6 / (g6 + kCw3Pow6), 0.16666666666666666);
  t.ft2 = kCt3 * std::exp(-kCt4 * t.chi * t.chi);
  t.production = kCb1 * q * t.s_tilde * (1.0 - t.ft2);
  t.destruction = q * M * nu * (kCw1 * t.fw - kCb1 * t.ft2 / kKappa2) / (Re * d * d);
  return t;
}

void update_sa_variable_2d(const BlockTable& blocks, int block, int level, const FlatArray& rho,
                           const FlatArray& volume, const FlatArray& local_step,
                           const FlatArray& q0, const FlatArray& res, const FlatArray& forcing,
                           const SaFields& f, const std::vector<double>* diagonal) {
  const LevelBox& box = blocks.level_box(block, level);
  if (box.ni < 1) return;
  parallel::for_rows(1, box.nj, 1, box.nk, kSourceWeight * box.ni, [&](int j, int k) {
    for (Index n = box.index(1, j, k), end = n + box.ni; n < end; ++n) {
      const double dt = local_step[n];
      // The diagonal is indexed from the start of the block's box, while the other arrays use the
      // flat index n.
      const std::size_t o = static_cast<std::size_t>(n - box.offset);
      double q = diagonal ? (res[n] + forcing[n]) * dt / (volume[n] + dt * (*diagonal)[o]) + q0[n]
                          : ((res[n] + forcing[n]) * dt) / volume[n] + q0[n];
      if (!(q > 0.0)) q = 0.0;
      store_rule(f, n, q, rho[n]);
    }
  });
}

}  // namespace kes::solver::turbulence
