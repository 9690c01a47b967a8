#pragma once
// The cell update of one multistage stage: every stage starts again from the state saved at the
// start of the sweep, W = W0 - alpha(s) dt / V (R + forcing), and recomputes the pressure.
#include <array>

#include "solver/core/blocks.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver {

// dt <- dt alpha(s) / alpha(s-1) on the interior of block b (product first, then quotient).
void scale_local_step(const BlockTable& blocks, int level, int block, int stage,
                      const std::array<double, 7>& alpha, FlatArray& local_step);

// 2D cell update of block b: rho from R + F; momenta and energy from R + G + F + H, with
// f = dt / V times the update factor; then the pressure.
void update_cells_2d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, const FlatArray& local_step, const FlatArray& volume,
                     const ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& viscous, const ConservedArrays& forcing,
                     const ConservedArrays& viscous_forcing, FlowState& w);

// 3D cell update of block b: W = W0 - (R + F) dt / V f for the five variables; then the
// pressure. The viscous balance is already part of R in three dimensions.
void update_cells_3d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, const FlatArray& local_step, const FlatArray& volume,
                     const ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& forcing, FlowState& w);

}  // namespace kes::solver
