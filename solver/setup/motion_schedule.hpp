#pragma once
// The motion schedule of a run (motion period, physical time steps, start time, output counters)
// and the initial grid and flow time levels.
#include "solver/core/context.hpp"

namespace kes::solver::setup {

// Builds ctx.motion from the settings; run types 3 to 5 read gridmotion.ctr for the reduced
// frequencies. FatalError when an unsteady run of type 1 to 3 has no positive frequency (its
// step is a fraction of the motion period); aeroelastic runs without a prescribed motion take
// the period of the structural reference mode (SOLVER.PERIOD_TIMESTEPS steps) instead.
// A restart of run type 1 starts at time 0 with the counters at 1; a restart of run type 3
// without mesh rotation starts at SIM.RESTART_THETA / 360 motion periods. The period comes from
// the magnitudes of the reduced frequencies. A restart whose start time ends a step of the fresh
// run's table continues that table (position 0 the step before the first); other restarts take
// uniform steps.
void read_grid_motion(SolverContext& ctx);

// Restricts the current flow state onto levels 2..nmesh by volume-weighted averages of the
// children (eight in 3D, four in 2D), with the pressure from the averages.
void restrict_flow_to_coarse_levels(const BlockTable& blocks, FlowState& flow,
                                    const FlatArray& volume, double gamma);

// Fills both earlier time levels (state, volumes and grid) by run type and restart.
void init_grid_time_levels(SolverContext& ctx);

}  // namespace kes::solver::setup
