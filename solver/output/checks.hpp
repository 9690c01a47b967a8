#pragma once
// Set-up checks of the run output: settings under which an output routine would divide by zero
// or a numbered file would run past the digits of its name are refused before the first cycle.
#include "solver/core/context.hpp"

namespace kes::solver::output {

// The coupling sub-iterations per physical step: the aeroelastic count for run type 5, else 1.
int coupling_count(const SolverContext& ctx);

// Runs check_monitor_settings, check_vorticity_planes, and refuses with a message:
//   - block numbers above 9999 (dump names), load-surface numbers above 999 (load names);
//   - unsteady runs (run type 1 up) with more than 9999 physical steps (load files and dumps are
//     numbered by the step or by counters that can reach it);
// Numbers that only the run reaches (dump and vorticity counters of a steady run) are refused
// by the name builders when they occur, with a message, before any file is written.
void check_output_settings(const SolverContext& ctx);

}  // namespace kes::solver::output
