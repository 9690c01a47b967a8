// The driver's output points: the convergence monitor, run-phase reports, dumps, load files,
// the force history and vorticity planes, and the exits of a steady run.
#include <csignal>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "common/control.hpp"
#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "common/whole_file.hpp"
#include "solver/central/central_settings.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "solver/multigrid/stage_schedule.hpp"
#include "solver/output/checks.hpp"
#include "solver/output/dumps.hpp"
#include "solver/output/loads.hpp"
#include "solver/output/monitor_report.hpp"
#include "solver/output/phase.hpp"
#include "solver/output/vorticity.hpp"
#include "solver/upwind/upwind_residual.hpp"
#include "solver/viscous/gradients.hpp"

namespace kes::solver {

output::MonitorReport SolutionDriver::monitor(const MonitorCall& call) {
  output::MonitorCall c;
  c.level = call.level;
  c.cycle = call.cycle;
  c.time = time_.time;
  c.work_divisor = call.work_divisor;
  c.final_call = call.final_call;
  c.cycle_quota = output::cycle_quota(ctx_.settings, output::coupling_count(ctx_));
  c.reference = call.reference;
  c.effective_reynolds = multigrid_.schedule().effective_reynolds;
  c.quiet_switch = ctx_.settings.quiet_switch;
  if (multigrid_.turbulent()) c.turbulence_residual = &multigrid_.turbulence_work().sa_residual;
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
  if (report.wrote_final_loads) final_loads_written_ = true;
  if (!call.final_call) {
    last_report_ = report;
    last_report_cycle_ = call.cycle;
  }
  // A run whose state has left the physical range ends here, after its convergence line.
  if (call.level == 1) output::check_divergence(ctx_, divergence_, call.cycle, report.res);
  return report;
}

void SolutionDriver::report_phase(output::RunPhase phase, int n, int quiet_switch) {
  output::RunPhaseCall call;
  call.phase = phase;
  call.time = time_.time;
  call.motion_period = ctx_.motion.motion_period;
  call.step = step_;
  call.cycle = n;
  call.vorticity_dump_count = ctx_.motion.vort_counter;
  call.state_dump_count = ctx_.motion.state_counter;
  call.dump_number = ctx_.motion.soln_counter;
  call.dump_name_offset = ctx_.motion.dump_name_offset;
  call.quiet_switch = quiet_switch < 0 ? ctx_.settings.quiet_switch : quiet_switch;
  output::report_run_phase(ctx_, call, console_);
}

void SolutionDriver::vorticity_output() {
  multigrid_.set_boundaries(ctx_.flow, 1);
  multigrid_.exchange_flow(ctx_.flow, 1);
  // The viscous gradients are refreshed as every vorticity output does; the planes themselves
  // are written from the writer's own gradients.
  const MethodKey method = ctx_.settings.method;
  viscous::VelocityGradients& gradients = multigrid_.level_residual().gradients();
  if (two_d_)
    viscous::velocity_gradients_2d(method, ctx_.blocks, 1, ctx_.flow, ctx_.metrics, gradients);
  else
    viscous::velocity_gradients_3d(method, ctx_.blocks, 1, ctx_.flow, ctx_.metrics, gradients);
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
  const bool state = output::steady_output_due(n, s.steady_state_freq, m.state_counter);
  if (!state && !output::steady_output_due(n, s.steady_soln_freq, m.soln_counter)) return;
  output::append_force_history(ctx_, force_call(step_, n, time_.mesh_angle), force_lines_);
  output::write_surface_loads(ctx_, m.state_counter, time_.mesh_angle);
  last_loads_ = m.state_counter;
  const int number = m.soln_counter + m.dump_name_offset;
  if (state)
    output::write_state_dump(ctx_, m.soln_counter, m.state_counter);
  else
    output::write_solution_dump(ctx_, m.soln_counter);
  last_dump_ = number;
  last_dump_at_ = n;
  last_output_cycle_ = n;
  first_output_written();
}

void SolutionDriver::first_output_written() {
  if (!ctx_.files) return;
  RunFiles& f = *ctx_.files;
  try {
    f.settle_previous();
  } catch (const FatalError&) {
    // The record could not say that this run's output is written: the previous run's files go
    // back over it, and the summary names none of it.
    if (f.previous.waiting()) {
      last_dump_ = 0;
      last_loads_ = 0;
      final_loads_written_ = false;
    }
    throw;
  }
  // What a dump holds is in the run log too, should the run be killed later.
  if (ctx_.sizes.process == 0 && f.run_log.is_open()) check_written(f.run_log, f.run_log_name);
}

void SolutionDriver::unsteady_output(int step) {
  const RunType run_type = ctx_.run_type();
  if (!runs_in_steps(run_type)) return;
  const ControlSettings& s = ctx_.settings;
  MotionSchedule& m = ctx_.motion;
  const double t = time_.time, period = m.motion_period;
  // The two-dimensional driver writes dumps and vorticity files in run type 1 as well.
  if (moves_grid(run_type) || two_d_) {
    if (ctx_.vorticity.present &&
        output::unsteady_output_due(t, s.unsteady_vort_period, m.vort_counter, period))
      vorticity_output();
    if (output::unsteady_output_due(t, s.unsteady_soln_period, m.soln_counter, period)) {
      // Named in the closing summary only once every file of it is written.
      const int number = m.soln_counter + m.dump_name_offset;
      if (output::unsteady_output_due(t, time_.state_period, m.state_counter, period))
        output::write_restart_dump_pair(ctx_, m.soln_counter, m.state_counter);
      else
        output::write_solution_dump(ctx_, m.soln_counter);
      last_dump_ = number;
      last_dump_at_ = step;
    }
  }
  output::write_surface_loads(ctx_, step, time_.mesh_angle);
  last_loads_ = step;
  output::ForceHistoryCall line = force_call(step, t, time_.mesh_angle);
  line.deflection = deflection_;
  output::append_force_history(ctx_, line, force_lines_);
  if (run_type == RunType::AeroelasticStatic) {
    const int number = m.soln_counter + m.dump_name_offset;
    output::write_state_dump(ctx_, m.soln_counter, m.state_counter);
    last_dump_ = number;
    last_dump_at_ = step;
  }
  first_output_written();
}

void SolutionDriver::converged_exit(int n) {
  const int quiet = ctx_.settings.quiet_switch;
  ctx_.settings.quiet_switch = quiet == 0 ? 1 : 0;
  MonitorCall call;
  call.level = 1;
  call.cycle = n;
  call.work_divisor = 1.0;
  call.final_call = true;
  call.reference = multigrid_.up_leg_reference();
  monitor(call);

  report_phase(output::RunPhase::Converged, n, quiet);

  if (ctx_.vorticity.present) vorticity_output();
  MotionSchedule& m = ctx_.motion;
  output::append_force_history(ctx_, force_call(step_, n, time_.mesh_angle), force_lines_);
  output::write_surface_loads(ctx_, m.state_counter, time_.mesh_angle);
  last_loads_ = m.state_counter;
  const int number = m.soln_counter + m.dump_name_offset;
  output::write_solution_dump(ctx_, m.soln_counter);
  last_dump_ = number;
  last_dump_at_ = n;
  first_output_written();
  report_run_end(RunEnd::Converged);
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
  call.reference = multigrid_.up_leg_reference();
  monitor(call);
}

void SolutionDriver::final_unconverged_output(int n, const char* why) {
  MotionSchedule& m = ctx_.motion;
  // The final monitor call has inverted the quiet switch: the run's own setting decides.
  const bool announce = run_quiet_switch_ == 0 && ctx_.sizes.process == 0;
  const std::string dashes = " --------------------------------------------------";
  if (announce) {
    console_.line(dashes);
    console_.line(std::string(" SOLUTION NOT CONVERGED: ") + why + ".");
    console_.line(dashes);
  }
  std::error_code ec;
  if (!std::filesystem::is_directory("SOLUTION", ec)) {
    // The start-up makes sure of the folder; one removed during the run gets no final output.
    if (announce) console_.line("   NO FINAL SOLUTION DUMP: THE FOLDER ./SOLUTION DOES NOT EXIST");
  } else if (last_output_cycle_ != n) {
    if (announce) {
      console_.line("   WRITING FINAL SOLUTION DUMP FILES,   NUMBER" +
                    fmt::I(m.soln_counter + m.dump_name_offset, 4));
      console_.line("   WRITING FINAL LOAD SURFACE FILES,    NUMBER" + fmt::I(m.state_counter, 4));
    }
    output::append_force_history(ctx_, force_call(step_, n, time_.mesh_angle), force_lines_);
    output::write_surface_loads(ctx_, m.state_counter, time_.mesh_angle);
    last_loads_ = m.state_counter;
    const int number = m.soln_counter + m.dump_name_offset;
    output::write_solution_dump(ctx_, m.soln_counter);
    last_dump_ = number;
    last_dump_at_ = n;
    last_output_cycle_ = n;
    first_output_written();
  } else if (announce) {
    // The cycle's own output has just written the dump and the load files: they are the final
    // ones.
    console_.line("   WRITING FINAL SOLUTION DUMP FILES,   NUMBER" + fmt::I(last_dump_, 4));
    console_.line("   WRITING FINAL LOAD SURFACE FILES,    NUMBER" + fmt::I(last_loads_, 4));
  }
  if (announce) console_.line(dashes);
}

namespace {
// The signal that asked the run to stop (SIGINT, SIGTERM or SIGHUP), 0 while none has.
volatile std::sig_atomic_t stop_signal = 0;
constexpr int kStopSignals[3] = {SIGINT, SIGTERM, SIGHUP};
int signal_scopes = 0;  // the StopSignals objects alive (main's thread only)

extern "C" void on_stop_signal(int sig) {
  stop_signal = sig;
  // A second signal, of any of the three, ends the run at once.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : kStopSignals) sigaction(s, &dfl, nullptr);
}

// "CTRL-C (SIGINT)", "SIGTERM" or "SIGHUP": what stopped the run, for its messages.
std::string stop_signal_words(int sig) {
  if (sig == SIGTERM) return "SIGTERM";
  if (sig == SIGHUP) return "SIGHUP";
  return "CTRL-C (SIGINT)";
}
}  // namespace

bool interrupt_requested() { return stop_signal != 0; }

StopSignals::StopSignals() {
  outermost_ = signal_scopes++ == 0;
  if (!outermost_) return;
  stop_signal = 0;
  struct sigaction on {};
  on.sa_handler = on_stop_signal;
  sigemptyset(&on.sa_mask);
  on.sa_flags = SA_RESTART;
  for (std::size_t n = 0; n < 3; ++n) sigaction(kStopSignals[n], &on, &previous_[n]);
}

StopSignals::~StopSignals() {
  --signal_scopes;
  if (!outermost_) return;
  for (std::size_t n = 0; n < 3; ++n) sigaction(kStopSignals[n], &previous_[n], nullptr);
}

void SolutionDriver::stop_before_first_cycle() {
  interrupted_ = true;
  console_lost_ = false;
  stopped_by_ = static_cast<int>(stop_signal);
  report_run_end(RunEnd::Interrupted);
}

int StopSignals::received() const { return stop_signal; }

bool SolutionDriver::stop_if_interrupted(int n) {
  // A console that has gone away (its pipe's reader ended: a write failed, SIGPIPE being ignored)
  // asks for the same end as Ctrl-C, which is what usually closed it.
  const bool console_lost = !console_.out();
  if (!interrupt_requested() && !console_lost) return false;
  interrupted_ = true;
  console_lost_ = console_lost && !interrupt_requested();
  stopped_by_ = console_lost_ ? 0 : static_cast<int>(stop_signal);
  const std::string why =
      console_lost_ ? "STOPPED: THE CONSOLE WENT AWAY" : "STOPPED BY " + stop_signal_words(stopped_by_);
  if (ctx_.run_type() == RunType::Steady) {
    // As at SOLVER.MAX_CYCLES: the monitor's final call (the final loads), then the final output.
    final_unconverged_call(n);
    final_unconverged_output(n, why.c_str());
  }
  report_run_end(console_lost_ ? RunEnd::ConsoleLost : RunEnd::Interrupted);
  return true;
}

namespace {

std::string four_digits(int n) {
  std::string t = std::to_string(n);
  return t.size() < 4 ? std::string(4 - t.size(), '0') + t : t;
}

}  // namespace

void SolutionDriver::report_run_end(RunEnd how, const std::string& detail) {
  if (ctx_.sizes.process != 0) return;
  const ControlSettings& s = ctx_.settings;
  const RunType run_type = ctx_.run_type();
  const int cycle = last_report_cycle_;
  std::string ended;
  switch (how) {
    case RunEnd::Converged: ended = "CONVERGED AT CYCLE " + std::to_string(cycle); break;
    case RunEnd::MaxCycles:
      ended = "NOT CONVERGED: SOLVER.MAX_CYCLES = " + std::to_string(s.max_cycles) + " REACHED";
      break;
    case RunEnd::StepsDone:
      ended = "ALL " + std::to_string(ctx_.motion.step_count) + " PHYSICAL STEPS DONE";
      break;
    case RunEnd::Diverged: ended = "DIVERGED (SEE THE ERROR BELOW)"; break;
    case RunEnd::WriteFailed: ended = "STOPPED: AN OUTPUT FILE COULD NOT BE WRITTEN (SEE BELOW)"; break;
    case RunEnd::Failed: ended = "STOPPED BY AN ERROR (SEE BELOW)"; break;
    case RunEnd::Interrupted:
      ended = "STOPPED BY " + stop_signal_words(stopped_by_) +
              (cycle > 0 ? " AFTER CYCLE " + std::to_string(cycle) : std::string(" BEFORE ITS FIRST CYCLE"));
      break;
    case RunEnd::ConsoleLost:
      ended = "STOPPED AFTER CYCLE " + std::to_string(cycle) +
              ": THE CONSOLE WENT AWAY (A WRITE TO IT FAILED, AS WHEN THE READER OF ITS PIPE ENDS)";
      break;
  }
  // An early end before the first own output counts: the previous run's files go back first,
  // and the summary names what is left.
  const bool early = how != RunEnd::Converged && how != RunEnd::MaxCycles && how != RunEnd::StepsDone;
  bool restored = false;
  if (early && ctx_.files && ctx_.files->previous.waiting()) {
    if (ctx_.files->run_log.is_open()) ctx_.files->run_log.flush();
    restored = ctx_.files->restore_previous();
  }
  const RunFiles* files = ctx_.files.get();
  const bool back = restored && files->restored.error.empty();
  if (restored) {
    last_dump_ = 0;
    last_loads_ = 0;
  }
  std::vector<std::string> lines;
  const std::string rule = " " + std::string(60, '=');
  lines.push_back(rule);
  lines.push_back(" RUN ENDED: " + ended);
  if (how == RunEnd::MaxCycles && !loads_note_.empty()) lines.push_back(loads_note_);
  if (cycle > 0) {
    const output::MonitorReport& r = last_report_;
    std::string where = " LAST CYCLE " + std::to_string(cycle);
    if (run_type != RunType::Steady) where += " OF STEP " + std::to_string(step_);
    const std::string log_s = std::isfinite(r.s) && r.s > 0.0
                                  ? fmt::trimmed(fmt::F(std::log10(r.s), 7, 2))
                                  : fmt::real_text(r.s);
    lines.push_back(where + ": LOG10(RES/RESMAX) " + log_s);
    using output::coefficient_text;
    lines.push_back("   CL " + coefficient_text(r.cl) + "  CD " + coefficient_text(r.cd) + "  CMX " +
                    coefficient_text(r.loads.cmx) + "  CMY " + coefficient_text(r.loads.cmy) +
                    "  CMZ " + coefficient_text(r.loads.cmz));
  } else {
    lines.push_back(" NO CYCLE COMPLETED");
  }
  const std::string log_name = !files ? s.output_filename
                               : !files->restored.failed_log.empty() ? files->restored.failed_log
                                                                     : files->run_log_name;
  // A put-back that failed leaves this run's files in the places of the previous run's that
  // still wait: the next program in the folder sets them aside, and the lines say under which
  // names.
  auto later = [&](const std::string& path, const std::string& when) {
    const std::string name = files ? files->set_aside_later(path) : std::string();
    return name.empty() ? std::string() : "SET ASIDE AS " + name + when;
  };
  const std::string goes_back = " WHEN THE PREVIOUS RUN'S FILES GO BACK";
  const std::string log_later =
      later(log_name, " WHEN THE NEXT kestran OR kestranpost IN THIS FOLDER PUTS THE PREVIOUS RUN'S FILES BACK");
  lines.push_back(" RUN LOG:        " + log_name + " (THE CONVERGENCE TABLE" +
                  (log_later.empty() ? std::string() : "; " + log_later) + ")");
  if (back && files->previous.planned("kestran.out")) {
    lines.push_back(" FORCE HISTORY:  NOT KEPT (kestran.out IS THE PREVIOUS RUN'S AGAIN)");
  } else {
    std::string history = " FORCE HISTORY:  kestran.out, " + std::to_string(force_lines_) +
                          (force_lines_ == 1 ? " LINE OF LOADS" : " LINES OF LOADS");
    if (viscous::viscous_method(s.method))
      history += " (WALL PRESSURE ONLY: ITS CD IS THE PRESSURE DRAG; THE LOG'S CD ADDS THE SKIN "
                 "FRICTION)";
    if (const std::string l = later("kestran.out", goes_back); !l.empty()) history += " (" + l + ")";
    lines.push_back(history);
  }
  if (run_type == RunType::Steady) {
    if (const std::string l = later("finalloads.dat", goes_back); !l.empty())
      lines.push_back(" FINAL LOADS:    NOT KEPT (THIS RUN'S OUTPUT DID NOT COUNT; ITS finalloads.dat IS " + l + ")");
    else if (restored && final_loads_written_)
      lines.push_back(" FINAL LOADS:    NOT KEPT (THIS RUN'S OUTPUT DID NOT COUNT)");
    else
      lines.push_back(final_loads_written_
                          ? " FINAL LOADS:    finalloads.dat (MEANS OVER THE LAST " +
                                std::to_string(cycle > 0 ? std::min(s.num_samples, cycle) : s.num_samples) +
                                " CYCLES)"
                          : std::string(" FINAL LOADS:    NOT WRITTEN (finalloads.dat IS WRITTEN AT "
                                        "THE END OF A RUN)"));
  }
  if (restored) final_loads_written_ = false;
  if (last_dump_ > 0)
    lines.push_back(" SOLUTION DUMPS: ./SOLUTION/block_out_BBBB_" + four_digits(last_dump_) +
                    "_1, DUMP " + std::to_string(last_dump_) +
                    (run_type == RunType::Steady ? " (CYCLE " : " (STEP ") + std::to_string(last_dump_at_) +
                    "), THE LATEST COMPLETE ONE");
  else
    lines.push_back(" SOLUTION DUMPS: NONE WRITTEN BY THIS RUN");
  if (last_loads_ > 0)
    lines.push_back(" SURFACE LOADS:  ./LOADS/loads_SSS_" + four_digits(last_loads_) + ", THE LATEST");
  if (how == RunEnd::Diverged || how == RunEnd::WriteFailed || how == RunEnd::Failed ||
      how == RunEnd::Interrupted || how == RunEnd::ConsoleLost)
    lines.push_back(" THE FILES NAMED ABOVE ARE COMPLETE; NOTHING AFTER THEM WAS WRITTEN");
  if (restored) lines.push_back(files->restored_line());
  lines.push_back(rule);
  for (const std::string& line : lines) console_.line(line);
  if (ctx_.files && ctx_.files->run_log.is_open()) {
    for (const std::string& line : lines) ctx_.files->run_log << line << '\n';
    if (!detail.empty()) ctx_.files->run_log << detail << '\n';
    ctx_.files->run_log.flush();
  }
}

void SolutionDriver::report_failure(const std::string& message) {
  RunEnd how = RunEnd::Failed;
  if (message.find("HAS DIVERGED") != std::string::npos)
    how = RunEnd::Diverged;
  else if (message.find("CANNOT WRITE") != std::string::npos ||
           message.find("CANNOT OPEN OUTPUT") != std::string::npos ||
           message.find("CANNOT CREATE") != std::string::npos)
    how = RunEnd::WriteFailed;
  report_run_end(how, message);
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
  if (!stage_settings_defined(s.stages, s.scheme))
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
  // Ctrl-C, SIGTERM (kill, a batch system's time limit) and SIGHUP (a closed terminal) finish the
  // cycle under way and end the run with its summary; a second signal ends it at once.
  int stopped_by = 0;
  {
    const StopSignals signals;
    try {
      // A signal during the start-up (kestran's main takes the three for the whole run) ends the
      // run here, before its first cycle.
      if (interrupt_requested())
        driver.stop_before_first_cycle();
      else
        driver.run();
    } catch (const FatalError& e) {
      driver.report_failure(e.what());
      throw;
    }
    stopped_by = signals.received();
  }
  if (driver.interrupted()) {
    // The run ends as an interrupted one does: with the status of the signal, or of SIGPIPE when
    // its console went away. A run stopped before its first own output puts the previous run's
    // files back.
    if (ctx.files && ctx.files->run_log.is_open()) ctx.files->run_log.flush();
    if (ctx.files && ctx.files->restore_previous()) {
      const std::string line = ctx.files->restored_line();
      console.line(line);
      if (ctx.files->run_log.is_open()) ctx.files->run_log << line << '\n' << std::flush;
    }
    for (const std::string& line : take_unremoved_file_lines()) {
      console.line(line);
      if (ctx.files && ctx.files->run_log.is_open()) ctx.files->run_log << line << '\n' << std::flush;
    }
    std::cout.flush();
    const int sig = driver.console_lost() ? SIGPIPE : (stopped_by != 0 ? stopped_by : SIGINT);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
}

}  // namespace kes::solver
