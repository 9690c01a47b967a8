#pragma once
// The Spalart-Allmaras one-equation model of two-dimensional turbulent runs: its constants, the
// model functions of one cell, the eddy-viscosity rule and the update of the transported
// variable after a stage.
//
// The model transports q = rho nu~ (the density-weighted working variable) in units of the
// laminar dynamic viscosity 1, so the laminar kinematic viscosity of a cell is 1 / rho and
// chi = nu~ / (1 / rho). No trip term (no ft1, no fv3); the ft2 term is kept and the modified
// vorticity is floored, which gives a small production even in a uniform stream.
//
// The run's turbulence arrays live in ViscousArrays: `nu_tilde` (nu~), `rho_nu_tilde` (rho nu~,
// the transported variable) and `eddy_viscosity` (mu_t); SaFields lends them to the model.
#include <vector>

#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/flat_array.hpp"
#include "solver/core/index.hpp"

namespace kes::solver::turbulence {

// Model constants as the doubles store them.
inline constexpr double kCb1 = 0.1355;
inline constexpr double kOnePlusCb2 = 1.6219999999999999;  // 1 + 0.622
inline constexpr double kMinusCb2 = -0.622;
inline constexpr double kSigma = 0.6666666666666666;
inline constexpr double kKappa2 = 0.16809999999999997;  // 0.41^2
inline constexpr double kCw1 = 3.2390678167757287;      // cb1 / kappa^2 + (1 + cb2) / sigma
inline constexpr double kCw2 = 0.3;
inline constexpr double kCw3Pow6 = 64.0;
inline constexpr double kOnePlusCw3Pow6 = 65.0;
inline constexpr double kCv1Cubed = 357.91099999999994;  // 7.1^3
inline constexpr double kCt3 = 1.2;
inline constexpr double kCt4 = 0.5;
inline constexpr double kChiFloor = 1e-4;

// Free-stream values (density 1): nu~ = rho nu~ = 3 and mu_t = 3 fv1(3).
inline constexpr double kFreeStreamNuTilde = 3.0;
inline constexpr double kFreeStreamEddyViscosity = 0.21043825715555026;

// The three turbulence arrays of a run (flat, NVISC + 1 entries).
struct SaFields {
  FlatArray& nu_tilde;
  FlatArray& rho_nu_tilde;
  FlatArray& eddy_viscosity;
};
inline SaFields sa_fields(ViscousArrays& v) {
  return {v.nu_tilde, v.rho_nu_tilde, v.eddy_viscosity};
}

// Mach number and effective Reynolds number: the viscous terms carry M / Re.
struct SaScales {
  double mach = 0.0;
  double reynolds = 1.0;
};

// The model functions of one cell.
struct SaCellTerms {
  double chi = 0, fv1 = 0, fv2 = 0, vorticity = 0, s_tilde = 0, r = 0, g = 0, fw = 0, ft2 = 0;
  double production = 0, destruction = 0;  // per unit volume
};

// A cell's model terms (three powers and an exponential) cost about as much as eight cells of a
// sweep's ordinary kernels, which the thread threshold counts in (parallel.hpp): counted as plain
// cells, the source terms of a 64 x 24 level (about 100 us) ran on one thread while the others
// waited and fell asleep, the loops of the next level up then paid for waking them, and sixteen
// threads ran a four-level turbulent run only five times faster than one. The update of rho nu~
// reads the residual that loop wrote, and counts its rows so too.
inline constexpr Index kSourceWeight = 8;

// rho, nu~, q = rho nu~, the two velocity derivatives that form the in-plane vorticity, the wall
// distance d (> 0).
SaCellTerms sa_cell_terms(double rho, double nu_tilde, double q, double du_dz, double dw_dx,
                          double wall_distance, const SaScales& scales);

// The eddy-viscosity rule: storing q in a cell of density rho stores nu~ = q / rho and
// mu_t = q fv1(chi), chi = (q / rho) / (1 / rho) floored at 1e-4.
struct SaStored {
  double nu_tilde, rho_nu_tilde, eddy_viscosity;
};
inline SaStored eddy_viscosity_rule(double q, double rho) {
  double chi = (q / rho) / (1.0 / rho);
  if (!(chi > kChiFloor)) chi = kChiFloor;
  const double c = chi * (chi * chi);
  return {q / rho, q, q * (c / (kCv1Cubed + c))};
}
inline void store_rule(const SaFields& f, Index n, double q, double rho) {
  const SaStored s = eddy_viscosity_rule(q, rho);
  f.nu_tilde[n] = s.nu_tilde;
  f.rho_nu_tilde[n] = s.rho_nu_tilde;
  f.eddy_viscosity[n] = s.eddy_viscosity;
}

// The update after a stage, interior cells of block b on `level`:
// q = ((R + F) dt) / V + q0, clipped at zero (a NaN becomes zero as well), then the rule with
// the density as this stage has just updated it. dt is the stage-scaled local step.
//
// With `diagonal` (the residual workspace's, for this block), the diffusion of rho nu~ is taken
// implicitly on the cell's own value: q = (R + F) dt / (V + dt D) + q0. The local step follows
// the convective waves only; in cells far thinner than long, with a large eddy viscosity (the
// wake along a C-mesh's cut), the explicit diffusion of nu~ would then take steps beyond its
// stability limit and grow an odd-even oscillation across the thin direction. A converged state
// (R + F = 0) is the same either way.
void update_sa_variable_2d(const BlockTable& blocks, int block, int level, const FlatArray& rho,
                           const FlatArray& volume, const FlatArray& local_step,
                           const FlatArray& rho_nu_tilde_start, const FlatArray& sa_residual,
                           const FlatArray& sa_forcing, const SaFields& fields,
                           const std::vector<double>* diagonal = nullptr);

}  // namespace kes::solver::turbulence
