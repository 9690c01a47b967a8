#include "solver/output/monitor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "common/error.hpp"
#include "fixture.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::output {
namespace {

using testing::CartesianBlock;

// A 3 x 2 x 2 block at rest in free-stream density and pressure, its reference state the flow
// minus a known change, local time step 1.
struct MonitorCase {
  SolverContext ctx;
  ConservedArrays reference;
  CartesianBlock block;
  std::ostringstream out;
  std::istringstream in;
  Console console{out, in};

  explicit MonitorCase(bool with_load = true, RunType run_type = RunType::Steady) {
    block.ni = 3;
    block.nj = 2;
    block.nk = 2;
    if (with_load) block.faces[2] = FaceLink{-1, 0, 0};
    testing::build_context(ctx, {block}, false);
    ControlSettings& s = ctx.settings;
    s.run_type = run_type;
    s.method = MethodKey::EULR;
    s.mach = 0.5;
    s.chord = 1.0;
    s.span = 1.0;
    s.max_cycles = 20;
    s.min_cycles = 0;
    s.num_samples = 2;
    s.resid_tolerance = 1e-6;
    s.prolong_min = 0.2;
    s.prolong_max = 0.8;
    s.prolong_min_turbmodel = 0.1;
    s.prolong_max_turbmodel = 0.9;
    ctx.free_stream.u = 0.5;
    ctx.mesh_quality_grade = "AVERAGE  ";
    fill(1.0, 1.0 / 1.4);
    reference.allocate(ctx.sizes.nijknb);
    std::fill(ctx.local_time_step.begin(), ctx.local_time_step.end(), 1.0);
  }
  void fill(double rho, double p) {
    std::fill(ctx.flow.rho.begin(), ctx.flow.rho.end(), rho);
    std::fill(ctx.flow.p.begin(), ctx.flow.p.end(), p);
  }
  // Reference density below the flow's by `change` in every cell (the residual of a cycle).
  void set_change(double change) {
    for (std::size_t e = 0; e < reference.rho.size(); ++e) {
      reference.rho[e] = ctx.flow.rho[e] - change;
      reference.rho_u[e] = ctx.flow.rho_u[e];
      reference.rho_v[e] = ctx.flow.rho_v[e];
      reference.rho_w[e] = ctx.flow.rho_w[e];
      reference.rho_e[e] = ctx.flow.rho_e[e];
    }
  }
  MonitorCall call(int n) {
    MonitorCall c;
    c.cycle = n;
    c.reference = reference_of(reference);
    c.cycle_quota = ctx.settings.max_cycles;
    return c;
  }
};

TEST(Monitor, FirstSteadyCallNormalisesTheResidualToOne) {
  MonitorCase t;
  t.set_change(0.1);
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  EXPECT_EQ(st.res_max, 1e-11);
  const MonitorReport r = monitor_convergence(t.ctx, st, t.call(1), t.console);
  // RES = sqrt(0.2 * N * 0.01) / N with N = 12 cells.
  EXPECT_NEAR(r.res, std::sqrt(0.2 * 12 * 0.01) / 12, 1e-15);
  EXPECT_EQ(st.res_max, r.res);
  EXPECT_EQ(r.s, 1.0);
  EXPECT_EQ(r.load1, 1.0);
  EXPECT_EQ(r.flow2, 1.0);
  EXPECT_FALSE(st.converged);
  // Console line (I6,2X,F7.2,1X,5F9.4,2F8.2): log S, loads and scatter columns all 0.
  EXPECT_EQ(t.out.str(), r.console_line + "\n");
  EXPECT_EQ(r.console_line.size(), 6u + 2 + 7 + 1 + 45 + 16);
  EXPECT_EQ(r.console_line.substr(0, 16), "     1     0.00 ");
  EXPECT_EQ(r.console_line.substr(61), "    0.00    0.00");
  EXPECT_EQ(r.log_line.size(), 93u);
}

TEST(Monitor, HistoryRowIsTheCycleNumber) {
  MonitorCase t;
  t.set_change(0.1);
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  monitor_convergence(t.ctx, st, t.call(3), t.console);
  const auto& h = st.history.data();
  const int rows = t.ctx.settings.max_cycles + 1;
  ASSERT_EQ(h.size(), static_cast<std::size_t>(rows * 12 * 2));
  EXPECT_DOUBLE_EQ(h[2 + rows * 0], 12.0);  // row 3, column 1: density sum
  EXPECT_EQ(h[0], 0.0);
  // The final call of a steady run uses the extra row MAX_CYCLES + 1; beyond it is refused.
  MonitorCall last = t.call(rows);
  last.final_call = true;
  kes::testing::TempDir dir;
  EXPECT_NO_THROW(monitor_convergence(t.ctx, st, last, t.console));
  EXPECT_THROW(monitor_convergence(t.ctx, st, t.call(rows + 1), t.console), FatalError);
}

TEST(Monitor, QuietSwitchKeepsTheConsoleLineOutOfTheConsoleButNotTheLog) {
  kes::testing::TempDir dir;
  MonitorCase t;
  t.set_change(0.1);
  t.ctx.files->run_log.open("run.log");
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  MonitorCall c = t.call(1);
  c.quiet_switch = 1;
  c.time = 2.5;
  const MonitorReport r = monitor_convergence(t.ctx, st, c, t.console);
  t.ctx.files->run_log.close();
  EXPECT_EQ(t.out.str(), "");
  EXPECT_EQ(dir.read("run.log"), r.log_line + "\n");
  EXPECT_EQ(r.log_line.substr(0, 24), "     1      2.50    0.00");
}

TEST(Monitor, SteadyStartUpRampOfTheProlongationFactor) {
  MonitorCase t;
  t.set_change(0.1);
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  for (int n = 1; n <= 4; ++n) {  // n <= 2m with m = 2
    monitor_convergence(t.ctx, st, t.call(n), t.console);
    EXPECT_DOUBLE_EQ(st.prolongation_factor, 0.5 * 0.8 + n * 0.5 * 0.8 / 4.0) << n;
    EXPECT_EQ(st.stage_update_factor, 1.0);
    EXPECT_EQ(st.turbulence_prolongation_factor, 0.9);
  }
}

TEST(Monitor, FactorsFallByAtMostTwoPercentPerCall) {
  // Constant flow and loads: every scatter is 0, L far below the band, so P would jump to its
  // minimum and U to 1/3; the 2% limit holds them at 0.98 of their previous values.
  MonitorCase t;
  t.set_change(0.1);
  testing::fill_cells(t.ctx, t.block, 1, t.ctx.flow.p, [](double x, double, double) {
    return 0.7 + 0.1 * x;
  });
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  for (int n = 1; n <= 4; ++n) monitor_convergence(t.ctx, st, t.call(n), t.console);
  t.ctx.settings.resid_tolerance = 1e-300;  // keep the run going
  const double p0 = st.prolongation_factor, u0 = st.stage_update_factor;
  const MonitorReport r = monitor_convergence(t.ctx, st, t.call(5), t.console);
  EXPECT_FALSE(r.loads_identically_zero);
  EXPECT_EQ(r.load1, 0.0);
  EXPECT_DOUBLE_EQ(st.prolongation_factor, static_cast<double>(0.98f) * p0);
  EXPECT_DOUBLE_EQ(st.stage_update_factor, static_cast<double>(0.98f) * u0);
}

TEST(Monitor, ZeroScatterOfRealLoadsConverges) {
  MonitorCase t;
  t.set_change(0.1);
  testing::fill_cells(t.ctx, t.block, 1, t.ctx.flow.p, [](double x, double, double) {
    return 0.7 + 0.1 * x;
  });
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  kes::testing::TempDir dir;
  for (int n = 1; n <= 4; ++n) {
    monitor_convergence(t.ctx, st, t.call(n), t.console);
    EXPECT_FALSE(st.converged) << n;  // n <= 2m: only the residual counts
  }
  const MonitorReport r = monitor_convergence(t.ctx, st, t.call(5), t.console);
  EXPECT_TRUE(st.converged);
  EXPECT_TRUE(r.wrote_final_loads);
  EXPECT_TRUE(std::filesystem::exists("finalloads.dat"));
}

TEST(Monitor, IdenticallyZeroLoadsLeaveConvergenceToTheResidual) {
  // No load surface: the loads' zero scatter must not end the run.
  MonitorCase t(false);
  t.set_change(0.1);
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  kes::testing::TempDir dir;
  MonitorReport r;
  for (int n = 1; n <= 8; ++n) {
    r = monitor_convergence(t.ctx, st, t.call(n), t.console);
    EXPECT_FALSE(st.converged) << n;
  }
  EXPECT_TRUE(r.loads_identically_zero);
  EXPECT_EQ(r.load1, 1.0);  // shown as 0.00
  EXPECT_FALSE(std::filesystem::exists("finalloads.dat"));
  // The residual criterion still decides.
  t.set_change(1e-9);
  monitor_convergence(t.ctx, st, t.call(9), t.console);
  EXPECT_TRUE(st.converged);
}

// A limit cycle of a few cells: the lift swings while the flow sums stand still. The flow sums'
// zero scatter meets the tolerance from cycle 2m + 1 on, but the run is not declared converged
// while the lift moves by more than the bound over the span of 300 cycles (the rows there are,
// early on); once it has stood still for a whole span it is. The same with the rotor reference,
// whose history holds the z force on the rotor's scale.
TEST(Monitor, SwingingLoadsHoldTheStopThatSettledFlowSumsWouldMake) {
  for (const bool rotor : {false, true}) {
    kes::testing::TempDir dir;
    MonitorCase t;
    t.ctx.settings.max_cycles = 400;
    t.set_change(0.1);  // S stays 1: only the scatter can meet the tolerance
    if (rotor) t.ctx.settings.rotation_omega = 2.0;
    auto wall_pressure = [&](double p) {
      testing::fill_cells(t.ctx, t.block, 1, t.ctx.flow.p, [p](double, double, double) { return p; });
    };
    MonitorState st = initial_monitor_state(t.ctx.settings, false);
    MonitorReport r;
    // The factors follow the scatter alone, held or not: from the end of the start-up ramp
    // (PROLONG_MAX at n = 2m) the zero scatter of the flow sums takes both down by the largest
    // step of 2 % per call.
    const double step = 0.9800000190734863;
    double p = 0.8, u = 1.0;
    for (int n = 1; n <= 12; ++n) {
      wall_pressure(n % 2 ? 0.80 : 0.81);
      r = monitor_convergence(t.ctx, st, t.call(n), t.console);
      EXPECT_FALSE(st.converged) << n;
      EXPECT_EQ(r.held_by_loads, n > 4) << n;  // n > 2m: the flow sums' scatter is 0
      if (n > 4) p *= step, u *= step;
      if (n >= 4) {
        EXPECT_DOUBLE_EQ(st.prolongation_factor, p) << n;
        EXPECT_DOUBLE_EQ(st.stage_update_factor, u) << n;
      }
    }
    EXPECT_EQ(r.loads.rotor_reference, rotor);
    EXPECT_EQ(r.flow1, 0.0);
    EXPECT_EQ(r.flow2, 0.0);
    EXPECT_EQ(st.loads_held_from, 5);
    // CL = -p * 6 / Q: Q = 0.125 (free stream), 4 (rotor).
    EXPECT_NEAR(r.load_ranges.cl, 0.01 * 6.0 / (rotor ? 4.0 : 0.125), 1e-12);
    EXPECT_EQ(r.load_ranges.cd, 0.0);
    EXPECT_FALSE(r.loads_settled);
    EXPECT_FALSE(std::filesystem::exists("finalloads.dat"));
    // The lift stands still from call 13: the window of call 14 holds only the settled value,
    // the span of 300 cycles first at call 312.
    wall_pressure(0.80);
    for (int n = 13; n <= 311; ++n) {
      r = monitor_convergence(t.ctx, st, t.call(n), t.console);
      EXPECT_EQ(r.load_rows, std::min(n, 300));
      ASSERT_FALSE(st.converged) << n;
    }
    r = monitor_convergence(t.ctx, st, t.call(312), t.console);
    EXPECT_EQ(r.load_rows, 300);
    EXPECT_TRUE(st.converged);
    EXPECT_TRUE(r.loads_settled);
    EXPECT_FALSE(r.held_by_loads);
    EXPECT_TRUE(r.wrote_final_loads);
  }
}

// A swing slower than the window: the lift swings by 8e-4 with a period of 250 cycles while the
// flow sums stand still. Over one window of 50 cycles its range falls below the bound near every
// turning point, where a test over the window alone would stop the run with the loads of the
// turning point; over the span of 300 cycles it shows the whole swing, and the run is held until
// the span holds only the settled value. It then stops with the window means of that value, and
// a run that ends at SOLVER.MAX_CYCLES before it names the span's ranges.
TEST(Monitor, SwingSlowerThanTheWindowHoldsTheStopUntilTheSpanHasSettled) {
  kes::testing::TempDir dir;
  MonitorCase t;
  ControlSettings& s = t.ctx.settings;
  s.num_samples = 50;
  s.max_cycles = 1200;
  t.set_change(0.1);  // S stays 1: only the flow sums' zero scatter meets the tolerance
  // CL = -48 p on the fixture's wall (Q = 0.125); the swing ends at cycle 500, at a crest.
  const double pi = std::acos(-1.0), amplitude = 4e-4, settled = -38.4;
  auto lift = [&](int n) {
    return n <= 500 ? settled + amplitude * std::cos(2.0 * pi * n / 250.0) : settled + amplitude;
  };
  MonitorState st = initial_monitor_state(s, false);
  MonitorReport r;
  int window_would_stop = 0, stop = 0;
  for (int n = 1; n <= 1200 && stop == 0; ++n) {
    const double p = -lift(n) / 48.0;
    testing::fill_cells(t.ctx, t.block, 1, t.ctx.flow.p, [p](double, double, double) { return p; });
    r = monitor_convergence(t.ctx, st, t.call(n), t.console);
    if (window_would_stop == 0 && n > 2 * s.num_samples && n <= 500 &&
        loads_settled(load_ranges(st.history, n, s.num_samples), false))
      window_would_stop = n;
    if (st.converged) stop = n;
    if (n == 400) {
      // Held, with the span's ranges: the whole swing.
      EXPECT_TRUE(r.held_by_loads);
      EXPECT_EQ(r.load_rows, 300);
      EXPECT_NEAR(r.load_ranges.cl, 2.0 * amplitude, 1e-9);
      EXPECT_EQ(loads_still_changing_line(r.load_ranges, r.load_rows, st.loads_held_from),
                " LOADS STILL CHANGING: OVER THE LAST 300 CYCLES CL MOVED BY 0.0008000 AND CD BY "
                "0.0000000 (CONVERGED NEEDS BOTH WITHIN 0.0001000); THE RESIDUAL OR A SCATTER HAD "
                "FIRST MET THE TOLERANCE AT CYCLE 101");
    }
  }
  // A window of 50 cycles would have stopped at the first turn after the start-up, the trough at
  // cycle 125, with the lift 8e-4 below where it settles.
  EXPECT_GT(window_would_stop, 125);
  EXPECT_LT(window_would_stop, 175);
  EXPECT_EQ(st.loads_held_from, 101);
  // The lift stands still from cycle 500 and is within the bound of it from the swing's last
  // turn on: the run stops at the first cycle whose last 300 hold only values within the bound.
  double lo = 1e30, hi = -1e30;
  int first_settled = 0;
  for (int n = 1200; n >= 1; --n) {
    lo = std::min(lo, lift(n));
    hi = std::max(hi, lift(n));
    if (hi - lo > kSettledLoadRange) {
      first_settled = n + kSettledLoadSpan;
      break;
    }
  }
  EXPECT_EQ(stop, first_settled);
  EXPECT_TRUE(r.wrote_final_loads);
  double means[6] = {};
  std::istringstream loads(dir.read("finalloads.dat"));
  for (double& v : means) loads >> v;
  EXPECT_NEAR(means[0], settled + amplitude, 1e-6);
}

// The loads' bound gates the residual's stop as well, and loads that never change stop the run
// at the same call as before.
TEST(Monitor, ResidualStopAlsoWaitsForSettledLoads) {
  for (const double swing : {0.0, 0.01}) {
    kes::testing::TempDir dir;
    MonitorCase t;
    auto wall_pressure = [&](double p) {
      testing::fill_cells(t.ctx, t.block, 1, t.ctx.flow.p, [p](double, double, double) { return p; });
    };
    t.set_change(0.1);
    wall_pressure(0.8);
    MonitorState st = initial_monitor_state(t.ctx.settings, false);
    monitor_convergence(t.ctx, st, t.call(1), t.console);
    t.set_change(1e-9);  // S = 1e-8: the residual meets the tolerance from call 2 on
    int converged_at = 0;
    for (int n = 2; n <= 4 && converged_at == 0; ++n) {
      wall_pressure(0.8 + (n % 2 ? 0.0 : swing));
      monitor_convergence(t.ctx, st, t.call(n), t.console);
      if (st.converged) converged_at = n;
    }
    EXPECT_EQ(converged_at, swing == 0.0 ? 2 : 0) << swing;
    EXPECT_EQ(st.loads_held_from, swing == 0.0 ? 0 : 2) << swing;
  }
}

// The ranges of the lift and the drag over the window: absolute, so that a lift swinging about
// zero counts by how far it moves, not relative to its small value; the rows present when the
// window is not yet full; both within the bound, the bound itself included.
TEST(Monitor, LoadRangesOverTheWindowAndTheirBound) {
  const double b = kSettledLoadRange;
  struct Case {
    std::vector<double> cl, cd;  // rows 1..n
    int m;
    double cl_range, cd_range;
    bool settled;
  };
  const Case cases[] = {
      {{0.3, 0.5, 0.5, 0.5}, {0.02, 0.02, 0.02, 0.02}, 3, 0.0, 0.0, true},  // row 1 left out
      {{0.3, 0.5, 0.5, 0.5}, {0.02, 0.02, 0.02, 0.02}, 4, 0.2, 0.0, false},
      {{0.5, 0.5 + b, 0.5, 0.5 + b}, {0.02, 0.02, 0.02, 0.02}, 4, b, 0.0, true},
      {{0.5, 0.5 + 2 * b, 0.5, 0.5}, {0.02, 0.02, 0.02, 0.02}, 4, 2 * b, 0.0, false},
      {{0.5, 0.5, 0.5}, {0.02, 0.02 + 2 * b, 0.02}, 3, 0.0, 2 * b, false},
      {{-0.4 * b, 0.4 * b, -0.4 * b}, {0.02, 0.02, 0.02}, 3, 0.8 * b, 0.0, true},
      {{0.1, 0.2}, {0.02, 0.02}, 5, 0.1, 0.0, false},  // the rows present
  };
  for (const Case& c : cases) {
    ConvergenceHistory h;
    h.ensure_rows(10);
    const double flow[5] = {1, 0, 0, 0, 2};
    const int n = static_cast<int>(c.cl.size());
    for (int r = 1; r <= n; ++r) h.record(r, flow, c.cl[r - 1], c.cd[r - 1], WallLoads{}, 0.0);
    const LoadRanges lr = load_ranges(h, n, c.m);
    EXPECT_NEAR(lr.cl, c.cl_range, 1e-15) << n << " " << c.m;
    EXPECT_NEAR(lr.cd, c.cd_range, 1e-15) << n << " " << c.m;
    EXPECT_EQ(loads_settled(lr, false), c.settled) << n << " " << c.m;
  }
  // Loads that are not numbers have not settled; loads identically zero have nothing to settle.
  ConvergenceHistory h;
  h.ensure_rows(4);
  const double flow[5] = {1, 0, 0, 0, 2};
  h.record(1, flow, 0.1, 0.01, WallLoads{}, 0.0);
  h.record(2, flow, std::nan(""), 0.01, WallLoads{}, 0.0);
  EXPECT_FALSE(loads_settled(load_ranges(h, 2, 2), false));
  EXPECT_TRUE(loads_settled(LoadRanges{1.0, 1.0}, true));
}

// What a run that reached SOLVER.MAX_CYCLES with its loads still swinging says.
TEST(Monitor, LoadsStillChangingLine) {
  EXPECT_EQ(loads_still_changing_line(LoadRanges{0.2345678, 0.0051}, 50, 2008),
            " LOADS STILL CHANGING: OVER THE LAST 50 CYCLES CL MOVED BY 0.2345678 AND CD BY "
            "0.0051000 (CONVERGED NEEDS BOTH WITHIN 0.0001000); THE RESIDUAL OR A SCATTER HAD FIRST "
            "MET THE TOLERANCE AT CYCLE 2008");
}

// What a run that SOLVER.MIN_CYCLES left no cycle to stop at says of its last cycle.
TEST(Monitor, NoCycleToStopAtLine) {
  const std::string head = " SOLVER.MIN_CYCLES = 12000 LEFT NO CYCLE TO STOP AT. AT THE LAST CYCLE "
                           "THE RESIDUAL OR A SCATTER ";
  const std::string bound = " (CONVERGED NEEDS BOTH WITHIN 0.0001000)";
  struct Case {
    bool met;
    LoadRanges ranges;
    int rows;
    bool zero;
    std::string tail;
  };
  const Case cases[] = {
      {true, {0.0, 1e-7}, 300, false,
       "MET THE TOLERANCE AND THE LOADS HAD SETTLED: OVER THE LAST 300 CYCLES CL MOVED BY "
       "0.0000000 AND CD BY 0.0000001" + bound},
      {true, {0.0370123, 1e-7}, 300, false,
       "MET THE TOLERANCE AND THE LOADS HAD NOT SETTLED: OVER THE LAST 300 CYCLES CL MOVED BY "
       "0.0370123 AND CD BY 0.0000001" + bound},
      {false, {0.0, 2e-4}, 12, false,
       "HAD NOT MET THE TOLERANCE AND THE LOADS HAD NOT SETTLED: OVER THE LAST 12 CYCLES CL MOVED "
       "BY 0.0000000 AND CD BY 0.0002000" + bound},
      {false, {0.0, 0.0}, 1, false,
       "HAD NOT MET THE TOLERANCE AND THE LOADS HAD SETTLED: OVER THE LAST 1 CYCLE CL MOVED BY "
       "0.0000000 AND CD BY 0.0000000" + bound},
      {true, {0.0, 0.0}, 300, true, "MET THE TOLERANCE AND THE LOADS ARE IDENTICALLY ZERO"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(no_cycle_to_stop_at_line(12000, c.met, c.ranges, c.rows, c.zero), head + c.tail);
}

TEST(Monitor, MinimumCyclesAndLevelGateConvergence) {
  MonitorCase t;
  t.set_change(0.1);
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  kes::testing::TempDir dir;
  monitor_convergence(t.ctx, st, t.call(1), t.console);
  t.set_change(1e-9);  // S = 1e-8 below the tolerance
  t.ctx.settings.min_cycles = 2;
  monitor_convergence(t.ctx, st, t.call(2), t.console);
  EXPECT_FALSE(st.converged);
  MonitorCall c = t.call(3);
  c.level = 2;
  monitor_convergence(t.ctx, st, c, t.console);
  EXPECT_FALSE(st.converged);
  monitor_convergence(t.ctx, st, t.call(3), t.console);
  EXPECT_TRUE(st.converged);
}

TEST(Monitor, FinalCallOfAnUnconvergedRunWritesFinalLoads) {
  kes::testing::TempDir dir;
  MonitorCase t;
  t.set_change(0.1);
  testing::fill_cells(t.ctx, t.block, 1, t.ctx.flow.p, [](double, double, double) { return 0.8; });
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  t.ctx.settings.resid_tolerance = 0.0;
  monitor_convergence(t.ctx, st, t.call(1), t.console);
  MonitorCall c = t.call(2);
  c.final_call = true;
  const MonitorReport r = monitor_convergence(t.ctx, st, c, t.console);
  EXPECT_TRUE(r.wrote_final_loads);
  // j-min wall of 3 x 2 at p = 0.8 with Q = 0.125, pushed along -z: CL = -4.8 / 0.125; its
  // centre (1.5, 1, 0) gives Cmx = -38.4 and Cmy = 57.6. Entropy of p = 0.8 at rho = 1: 0.12.
  EXPECT_EQ(dir.read("finalloads.dat"),
            " -38.4000000   0.0000000 -38.4000000  57.6000000   0.0000000   0.1200000\n");
}

TEST(Monitor, UnsteadyLinesHeldAtTheirEndsPastTheQuota) {
  MonitorCase t(true, RunType::UnsteadyRigid);
  t.set_change(0.1);
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  for (int n = 1; n <= 9; ++n) {
    MonitorCall c = t.call(n);
    c.cycle_quota = 5;
    monitor_convergence(t.ctx, st, c, t.console);
    const double frac = std::min(1.0, (n - 1) / 4.0);
    EXPECT_DOUBLE_EQ(st.prolongation_factor, 0.8 + (0.2 - 0.8) * frac) << n;
    EXPECT_DOUBLE_EQ(st.turbulence_prolongation_factor, 0.9 + (0.1 - 0.9) * frac) << n;
    EXPECT_DOUBLE_EQ(st.stage_update_factor, 1.0 - 0.25 * frac) << n;
    EXPECT_GE(st.prolongation_factor, 0.2 - 1e-15);
  }
  EXPECT_EQ(st.sample_window(), 1);          // the window is set to 1
  EXPECT_EQ(t.ctx.settings.num_samples, 2);  // the settings stay as they were read
  MonitorCall c = t.call(2);
  c.cycle_quota = 1;
  EXPECT_THROW(monitor_convergence(t.ctx, st, c, t.console), FatalError);
}

// The sample window starts as SOLVER.NUM_SAMPLES; an unsteady run counts m = 1 from its first
// monitor call on (the upwind wall blend and the viscous ramp read it), a steady run keeps m.
TEST(Monitor, SampleWindowOfSteadyAndUnsteadyRuns) {
  for (RunType type : {RunType::Steady, RunType::UnsteadyRigid}) {
    MonitorCase t(true, type);
    t.ctx.settings.num_samples = 3;
    t.set_change(0.1);
    MonitorState st = initial_monitor_state(t.ctx.settings, false);
    EXPECT_EQ(st.sample_window(), 3);
    for (int n = 1; n <= 4; ++n) {
      monitor_convergence(t.ctx, st, t.call(n), t.console);
      EXPECT_EQ(st.sample_window(), type == RunType::Steady ? 3 : 1) << n;
    }
    EXPECT_EQ(t.ctx.settings.num_samples, 3);
  }
}

TEST(Monitor, UnsteadyConvergenceIgnoresTheScatter) {
  MonitorCase t(true, RunType::UnsteadyRigid);
  t.set_change(0.1);
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  for (int n = 1; n <= 6; ++n) monitor_convergence(t.ctx, st, t.call(n), t.console);
  EXPECT_FALSE(st.converged);
  t.set_change(1e-9);
  monitor_convergence(t.ctx, st, t.call(7), t.console);
  EXPECT_TRUE(st.converged);
}

// Unsteady runs keep their residual test: loads that swing from cycle to cycle (a pitching
// aerofoil's do) hold nothing back.
TEST(Monitor, UnsteadyConvergenceIgnoresTheLoadsRanges) {
  MonitorCase t(true, RunType::UnsteadyRigid);
  t.set_change(0.1);
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  auto swing = [&](int n) {
    testing::fill_cells(t.ctx, t.block, 1, t.ctx.flow.p,
                        [n](double, double, double) { return n % 2 ? 0.8 : 0.9; });
  };
  for (int n = 1; n <= 6; ++n) {
    swing(n);
    monitor_convergence(t.ctx, st, t.call(n), t.console);
  }
  t.set_change(1e-9);
  swing(7);
  const MonitorReport r = monitor_convergence(t.ctx, st, t.call(7), t.console);
  EXPECT_TRUE(st.converged);
  EXPECT_FALSE(r.held_by_loads);
  EXPECT_EQ(st.loads_held_from, 0);
}

TEST(Monitor, LoadsOfALinearPressureOnEveryFaceFamily) {
  // The fluid pushes each wall out of the block: on a face of constant x the force is
  // -+ p(face) * area along x, on a face of constant z along z (faces of constant y give no
  // lift or drag). Pressure 1 + 0.2 x - 0.1 y + 0.3 z, exact at the wall with order 1.
  for (int face = 1; face <= 6; ++face) {
    MonitorCase t(false);
    t.block.faces[face - 1] = FaceLink{-1, 0, 0};
    testing::build_context(t.ctx, {t.block}, false);
    t.reference.allocate(t.ctx.sizes.nijknb);
    std::fill(t.ctx.local_time_step.begin(), t.ctx.local_time_step.end(), 1.0);
    std::fill(t.ctx.flow.rho.begin(), t.ctx.flow.rho.end(), 1.0);
    t.ctx.settings.wall_pressure_type = 1;
    auto p = [](double x, double y, double z) { return 1.0 + 0.2 * x - 0.1 * y + 0.3 * z; };
    testing::fill_cells(t.ctx, t.block, 1, t.ctx.flow.p, p);
    t.set_change(0.1);
    MonitorState st = initial_monitor_state(t.ctx.settings, false);
    const MonitorReport r = monitor_convergence(t.ctx, st, t.call(1), t.console);
    // Block: x 0..3, z 0..2, y 0..2; Q = 0.125.
    double fx = 0.0, fz = 0.0;
    if (face == 1) fx = -p(0, 1, 1) * 4.0;
    if (face == 2) fx = p(3, 1, 1) * 4.0;
    if (face == 3) fz = -p(1.5, 1, 0) * 6.0;
    if (face == 4) fz = p(1.5, 1, 2) * 6.0;
    EXPECT_NEAR(r.cl, fz / 0.125, 1e-12) << face;
    EXPECT_NEAR(r.cd, fx / 0.125, 1e-12) << face;
    EXPECT_EQ(r.loads.load_faces, 1);
  }
}

TEST(Monitor, RotorReferenceShowsTheUnrotatedZForceAndNoDrag) {
  MonitorCase t;
  t.set_change(0.1);
  t.ctx.settings.rotation_omega = 2.0;
  t.ctx.settings.incidence = 0.3;
  testing::fill_cells(t.ctx, t.block, 1, t.ctx.flow.p, [](double, double, double) { return 0.5; });
  MonitorState st = initial_monitor_state(t.ctx.settings, false);
  const MonitorReport r = monitor_convergence(t.ctx, st, t.call(1), t.console);
  EXPECT_TRUE(r.loads.rotor_reference);
  EXPECT_NEAR(r.cl, -0.5 * 6.0 / 4.0, 1e-12);  // Q = Omega^2 span^3 chord = 4
  EXPECT_EQ(r.cd, 0.0);
  // The history keeps the lift and drag turned by the incidence.
  const int rows = t.ctx.settings.max_cycles + 1;
  EXPECT_NEAR(st.history.data()[rows * 5], r.cl * std::cos(0.3), 1e-12);
}

TEST(Monitor, TwoDimensionalGridsSumTheirCellPlane) {
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 4;
  b.nj = 3;
  b.dy = 0.1;
  testing::build_context(ctx, {b}, true);
  ctx.settings.run_type = RunType::Steady;
  ctx.settings.method = MethodKey::EULR;
  ctx.settings.max_cycles = 5;
  ctx.settings.num_samples = 1;
  ctx.settings.mach = 0.5;
  ctx.settings.chord = 1.0;
  ctx.settings.span = 0.1;
  ctx.free_stream.u = 0.5;
  // Only the cell plane holds the flow; the other plane of each box is left at zero.
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  ConservedArrays ref;
  ref.allocate(ctx.sizes.nijknb);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 4; ++i) {
      const Index c = box.index(i, j, 1);
      ctx.flow.rho[c] = 2.0;
      ctx.flow.p[c] = 1.0 / 1.4 * std::pow(2.0, 1.4);  // free-stream entropy: measure 0
      ctx.local_time_step[c] = 0.5;
      ref.rho[c] = 1.9;
    }
  std::ostringstream out;
  std::istringstream in;
  Console console(out, in);
  MonitorState st = initial_monitor_state(ctx.settings, true);
  MonitorCall c;
  c.reference = reference_of(ref);
  c.final_call = true;  // forms the entropy measure for finalloads.dat
  kes::testing::TempDir dir;
  const MonitorReport r = monitor_convergence(ctx, st, c, console);
  EXPECT_DOUBLE_EQ(st.history.data()[0], 24.0);  // 12 cells of density 2
  EXPECT_NEAR(r.res, std::sqrt(0.2 * 12 * 0.04) / 12, 1e-14);  // change 0.1 per step 0.5
  ASSERT_TRUE(r.wrote_final_loads);
  EXPECT_NEAR(r.entropy, 0.0, 1e-14);
}

TEST(Monitor, ResidualBandTable) {
  struct Row {
    const char* grade;
    MethodKey method;
    double a, b;
  };
  const Row rows[] = {{"VERY BAD ", MethodKey::EULR, -5, -5},   {"BAD      ", MethodKey::EULR, -5, -5},
                      {"VERY POOR", MethodKey::EULR, -5, -5.5}, {"POOR     ", MethodKey::EULR, -5.5, -6},
                      {"AVERAGE  ", MethodKey::EULR, -6, -7},   {"AVERAGE  ", MethodKey::TURB, -4, -5},
                      {"GOOD     ", MethodKey::LAMR, -5, -6},   {"VERY GOOD", MethodKey::EULR, -8, -9},
                      {"EXCELLENT", MethodKey::EULR, -9, -10},  {"OTHER    ", MethodKey::EULR, 0, 0}};
  for (const Row& r : rows) {
    const ResidualBand band = residual_band(r.grade, r.method);
    EXPECT_EQ(band.a, r.a) << r.grade;
    EXPECT_EQ(band.b, r.b) << r.grade;
  }
  EXPECT_EQ(start_up_mach_factor(0.8), 0.5);
  EXPECT_NEAR(start_up_mach_factor(1.6), 0.5 - 0.6 * 0.16666666667, 1e-15);
  EXPECT_EQ(start_up_mach_factor(3.0), 0.25);
}

TEST(Monitor, SetUpRefusesAnEmptyWindowAndTooFewCyclesPerSubIteration) {
  ControlSettings s;
  s.run_type = RunType::Steady;
  s.max_cycles = 1;
  s.num_samples = 0;
  EXPECT_THROW(check_monitor_settings(s, 1), FatalError);
  s.num_samples = 3;
  EXPECT_NO_THROW(check_monitor_settings(s, 1));  // steady runs have no quota line
  s.run_type = RunType::AeroelasticDynamic;
  s.max_cycles = 5;
  EXPECT_EQ(cycle_quota(s, 3), 1);
  EXPECT_THROW(check_monitor_settings(s, 3), FatalError);
  EXPECT_NO_THROW(check_monitor_settings(s, 2));
}

TEST(Monitor, LogHeaderWidths) {
  for (MethodKey m : {MethodKey::EULR, MethodKey::TURB}) {
    std::ostringstream out;
    write_log_convergence_header(out, m);
    std::istringstream in(out.str());
    std::string line;
    const std::size_t width = m == MethodKey::TURB ? 102 : 93;
    int count = 0;
    while (std::getline(in, line)) {
      ++count;
      if (count == 1 || count == 4) { EXPECT_EQ(line, std::string(width, '-')); }
    }
    EXPECT_EQ(count, 4);
  }
}

TEST(Monitor, TurbulentLineFormats) {
  MonitorCase t;
  t.ctx.settings.method = MethodKey::TURB;
  t.ctx.settings.turbulence_model = TurbulenceModelKey::SPAALL;
  t.set_change(0.1);
  FlatArray ux(t.ctx.flow.p.size(), 0.0);
  const WallGradients g{&ux, &ux, &ux, &ux};
  MonitorState st = initial_monitor_state(t.ctx.settings, true);
  EXPECT_EQ(st.res_max, 1e-14);
  MonitorCall c = t.call(1);
  c.gradients = &g;
  c.effective_reynolds = 1e6;
  const MonitorReport r = monitor_convergence(t.ctx, st, c, t.console);
  EXPECT_EQ(r.console_line.size(), 5u + 1 + 12 + 1 + 40 + 1 + 18);
  EXPECT_EQ(r.log_line.size(), 102u);
  // Without gradients a viscous call is refused.
  EXPECT_THROW(monitor_convergence(t.ctx, st, t.call(2), t.console), FatalError);
}

}  // namespace
}  // namespace kes::solver::output
