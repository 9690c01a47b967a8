#include "solver/output/monitor.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "common/error.hpp"
#include "common/format.hpp"
#include "solver/core/parallel.hpp"
#include "solver/output/text_file.hpp"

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

ReferenceState reference_of(const ConservedArrays& w) {
  return {&w.rho, &w.rho_u, w.rho_v.empty() ? nullptr : &w.rho_v, &w.rho_w, &w.rho_e};
}
ReferenceState reference_of(const FlowState& w) {
  return {&w.rho, &w.rho_u, w.rho_v.empty() ? nullptr : &w.rho_v, &w.rho_w, &w.rho_e};
}

int cycle_quota(const ControlSettings& settings, int coupling_count) {
  return coupling_count > 0 ? settings.max_cycles / coupling_count : 0;
}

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

void write_log_convergence_header(std::ostream& log, MethodKey method) {
  if (method == MethodKey::TURB) {
    log << std::string(102, '-') << '\n'
        << "               Log10(RES/RESmax)                              "
        << "                        Log10(STANDEV)" << '\n'
        << "MGcycle   Time  Flow,Turbmodel     Cl/t       Cd        Cmx "
        << "      Cmy       Cmz " << "    Load   Flow   Turb" << '\n'
        << std::string(102, '-') << '\n';
  } else {
    log << std::string(93, '-') << '\n'
        << "                 Log10(RES                                     "
        << "                Log10(STANDEV)" << '\n'
        << "MGcycle     Time  /RESmax)    Cl/t        Cd        Cmx    "
        << "   Cmy       Cmz      Load    Flow" << '\n'
        << std::string(93, '-') << '\n';
  }
}

namespace {

constexpr double kEntropyReference = 0.7142857142857143;  // (1/1.4) / 1.0^1.4

// A printable logarithm: a zero scatter or residual shows as -99.
double log10_shown(double x) { return std::log10(std::max(x, 1e-99)); }

// The volume-weighted entropy measure of the flow on `level` (0 where the flow has the free
// stream's p / rho^1.4), for finalloads.dat: summed over the cells in their order.
double entropy_measure(const SolverContext& ctx, int level) {
  const FlowState& w = ctx.flow;
  const FlatArray& vol = ctx.metrics.cell_volume;
  double weighted = 0.0, volume = 0.0;
  for (int b : ctx.blocks.block_order) {
    const LevelBox& box = ctx.blocks.level_box(b, level);
    if (box.ni < 1 || box.nj < 1 || box.nk < 1) continue;
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index c = box.index(i, j, k);
          const double e =
              std::max(0.0, (w.p[c] / std::pow(w.rho[c], 1.4)) / kEntropyReference - 1.0);
          weighted += e * vol[c];
          volume += vol[c];
        }
  }
  return volume != 0.0 ? weighted / volume : 0.0;
}

void write_final_loads(const double means[5], double entropy) {
  const std::string name = kFinalLoadsFile;
  std::string text;
  for (int c = 0; c < 5; ++c) text += fmt::F(means[c], 12, 7);
  text += fmt::F(entropy, 12, 7) + '\n';
  detail::write_text_file(name, text);
}

}  // namespace

ResidualBand residual_band(const std::string& grade, MethodKey method) {
  struct Row {
    const char* word;
    double a, b;
  };
  static const Row rows[] = {{"VERY BAD ", -5, -5},  {"BAD      ", -5, -5},  {"VERY POOR", -5, -5.5},
                             {"POOR     ", -5.5, -6}, {"AVERAGE  ", -6, -7},  {"GOOD     ", -7, -8},
                             {"VERY GOOD", -8, -9},  {"EXCELLENT", -9, -10}};
  ResidualBand band;
  for (const Row& r : rows)
    if (grade == r.word) band = {r.a, r.b};
  if (method != MethodKey::EULR) {
    band.a += 2.0;
    band.b += 2.0;
  }
  return band;
}

double start_up_mach_factor(double m) {
  if (m <= 1.0) return 0.5;
  if (m <= 2.5) return 0.5 - (m - 1.0) * 0.16666666667;
  return 0.25;
}

