#pragma once
// The cell sums of the convergence monitor: the residual of the flow (and turbulence) against a
// reference state, the sums of the conserved variables for the history, the normalised
// residuals, and the entropy measure of finalloads.dat.
#include <vector>

#include "solver/core/blocks.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver::output {

// The five conserved arrays the residual is measured against (the sweep-start state or the
// restricted state of the cycle). rho_v may be null (two-dimensional runs): its term is then 0.
struct ReferenceState {
  const FlatArray* rho = nullptr;
  const FlatArray* rho_u = nullptr;
  const FlatArray* rho_v = nullptr;
  const FlatArray* rho_w = nullptr;
  const FlatArray* rho_e = nullptr;
};
ReferenceState reference_of(const ConservedArrays& w);
ReferenceState reference_of(const FlowState& w);

// The arrays of the turbulence terms ("TURB" with "SPAALL").
struct TurbulenceSumInputs {
  const FlatArray* eddy_viscosity = nullptr;  // required
  const FlatArray* residual = nullptr;        // the residual of nu~; null: its terms are 0
  const FlatArray* cell_volume = nullptr;     // required
};

// The sums over the cells of one level, each over the cells in their order.
struct CellSums {
  double squared_residual = 0.0;  // the five squared scaled changes of every cell
  double flow[5] = {0, 0, 0, 0, 0};  // rho, rho_u, rho_v, rho_w, rho_e
  double eddy_viscosity = 0.0;       // 0 without turbulence terms
  double turbulence_residual = 0.0;  // |residual of nu~| / (max(1, nu_t) volume); 0 without
  long long cells = 0;
};

// The sums of `level`: the change of `flow` against `reference`, per unit of local time step
// `dt` and of `work_divisor`, and the sums of the conserved variables. `turbulence` null: no
// turbulence terms. `terms` is scratch (two entries per cell of the level), kept from call to
// call. Each sum is the one-thread sum cell by cell, whatever the thread count.
CellSums monitor_cell_sums(const BlockTable& blocks, int level, const FlowState& flow,
                           const ReferenceState& reference, const FlatArray& dt,
                           double work_divisor, const TurbulenceSumInputs* turbulence,
                           std::vector<double>& terms);

// The residuals of a call against their running maxima, which they raise.
struct NormalisedResiduals {
  double res = 0.0, res_turb = 0.0;  // RES, RESt
  double s = 1.0, st = 1.0;          // RES / RESmax, RESt / RESmax_turb
};
NormalisedResiduals normalised_residuals(const CellSums& sums, double& res_max,
                                         double& res_max_turb);

// The volume-weighted entropy measure of the flow on `level` (0 where the flow has the free
// stream's p / rho^1.4), for finalloads.dat: summed over the cells in their order.
double entropy_measure(const BlockTable& blocks, int level, const FlowState& flow,
                       const FlatArray& cell_volume);

}  // namespace kes::solver::output
