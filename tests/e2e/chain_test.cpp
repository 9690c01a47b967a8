// The whole chain on the bundled NACA 0012 case, run through the real programs. The short run
// checks that every program does its part and leaves its products; the physics runs (registered
// in Release builds only) converge the flow and compare the loads with known results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "chain.hpp"
#include "support/grid_transforms.hpp"
#include "support/tempdir.hpp"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

// The O-mesh of tarvel.conf: 129 x 49 nodes.
constexpr int kNodesI = 129, kNodesJ = 49;

// A run that ended by the suite's own convergence test: the converged exit writes the final
// solution dump (an unconverged steady run ends without one; the case writes no other dump),
// before SOLVER.MAX_CYCLES, with the residual down by at least four orders of magnitude.
void expect_converged(const ChainResult& r) {
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_FALSE(r.history.empty()) << r.summary();
  EXPECT_FALSE(r.dumps.empty()) << "no final solution dump: the run did not converge\n"
                                << r.summary();
  EXPECT_LT(r.history.back().cycle, r.max_cycles) << r.summary();
  EXPECT_LE(r.history.back().log_residual, -4.0) << r.summary();
  ASSERT_TRUE(r.has_final_loads) << r.summary();
  // The final loads are the means over the last cycles; the last line must agree with them.
  EXPECT_NEAR(r.history.back().cl, r.loads.cl, 1e-4) << r.summary();
}

void expect_post_products(const ChainResult& r, int points) {
  ASSERT_EQ(r.post.exit_status, 0) << r.post.console;
  EXPECT_TRUE(fs::is_regular_file(r.folder / "flowfield.plt"));
  const std::string vtk = read_text(r.folder / "flow001.vtk");
  ASSERT_EQ(vtk.rfind("# vtk DataFile Version 2.0\n", 0), 0u);
  EXPECT_TRUE(std::regex_search(vtk, std::regex("\nPOINTS +" + std::to_string(points) + " ")))
      << "expected " << points << " points";
  for (const char* field : {"SCALARS Cp", "SCALARS Mach", "SCALARS Entropy"})
    EXPECT_NE(vtk.find(field), std::string::npos) << field;
  EXPECT_EQ(vtk.find("nan"), std::string::npos);
  EXPECT_EQ(vtk.find("inf"), std::string::npos);
}

