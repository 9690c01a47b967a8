#pragma once
// The convergence monitor: after the finest-level sweeps it measures the flow (and turbulence)
// residual, integrates the wall loads, keeps the convergence history of the current step with
// its scatter over a window of recent cycles, writes the convergence line on the console and in
// the run log, sets the three control factors of the multigrid cycle and decides convergence.
// Steady runs also write finalloads.dat at convergence and at the final call of a run that did
// not converge.
//
// Its parts: the cell sums (monitor_sums.hpp), the history and its scatter
// (monitor_history.hpp), the lines and finalloads.dat (monitor_report.hpp) and the control
// factors with the convergence test (monitor_control.hpp). The history and the sample window
// belong to the monitor's state, which the driver keeps for the run.
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/control.hpp"
#include "solver/core/context.hpp"
#include "solver/output/loads.hpp"
#include "solver/output/monitor_control.hpp"
#include "solver/output/monitor_history.hpp"
#include "solver/output/monitor_report.hpp"
#include "solver/output/monitor_sums.hpp"

namespace kes::solver::output {

// Driver-local values that the monitor reads and writes and the driver keeps for the run.
struct MonitorState {
  double prolongation_factor = 0.0;             // ProlongationFactor (start: PROLONG_MAX)
  double stage_update_factor = 1.0;             // StageUpdateFactor (start: 1)
  double turbulence_prolongation_factor = 0.0;  // start: PROLONG_MAX_TURBMODEL
  double res_max = 1e-11;                       // running maximum of the flow residual
  double res_max_turb = 1e-11;                  // running maximum of the turbulence residual
  bool converged = false;                       // ConvergedFlag: the monitor only sets it
  // Steady runs: the first cycle whose convergence test the loads alone held back (their ranges
  // over the settled-load span above kSettledLoadRange while the residual or a scatter met the
  // tolerance); 0 while none has.
  int loads_held_from = 0;
  // The convergence history of the run; the monitor (re)sizes it to MAX_CYCLES + 1 rows.
  ConvergenceHistory history;
  // Scratch of the cell sums (two terms per cell of the level), kept from call to call.
  std::vector<double> cell_terms;

  // The sample window m: SOLVER.NUM_SAMPLES at the start. Unsteady runs take every row of the
  // step as their window from their first monitor call on, and count m = 1 from then: the
  // upwind wall blend and the viscous ramp of the cycle, which count in windows, read it here.
  int sample_window() const { return sample_window_; }
  void set_sample_window(int m) { sample_window_ = m; }

 private:
  int sample_window_ = 0;
};

// The sample window the monitor counts in from its first call on: SOLVER.NUM_SAMPLES in a steady
// run, 1 in the others (every row of the step is its window).
int monitor_window(RunType run_type, const ControlSettings& settings);

// The starting values: factors from the settings, residual maxima 1e-14 on two-dimensional
// grids and 1e-11 on three-dimensional ones, flag clear, sample window SOLVER.NUM_SAMPLES,
// history empty.
MonitorState initial_monitor_state(const ControlSettings& settings, bool two_d);

// One call of the monitor.
struct MonitorCall {
  int level = 1;              // the multigrid level (convergence needs level 1)
  int cycle = 1;              // n: the cycle in the current step / sub-iteration; history row
  double time = 0.0;          // PhysicalTime: the time column of the run-log line
  double work_divisor = 1.0;  // D: 1, or the work units since the previous call
  bool final_call = false;    // the driver's call after the cycle loop of a steady run
  int cycle_quota = 0;        // K: MAX_CYCLES / coupling sub-iterations (unsteady factor lines)
  ReferenceState reference;   // required
  const FlatArray* turbulence_residual = nullptr;  // "TURB" with "SPAALL": the residual of nu~
  double effective_reynolds = 0.0;                 // EffectiveReynoldsNumber of the cycle
  int quiet_switch = 0;  // 1: no console line (the driver inverts it for the final call)
  // "LAMR" and "TURB": the in-plane velocity gradients of the current flow (skin friction).
  const WallGradients* gradients = nullptr;
};

// What one call found (for the driver's and the tests' use; the monitor's effects are the
// state, the history row, the lines written and finalloads.dat).
struct MonitorReport {
  double res = 0.0, res_turb = 0.0;      // RES, RESt
  double s = 1.0, st = 1.0;              // normalised residuals
  double cl = 0.0, cd = 0.0;             // as shown on the line
  WallLoads loads;                       // body-axis coefficients of the call
  double load1 = 1.0, flow1 = 1.0, turb1 = 1.0;  // first-order scatter
  double load2 = 1.0, flow2 = 1.0, turb2 = 1.0;  // second-order scatter
  double entropy = 0.0;                  // volume-weighted entropy measure (when written)
  bool loads_identically_zero = false;   // no load ever seen in the window: scatter ignored
  // Steady runs: the lift's and the drag's ranges over the last settled_load_span(m) rows (the
  // rows of this run's step present when fewer: a restart counts its own from 1), and how many
  // rows that was.
  LoadRanges load_ranges;
  int load_rows = 0;
  bool loads_settled = true;             // steady runs: both within kSettledLoadRange
  // The residual or a scatter met the tolerance (on level 1 with the wall blend complete),
  // SOLVER.MIN_CYCLES aside.
  bool tolerance_met = false;
  bool held_by_loads = false;            // the test was met but for the loads' ranges
  bool wrote_final_loads = false;        // finalloads.dat written by this call
  std::string console_line, log_line;    // the convergence line in both forms
};

// One monitor call. Reads the flow, the local time step, the metrics and tables and the settings
// of ctx; writes the state's factors, history row and flag, and in unsteady runs sets the
// state's sample window to 1. The console line goes to console.out() when call.quiet_switch is
// 0; the log line to ctx.files->run_log when it is open. FatalError when the call cannot be
// evaluated: no reference state, a history row outside 1..MAX_CYCLES + 1, a sample window below
// 1 in a steady run, a cycle quota below 2 in an unsteady run, or missing gradients in a viscous
// run.
MonitorReport monitor_convergence(const SolverContext& ctx, MonitorState& state,
                                  const MonitorCall& call, Console& console);

// The set-up check of the monitor's settings, run before the first cycle: refuses a sample
// window SOLVER.NUM_SAMPLES below 1 and, in every run type but steady, a cycle quota
// SOLVER.MAX_CYCLES / coupling_count below 2 (both would divide 0 by 0). FatalError naming the
// key and the value.
void check_monitor_settings(const ControlSettings& settings, int coupling_count);

// The cycle quota K of the unsteady factor lines.
int cycle_quota(const ControlSettings& settings, int coupling_count);

}  // namespace kes::solver::output
