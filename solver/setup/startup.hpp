#pragma once
// The solver's start-up, step by step, and the hand-over to one solution driver.
//
//   SolverContext ctx = run_startup(console);   // everything up to the run summary
//   run_driver(ctx, console, drivers);          // run_solver_2d when TwoDFlag, else _3d
//
// run_main() does both; kestran's main() calls it with the drivers it links.
#include <functional>
#include <string>

#include "common/console.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::setup {

// A solution driver: runs the whole time stepping on the lent context and returns when the run
// is over.
using Driver = std::function<void(SolverContext& ctx, Console& console)>;
struct Drivers {
  Driver run_2d;  // run_solver_2d
  Driver run_3d;  // run_solver_3d
};

// Block balancing, grid scan, allocation, case input, coordinates, geometry of every block and
// level with the mesh-quality grade, wall distances, initial state, motion schedule, time
// levels, run summary. Works in the current folder. FatalError on every bad input.
// `check` (the drivers' own refusals of what they cannot run) is called once the whole state is
// set up and before anything of the previous run is replaced: the old dumps are removed, the
// load-surface files written and the run log and kestran.out put in place only after it.
using StartupCheck = std::function<void(const SolverContext& ctx)>;
SolverContext run_startup(Console& console, const StartupCheck& check = {});
// The same into a context of the caller's, which keeps what the start-up did when it fails.
void run_startup(SolverContext& ctx, Console& console, const StartupCheck& check = {});

// Calls the driver that matches TwoDFlag; returns false when that driver is not available.
bool run_driver(SolverContext& ctx, Console& console, const Drivers& drivers);

// The whole program: start-up, then the driver. Returns the exit status (0).
// The run folder is locked for the whole run (a second kestran in the folder stops at once).
int run_main(Console& console, const Drivers& drivers = {}, const StartupCheck& check = {});

// A restart of run type 3: both stored grid levels rebuilt from the motion law at the start time
// and one step (table position 0) before it; the coarse levels' current and level-n volumes
// from those grids (the dumps hold the finest level only).
void rebuild_deforming_restart(SolverContext& ctx, Console& console);

// A restart of run type 5, after the dumps are read: one aeroelastic mesh deformation at the
// committed structural state (zero forces, zero structural step, sub-iteration 0), then the
// geometry of the deformed grid computed afresh.
void redeform_restarted_aeroelastic(SolverContext& ctx, Console& console);

// The mesh-quality line of the run summary, 70 characters.
std::string mesh_quality_line(const std::string& grade);

// Stops (FatalError) when every finest-level cell of a block has a negative volume: the grid
// has the other handedness.
void check_block_handedness(const BlockTable& blocks, const FlatArray& cell_volume);

}  // namespace kes::solver::setup
