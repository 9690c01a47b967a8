#pragma once
// Residual assembly: adds the artificial dissipation, the viscous balance (3D) and the
// physical-time source of dual time stepping to the convective balance of one block.
#include "solver/core/blocks.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/time_levels.hpp"

namespace kes::solver::residual {

// R += D + W c(n+1) V + W(n) c(n) V(n) + W(n-1) c(n-1) V(n-1) on the interior of block b, level l.
void assemble_residual_2d(const FlowState& w, const FlatArray& volume, const TimeLevelState& tl,
                          ConservedArrays& residual, const ConservedArrays& dissipation,
                          const BlockTable& blocks, const TimeLevelCoefficients& c, int level,
                          int block);

// As the 2D member, with five equations and the viscous balance added to equations 2 to 5.
void assemble_residual_3d(const FlowState& w, const FlatArray& volume, const TimeLevelState& tl,
                          ConservedArrays& residual, const ConservedArrays& viscous,
                          const ConservedArrays& dissipation, const BlockTable& blocks,
                          const TimeLevelCoefficients& c, int level, int block);

}  // namespace kes::solver::residual
