#include "solver/drivers/driver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <streambuf>
#include <sstream>

#include "interface_fixture.hpp"
#include "run_fixture.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::testing;

// A smoothly curved grid of the suite's handedness: i along x, j along z, k along y.
NodeMap curved_map() {
  return NodeMap{[](int b, int i, int j, int k, double& x, double& y, double& z) {
    const double u = (i - 1) * 0.1 + (b - 1) * 0.8, v = (j - 1) * 0.1, w = (k - 1) * 0.1;
    x = u + 0.03 * std::sin(2.0 * v + w);
    z = v + 0.02 * std::cos(3.0 * u) + 0.01 * w * w;
    y = w + 0.02 * std::sin(u + v);
  }};
}

// A console that takes `room` characters and then fails every write, as a pipe whose reader has
// ended does once SIGPIPE is ignored.
class ClosingConsoleBuffer : public std::streambuf {
 public:
  explicit ClosingConsoleBuffer(std::size_t room) : room_(room) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (room_ == 0) return traits_type::eof();
    --room_;
    return c;
  }

 private:
  std::size_t room_;
};

// The console goes away in the middle of a long steady run: the run finishes the cycle it is in
// and ends as an interrupted one does, with its final dump and final loads.
TEST(ConsoleGoesAway, RunStopsAfterItsCycleWithTheFinalOutput) {
  kes::testing::TempDir dir;
  kes::testing::make_run_folders();
  SolverContext ctx;
  RunSpec spec;
  spec.two_d = true;
  spec.cells = {{8, 8, 1}};
  spec.max_cycles = 100000;
  make_run(ctx, spec, curved_map());
  ctx.settings.quiet_switch = 0;  // a line per cycle on the console
  ctx.settings.min_cycles = spec.max_cycles;
  ctx.settings.resid_tolerance = 1e-300;
  ClosingConsoleBuffer buffer(3000);
  std::ostream out(&buffer);
  std::istringstream in;
  kes::Console console(out, in, false);
  SolutionDriver driver(ctx, console);
  driver.run();
  EXPECT_TRUE(driver.interrupted());
  EXPECT_TRUE(driver.console_lost());
  EXPECT_FALSE(kes::solver::interrupt_requested());
  EXPECT_TRUE(std::filesystem::is_regular_file("SOLUTION/block_out_0001_0001_1"));
  EXPECT_TRUE(std::filesystem::is_regular_file("finalloads.dat"));
  EXPECT_EQ(dir.read("kestran.out").substr(0, 6), "     1");  // its force line
}

struct UniformCase {
  bool two_d;
  int nmesh;
};

class UniformStream : public ::testing::TestWithParam<UniformCase> {};

TEST_P(UniformStream, StaysUniformThroughWholeCycles) {
  kes::testing::TempDir dir;  // the run writes finalloads.dat
  const UniformCase c = GetParam();
  SolverContext ctx;
  RunSpec spec;
  spec.two_d = c.two_d;
  spec.nmesh = c.nmesh;
  spec.cells = {{8, 8, 8}};
  spec.max_cycles = 3;
  make_run(ctx, spec, curved_map());
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in, true);
  run_solver(ctx, console);
  EXPECT_LT(max_deviation(ctx), 1e-12);
  EXPECT_GT(ctx.driver.work_units, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Grids, UniformStream,
                         ::testing::Values(UniformCase{true, 1}, UniformCase{true, 3},
                                           UniformCase{false, 1}, UniformCase{false, 3}),
                         [](const auto& info) {
                           return std::string(info.param.two_d ? "TwoD" : "ThreeD") + "Levels" +
                                  std::to_string(info.param.nmesh);
                         });

