// The driver's output points: the convergence monitor, run-phase reports, dumps, load files,
// the force history and vorticity planes, and the exits of a steady run.
#include "common/control.hpp"
#include "common/error.hpp"
#include "solver/central/settings.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "solver/multigrid/cycle_settings.hpp"
#include "solver/output/checks.hpp"
#include "solver/output/dumps.hpp"
#include "solver/output/loads.hpp"
#include "solver/output/phase.hpp"
#include "solver/output/vorticity.hpp"

namespace kes::solver {

output::ReferenceState SolutionDriver::up_leg_reference() const {
  return two_d_ ? output::reference_of(sweep_start_) : output::reference_of(restricted_);
}

void SolutionDriver::monitor(const MonitorCall& call) {
  output::MonitorCall c;
  c.level = call.level;
  c.cycle = call.cycle;
  c.time = time_.time;
  c.work_divisor = call.work_divisor;
  c.final_call = call.final_call;
  c.cycle_quota = output::cycle_quota(ctx_.settings, output::coupling_count(ctx_));
  c.reference = call.reference;
  c.effective_reynolds = cycle_.effective_reynolds;
  c.quiet_switch = ctx_.settings.quiet_switch;
  if (turbulent_) c.turbulence_residual = &sa_.sa_residual;
  // Viscous runs: the monitor's own gradients of the current flow for the skin friction (the
  // three-dimensional gradients on three-dimensional grids, whose i-j planes are not x-z planes).
  output::WallGradients wall;
  const MethodKey method = ctx_.settings.method;
  if (viscous::viscous_method(method)) {
    viscous::VelocityGradients& g = monitor_gradients_;
    if (two_d_)
      viscous::velocity_gradients_2d(method, ctx_.blocks, call.level, ctx_.flow, ctx_.metrics, g);
    else
      viscous::velocity_gradients_3d(method, ctx_.blocks, call.level, ctx_.flow, ctx_.metrics, g);
    wall = {&g.du_dx, &g.du_dz, &g.dw_dx, &g.dw_dz};
    c.gradients = &wall;
  }
  const output::MonitorReport report = output::monitor_convergence(ctx_, monitor_, c, console_);
  // A run whose state has left the physical range ends here, after its convergence line.
  if (call.level == 1) output::check_divergence(ctx_, divergence_, call.cycle, report.res);
}

void SolutionDriver::report_phase(int phase, int n, int quiet_switch) {
  output::RunPhaseCall call;
  call.phase = phase;
  call.time = time_.time;
  call.motion_period = ctx_.motion.motion_period;
  call.step = step_;
  call.cycle = n;
  call.vorticity_dump_count = ctx_.motion.vort_counter;
  call.state_dump_count = ctx_.motion.state_counter;
  call.dump_number = ctx_.motion.soln_counter;
  call.quiet_switch = quiet_switch < 0 ? ctx_.settings.quiet_switch : quiet_switch;
  output::report_run_phase(ctx_, call, console_);
}

void SolutionDriver::vorticity_output() {
  set_boundaries(ctx_.flow, 1);
  exchange_flow(ctx_.flow, 1);
  // The viscous gradients are refreshed as every vorticity output does; the planes themselves
  // are written from the writer's own gradients.
  const MethodKey method = ctx_.settings.method;
  if (two_d_)
    viscous::velocity_gradients_2d(method, ctx_.blocks, 1, ctx_.flow, ctx_.metrics, gradients_);
  else
    viscous::velocity_gradients_3d(method, ctx_.blocks, 1, ctx_.flow, ctx_.metrics, gradients_);
  output::write_vorticity_planes(ctx_, ctx_.motion.vort_counter);
}

namespace {

output::ForceHistoryCall force_call(int step, double time, double angle) {
  output::ForceHistoryCall c;
  c.step = step;
  c.time = time;
  c.mesh_angle = angle;
  return c;
}

}  // namespace

void SolutionDriver::steady_output(int n) {
  const ControlSettings& s = ctx_.settings;
  MotionSchedule& m = ctx_.motion;
  if (ctx_.vorticity.present && output::steady_output_due(n, s.steady_vort_freq, m.vort_counter))
    vorticity_output();
  if (output::steady_output_due(n, s.steady_state_freq, m.state_counter)) {
    output::append_force_history(ctx_, force_call(step_, n, time_.mesh_angle), force_lines_);
    output::write_surface_loads(ctx_, m.state_counter, time_.mesh_angle);
    output::write_state_dump(ctx_, m.soln_counter, m.state_counter);
  } else if (output::steady_output_due(n, s.steady_soln_freq, m.soln_counter)) {
    output::append_force_history(ctx_, force_call(step_, n, time_.mesh_angle), force_lines_);
    output::write_surface_loads(ctx_, m.state_counter, time_.mesh_angle);
    output::write_solution_dump(ctx_, m.soln_counter);
  }
}

void SolutionDriver::unsteady_output(int step) {
  const int run_type = ctx_.run_type();
  if (run_type < 1) return;
  const ControlSettings& s = ctx_.settings;
  MotionSchedule& m = ctx_.motion;
  const double t = time_.time, period = m.motion_period;
  // The two-dimensional driver writes dumps and vorticity files in run type 1 as well.
  if (run_type >= 2 || two_d_) {
    if (ctx_.vorticity.present &&
        output::unsteady_output_due(t, s.unsteady_vort_period, m.vort_counter, period))
      vorticity_output();
    if (output::unsteady_output_due(t, s.unsteady_soln_period, m.soln_counter, period)) {
      if (output::unsteady_output_due(t, time_.state_period, m.state_counter, period))
        output::write_restart_dump_pair(ctx_, m.soln_counter, m.state_counter);
      else
        output::write_solution_dump(ctx_, m.soln_counter);
    }
  }
  output::write_surface_loads(ctx_, step, time_.mesh_angle);
  output::ForceHistoryCall line = force_call(step, t, time_.mesh_angle);
  line.deflection = deflection_;
  output::append_force_history(ctx_, line, force_lines_);
  if (run_type == 4) output::write_state_dump(ctx_, m.soln_counter, m.state_counter);
}

void SolutionDriver::converged_exit(int n) {
  const int quiet = ctx_.settings.quiet_switch;
  ctx_.settings.quiet_switch = quiet == 0 ? 1 : 0;
  MonitorCall call;
  call.level = 1;
  call.cycle = n;
  call.work_divisor = 1.0;
  call.final_call = true;
  call.reference = up_leg_reference();
  monitor(call);

  report_phase(4, n, quiet);

  if (ctx_.vorticity.present) vorticity_output();
  MotionSchedule& m = ctx_.motion;
  output::append_force_history(ctx_, force_call(step_, n, time_.mesh_angle), force_lines_);
  output::write_surface_loads(ctx_, m.state_counter, time_.mesh_angle);
  output::write_solution_dump(ctx_, m.soln_counter);
  if (ctx_.sizes.process == 0 && ctx_.files && ctx_.files->run_log.is_open()) {
    // A run log that lost lines (a full disk) is an error of the run, not a quiet success.
    RunFiles& f = *ctx_.files;
    f.run_log.flush();
    const bool written = static_cast<bool>(f.run_log);
    f.run_log.close();
    if (!written || f.run_log.fail()) fatal("ERROR: CANNOT WRITE FILE " + f.run_log_name);
  }
}

void SolutionDriver::final_unconverged_call(int max_cycles) {
  ctx_.settings.quiet_switch = ctx_.settings.quiet_switch == 0 ? 1 : 0;
  MonitorCall call;
  call.level = 1;
  call.cycle = max_cycles + 1;  // the extra row of the history
  call.work_divisor = 1.0;
  call.final_call = true;
  call.reference = up_leg_reference();
  monitor(call);
}

void check_driver_settings(const SolverContext& ctx) {
  const ControlSettings& s = ctx.settings;
  // Moving grids (run types 2, 3 and 5) run with the schemes that carry grid speeds: the
  // convective check below refuses them for the central scheme. Static aeroelastic runs (run
  // type 4) keep their grids still within a step and run with every scheme.
  if (s.method == MethodKey::TURB) {
    // The turbulence model serves two-dimensional runs only: a three-dimensional turbulent run
    // would run laminar while its outputs say turbulent, and another model would run none.
    if (!ctx.sizes.two_d)
      fatal(" ERROR: SOLVER.METHOD TURBULENT NEEDS A TWO-DIMENSIONAL GRID: THE TURBULENCE MODEL "
            "SERVES TWO-DIMENSIONAL RUNS ONLY");
    if (s.turbulence_model != TurbulenceModelKey::SPAALL)
      fatal(" ERROR: SOLVER.TURBULENCE_MODEL " + std::string(code_word(s.turbulence_model)) +
            " IS NOT AVAILABLE: ONLY SPALART-ALLMARAS IS IMPLEMENTED");
    // Two-dimensional Spalart-Allmaras runs go ahead.
  }
  if (s.method != MethodKey::EULR && s.method != MethodKey::LAMR && s.method != MethodKey::TURB)
    fatal(" ERROR: SOLVER.METHOD " + std::string(code_word(s.method)) + " IS NOT AVAILABLE");
  if (!stage_settings_defined(s.stages, code_word(s.scheme)))
    fatal(" ERROR: SOLVER.STAGES = " + std::to_string(s.stages) +
          " HAS NO STAGE COEFFICIENTS FOR THIS SCHEME (3 TO 6 STAGES)");
  central::check_convective_settings(s);
  if (s.scheme == SchemeKey::VAN || s.scheme == SchemeKey::ROE)
    upwind::check_upwind_settings(s.wall_face_type, ctx.sizes.two_d,
                                  ctx.case_values.frame_rotation_rate, s.rotation_axis);
  output::check_output_settings(ctx);
}

void run_solver(SolverContext& ctx, Console& console) {
  check_driver_settings(ctx);
  SolutionDriver driver(ctx, console);
  driver.run();
}

}  // namespace kes::solver
