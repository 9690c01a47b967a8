#pragma once
// The stage schedule of a multigrid cycle: stage coefficients, CFL number, the effective
// Reynolds number of the viscous ramp, and the sweep counts of every level.
#include <array>

#include "common/control.hpp"

namespace kes::solver {

constexpr int kMaxSweepLevels = 10;

struct StageSchedule {
  std::array<double, 7> alpha{1, 1, 1, 1, 1, 1, 1};  // StageCoefficients alpha(0..6)
  double cfl_number = 0.0;                           // CflNumber
  double effective_reynolds = 0.0;                   // EffectiveReynoldsNumber
  std::array<int, kMaxSweepLevels + 1> pre_sweeps{};   // down-leg sweeps of level 1..10
  std::array<int, kMaxSweepLevels + 1> post_sweeps{};  // up-leg sweeps of level 1..10
};

struct StageScheduleInputs {
  double mach = 0.0;       // FLOW.MACH
  double cfl_scale = 1.0;  // SOLVER.CFL_SCALE
  int stages = 4;          // SOLVER.STAGES
  int cycle = 1;           // cycle number within the physical step, from 1
  int nmesh = 1;           // multigrid levels
  int coarsest_cells = 1;  // fewest cells along a whole grid line on level nmesh (ncoarse)
  int ramp_cycles = 0;     // SOLVER.NUM_SAMPLES
  double reynolds = 0.0;   // FLOW.REYNOLDS_NUM
  SchemeKey scheme = SchemeKey::JAM;  // SOLVER.CONVECTIVE_SCHEME
  MethodKey method = MethodKey::EULR;  // SOLVER.METHOD
};

// True when the stage count and scheme have a coefficient set and CFL factor. Runs whose
// settings fail this are refused at set-up (the cycle would run with no CFL number).
bool stage_settings_defined(int stages, SchemeKey scheme);

// Rewrites alpha(1..S), the CFL number, the effective Reynolds number and both sweep tables.
void set_stage_coefficients(const StageScheduleInputs& in, StageSchedule& out);

}  // namespace kes::solver
