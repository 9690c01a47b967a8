/*
 * Runs the solution as nested loops: physical steps, coupling iterations within a step, and
 * multigrid cycles within a coupling iteration. A step first advances the time level; each
 * coupling iteration then moves the grid where the run type asks for it, updates the geometry and
 * cycles the flow until convergence, an interrupt or the cycle limit. Time level, monitor state
 * and node grid velocities pass between these stages as members, so their order matters. A true
 * result travels up to run() and means that the run has ended.
 */
#include "solver/drivers/solution_driver.hpp"

#include <algorithm>

#include "solver/aeroelastic/structural_step.hpp"
#include "solver/aeroelastic/wall_forces.hpp"
#include "solver/output/loads.hpp"
#include "solver/upwind/upwind_residual.hpp"

namespace kes::solver {

// The initializers rely on the declaration order in the class: time_ and monitor_ exist before
// multigrid_ is given them. The body assigns into those same objects. The callback captures this,
// so the driver must stay at its address while multigrid_ can call it.
SolutionDriver::SolutionDriver(SolverContext& ctx, Console& console)
    : ctx_(ctx), console_(console), two_d_(ctx.sizes.two_d), nmesh_(ctx.sizes.nmesh),
      multigrid_(ctx, console, time_.coefficients, monitor_,
                 [this](const MonitorCall& call) { monitor(call); }),
      run_quiet_switch_(ctx.settings.quiet_switch) {
  if (viscous::viscous_method(ctx.settings.method))
    monitor_gradients_.allocate(ctx.sizes.nvisc, two_d_);
  monitor_ = output::initial_monitor_state(ctx.settings, two_d_);
  time_.time = ctx.motion.start_time;
}

// ------------------------------------------------------------------------------------------
// The cycle.

SolutionDriver::CycleEnd SolutionDriver::cycle(int n) {
  // Convergence ends a steady run, but in other runs it ends only the cycles of this coupling
  // iteration. Both paths return before the SteadyCycle report and the steady output.
  if (multigrid_.run(n) == MultigridCycle::End::Converged) {
    if (ctx_.run_type() == RunType::Steady) {
      converged_exit(n);
      return CycleEnd::ConvergedExit;
    }
    return CycleEnd::EndCycles;
  }
  report_phase(output::RunPhase::SteadyCycle, n);
  if (ctx_.run_type() == RunType::Steady) steady_output(n);
  return CycleEnd::Normal;
}

bool SolutionDriver::run_cycle(int n) { return cycle(n) == CycleEnd::ConvergedExit; }

// ------------------------------------------------------------------------------------------
// The frame.

void SolutionDriver::run() {
  const int steps = ctx_.motion.step_count;
  if (ctx_.settings.scheme != SchemeKey::JAM && nmesh_ > 1 && ctx_.sizes.process == 0 &&
      ctx_.files && ctx_.files->run_log.is_open()) {
    // The blend counts in the monitor's windows, which are single cycles in an unsteady run.
    const int full =
        upwind::full_weight_cycle(output::monitor_window(ctx_.run_type(), ctx_.settings), nmesh_);
    ctx_.files->run_log << " UPWIND WALL TREATMENT BLENDS IN UNTIL CYCLE " << full
                        << (ctx_.run_type() == RunType::Steady ? "" : " OF EVERY STEP")
                        << ": CONVERGENCE IS NOT DECLARED BEFORE IT\n";
  }
  for (int step = 1; step <= steps; ++step)
    if (physical_step(step)) return;
  if (ctx_.run_type() == RunType::Steady) {
    final_unconverged_call(ctx_.settings.max_cycles);
    // The flow of a run that used up its cycles is kept: a final dump, as a converged run writes.
    final_unconverged_output(ctx_.settings.max_cycles, "SOLVER.MAX_CYCLES REACHED");
    // A run that its loads alone kept from stopping says so, and how far they still move.
    const output::MonitorReport& last = last_report_;
    if (ctx_.settings.min_cycles >= ctx_.settings.max_cycles) {
      // The run had no cycle at which it could stop: the summary says whether it would have at
      // its last (kestran.out keeps its force lines alone: the run was not held back).
      loads_note_ = output::no_cycle_to_stop_at_line(ctx_.settings.min_cycles, last.tolerance_met,
                                                     last.load_ranges, last.load_rows,
                                                     last.loads_identically_zero);
    } else if (monitor_.loads_held_from > 0 && !last.loads_settled) {
      loads_note_ = output::loads_still_changing_line(last.load_ranges, last.load_rows,
                                                      monitor_.loads_held_from);
      if (ctx_.sizes.process == 0) output::append_force_history_note(loads_note_);
    }
    report_run_end(RunEnd::MaxCycles);
  } else {
    report_run_end(RunEnd::StepsDone);
  }
}

bool SolutionDriver::physical_step(int step) {
  step_ = step;
  multigrid_.set_physical_step(step);
  // Called once per step, ahead of the coupling iterations: it adds dt to the time and shifts the
  // stored levels, so a call per iteration would count the step repeatedly and lose level n-1.
  advance_time_level(ctx_, step, time_, console_);
  monitor_.converged = false;
  int subs = 1;
  if (ctx_.run_type() == RunType::AeroelasticDynamic)
    subs = ctx_.aeroelastic.coupling_subiterations;
  else
    ctx_.aeroelastic.coupling_subiterations = 1;
  for (int sub = 1; sub <= subs; ++sub)
    if (sub_iteration(step, sub, subs)) return true;
  return false;
}

void SolutionDriver::aeroelastic_move(int step, int sub, int subs) {
  SolverContext& c = ctx_;
  if (grid_velocity_.x.empty()) grid_velocity_.allocate(c.sizes.nijknb);
  // The forces use the grid and metrics as they stand before this move, which belong together;
  // update_geometry brings the metrics up to date only after the deformation.
  aeroelastic::compute_wall_force_vectors(c.blocks, c.grid.current, c.flow.p, c.metrics,
                                          c.load_surfaces, c.settings.wall_pressure_type,
                                          c.sizes.nloadpts, c.load_mesh);
  const double dt_flow = c.motion.step_table[static_cast<std::size_t>(step)];
  const aeroelastic::CouplingStep cs =
      aeroelastic::coupling_step(c, step, sub, subs, time_.time, dt_flow);
  deflection_ = aeroelastic::deform_mesh_aeroelastic(
      c.blocks, c.grid, grid_velocity_, time_.coefficients, c.aeroelastic, cs, c.load_mesh,
      c.sizes.nloadpts, aeroelastic::history_streams(c), console_);
}

bool SolutionDriver::sub_iteration(int step, int sub, int subs) {
  if (is_aeroelastic(ctx_.run_type()))
    aeroelastic_move(step, sub, subs);
  else
    move_grid(time_.time, time_.coefficients);
  report_phase(output::RunPhase::MeshMoved, 0);
  update_geometry(time_.coefficients);
  bool end_cycles = false;
  // With a limit of 100 and convergence at cycle 40 of an unsteady run, the loop stops at 40, the
  // SubIterationEnd report is skipped and unsteady_output still runs. An interrupt is checked
  // after that last cycle too, and returns before this output.
  for (int n = 1; n <= ctx_.settings.max_cycles && !end_cycles; ++n) {
    const CycleEnd end = cycle(n);
    if (end == CycleEnd::ConvergedExit) return true;
    if (stop_if_interrupted(n)) return true;
    end_cycles = end == CycleEnd::EndCycles;
  }
  if (!end_cycles) report_phase(output::RunPhase::SubIterationEnd, 0);
  unsteady_output(step);
  return false;
}

}  // namespace kes::solver