// The run log's convergence lines: the 93-column line of Euler and laminar runs and the 102-column
// line of turbulent runs (with the turbulence residual after the flow's); banner and message
// lines are not convergence lines.
TEST(Chain, ConvergenceLinesOfEulerAndTurbulentRunLogs) {
  kes::testing::TempDir dir;
  {
    std::ofstream log("run.log");
    log << "FLOW DATA:    Mach    Omega(x)   Alpha       Re\n"
        << "   390      0.00  -10.21   0.1234567  0.0012345  0.000000 -0.012345  0.000000  -10.50"
           "  -11.20\n"
        << "  1000     0.00  -4.48  -1.63  1.0313639  0.0281225  0.510289  0.006988  0.080798"
           "  -1.92  -5.25  -3.40\n";
  }
  const std::vector<ConvergenceLine> lines = read_convergence_lines("run.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].cycle, 390);
  EXPECT_DOUBLE_EQ(lines[0].log_residual, -10.21);
  EXPECT_DOUBLE_EQ(lines[0].cl, 0.1234567);
  EXPECT_DOUBLE_EQ(lines[0].cd, 0.0012345);
  EXPECT_EQ(lines[1].cycle, 1000);
  EXPECT_DOUBLE_EQ(lines[1].log_residual, -4.48);
  EXPECT_DOUBLE_EQ(lines[1].log_turbulence_residual, -1.63);
  EXPECT_DOUBLE_EQ(lines[1].cl, 1.0313639);
  EXPECT_DOUBLE_EQ(lines[1].cd, 0.0281225);
}

TEST(Chain, ShortRunLeavesEveryProduct) {
  ChainOptions o;
  o.name = "short";
  o.keys = {{"SOLVER.MAX_CYCLES", "12"},  {"SOLVER.MIN_CYCLES", "12"},
            {"SOLVER.RESID_TOLERANCE", "1.0E-30"},
            {"SOLVER.NUM_SAMPLES", "4"},  {"OUTPUT.STEADY.SOLN_FREQ", "6"},
            {"OUTPUT.STEADY.STATE_FREQ", "9999"}};
  const ChainResult r = run_chain(o);
  ASSERT_EQ(r.tarvel.exit_status, 0) << r.tarvel.console;
  ASSERT_EQ(r.prep.exit_status, 0) << r.prep.console;
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  EXPECT_TRUE(fs::is_regular_file(r.folder / "naca0012.mxg.0001"));
  EXPECT_TRUE(fs::is_regular_file(r.folder / "kestran.out"));
  // The run cannot converge (no residual or scatter reaches 1E-30 in 12 cycles): the final call writes
  // finalloads.dat; the dumps are those of the schedule, at cycles 6 and 12.
  ASSERT_FALSE(r.history.empty()) << r.summary();
  EXPECT_EQ(r.history.back().cycle, 13) << r.summary();
  EXPECT_TRUE(r.has_final_loads) << r.summary();
  EXPECT_TRUE(std::isfinite(r.loads.cl) && std::isfinite(r.loads.cd)) << r.summary();
  EXPECT_EQ(r.dumps, (std::vector<int>{1, 2})) << r.summary();
  expect_post_products(r, kNodesI * kNodesJ);
  remove_run_folder(r);
}

// Far beyond the stable CFL number the flow blows up within a few dozen cycles: the run says so,
// naming the cycle, and fails, instead of running on with a state that is not a flow.
TEST(Chain, DivergingRunSaysSoAndFails) {
  ChainOptions o;
  o.name = "diverging";
  o.keys = {{"SOLVER.CFL_SCALE", "1.4"}, {"SOLVER.MAX_CYCLES", "200"}};
  o.run_post = false;
  const ChainResult r = run_chain(o);
  ASSERT_EQ(r.prep.exit_status, 0) << r.prep.console;
  EXPECT_EQ(r.solver.exit_status, 1) << r.summary();
  EXPECT_NE(r.solver.console.find("ERROR: THE SOLUTION HAS DIVERGED AT CYCLE "), std::string::npos)
      << r.summary();
  ASSERT_FALSE(r.history.empty()) << r.summary();
  EXPECT_LT(r.history.back().cycle, 200) << r.summary();
  EXPECT_TRUE(r.dumps.empty()) << r.summary();
  remove_run_folder(r);
}

// Mach 0.5, 1.25 degrees: subsonic, no drag but the numerical one.
TEST(Physics, SubsonicLiftAndDrag) {
  ChainOptions o;
  o.name = "m05";
  const ChainResult r = run_chain(o);
  expect_converged(r);
  EXPECT_NEAR(r.loads.cl, 0.171, 0.04 * 0.171) << r.summary();
  EXPECT_LT(std::abs(r.loads.cd), 0.003) << r.summary();
  expect_post_products(r, kNodesI * kNodesJ);
  std::cout << "[ figures  ] Mach 0.5: CL " << r.loads.cl << ", CD " << r.loads.cd << ", Cmy "
            << r.loads.cmy << ", cycles " << r.history.back().cycle << ", log10 residual "
            << r.history.back().log_residual << std::endl;
  remove_run_folder(r);
}

// Mach 0.8, 1.25 degrees: transonic, shocks on both surfaces and wave drag.
TEST(Physics, TransonicLiftAndDrag) {
  ChainOptions o;
  o.name = "m08";
  o.keys = {{"FLOW.MACH", "0.8"}};
  const ChainResult r = run_chain(o);
  expect_converged(r);
  EXPECT_GE(r.loads.cl, 0.30) << r.summary();
  EXPECT_LE(r.loads.cl, 0.36) << r.summary();
  EXPECT_GE(r.loads.cd, 0.018) << r.summary();
  EXPECT_LE(r.loads.cd, 0.030) << r.summary();
  std::cout << "[ figures  ] Mach 0.8: CL " << r.loads.cl << ", CD " << r.loads.cd << ", Cmy "
            << r.loads.cmy << ", cycles " << r.history.back().cycle << ", log10 residual "
            << r.history.back().log_residual << std::endl;
  remove_run_folder(r);
}

// The upwind schemes on the bundled case: each run converges. At Mach 0.5 the lift is within 3 %
// of the central scheme's on the same grid. At Mach 0.8 the upwind schemes place the shocks
// further aft than the central scheme's dissipation does on this coarse grid (lift 0.34 to 0.35
// against 0.326, closer to the published Euler lift of about 0.35): the lift must lie in the
// published band and within 10 % of the central lift, the wave drag in the central test's range.
void compare_upwind_with_central(double mach, const std::string& scheme) {
  ChainOptions central;
  central.name = "central" + std::to_string(int(mach * 10));
  central.keys = {{"FLOW.MACH", std::to_string(mach)}};
  central.run_post = false;
  ChainOptions upwind = central;
  upwind.name = scheme + std::to_string(int(mach * 10));
  upwind.keys["SOLVER.CONVECTIVE_SCHEME"] = scheme;
  upwind.keys["SOLVER.STAGES"] = "5";
  upwind.keys["SOLVER.WALL_FACE_TYPE"] = "UPWIND";
  upwind.keys["SOLVER.WALL_PRESSURE_TYPE"] = "2ND2";
  // The upwind runs settle their loads slowly after the wall blend: the scatter of the sample
  // window falls below the tolerance while the lift still creeps. A later earliest stop lets
  // them reach the converged state the comparison needs.
  upwind.keys["SOLVER.MIN_CYCLES"] = "300";
  upwind.run_post = mach > 0.6;
  const ChainResult c = run_chain(central);
  const ChainResult u = run_chain(upwind);
  expect_converged(c);
  expect_converged(u);
  if (mach < 0.6) {
    EXPECT_NEAR(u.loads.cl, c.loads.cl, 0.03 * std::abs(c.loads.cl)) << u.summary() << c.summary();
  } else {
    EXPECT_NEAR(u.loads.cl, c.loads.cl, 0.10 * std::abs(c.loads.cl)) << u.summary() << c.summary();
    EXPECT_GE(u.loads.cl, 0.33) << u.summary();
    EXPECT_LE(u.loads.cl, 0.37) << u.summary();
    EXPECT_GE(u.loads.cd, 0.018) << u.summary();
    EXPECT_LE(u.loads.cd, 0.030) << u.summary();
    expect_post_products(u, kNodesI * kNodesJ);
  }
  std::cout << "[ figures  ] " << scheme << " Mach " << mach << ": CL " << u.loads.cl << ", CD "
            << u.loads.cd << ", cycles " << u.history.back().cycle << "; central CL "
            << c.loads.cl << ", CD " << c.loads.cd << std::endl;
  remove_run_folder(c);
  remove_run_folder(u);
}

TEST(Physics, VanLeerTransonicLiftAndDrag) { compare_upwind_with_central(0.8, "VANLEER"); }
TEST(Physics, RoeTransonicLiftAndDrag) { compare_upwind_with_central(0.8, "ROE"); }
TEST(Physics, VanLeerSubsonicAgreesWithCentral) { compare_upwind_with_central(0.5, "VANLEER"); }
TEST(Physics, RoeSubsonicAgreesWithCentral) { compare_upwind_with_central(0.5, "ROE"); }

// 0 degrees: the grid and its mirror image in z = 0 give opposite lifts, each small (the
// generator's grid is not exactly symmetric).
TEST(Physics, MirrorImageGivesOppositeLift) {
  ChainOptions o;
  o.name = "zero";
  o.keys = {{"FLOW.INCIDENCE", "0.0"}};
  o.run_post = false;
  const ChainResult a = run_chain(o);
  o.name = "mirror";
  o.change_grid = [](kes::grid::MultiblockGrid& g) { g = kes::testing::mirror_grid(g); };
  const ChainResult b = run_chain(o);
  expect_converged(a);
  expect_converged(b);
  EXPECT_LT(std::abs(a.loads.cl), 1e-3) << a.summary();
  EXPECT_LT(std::abs(b.loads.cl), 1e-3) << b.summary();
  EXPECT_NEAR(a.loads.cl, -b.loads.cl, 1.5e-6) << a.summary() << b.summary();
  EXPECT_NEAR(a.loads.cd, b.loads.cd, 1.5e-6) << a.summary() << b.summary();
  std::cout << "[ figures  ] 0 degrees: CL " << a.loads.cl << " and mirrored " << b.loads.cl
            << ", cycles " << a.history.back().cycle << " and " << b.history.back().cycle
            << std::endl;
  remove_run_folder(a);
  remove_run_folder(b);
}

// A converged steady run restarted from its final solution dump: the restart reads the dump back
// and the run settles on the same loads, to within the dumps' 14 decimals and the convergence of
// the two runs.
TEST(Physics, SteadyRestartConvergesToTheSameLoads) {
  ChainOptions o;
  o.name = "restart";
  o.run_post = false;
  // Both runs converge past the case's tolerance, so that what remains of the slow far-field
  // transient does not show in the comparison.
  o.keys = {{"SOLVER.RESID_TOLERANCE", "1.0E-11"}, {"SOLVER.MAX_CYCLES", "3000"}};
  const ChainResult first = run_chain(o);
  expect_converged(first);
  ASSERT_FALSE(first.dumps.empty()) << first.summary();

  // The dump moves to a folder of its own, as a user keeps the dump of a finished run.
  const int dump = first.dumps.back();
  fs::create_directories(first.folder / "RESTART");
  for (const auto& entry : fs::directory_iterator(first.folder / "SOLUTION"))
    fs::copy_file(entry.path(), first.folder / "RESTART" / entry.path().filename());
  const std::string control = control_file_with(
      read_text(first.folder / "kestran.conf"),
      {{"SIM.RESTART", "YES"}, {"SIM.RESTART_PATH", "./RESTART/"},
       {"SIM.RESTART_OUTPUT_NUM", std::to_string(dump)}});
  {
    std::ofstream out(first.folder / "kestran.conf", std::ios::binary);
    out << control;
  }
  const auto again = kes::testing::run_program_in(KES_KESTRAN, first.folder, "",
                                                   "kestran-restart.console");
  ASSERT_EQ(again.exit_status, 0) << again.console;
  const std::vector<ConvergenceLine> history = read_convergence_lines(first.folder / "kestran.log");
  ASSERT_FALSE(history.empty()) << again.console;
  // The restarted run starts from the converged flow: its first loads are already the final ones.
  EXPECT_NEAR(history.front().cl, first.loads.cl, 1e-4) << again.console;
  std::ifstream loads(first.folder / "finalloads.dat");
  double cl = 0.0, cd = 0.0;
  ASSERT_TRUE(loads >> cl >> cd);
  EXPECT_NEAR(cl, first.loads.cl, 2e-5);
  EXPECT_NEAR(cd, first.loads.cd, 2e-5);
  std::cout << "[ figures  ] restart: CL " << cl << " (first run " << first.loads.cl << "), CD "
            << cd << " (first run " << first.loads.cd << "), cycles " << history.back().cycle
            << std::endl;
  remove_run_folder(first);
}

// A converged run restarted from its final dump and held by SOLVER.MIN_CYCLES stops at the first
// cycle after it, as before: its loads have long settled, and the span over which they must have
// settled holds the restart's own rows, counted from 1.
TEST(Physics, RestartHeldByMinCyclesStopsRightAfterThem) {
  ChainOptions o;
  o.name = "restart-min-cycles";
  o.run_post = false;
  const ChainResult first = run_chain(o);
  expect_converged(first);
  ASSERT_FALSE(first.dumps.empty()) << first.summary();
  const std::string base = read_text(first.folder / "kestran.conf");
  for (const char* min_cycles : {"100", "250"}) {
    std::ofstream(first.folder / "kestran.conf", std::ios::binary)
        << control_file_with(base, {{"SIM.RESTART", "YES"}, {"SIM.RESTART_PATH", "./SOLUTION"},
                                    {"SIM.RESTART_OUTPUT_NUM", std::to_string(first.dumps.back())},
                                    {"SOLVER.MIN_CYCLES", min_cycles}});
    const auto again = kes::testing::run_program_in(KES_KESTRAN, first.folder, "",
                                                     "kestran-restart.console");
    ASSERT_EQ(again.exit_status, 0) << again.console;
    const std::string stop = " RUN ENDED: CONVERGED AT CYCLE " + std::to_string(std::stoi(min_cycles) + 1);
    EXPECT_NE(again.console.find(stop + "\n"), std::string::npos) << again.console;
    std::ifstream loads(first.folder / "finalloads.dat");
    double cl = 0.0;
    ASSERT_TRUE(loads >> cl);
    EXPECT_NEAR(cl, first.loads.cl, 1e-6);
  }
  // Held by SOLVER.MIN_CYCLES = SOLVER.MAX_CYCLES it has no cycle to stop at: it ends at
  // SOLVER.MAX_CYCLES and says that at its last cycle the test was met, over the rows it had.
  std::ofstream(first.folder / "kestran.conf", std::ios::binary)
      << control_file_with(base, {{"SIM.RESTART", "YES"}, {"SIM.RESTART_PATH", "./SOLUTION"},
                                  {"SIM.RESTART_OUTPUT_NUM", std::to_string(first.dumps.back())},
                                  {"SOLVER.MIN_CYCLES", "250"}, {"SOLVER.MAX_CYCLES", "250"}});
  const auto again = kes::testing::run_program_in(KES_KESTRAN, first.folder, "",
                                                   "kestran-restart.console");
  ASSERT_EQ(again.exit_status, 0) << again.console;
  const std::string end = " RUN ENDED: NOT CONVERGED: SOLVER.MAX_CYCLES = 250 REACHED\n";
  const std::size_t at = again.console.find(end);
  ASSERT_NE(at, std::string::npos) << again.console;
  const std::string next = again.console.substr(at + end.size());
  EXPECT_EQ(next.rfind(" SOLVER.MIN_CYCLES = 250 LEFT NO CYCLE TO STOP AT. AT THE LAST CYCLE THE "
                       "RESIDUAL OR A SCATTER MET THE TOLERANCE AND THE LOADS HAD SETTLED: OVER "
                       "THE LAST 250 CYCLES CL MOVED BY 0.00000",
                       0),
            0u)
      << again.console;
  remove_run_folder(first);
}

// At a loose tolerance the flow sums' scatter passes while the lift still rises: the bundled case
// at 1E-4 met it at cycle 104 with CL 0.168, 3 % short of the settled 0.1730. The run goes on
// until the lift and the drag have settled over the window, and then stops near the loads of the
// case's own tolerance.
TEST(Physics, LooseToleranceStopsOnlyOnSettledLoads) {
  ChainOptions o;
  o.name = "loose-tolerance";
  o.run_post = false;
  o.keys = {{"SOLVER.RESID_TOLERANCE", "1.0E-4"}, {"SOLVER.MIN_CYCLES", "10"}};
  const ChainResult r = run_chain(o);
  expect_converged(r);
  const int stop = r.history.back().cycle;
  EXPECT_GT(stop, 104) << r.summary();
  double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
  for (const ConvergenceLine& l : r.history)
    if (l.cycle > stop - 50) {
      lo[0] = std::min(lo[0], l.cl), hi[0] = std::max(hi[0], l.cl);
      lo[1] = std::min(lo[1], l.cd), hi[1] = std::max(hi[1], l.cd);
    }
  EXPECT_LE(hi[0] - lo[0], 1e-4 + 1e-7) << r.summary();
  EXPECT_LE(hi[1] - lo[1], 1e-4 + 1e-7) << r.summary();
  EXPECT_NEAR(r.loads.cl, 0.1730, 5e-4) << r.summary();
  std::cout << "[ figures  ] tolerance 1E-4: converged at cycle " << stop << ", CL " << r.loads.cl
            << ", CD " << r.loads.cd << std::endl;
  remove_run_folder(r);
}

// Restarted from an early dump, a run at a loose tolerance meets it while the lift still rises:
// the scatter of the flow sums passes the tolerance at cycle 149 with the lift rising by 2.3e-3
// over the window. The run goes on until the lift moves by less than 1e-4 over the window, and its
// final loads (means over the last window) lag the settled lift by less than that. At the bundled
// case's own tolerance the restart reaches the uninterrupted run's loads.
TEST(Physics, RestartFromAnEarlyDumpReachesTheLoadsAtTheCasesTolerance) {
  ChainOptions o;
  o.name = "early-restart";
  o.run_post = false;
  o.keys = {{"OUTPUT.STEADY.SOLN_FREQ", "20"}};
  const ChainResult first = run_chain(o);
  expect_converged(first);
  ASSERT_GE(first.dumps.size(), 3u) << first.summary();
  fs::create_directories(first.folder / "RESTART");
  for (const auto& entry : fs::directory_iterator(first.folder / "SOLUTION"))
    fs::copy_file(entry.path(), first.folder / "RESTART" / entry.path().filename());
  const std::string base = read_text(first.folder / "kestran.conf");
  std::string case_tolerance;
  {
    std::istringstream lines(base);
    std::string line;
    while (std::getline(lines, line))
      if (line.rfind("SOLVER.RESID_TOLERANCE", 0) == 0)
        std::istringstream(line.substr(line.find('=') + 1)) >> case_tolerance;
  }
  ASSERT_FALSE(case_tolerance.empty());
  double cl_at[2] = {0.0, 0.0};
  const std::string tolerances[2] = {"1.0E-6", case_tolerance};
  for (int t = 0; t < 2; ++t) {
    std::ofstream(first.folder / "kestran.conf", std::ios::binary)
        << control_file_with(base, {{"SIM.RESTART", "YES"}, {"SIM.RESTART_PATH", "./RESTART/"},
                                    {"SIM.RESTART_OUTPUT_NUM", "2"},
                                    {"SOLVER.RESID_TOLERANCE", tolerances[t]}});
    const auto again = kes::testing::run_program_in(KES_KESTRAN, first.folder, "",
                                                     "kestran-restart.console");
    ASSERT_EQ(again.exit_status, 0) << again.console;
    std::ifstream loads(first.folder / "finalloads.dat");
    ASSERT_TRUE(loads >> cl_at[t]) << again.console;
  }
  const double reference = first.loads.cl;
  std::cout << "[ figures  ] restart from cycle 40: CL " << cl_at[0] << " at 1E-6, " << cl_at[1]
            << " at " << case_tolerance << "; uninterrupted " << reference << std::endl;
  EXPECT_NEAR(cl_at[0], reference, 1e-4);  // 7.6e-5 low
  EXPECT_NEAR(cl_at[1], reference, 1e-5);
  remove_run_folder(first);
}

// A run refused at its set-up (here a CFL factor of zero) exits non-zero and leaves the earlier
// run's log, force history, dumps and final loads as they were.
TEST(Chain, RefusedRunLeavesTheEarlierRunsFiles) {
  ChainOptions o;
  o.name = "refused";
  o.run_post = false;
  o.keys = {{"SOLVER.MAX_CYCLES", "12"}, {"SOLVER.MIN_CYCLES", "12"},
            {"SOLVER.RESID_TOLERANCE", "1.0E-30"}, {"OUTPUT.STEADY.SOLN_FREQ", "6"}};
  const ChainResult first = run_chain(o);
  ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
  std::map<std::string, std::string> before;
  for (const auto& e : fs::recursive_directory_iterator(first.folder))
    if (e.is_regular_file() && e.path().filename().string().find(".console") == std::string::npos)
      before[e.path().lexically_relative(first.folder).string()] = read_text(e.path());
  const std::string conf = control_file_with(read_text(first.folder / "kestran.conf"),
                                             {{"SOLVER.CFL_SCALE", "0.0"}});
  std::ofstream(first.folder / "kestran.conf", std::ios::binary) << conf;
  before["kestran.conf"] = conf;
  const auto again = kes::testing::run_program_in(KES_KESTRAN, first.folder, "", "kestran-2.console");
  EXPECT_EQ(again.exit_status, 1) << again.console;
  EXPECT_NE(again.console.find("SOLVER.CFL_SCALE = 0"), std::string::npos) << again.console;
  std::map<std::string, std::string> after;
  for (const auto& e : fs::recursive_directory_iterator(first.folder))
    if (e.is_regular_file() && e.path().filename().string().find(".console") == std::string::npos)
      after[e.path().lexically_relative(first.folder).string()] = read_text(e.path());
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [name, text] : before) EXPECT_EQ(after[name], text) << name;
  remove_run_folder(first);
}

