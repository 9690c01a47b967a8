#pragma once
// The turbulence arrays across blocks and multigrid levels: their exchanges across block links
// and non-matching interfaces, the level-entry restriction, the prolongation of the coarse
// correction and the coarse-level forcing of the rho nu~ equation.
#include <vector>

#include "solver/boundary/flow_exchange.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/turbulence/sa_model.hpp"
#include "solver/turbulence/sa_residual.hpp"

namespace kes::solver::turbulence {

// The driver's turbulence work arrays (NVISC + 1 entries each, cleared at allocation).
struct SaWorkArrays {
  FlatArray sa_residual;               // the rho nu~ residual of the last evaluation
  FlatArray sa_forcing;                // multigrid forcing of the rho nu~ equation (0 on level 1)
  FlatArray rho_nu_tilde_saved;        // per level, the rho nu~ the cycle's forcing was formed from
  FlatArray rho_nu_tilde_start;        // rho nu~ at the start of the sweep
  FlatArray correction;                // prolongation scratch
  SaResidualWorkspace residual_ws;
  void allocate(Index nvisc);
};

// nu~, rho nu~ and mu_t as three scalars, first ghost layer of linked and interface faces.
void exchange_sa_variable_2d(const BlockTable& blocks, int level, const SaFields& fields,
                             const boundary::ExchangeSettings& settings);

// Entering `level` on the way down. Level 1: clears the interior of the forcing, nothing else.
// Coarser levels: rho nu~ of every interior cell the volume-weighted mean of its four children,
// nu~ and mu_t by the eddy-viscosity rule with the level's density; the coarse ghost ghosts set
// by set_coarse_sa_ghosts; then the exchange of the three arrays.
void restrict_sa_variable_2d(const BlockTable& blocks, int level, const FlatArray& rho,
                             const FlatArray& volume, const SaFields& fields,
                             FlatArray& sa_forcing, const boundary::ExchangeSettings& settings);

// The first ghost layer of q on a coarse level (>= 2) along the physical faces, with nu~ = q / rho
// (and mu_t by the rule when `eddy` is given): far field the plain mean of the two fine ghost
// cells of level - 1 beside it; walls the negated interior value; symmetry planes the interior
// value. The level entry and the coarse forcing use it alike, so the forcing is formed with the
// very ghost values the coarse sweeps then see.
void set_coarse_sa_ghosts(const BlockTable& blocks, int level, const FlatArray& rho, FlatArray& q,
                          FlatArray& nu_tilde, FlatArray* eddy);

// The prolongation into `fine_level` (the up leg, after the flow correction): the correction
// C = rho nu~ - saved on level fine_level + 1, its ghost values (exchange, wall -C, symmetry C,
// far field the upwind half, corners the mean of their two neighbours), bilinear interpolation
// to the fine level, q = max(saved + factor C, 0) with nu~ and mu_t by the rule.
// rho is read on the fine level, rho_u and rho_w on the coarse level (far-field weight).
void prolong_sa_variable_2d(const BlockTable& blocks, int fine_level, const FlowState& flow,
                            const CellMetrics& m, const SaFields& fields,
                            const FlatArray& rho_nu_tilde_saved, double factor,
                            const boundary::ExchangeSettings& settings, FlatArray& correction);

// Inputs of the coarse forcing: the cycle's restricted flow copies and the velocity gradients of
// every level.
struct SaForcingInputs {
  const FlowState* restricted = nullptr;
  const FlatArray* du_dz = nullptr;
  const FlatArray* dw_dx = nullptr;
  const FlatArray* wall_distance = nullptr;
  SaScales scales;
};

// The forcing of the rho nu~ equation on every coarser level, from the finest-level state after
// the down leg's level-1 sweeps. The saved array takes the whole level-1 box of rho nu~ (ghost
// cells included); on each coarser level it gets the volume-weighted restriction, the coarse
// ghost values of set_coarse_sa_ghosts and the link exchange, exactly as the restricted rho nu~
// does on entering the level, so that a converged fine level is left unchanged by the cycle.
void compute_sa_coarse_forcing_2d(const BlockTable& blocks, const CellMetrics& m,
                                  const SaForcingInputs& in, const SaFields& fields,
                                  SaWorkArrays& work, const boundary::ExchangeSettings& settings);

}  // namespace kes::solver::turbulence