// The upwind schemes blend their wall treatment in over the multigrid cycles m..3m (m the
// sample window); a residual that falls below the tolerance before cycle 3m belongs to a
// different discretisation, so convergence waits for the blend. Single-grid runs and the
// central scheme have their full discretisation throughout.
bool wall_blend_complete(const SolverContext& ctx, int n, int m) {
  if (ctx.settings.scheme == SchemeKey::JAM || ctx.sizes.nmesh <= 1) return true;
  return n >= 3 * m;
}

MonitorReport monitor_convergence(SolverContext& ctx, MonitorState& state, const MonitorCall& call,
                                  Console& console) {
  const ControlSettings& set = ctx.settings;
  const BlockTable& blocks = ctx.blocks;
  const bool steady = ctx.run_type() == 0;
  const int n = call.cycle;
  const ReferenceState& ref = call.reference;
  if (!ref.rho || !ref.rho_u || !ref.rho_w || !ref.rho_e)
    fatal("ERROR: CONVERGENCE MONITOR CALLED WITHOUT A REFERENCE STATE");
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

  const double p0 = state.prolongation_factor, u0 = state.stage_update_factor,
               t0 = state.turbulence_prolongation_factor;

  // Cell sums.
  double sumsq = 0.0, turb_sum = 0.0, eddy_sum = 0.0;
  double sums[5] = {0, 0, 0, 0, 0};
  long long cells = 0;
  const FlowState& w = ctx.flow;
  const FlatArray& dt = ctx.local_time_step;
  const FlatArray& vol = ctx.metrics.cell_volume;
  // The entropy measure is formed only when finalloads.dat is written (entropy_measure): it
  // costs a power per cell, and no other output shows it.
  // Each cell's terms are formed on the threads, into one array for all the blocks of the level.
  // The sums then run over the cells in their order, each sum on a thread of its own: every sum
  // is the one-thread sum cell by cell, whatever the thread count, and the six (eight with the
  // turbulence) chains of additions run side by side instead of one after another.
  std::vector<double>& terms = state.cell_terms;
  std::vector<std::size_t> first_of_block;
  std::size_t total = 0;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, call.level);
    first_of_block.push_back(total);
    if (box.ni < 1 || box.nj < 1 || box.nk < 1) continue;
    total += 2 * static_cast<std::size_t>(box.ni) * box.nj * box.nk;
    cells += static_cast<long long>(box.ni) * box.nj * box.nk;
  }
  terms.resize(total);
  for (std::size_t n = 0; n < blocks.block_order.size(); ++n) {
    const LevelBox& box = blocks.level_box(blocks.block_order[n], call.level);
    if (box.ni < 1 || box.nj < 1 || box.nk < 1) continue;
    auto first_term = [&](int j, int k) {
      const std::size_t row = (j - 1) + static_cast<std::size_t>(box.nj) * (k - 1);
      return first_of_block[n] + 2 * static_cast<std::size_t>(box.ni) * row;
    };
    parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
      double* t = terms.data() + first_term(j, k);
      for (int i = 1; i <= box.ni; ++i, t += 2) {
        const Index c = box.index(i, j, k);
        const double f = (1.0 / call.work_divisor) / dt[c];
        const double r0 = std::abs(w.rho[c] - (*ref.rho)[c]) * f;
        const double r1 = std::abs(w.rho_u[c] - (*ref.rho_u)[c]) * f;
        const double r2 = ref.rho_v ? std::abs(w.rho_v[c] - (*ref.rho_v)[c]) * f : 0.0;
        const double r3 = std::abs(w.rho_w[c] - (*ref.rho_w)[c]) * f;
        const double r4 = std::abs(w.rho_e[c] - (*ref.rho_e)[c]) * f;
        t[0] = r0 * r0 + r1 * r1 + r2 * r2 + r3 * r3 + r4 * r4;
        t[1] = 0.0;
        if (turbulence) {
          const double nut = ctx.viscous.eddy_viscosity[c];
          const double rt = call.turbulence_residual ? (*call.turbulence_residual)[c] : 0.0;
          t[1] = std::abs(rt) / (std::max(1.0, nut) * vol[c]);
        }
      }
    });
  }
  // Sum q: 0 the squared residuals, 1-5 the flow variables, 6 the eddy viscosity, 7 the
  // turbulence residuals.
  double chain[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const FlatArray* const flow_sums[5] = {&w.rho, &w.rho_u, &w.rho_v, &w.rho_w, &w.rho_e};
  parallel::for_each(turbulence ? 8 : 6, static_cast<Index>(cells), [&](Index q) {
    double sum = 0.0;
    for (std::size_t n = 0; n < blocks.block_order.size(); ++n) {
      const LevelBox& box = blocks.level_box(blocks.block_order[n], call.level);
      if (box.ni < 1 || box.nj < 1 || box.nk < 1) continue;
      if (q == 0 || q == 7) {
        const double* t = terms.data() + first_of_block[n] + (q == 0 ? 0 : 1);
        const std::size_t count = static_cast<std::size_t>(box.ni) * box.nj * box.nk;
        for (std::size_t c = 0; c < count; ++c) sum += t[2 * c];
        continue;
      }
      const double* v = q <= 5 ? flow_sums[q - 1]->data() : ctx.viscous.eddy_viscosity.data();
      for (int k = 1; k <= box.nk; ++k)
        for (int j = 1; j <= box.nj; ++j) {
          const double* row = v + box.index(1, j, k);
          for (int i = 0; i < box.ni; ++i) sum += row[i];
        }
    }
    chain[q] = sum;
  });
  sumsq = chain[0];
  for (int c = 0; c < 5; ++c) sums[c] = chain[1 + c];
  eddy_sum = chain[6];
  turb_sum = chain[7];

  MonitorReport rep;
  rep.loads = integrate_wall_loads(ctx, call.level, call.effective_reynolds,
                                   viscous ? call.gradients : nullptr);

  // Residuals against their running maxima.
  const double count = cells > 0 ? static_cast<double>(cells) : 1.0;
  rep.res = std::sqrt(0.2 * sumsq) / count;
  rep.res_turb = std::sqrt(turb_sum) / count;
  state.res_max = std::max(state.res_max, rep.res);
  state.res_max_turb = std::max(state.res_max_turb, rep.res_turb);
  rep.s = std::max(rep.res, 1e-20) / state.res_max;
  rep.st = std::max(rep.res_turb, 1e-20) / state.res_max_turb;

  // History row n.
  const double alpha = set.incidence;
  const double cl = lift_coefficient(rep.loads, alpha), cd = drag_coefficient(rep.loads, alpha);
  hist.record(n, sums, cl, cd, rep.loads, eddy_sum);

  // Windows: steady runs the last m rows; other runs every row of the step (m set to 1).
  if (!steady) state.set_sample_window(1);
  const int m = state.sample_window();
  if (steady && m < 1)
    fatal("ERROR: SOLVER.NUM_SAMPLES = " + std::to_string(m) +
          ": THE CONVERGENCE MONITOR NEEDS A SAMPLE WINDOW OF AT LEAST 1 CYCLE");
  const int first1 = steady ? n - m + 1 : 1, count1 = steady ? m : n;
  const int first2 = steady ? n - m + 1 : 2, count2 = steady ? m : n - 1;

  // Loads that are zero in every row of the window (no load surface, or a wall pressure of 0):
  // their zero scatter says nothing about convergence.
  rep.loads_identically_zero = true;
  for (int r = std::max(1, first1); r <= n; ++r)
    for (int c = 6; c <= 10; ++c)
      if (hist.at(r, c, 1) != 0.0) rep.loads_identically_zero = false;

  // First-order scatter: relative standard deviation of each column over the window.
  if (n > (steady ? m : 1)) {
    for (int c = 1; c <= 11; ++c) {
      double mean = 0.0;
      for (int r = first1; r < first1 + count1; ++r) mean += hist.at(r, c, 1);
      mean /= count1;
      double var = 0.0;
      for (int r = first1; r < first1 + count1; ++r) {
        const double d = mean - hist.at(r, c, 1);
        var += d * d;
      }
      hist.at(n, c, 2) = std::sqrt(var / count1) / std::max(0.001, std::abs(hist.at(n, c, 1)));
    }
    rep.turb1 = hist.at(n, 11, 2);
    rep.flow1 = 0.5 * (hist.at(n, 1, 2) + hist.at(n, 5, 2));
    rep.load1 = 0.2 * (hist.at(n, 6, 2) + hist.at(n, 7, 2) + hist.at(n, 8, 2) + hist.at(n, 9, 2) +
                       hist.at(n, 10, 2));
  }
  // Second-order scatter: standard deviation of the first-order values over the window.
  if (n > (steady ? 2 * m : 2)) {
    double sd[12] = {};
    for (int c = 1; c <= 11; ++c) {
      double mean = 0.0;
      for (int r = first2; r < first2 + count2; ++r) mean += hist.at(r, c, 2);
      mean /= count2;
      double var = 0.0;
      for (int r = first2; r < first2 + count2; ++r) {
        const double d = mean - hist.at(r, c, 2);
        var += d * d;
      }
      sd[c] = std::sqrt(var / count2);
    }
    rep.turb2 = sd[11];
    rep.flow2 = 0.5 * (sd[1] + sd[5]);
    rep.load2 = 0.2 * (sd[6] + sd[7] + sd[8] + sd[9] + sd[10]);
  }
  if (rep.loads_identically_zero) rep.load1 = rep.load2 = 1.0;

  // Window means of the loads for finalloads.dat (the rows present when the window is not full).
  double means[5] = {0, 0, 0, 0, 0};
  {
    const int lo = std::max(1, n - m + 1);
    for (int c = 6; c <= 10; ++c) {
      for (int r = lo; r <= n; ++r) means[c - 6] += hist.at(r, c, 1);
      means[c - 6] /= (n - lo + 1);
    }
  }
  if (steady && call.final_call && !state.converged) {
    rep.entropy = entropy_measure(ctx, call.level);
    write_final_loads(means, rep.entropy);
    rep.wrote_final_loads = true;
  }

  // The convergence line.
  rep.cl = rep.loads.rotor_reference ? rep.loads.cfz : cl;
  rep.cd = rep.loads.rotor_reference ? 0.0 : cd;
  const double load = std::min(log10_shown(rep.load1), log10_shown(rep.load2));
  const double flow = std::min(log10_shown(rep.flow1), log10_shown(rep.flow2));
  const double turb = std::min(log10_shown(rep.turb1), log10_shown(rep.turb2));
  const double ls = log10_shown(rep.s), lst = log10_shown(rep.st);
  if (set.method == MethodKey::TURB) {
    rep.console_line = fmt::I(n, 5) + " " + fmt::F(ls, 6, 2) + fmt::F(lst, 6, 2) + " ";
    for (double v : {rep.cl, rep.cd, rep.loads.cmx, rep.loads.cmy, rep.loads.cmz})
      rep.console_line += fmt::F(v, 8, 4);
    rep.console_line += " " + fmt::F(load, 6, 2) + fmt::F(flow, 6, 2) + fmt::F(turb, 6, 2);
    rep.log_line = fmt::I(n, 6) + fmt::F(call.time, 9, 2) + fmt::F(ls, 7, 2) + fmt::F(lst, 7, 2) +
                   fmt::F(rep.cl, 11, 7) + fmt::F(rep.cd, 11, 7) + fmt::F(rep.loads.cmx, 10, 6) +
                   fmt::F(rep.loads.cmy, 10, 6) + fmt::F(rep.loads.cmz, 10, 6) +
                   fmt::F(load, 7, 2) + fmt::F(flow, 7, 2) + fmt::F(turb, 7, 2);
  } else {
    rep.console_line = fmt::I(n, 6) + "  " + fmt::F(ls, 7, 2) + " ";
    for (double v : {rep.cl, rep.cd, rep.loads.cmx, rep.loads.cmy, rep.loads.cmz})
      rep.console_line += fmt::F(v, 9, 4);
    rep.console_line += fmt::F(load, 8, 2) + fmt::F(flow, 8, 2);
    rep.log_line = fmt::I(n, 6) + fmt::F(call.time, 10, 2) + fmt::F(ls, 8, 2) + " " +
                   fmt::F(rep.cl, 11, 7) + fmt::F(rep.cd, 11, 7) + fmt::F(rep.loads.cmx, 10, 6) +
                   fmt::F(rep.loads.cmy, 10, 6) + fmt::F(rep.loads.cmz, 10, 6) +
                   fmt::F(load, 8, 2) + fmt::F(flow, 8, 2);
  }
  if (call.quiet_switch == 0) console.out() << rep.console_line << '\n';
  if (ctx.files && ctx.files->run_log.is_open()) ctx.files->run_log << rep.log_line << '\n';

  // Control factors and the convergence test.
  const ResidualBand band = residual_band(ctx.mesh_quality_grade, set.method);
  const double band_a = band.a, band_b = band.b;
  const double pmin = set.prolong_min, pmax = set.prolong_max;
  const double tmin = set.prolong_min_turbmodel, tmax = set.prolong_max_turbmodel;
  if (steady) {
    double p, u, t = t0, x;
    if (n <= 2 * m) {
      const double fm = start_up_mach_factor(set.mach);
      p = fm * pmax + n * (1.0 - fm) * pmax / (2.0 * m);
      u = 1.0;
      x = 1e10;
    } else {
      double smallest = std::min(rep.flow1, rep.flow2);
      if (!rep.loads_identically_zero) smallest = std::min({smallest, rep.load1, rep.load2});
      const double l = log10_shown(smallest);
      const double ts = std::min(log10_shown(rep.turb1), log10_shown(rep.turb2));
      if (l > -3.0) {
        p = pmax;
        u = 1.0;
      } else {
        p = l <= band_a ? pmin : pmax - (l + 3.0) * (pmin - pmax) / (-3.0 - band_a);
        u = l <= band_b ? 0.333333333 : 1.0 + 0.666666667 * (l + 3.0) / (-3.0 - band_b);
      }
      const double limit = static_cast<double>(0.98f);
      p = std::max(std::min(p, p0), limit * p0);
      u = std::max(std::min(u, u0), limit * u0);
      if (ts > -4.0)
        t = tmax;
      else if (ts < -7.0)
        t = tmin;
      else
        t = tmax - (ts + 4.0) * (tmin - tmax) / 3.0;
      t = std::max(std::min(t, t0), limit * t0);
      // With loads that are identically zero the residual alone decides.
      x = rep.loads_identically_zero ? 1e10 : std::pow(10.0, l);
    }
    state.prolongation_factor = p;
    state.stage_update_factor = u;
    state.turbulence_prolongation_factor = t;
    if (std::min(x, rep.s) < set.resid_tolerance && n > set.min_cycles && call.level == 1 &&
        wall_blend_complete(ctx, n, m)) {
      state.converged = true;
      rep.entropy = entropy_measure(ctx, call.level);
      write_final_loads(means, rep.entropy);
      rep.wrote_final_loads = true;
    }
  } else {
    const int k = call.cycle_quota;
    if (k < 2)
      fatal("ERROR: CONVERGENCE MONITOR: " + std::to_string(k) +
            " CYCLES PER SUB-ITERATION: AN UNSTEADY RUN NEEDS AT LEAST 2");
    // Straight lines over the cycles of one sub-iteration, held at their ends past cycle K.
    const double frac = std::min(1.0, static_cast<double>(n - 1) / static_cast<double>(k - 1));
    state.prolongation_factor = pmax + (pmin - pmax) * frac;
    state.turbulence_prolongation_factor = tmax + (tmin - tmax) * frac;
    state.stage_update_factor = 1.0 - 0.25 * frac;
    if (std::min(1.0, rep.s) < set.resid_tolerance && n > set.min_cycles && call.level == 1 &&
        wall_blend_complete(ctx, n, m))
      state.converged = true;
  }
  return rep;
}

}  // namespace kes::solver::output