TEST(WorkUnits, ThreeLevelsOneSweepEachCountsTheLevels) {
  kes::testing::TempDir dir;
  // Worked by hand. 8 x 8 (x 8) cells on three levels: the coarsest level has b = 2 cells
  // across. Central scheme at Mach 0.5: post-smoothing counts min(2^(l-1), 2b) = 1, 2 on levels
  // 1, 2; pre-smoothing 0 on level 1, 1 on level 2 and b = 2 on the coarsest level. One sweep on
  // level l costs q^(l-1) of a fine sweep, q = 1/8 in 3D and 1/4 in 2D:
  //   a cycle    = 1 q + 2 q^2 (down) + 2 q + 1 (up) = 1 + 3q + 2q^2
  //   cycle 1    adds the MULTIGRID.START sweep on level 1 (1); cycle 2 ends with FINISH (1).
  //   3D: 2 x (1 + 3/8 + 2/64) + 1 = 3.8125     2D: 2 x (1 + 3/4 + 2/16) + 1 = 4.75
  struct Case {
    bool two_d;
    double work_units;
  };
  for (const Case c : {Case{false, 3.8125}, Case{true, 4.75}}) {
    SolverContext ctx;
    RunSpec spec;
    spec.two_d = c.two_d;
    spec.nmesh = 3;
    spec.cells = {{8, 8, 8}};
    spec.max_cycles = 2;
    make_run(ctx, spec, curved_map());
    ASSERT_EQ(ctx.sizes.ncoarse, 2);
    std::ostringstream out;
    std::istringstream in;
    kes::Console console(out, in, true);
    SolutionDriver driver(ctx, console);
    driver.set_cycle(2);
    driver.run();
    EXPECT_DOUBLE_EQ(ctx.driver.work_units, c.work_units) << (c.two_d ? "2D" : "3D");
  }
}

// A disturbance carried by the stream across a block link: the run on two linked blocks must be
// the run on the one block they split, cell for cell. The halos of the link are refreshed before
// every stage; held over the later stages they lagged the linked cells, the split run departed
// from the one-block run in the first cycle and grew where the one-block run decayed.
void add_pressure_bump(SolverContext& ctx, int b, int i_shift) {
  const LevelBox& box = ctx.blocks.level_box(b, 1);
  const int nk = box.two_d() ? 1 : box.nk;
  FlowState& w = ctx.flow;
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) {
        const double x = i + i_shift - 6.5, z = j - 4.5, y = box.two_d() ? 0.0 : k - 2.5;
        const double a = 0.01 * std::exp(-(x * x + y * y + z * z) / 4.0);
        const Index n = box.index(i, j, k);
        w.rho[n] += a;
        w.rho_e[n] += a * 1.4 * ctx.free_stream.p / 0.4;
        const double m2 = w.rho_u[n] * w.rho_u[n] + w.rho_v[n] * w.rho_v[n] +
                          w.rho_w[n] * w.rho_w[n];
        w.p[n] = 0.4 * (w.rho_e[n] - 0.5 * m2 / w.rho[n]);
      }
}

class SplitAcrossTheStream : public ::testing::TestWithParam<bool> {};

TEST_P(SplitAcrossTheStream, TwoLinkedBlocksRunAsOne) {
  kes::testing::TempDir dir;
  const bool two_d = GetParam();
  RunSpec one_spec;
  one_spec.two_d = two_d;
  one_spec.nmesh = 1;
  one_spec.mach = 0.5;
  one_spec.incidence_degrees = 0.0;
  one_spec.cells = {{16, 8, 4}};
  one_spec.max_cycles = 20;
  SolverContext one, two;
  make_run(one, one_spec, curved_map());
  make_run(two, split_across_i(one_spec), curved_map());
  join_blocks_across_i(two);
  add_pressure_bump(one, 1, 0);
  add_pressure_bump(two, 1, 0);
  add_pressure_bump(two, 2, 8);
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in, true);
  run_solver(one, console);
  run_solver(two, console);

  const LevelBox& whole = one.blocks.level_box(1, 1);
  const int nk = two_d ? 1 : whole.nk;
  double difference = 0.0, disturbance = 0.0;
  for (int b = 1; b <= 2; ++b) {
    const LevelBox& part = two.blocks.level_box(b, 1);
    for (int k = 1; k <= nk; ++k)
      for (int j = 1; j <= part.nj; ++j)
        for (int i = 1; i <= part.ni; ++i) {
          const Index n1 = whole.index(i + 8 * (b - 1), j, k), n2 = part.index(i, j, k);
          disturbance = std::max(disturbance, std::fabs(one.flow.p[n1] - one.free_stream.p));
          for (auto a : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_v, &FlowState::rho_w,
                         &FlowState::rho_e, &FlowState::p})
            difference = std::max(difference, std::fabs((one.flow.*a)[n1] - (two.flow.*a)[n2]));
        }
  }
  EXPECT_GT(disturbance, 1e-5);  // the disturbance is still there to be compared
  EXPECT_LT(difference, 1e-13);
}

INSTANTIATE_TEST_SUITE_P(Grids, SplitAcrossTheStream, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "TwoD" : "ThreeD"); });

}  // namespace

