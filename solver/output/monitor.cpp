/*
 * Carries out one call of the convergence monitor and provides its starting state and set-up
 * check. Cell sums and wall loads become normalised residuals and a history row, and the recent
 * rows give the scatter and the window means. From these come the convergence lines, the next
 * control factors and the stopping test. MonitorState carries factors, residual maxima, history
 * and flag from call to call, so one state has to serve the whole run.
 */
#include "solver/output/monitor.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "common/error.hpp"
#include "solver/output/loads_fields.hpp"

namespace kes::solver::output {

MonitorState initial_monitor_state(const ControlSettings& settings, bool two_d) {
  MonitorState s;
  s.prolongation_factor = settings.prolong_max;
  s.stage_update_factor = 1.0;
  s.turbulence_prolongation_factor = settings.prolong_max_turbmodel;
  s.res_max = s.res_max_turb = two_d ? 1e-14 : 1e-11;
  s.converged = false;
  s.set_sample_window(settings.num_samples);
  return s;
}

int monitor_window(RunType run_type, const ControlSettings& settings) {
  return run_type == RunType::Steady ? settings.num_samples : 1;
}

// The division drops the remainder: 100 cycles over 3 sub-iterations give 33. A count of 0 gives
// quota 0, which the set-up check refuses in unsteady runs.
int cycle_quota(const ControlSettings& settings, int coupling_count) {
  return coupling_count > 0 ? settings.max_cycles / coupling_count : 0;
}

// The window is checked for every run type, the quota only for unsteady ones. MAX_CYCLES 10 with 6
// sub-iterations gives 1 and is refused, because unsteady_control divides by the quota minus 1.
void check_monitor_settings(const ControlSettings& settings, int coupling_count) {
  if (settings.num_samples < 1)
    fatal("ERROR: SOLVER.NUM_SAMPLES = " + std::to_string(settings.num_samples) +
          ": THE CONVERGENCE MONITOR NEEDS A SAMPLE WINDOW OF AT LEAST 1 CYCLE");
  if (settings.run_type != RunType::Steady && settings.run_type != RunType::None) {
    const int k = cycle_quota(settings, coupling_count);
    if (k < 2)
      fatal("ERROR: SOLVER.MAX_CYCLES = " + std::to_string(settings.max_cycles) + " WITH " +
            std::to_string(coupling_count) +
            " COUPLING SUB-ITERATIONS GIVES " + std::to_string(k) +
            " CYCLES PER SUB-ITERATION: AN UNSTEADY RUN NEEDS AT LEAST 2");
  }
}

namespace {

void take_scatter(const ScatterStatistics& sc, MonitorReport& rep) {
  rep.loads_identically_zero = sc.loads_identically_zero;
  rep.load1 = sc.load1;
  rep.flow1 = sc.flow1;
  rep.turb1 = sc.turb1;
  rep.load2 = sc.load2;
  rep.flow2 = sc.flow2;
  rep.turb2 = sc.turb2;
}

LineValues shown_values(const MonitorReport& rep, const ScatterStatistics& sc, int n, double time) {
  LineValues v;
  v.cycle = n;
  v.time = time;
  v.s = rep.s;
  v.st = rep.st;
  v.cl = rep.cl;
  v.cd = rep.cd;
  v.cmx = rep.loads.cmx;
  v.cmy = rep.loads.cmy;
  v.cmz = rep.loads.cmz;
  v.scatter = sc;
  return v;
}

}  // namespace

// The order of steps matters: row n is recorded before scatter and means are taken, the lines are
// written before the new factors are set, and the convergence flag is decided last.
MonitorReport monitor_convergence(const SolverContext& ctx, MonitorState& state,
                                  const MonitorCall& call, Console& console) {
  const ControlSettings& set = ctx.settings;
  const bool steady = ctx.run_type() == RunType::Steady;
  const int n = call.cycle;
  const ReferenceState& ref = call.reference;
  if (!ref.rho || !ref.rho_u || !ref.rho_w || !ref.rho_e)
    fatal("ERROR: CONVERGENCE MONITOR CALLED WITHOUT A REFERENCE STATE");
  // With MAX_CYCLES 500 the history accepts cycles 1 to 501, one row beyond the cycle limit.
  const int nrows = set.max_cycles + 1;
  if (n < 1 || n > nrows)
    fatal("ERROR: CONVERGENCE MONITOR: CYCLE " + std::to_string(n) +
          " OUTSIDE THE HISTORY ROWS 1 TO " + std::to_string(nrows));
  const bool viscous = set.method == MethodKey::LAMR || set.method == MethodKey::TURB;
  if (viscous && !call.gradients)
    fatal("ERROR: CONVERGENCE MONITOR: VELOCITY GRADIENTS MISSING IN A VISCOUS RUN");
  const bool turbulence = set.method == MethodKey::TURB &&
                          set.turbulence_model == TurbulenceModelKey::SPAALL;

  ConvergenceHistory& hist = state.history;
  hist.ensure_rows(nrows);
  // The factors are copied before they are overwritten below, since steady_control limits each new
  // factor against its predecessor.
  const ControlFactors previous{state.prolongation_factor, state.stage_update_factor,
                                state.turbulence_prolongation_factor};

  // Cell sums. The entropy measure is formed only when finalloads.dat is written: it costs a
  // power per cell, and no other output shows it.
  const TurbulenceSumInputs turb{&ctx.viscous.eddy_viscosity, call.turbulence_residual,
                                 &ctx.metrics.cell_volume};
  const CellSums sums =
      monitor_cell_sums(ctx.blocks, call.level, ctx.flow, ref, ctx.local_time_step,
                        call.work_divisor, turbulence ? &turb : nullptr, state.cell_terms);
  MonitorReport rep;
  // Gradients are passed on only in viscous runs, so skin friction stays out of the loads of other
  // methods even if the caller supplies gradients.
  rep.loads = integrate_wall_loads(ctx, call.level, call.effective_reynolds,
                                   viscous ? call.gradients : nullptr);

  // Residuals against their running maxima.
  const NormalisedResiduals r = normalised_residuals(sums, state.res_max, state.res_max_turb);
  rep.res = r.res;
  rep.res_turb = r.res_turb;
  rep.s = r.s;
  rep.st = r.st;

  // History row n.
  const double alpha = set.incidence;
  const double cl = lift_coefficient(rep.loads, alpha), cd = drag_coefficient(rep.loads, alpha);
  // The row keeps lift and drag even in rotor runs, where the convergence line shows CFz and 0
  // instead.
  hist.record(n, sums.flow, cl, cd, rep.loads, sums.eddy_viscosity);

  // Windows: steady runs the last m rows; other runs every row of the step (m set to 1).
  if (!steady) state.set_sample_window(monitor_window(ctx.run_type(), set));
  // Read only after unsteady runs have set the window to 1, so that everything below counts with
  // the same m.
  const int m = state.sample_window();
  if (steady && m < 1)
    fatal("ERROR: SOLVER.NUM_SAMPLES = " + std::to_string(m) +
          ": THE CONVERGENCE MONITOR NEEDS A SAMPLE WINDOW OF AT LEAST 1 CYCLE");
  const ScatterStatistics sc = scatter_statistics(hist, n, m, steady);
  take_scatter(sc, rep);

  // Window means of the loads for finalloads.dat (the rows present when the window is not full).
  double means[5] = {0, 0, 0, 0, 0};
  window_load_means(hist, n, m, means);
  // Shared by the two places that write finalloads.dat; it claims the file as an output before
  // writing it and computes the entropy measure only then.
  auto final_loads = [&] {
    rep.entropy = entropy_measure(ctx.blocks, call.level, ctx.flow, ctx.metrics.cell_volume);
    if (ctx.files) ctx.files->claim_output({kFinalLoadsFile});
    write_final_loads(means, rep.entropy);
    rep.wrote_final_loads = true;
  };
  // The flag still holds the result of earlier calls here. If one of them converged, it has
  // already written the file, and the final call leaves it alone.
  if (steady && call.final_call && !state.converged) final_loads();

  // The convergence line.
  rep.cl = rep.loads.rotor_reference ? rep.loads.cfz : cl;
  rep.cd = rep.loads.rotor_reference ? 0.0 : cd;
  const ConvergenceLines lines = convergence_lines(set.method, shown_values(rep, sc, n, call.time));
  rep.console_line = lines.console;
  rep.log_line = lines.log;
  // Stays null when there are no files or the run log is closed; the console output does not
  // depend on it.
  std::ostream* log = ctx.files && ctx.files->run_log.is_open() ? &ctx.files->run_log : nullptr;
  write_convergence_lines(lines, call.quiet_switch, console, log);
  // The coefficients as the convergence lines show them and as kestran.out records them.
  note_loads_overflow(ctx, {rep.cl, rep.cd, rep.loads.cmx, rep.loads.cmy, rep.loads.cmz},
                      rep.loads.rotor_reference, console, log);
  // Matters for rotor runs, where lift and drag differ from the CFz and 0 tested above; in a free
  // stream both sets are equal.
  note_loads_overflow(ctx, {cl, cd, rep.loads.cmx, rep.loads.cmy, rep.loads.cmz},
                      rep.loads.rotor_reference, console, log);

  // Control factors and the convergence test.
  const int nmesh = ctx.sizes.nmesh;
  ControlFactors next;
  double measure;
  if (steady) {
    const SteadyControl c =
        steady_control(set, residual_band(ctx.mesh_quality_grade, set.method), sc, previous, n, m);
    next = c.factors;
    // Either the scatter or the residual can meet the tolerance: a load measure of 1e-4 beside a
    // residual of 1e-3 gives 1e-4. During start-up the load measure is 1e10, so the residual
    // decides.
    measure = std::min(c.load_measure, rep.s);
  } else {
    next = unsteady_control(set, n, call.cycle_quota);
    // Unsteady runs judge by the residual alone, capped at 1.
    measure = std::min(1.0, rep.s);
  }
  state.prolongation_factor = next.prolongation;
  state.stage_update_factor = next.stage_update;
  state.turbulence_prolongation_factor = next.turbulence_prolongation;
  // A steady run stops only on loads settled over the whole span, whichever measure met the
  // tolerance: the factors above follow the scatter alone, so a run that stops keeps every digit
  // of its cycles.
  rep.tolerance_met = tolerance_met(set, measure, n, call.level, nmesh, m);
  // The comparison is strict: with MIN_CYCLES 50 the run can stop from cycle 51 on.
  const bool test_met = rep.tolerance_met && n > set.min_cycles;
  // Only steady runs examine the load ranges. In other runs loads_settled keeps its default of
  // true, so the test below cannot be held back by the loads.
  if (steady) {
    const int span = settled_load_span(m);
    rep.load_ranges = load_ranges(hist, n, span);
    rep.load_rows = std::min(span, n);
    rep.loads_settled = loads_settled(rep.load_ranges, sc.loads_identically_zero);
  }
  if (test_met && !rep.loads_settled) {
    rep.held_by_loads = true;
    // Only the first held cycle is kept, and the final call does not count as one.
    if (state.loads_held_from == 0 && !call.final_call) state.loads_held_from = n;
  } else if (test_met) {
    state.converged = true;
    if (steady) final_loads();
  }
  return rep;
}

}  // namespace kes::solver::output
