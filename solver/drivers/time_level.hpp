#pragma once
// The opening of every physical step: time and mesh angle, the backward-difference coefficients,
// the restriction of the solution to the coarse levels and the shift of the stored time levels.
#include "common/console.hpp"
#include "solver/core/context.hpp"
#include "solver/core/time_levels.hpp"

namespace kes::solver {

struct TimeLevelAdvance {
  double state_period = 0.0;  // the working copy of the unsteady state-dump period
  bool converged = true;      // cleared
  double time = 0.0;          // physical time t after this step
  double mesh_angle = 0.0;    // degrees, not reduced modulo 360
  TimeLevelCoefficients coefficients;
};

// Advances the run to physical step `step` (from 1). `time` and `mesh_angle` carry the values of
// the previous step in and the new ones out.
void advance_time_level(SolverContext& ctx, int step, TimeLevelAdvance& advance, Console& console);

}  // namespace kes::solver