namespace {

// The convergence lines written on the console: one per monitor call (the final call of a run
// that did not converge is written only in a quiet run, whose switch the driver inverts).
std::vector<int> monitor_cycles(const std::string& console) {
  std::vector<int> cycles;
  std::istringstream in(console);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int n = 0;
    double res = 0.0, cl = 0.0;
    if (line.size() > 40 && (fields >> n >> res >> cl) && line.find('.') != std::string::npos &&
        line.find("MESH") == std::string::npos)
      cycles.push_back(n);
  }
  return cycles;
}

struct CallPointCase {
  bool two_d;
  int nmesh, start, max_cycles;
  std::vector<int> expected;  // the cycle number of every monitor call
};

TEST(MonitorCallPoints, EveryStartSweepOfCycleOneThenEachCycleEnd) {
  const CallPointCase cases[] = {
      {true, 2, 1, 3, {1, 1, 2, 3}},     {true, 3, 2, 2, {1, 1, 1, 2}},
      {false, 1, 1, 3, {1, 1, 2, 3}},    {false, 2, 0, 2, {1, 2}},
      {false, 3, 3, 1, {1, 1, 1, 1}},
  };
  for (const CallPointCase& c : cases) {
    kes::testing::TempDir dir;
    SolverContext ctx;
    RunSpec spec;
    spec.two_d = c.two_d;
    spec.nmesh = c.nmesh;
    spec.cells = {{8, 8, 8}};
    spec.max_cycles = c.max_cycles;
    make_run(ctx, spec, curved_map());
    // A pressure bump keeps the residual away from zero; no convergence before MIN_CYCLES.
    const LevelBox& box = ctx.blocks.level_box(1, 1);
    const Index centre = box.index(4, 4, c.two_d ? 1 : 4);
    ctx.flow.rho_e[centre] += 0.05;
    ctx.flow.p[centre] += 0.02;
    ctx.settings.min_cycles = 100;
    ctx.settings.multigrid_start = c.start;
    ctx.settings.quiet_switch = 0;
    std::ostringstream out;
    std::istringstream in;
    kes::Console console(out, in);
    run_solver(ctx, console);
    EXPECT_EQ(monitor_cycles(out.str()), c.expected)
        << (c.two_d ? "2D" : "3D") << " levels " << c.nmesh << " start " << c.start << "\n"
        << out.str();
  }
}

}  // namespace

namespace {

// A state whose residual is zero on the finest level is a fixed point of a whole V-cycle, whatever
// the coarse levels held before: every coarse level must be entered from, and its forcing formed
// at, the restriction of the finest state of this cycle.
TEST(VCycle, ZeroResidualStateIsAFixedPointWhateverTheCoarseLevelsHeld) {
  for (bool two_d : {true, false}) {
    kes::testing::TempDir dir;
    SolverContext ctx;
    RunSpec spec;
    spec.two_d = two_d;
    spec.nmesh = 3;
    spec.cells = {{16, 16, 8}};
    spec.max_cycles = 4;
    make_run(ctx, spec, curved_map());
    // Stale, non-uniform values on the coarse levels (left there by earlier cycles).
    for (int level = 2; level <= 3; ++level) {
      const LevelBox& box = ctx.blocks.level_box(1, level);
      const int nk = two_d ? 1 : box.nk;
      for (int k = 1; k <= nk; ++k)
        for (int j = 1; j <= box.nj; ++j)
          for (int i = 1; i <= box.ni; ++i) {
            const Index n = box.index(i, j, k);
            ctx.flow.rho[n] *= 1.0 + 0.01 * std::sin(i + 2.0 * j);
            ctx.flow.rho_u[n] *= 1.0 + 0.02 * std::cos(1.0 * i * j);
            ctx.flow.p[n] *= 1.0 + 0.01 * std::sin(3.0 * i);
            ctx.flow.rho_e[n] = ctx.flow.p[n] / 0.4 +
                                0.5 * (ctx.flow.rho_u[n] * ctx.flow.rho_u[n] +
                                       ctx.flow.rho_w[n] * ctx.flow.rho_w[n]) /
                                    ctx.flow.rho[n];
          }
    }
    std::ostringstream out;
    std::istringstream in;
    kes::Console console(out, in, true);
    SolutionDriver driver(ctx, console);
    EXPECT_FALSE(driver.run_cycle(2));
    const FreeStream& f = ctx.free_stream;
    double dev = 0.0;
    const LevelBox& box = ctx.blocks.level_box(1, 1);
    const int nk = two_d ? 1 : box.nk;
    for (int k = 1; k <= nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index n = box.index(i, j, k);
          dev = std::max({dev, std::fabs(ctx.flow.rho[n] - f.rho),
                          std::fabs(ctx.flow.rho_u[n] - f.rho * f.u),
                          std::fabs(ctx.flow.p[n] - f.p)});
        }
    EXPECT_LT(dev, 1e-13) << (two_d ? "2D" : "3D");
  }
}

}  // namespace

