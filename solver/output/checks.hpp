#pragma once
// Set-up checks of the run output: settings under which an output routine would divide by zero
// or a numbered file would run past the digits of its name are refused before the first cycle.
#include "solver/core/context.hpp"

namespace kes::solver::output {

// The coupling sub-iterations per physical step: the aeroelastic count for run type 5, else 1.
int coupling_count(const SolverContext& ctx);

// Runs check_monitor_settings and, when vortplanes.ctr exists, check_vorticity_planes, and
// refuses with a message:
//   - block numbers above 9999 (dump names), load-surface numbers above 999 (load names);
//   - load surfaces with fewer cells across than the wall extrapolation reads (1 for "1ST",
//     2 for "2ND2", 3 for "2ND3" and "3RD");
//   - unsteady runs (run type 1 up) with more than 9999 physical steps (their load files are
//     numbered by the step);
//   - steady runs whose state-dump count (which numbers their load files) or vorticity-dump
//     count would pass 9999 or 999 within SOLVER.MAX_CYCLES.
// Numbers that only the run itself reaches (the dump number, the unsteady vorticity count) are
// refused by the name builders when they occur, with a message, before any file of that name.
void check_output_settings(const SolverContext& ctx);

}  // namespace kes::solver::output