// The section extruded into a three-dimensional grid between two symmetry planes, on the bundled
// O-mesh and on the bundled C-mesh (whose trailing edge takes the layers of whole radius sums in
// three dimensions as in two).
struct Extrusion {
  const char* name;
  const char* tarvel_conf;
  const char* grid;
  int span_cells;
  double width;
  int block1_nodes;  // nodes of the first block's plane
};

class ExtrudedSection : public ::testing::TestWithParam<Extrusion> {};

TEST_P(ExtrudedSection, GivesTheTwoDimensionalLift) {
  const Extrusion e = GetParam();
  ChainOptions o;
  o.name = std::string(e.name) + "-2d";
  o.run_post = false;
  o.tarvel_conf = e.tarvel_conf;
  o.grid_file = e.grid;
  o.keys = {{"SIM.MESH_FILENAME", e.grid}};
  const ChainResult flat = run_chain(o);
  o.name = std::string(e.name) + "-3d";
  // The three-dimensional pseudo-time step takes the largest pairwise half-sum of the directional
  // spectral radii, a larger step than the two-dimensional half-sum on the same section: the
  // four-stage scheme runs at a CFL scale of 0.7 there, and the coarse-level corrections with
  // the factor 0.45 (the two-dimensional 0.6 turns the three-dimensional cycle unstable after a
  // few hundred cycles; see the README's advice). The comparison is with 2 % of the lift: a
  // tolerance of 1e-8 is enough and keeps the run short.
  o.keys = {{"SIM.MESH_FILENAME", e.grid}, {"SOLVER.SPAN", std::to_string(e.width)},
            {"SOLVER.CFL_SCALE", "0.7"},
            {"SOLVER.MULTIGRID.PROLONG_MAX", "0.45"}, {"SOLVER.MULTIGRID.PROLONG_MIN", "0.45"},
            {"SOLVER.RESID_TOLERANCE", "1.0E-8"}};
  o.change_grid = [&](kes::grid::MultiblockGrid& g) {
    g = kes::testing::extrude_grid(g, e.span_cells, e.width);
  };
  o.run_post = true;
  const ChainResult solid = run_chain(o);
  expect_converged(flat);
  expect_converged(solid);
  EXPECT_NEAR(solid.loads.cl, flat.loads.cl, 0.02 * std::abs(flat.loads.cl))
      << flat.summary() << solid.summary();
  expect_post_products(solid, e.block1_nodes * (e.span_cells + 1));
  auto last_cycle = [](const ChainResult& r) { return r.history.empty() ? 0 : r.history.back().cycle; };
  std::cout << "[ figures  ] " << e.name << " 3D: CL " << solid.loads.cl << ", CD "
            << solid.loads.cd << ", cycles " << last_cycle(solid) << "; 2D: CL " << flat.loads.cl
            << ", cycles " << last_cycle(flat) << std::endl;
  remove_run_folder(flat);
  remove_run_folder(solid);
}

INSTANTIATE_TEST_SUITE_P(Physics, ExtrudedSection,
                         ::testing::Values(Extrusion{"OMesh", "tarvel.conf", "naca0012.mxg", 16,
                                                     4.0, kNodesI * kNodesJ},
                                           Extrusion{"CMesh", "tarvel-cmesh.conf", "naca0012c.mxg",
                                                     4, 1.0, 33 * 49}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kes::e2e