namespace {

// The viscous ramp of the cycle counts in sample windows: an unsteady run ramps over the
// configured window until its first monitor call, and over one cycle from then on, as the
// monitor takes every row of the step as its window.
TEST(SampleWindow, UnsteadyRunRampsOverOneCycleAfterItsFirstMonitorCall) {
  kes::testing::TempDir dir;
  kes::testing::make_run_folders();
  SolverContext ctx;
  RunSpec spec;
  spec.two_d = true;
  spec.cells = {{8, 8, 1}};
  spec.max_cycles = 3;
  make_run(ctx, spec, curved_map());
  make_unsteady_fixed(ctx, 1);
  ctx.settings.reynolds_number = 1000.0;
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in, true);
  SolutionDriver driver(ctx, console);
  EXPECT_EQ(driver.monitor_state().sample_window(), 10);
  driver.set_cycle(2);  // cycle 2 of the window of 10: a tenth of the Reynolds number
  EXPECT_DOUBLE_EQ(driver.stage_schedule().effective_reynolds, 100.0);
  driver.run();
  EXPECT_EQ(driver.monitor_state().sample_window(), 1);
  EXPECT_EQ(ctx.settings.num_samples, 10);
  driver.set_cycle(2);  // a third of the way from a tenth to the full value
  EXPECT_DOUBLE_EQ(driver.stage_schedule().effective_reynolds, 100.0 + 900.0 / 3);
}

}  // namespace

namespace {

// Two blocks split across the stream, joined by a plain link or by a conforming non-matching
// interface whose files inject the facing cells: whole multigrid runs give the same flow, in
// global and local interpolation.
TEST(Interfaces, ConformingInterfaceRunsLikeAPlainLink) {
  for (bool two_d : {true, false})
    for (int mode : {1, 2}) {
      SCOPED_TRACE(std::string(two_d ? "2D" : "3D") + " mode " + std::to_string(mode));
      kes::testing::TempDir dir;
      RunSpec spec;
      spec.two_d = two_d;
      spec.nmesh = 2;
      spec.mach = 0.5;
      spec.incidence_degrees = 3.0;
      spec.cells = {{8, 8, 4}, {8, 8, 4}};
      spec.max_cycles = 6;
      NodeMap flat;
      flat.position = [](int b, int i, int j, int k, double& x, double& y, double& z) {
        x = (i - 1 + 8 * (b - 1)) * 0.1;
        z = (j - 1) * 0.1;
        y = (k - 1) * 0.1;
      };
      SolverContext plain, coded;
      for (SolverContext* ctx : {&plain, &coded}) {
        make_run(*ctx, spec, flat);
        join_blocks_across_i(*ctx, ctx == &coded);
        add_pressure_bump(*ctx, 1, 0);
        add_pressure_bump(*ctx, 2, 8);
      }
      set_up_conforming_interface(coded, mode);

      std::ostringstream out;
      std::istringstream in;
      kes::Console console(out, in, true);
      run_solver(plain, console);
      run_solver(coded, console);
      double difference = 0.0, disturbance = 0.0;
      for (int b = 1; b <= 2; ++b) {
        const LevelBox& box = plain.blocks.level_box(b, 1);
        const int nk = two_d ? 1 : box.nk;
        for (int k = 1; k <= nk; ++k)
          for (int j = 1; j <= box.nj; ++j)
            for (int i = 1; i <= box.ni; ++i) {
              const Index n = box.index(i, j, k);
              disturbance = std::max(disturbance, std::fabs(plain.flow.p[n] - plain.free_stream.p));
              for (auto a : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_w,
                             &FlowState::rho_e, &FlowState::p})
                difference = std::max(difference, std::fabs((plain.flow.*a)[n] - (coded.flow.*a)[n]));
            }
      }
      // The flow, the dissipation and the coarse corrections cross the interface exactly as they
      // cross the link; only the smoothing of the local time step sees an interface as a
      // boundary, which moves the pseudo-time path by a small fraction of the disturbance. A
      // correction that did not cross the interface would differ by the disturbance itself.
      EXPECT_GT(disturbance, 1e-5);
      EXPECT_LT(difference, 1e-3 * disturbance);
    }
}

}  // namespace
