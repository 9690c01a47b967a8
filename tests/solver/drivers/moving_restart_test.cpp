// Restarts of moving-grid runs: a run restarted from one of its dumps, once at the end of the
// start-up steps (while the prescribed motion still ramps up) and once later, writes the same
// later dumps as the uninterrupted run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/console.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/setup/startup.hpp"
#include "support/grids.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

namespace {

namespace fs = std::filesystem;
using kes::grid::Patch;
constexpr double kPi = 3.141592653589793;

// A run type, its residual tolerance and cycles per step: 1.0E-10 lets a rigidly rotating step
// end its cycles at the convergence test; 1.0E-30 is out of reach, so that every step takes all
// its cycles.
struct RestartCase {
  int run_type;
  const char* tolerance;
  int cycles;
  double bound;  // largest difference allowed between the later dumps of the two runs
};

std::map<std::string, std::string> keys_of(const RestartCase& c) {
  const int run_type = c.run_type;
  auto keys = kes::testing::steady_euler_keys();
  keys["SIM.TYPE"] = "UNSTEADY";
  keys["SIM.UNSTEADY.TYPE"] = run_type == 2 ? "RIGID" : "DEFORM";
  keys["SOLVER.NUM_PERIODS"] = "1";
  keys["SOLVER.PERIOD_TIMESTEPS"] = "8";
  keys["SOLVER.MAX_CYCLES"] = std::to_string(c.cycles);
  keys["SOLVER.RESID_TOLERANCE"] = c.tolerance;
  keys["SOLVER.MIN_CYCLES"] = "1";
  keys["SOLVER.CONVECTIVE_SCHEME"] = "VANLEER";
  keys["SOLVER.STAGES"] = "5";
  keys["SOLVER.CFL_SCALE"] = "0.5";
  keys["SOLVER.MULTIGRID.NUM_LEVELS"] = "2";
  keys["FLOW.ROTATION.OMEGA"] = run_type == 2 ? "0.05" : "0.0";
  keys["FLOW.ROTATION.AXIS"] = "Y";
  keys["OUTPUT.VERBOSE"] = "NO";
  keys["OUTPUT.UNSTEADY.SOLN_PERIOD"] = "0.125";
  keys["OUTPUT.UNSTEADY.STATE_PERIOD"] = "0.125";
  keys["OUTPUT.UNSTEADY.VORT_PERIOD"] = "100.0";
  return keys;
}

// One 8 x 8 block in the x-z plane whose j-min face is a wall (moving surface 1).
void prepare(int run_type, const std::map<std::string, std::string>& keys) {
  kes::grid::GridBlock b = kes::testing::suite_block(9, 9, 1, -4.0, 0.0, 0.0, 1.0, 1.0, 1.0);
  kes::testing::set_faces(b, {Patch{1, 0, 0}, Patch{1, 0, 0}, Patch{0, 1, 0}, Patch{1, 0, 0},
                              Patch{1, 0, 0}, Patch{1, 0, 0}});
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({b}));
  kes::testing::write_control_file(keys);
  if (run_type != 3) return;
  std::ofstream("MOTION/surfdata.dat") << "1\n9\n-4 0 0 0\n-3 0 0 0\n-2 0 0 0\n-1 0 0 0\n0 0 0 0\n"
                                          "1 0 0 0\n2 0 0 0\n3 0 0 0\n4 0 0 0\n";
  std::ofstream("MOTION/surfpoints.dat") << "9\n1\n2\n3\n4\n5\n6\n7\n8\n9\n";
  std::ofstream("rbfmesh.ctr") << "5\n6.0\n3.0\n0.0\n0\n";
  std::ofstream("gridmotion.ctr")
      << "1\n0 0 0\n0.0  0.0  0.0  0.0  0.0  0.0  0.0\n0.25 0.0 0.0\n2.0 0.0 0.5\n0.0\n"
         "0.0  0.0  0.0  0.0  0.0  0.0  0.0\n";
}

void run_here() {
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in, true);
  kes::solver::SolverContext ctx = kes::solver::setup::run_startup(console);
  kes::solver::run_solver(ctx, console);
}

std::vector<double> numbers(const fs::path& file) {
  std::ifstream in(file);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

class MovingRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(MovingRestart, ContinuesTheHistoryDuringAndAfterTheStartUpSteps) {
  const RestartCase c = GetParam();
  const int run_type = c.run_type;
  kes::testing::TempDir whole;
  prepare(run_type, keys_of(c));
  run_here();
  // Dumps every eighth of the period (dt = T / 8): number k at t = k dt. Dump 1 falls inside the
  // start-up steps (0.3, 0.3, 0.4, 0.4, 0.6 dt) and, for the deforming grid, half-way up the
  // ramp of the motion's amplitude (a quarter period); dump 3 after both.
  const double period = run_type == 2 ? 2 * kPi / 0.05 : 2 * kPi / 0.5, dt = period / 8;
  for (int from : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << "restart from dump " << from);
    kes::testing::TempDir again;
    const double t0 = from * dt;
    auto keys = keys_of(c);
    keys["SIM.RESTART"] = "YES";
    keys["SIM.RESTART_PATH"] = "old";
    keys["SIM.RESTART_OUTPUT_NUM"] = std::to_string(from);
    std::ostringstream theta;
    theta.precision(17);
    theta << (run_type == 2 ? 0.05 * t0 * 180.0 / kPi : 360.0 * t0 / period);
    keys["SIM.RESTART_THETA"] = theta.str();
    prepare(run_type, keys);
    fs::create_directories("old");
    for (const char* end : {"_1", "_2"}) {
      const std::string name = "block_out_0001_000" + std::to_string(from) + end;
      fs::copy_file(whole.path() / "SOLUTION" / name, fs::path("old") / name);
    }
    run_here();
    for (int later = from + 1; later <= 9; ++later)
      for (const char* end : {"_1", "_2"}) {
        const std::string name = "block_out_0001_000" + std::to_string(later) + end;
        const std::vector<double> a = numbers(whole.path() / "SOLUTION" / name);
        const std::vector<double> b = numbers(fs::path("SOLUTION") / name);
        ASSERT_FALSE(a.empty()) << name;
        ASSERT_EQ(a.size(), b.size()) << name;
        double worst = 0.0;
        for (std::size_t n = 0; n < a.size(); ++n) worst = std::max(worst, std::fabs(a[n] - b[n]));
        // A rigidly rotating step ends its cycles at the convergence test, measured against the
        // largest residual of the run so far, which a restart does not carry: the histories then
        // agree to the converged steps' accuracy. With the test out of reach every step takes all
        // its cycles, and the restarted run repeats the arithmetic from the dumped state (14
        // decimals); only the iteration of its first step starts differently (the monitor's stage
        // and prolongation factors and the halo values begin from their initial values, which the
        // dumps do not hold). Steps whose cycles converge the step (the deforming grid's short
        // steps in 60 cycles, the rotating grid's long ones in 200) then give the same history
        // to the dumps' precision; with 60 cycles the long steps agree only to 3e-7.
        EXPECT_LT(worst, c.bound) << name;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(RunTypes, MovingRestart,
                         ::testing::Values(RestartCase{2, "1.0E-10", 60, 1e-5},
                                           RestartCase{2, "1.0E-30", 200, 1e-10},
                                           RestartCase{3, "1.0E-10", 60, 1e-10}),
                         [](const auto& info) {
                           return "RunType" + std::to_string(info.param.run_type) +
                                  (info.param.bound < 1e-6 ? "EveryCycle" : "ToConvergence");
                         });

}  // namespace
