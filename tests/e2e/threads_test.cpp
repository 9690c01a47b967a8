// The solver's results do not depend on its thread count: the same run, made with one, two and
// five threads (OMP_NUM_THREADS), leaves the same files, byte for byte. The runs are the bundled
// case (or a finer grid of it), whole or cut into linked blocks, in two dimensions and extruded
// into three, with solution, state and load dumps on the way: steady runs of the central and the
// upwind schemes, laminar and turbulent runs, and a deforming grid whose aerofoil pitches.
//
// A loop runs on as many threads as its cells keep busy (parallel.hpp); the runs here lower the
// cells per thread (KESTRAN_CELLS_PER_THREAD) so that every loop with a few dozen cells, on the
// coarse levels too, spreads over the threads, and the grids have blocks of a few thousand cells.
// The one line of the run log that names the thread count is checked on its own and left out of
// the comparison.
//
// Without OMP_NUM_THREADS a run takes the cores that its affinity mask allows (and that other work
// leaves idle), and its waiting threads keep the runtime's own wait policy.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chain.hpp"
#include "common/gridfile.hpp"
#include "support/grid_transforms.hpp"
#include "support/program_run.hpp"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;
using kes::testing::run_program_in;

// Every regular file under `folder`, by relative path, with its contents.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = read_text(e.path());
  return files;
}

fs::path fresh_folder(const std::string& name) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("kes-e2e-threads-" + name + "-" + std::to_string(rd()));
    if (fs::create_directory(p)) return p;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// The run log's thread line ("        THREADS: ...") taken out of `log`; empty if there is none.
std::string take_thread_line(std::string& log) {
  const std::string start = "\n        THREADS: ";
  const std::size_t at = log.find(start);
  if (at == std::string::npos) return {};
  const std::size_t end = log.find('\n', at + 1);
  const std::string line = log.substr(at + 9, end - at - 9);
  log.erase(at, end - at);
  return line;
}

struct ThreadCase {
  const char* name;
  int span_cells;  // 0: two-dimensional
  int parts;       // blocks cut along i
  std::map<std::string, std::string> keys;
  std::map<std::string, std::string> tarvel_keys = {};  // changes of the grid generator's file
  bool pitching = false;  // the aerofoil's wall is moving surface 1 of a prescribed motion
};

// The motion of the pitching case: the quarter-chord pitch of 2.41 degrees at reduced frequency
// 0.0808 and Mach 0.6, ramped in over a quarter period.
void write_pitching_motion(const fs::path& folder) {
  std::ofstream gm(folder / "gridmotion.ctr");
  gm.precision(17);
  gm << "1\n0.0 0.0 0.0\n0.0  0.0  0.0  0.0  0.0  0.0  0.0\n"
     << "0.25 0.0 0.0\n2.41 0.0 " << 2.0 * 0.0808 * 0.6 << "\n0.0\n"
     << "0.0  0.0  0.0  0.0  0.0  0.0  0.0\n";
}

class ThreadCounts : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadCounts, EveryOutputFileIsTheSameByteForByte) {
  const ThreadCase& c = GetParam();
  const fs::path root = fresh_folder(c.name);
  const fs::path prepared = root / "prepared";
  fs::create_directories(prepared);
  const fs::path example = KES_EXAMPLE_DIR;
  fs::copy_file(example / "naca0012.dat", prepared / "naca0012.dat");
  std::ofstream(prepared / "tarvel.conf") << control_file_with(read_text(example / "tarvel.conf"), c.tarvel_keys);
  std::ofstream(prepared / "kestran.conf") << control_file_with(read_text(example / "kestran.conf"), c.keys);
  ASSERT_EQ(run_program_in(KES_TARVEL, prepared, "\n\n\n\n", "tarvel.console").exit_status, 0);
  {
    const fs::path grid_file = prepared / "naca0012.mxg";
    auto grid = kes::grid::read_raw_grid(grid_file, kes::grid::CoordinatePrecision::Double);
    if (c.span_cells > 0) grid = kes::testing::extrude_grid(grid, c.span_cells, 1.0);
    grid = kes::testing::split_grid_i(grid, c.parts);
    if (c.pitching)
      for (auto& b : grid.blocks)
        for (auto& face : b.faces)
          for (auto& patch : face)
            if (patch.code == 0 || patch.code == -1) patch.block = 1;
    kes::grid::write_raw_grid(grid_file, grid);
  }
  if (c.pitching) {
    write_pitching_motion(prepared);
    StandInHome home(root / "home");
    ASSERT_EQ(run_program_in(KES_KESTRANPREP, prepared, "", "kestranprep.console").exit_status, 0);
    write_interpolant_files(prepared);
  } else {
    ASSERT_EQ(run_program_in(KES_KESTRANPREP, prepared, "", "kestranprep.console").exit_status, 0);
  }

  const char* previous = std::getenv("OMP_NUM_THREADS");
  const std::string saved = previous ? previous : "";
  setenv("KESTRAN_CELLS_PER_THREAD", "16", 1);
  std::map<std::string, std::string> first;
  for (int threads : {1, 2, 5}) {
    const fs::path folder = root / ("threads-" + std::to_string(threads));
    fs::copy(prepared, folder, fs::copy_options::recursive);
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    const auto run = run_program_in(KES_KESTRAN, folder, "", "kestran.console");
    ASSERT_EQ(run.exit_status, 0) << run.console;
    auto files = files_of(folder);
    // The thread line names the threads the user asked for, and nothing else in the log does.
    const std::string line = take_thread_line(files["kestran.log"]);
    EXPECT_EQ(line.rfind("THREADS: " + std::to_string(threads) + " (OMP_NUM_THREADS); WAITING THREADS: ", 0), 0u)
        << line;
    if (threads == 1) {
      first = files;
      // The run made its products: solution dumps, a state dump, the loads (of a steady run), the
      // force history (of an unsteady one).
      EXPECT_TRUE(fs::is_regular_file(folder / (c.pitching ? "kestran.out" : "finalloads.dat")));
      EXPECT_TRUE(fs::is_regular_file(folder / "kestran.log"));
      EXPECT_TRUE(fs::is_directory(folder / "SOLUTION") && !fs::is_empty(folder / "SOLUTION"));
      continue;
    }
    EXPECT_EQ(files.size(), first.size()) << threads << " threads";
    for (const auto& [name, text] : first) {
      const auto it = files.find(name);
      if (it == files.end()) {
        ADD_FAILURE() << name << " missing with " << threads << " threads";
        continue;
      }
      EXPECT_TRUE(it->second == text) << name << " differs with " << threads << " threads";
    }
  }
  if (previous)
    setenv("OMP_NUM_THREADS", saved.c_str(), 1);
  else
    unsetenv("OMP_NUM_THREADS");
  unsetenv("KESTRAN_CELLS_PER_THREAD");
  if (!std::getenv("KES_E2E_KEEP") && !::testing::Test::HasFailure()) fs::remove_all(root);
}

const std::map<std::string, std::string> kDumps = {
    {"SOLVER.NUM_SAMPLES", "4"},
    {"OUTPUT.STEADY.SOLN_FREQ", "8"},       {"OUTPUT.STEADY.STATE_FREQ", "8"},
    {"OUTPUT.VERBOSE", "YES"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> keys,
                                        const std::map<std::string, std::string>& more) {
  for (const auto& [k, v] : more) keys[k] = v;
  return keys;
}

const std::map<std::string, std::string> kRoe = {
    {"SOLVER.MAX_CYCLES", "16"},        {"SOLVER.MIN_CYCLES", "16"},
    {"SOLVER.CONVECTIVE_SCHEME", "ROE"}, {"SOLVER.STAGES", "5"},
    {"SOLVER.WALL_FACE_TYPE", "UPWIND"}, {"SOLVER.WALL_PRESSURE_TYPE", "2ND2"}};

const std::map<std::string, std::string> kLaminar = {
    {"SOLVER.MAX_CYCLES", "12"}, {"SOLVER.MIN_CYCLES", "12"},
    {"SOLVER.METHOD", "LAMINAR"}, {"FLOW.REYNOLDS_NUM", "5000.0"}};

// 192 x 64 cells: two blocks of 6144.
const std::map<std::string, std::string> kFiner = {{"SURFACE.NI", "193"}, {"GRID.NJ", "65"}};

const std::map<std::string, std::string> kPitching = with(kRoe, {
    {"SIM.TYPE", "UNSTEADY"},
    {"SIM.UNSTEADY.TYPE", "DEFORM"},
    {"FLOW.MACH", "0.6"},
    {"FLOW.INCIDENCE", "0.0"},
    {"FLOW.ROTATION.OMEGA", "0.0"},
    {"FLOW.ROTATION.AXIS", "Y"},
    {"SOLVER.PERIOD_TIMESTEPS", "8"},
    {"SOLVER.NUM_PERIODS", "1"},
    {"SOLVER.MAX_CYCLES", "2"},
    {"SOLVER.MIN_CYCLES", "1"},
    {"OUTPUT.UNSTEADY.SOLN_PERIOD", "0.5"},
    {"OUTPUT.UNSTEADY.STATE_PERIOD", "0.5"},
    {"OUTPUT.UNSTEADY.VORT_PERIOD", "0.5"}});

INSTANTIATE_TEST_SUITE_P(
    Runs, ThreadCounts,
    ::testing::Values(
        ThreadCase{"TwoD", 0, 2, with(kDumps, {{"SOLVER.MAX_CYCLES", "16"}, {"SOLVER.MIN_CYCLES", "16"}})},
        ThreadCase{"ThreeD", 2, 2,
                   with(kDumps, {{"SOLVER.MAX_CYCLES", "8"}, {"SOLVER.MIN_CYCLES", "8"}, {"SOLVER.SPAN", "1.0"},
                                 {"SOLVER.CFL_SCALE", "0.7"}})},
        // The upwind scheme with its wall-face reconstruction, on the whole bundled grid.
        ThreadCase{"TwoDRoe", 0, 1, with(kDumps, kRoe)},
        // The viscous terms (and the turbulence model) on a finer grid cut into two blocks.
        ThreadCase{"TwoDLaminar", 0, 2, with(kDumps, kLaminar), kFiner},
        ThreadCase{"TwoDTurbulent", 0, 2,
                   with(kDumps, {{"SOLVER.MAX_CYCLES", "12"}, {"SOLVER.MIN_CYCLES", "12"},
                                 {"SOLVER.METHOD", "TURBULENT"},
                                 {"SOLVER.TURBULENCE_MODEL", "SPALART-ALLMARAS"},
                                 {"SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL", "0.1"},
                                 {"SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL", "0.9"}}),
                   kFiner},
        // Three-dimensional viscous terms across four linked blocks.
        ThreadCase{"ThreeDLaminar", 4, 4,
                   with(kDumps, {{"SOLVER.MAX_CYCLES", "6"}, {"SOLVER.MIN_CYCLES", "6"}, {"SOLVER.SPAN", "1.0"},
                                 {"OUTPUT.STEADY.SOLN_FREQ", "3"}, {"OUTPUT.STEADY.STATE_FREQ", "3"},
                                 {"SOLVER.CFL_SCALE", "0.7"}, {"SOLVER.METHOD", "LAMINAR"},
                                 {"FLOW.REYNOLDS_NUM", "5000.0"}})},
        // A deforming grid: the prescribed motion, the volume deformation of every node, the
        // geometry of the moved grid and the upwind scheme on moving faces.
        ThreadCase{"TwoDPitching", 0, 1, kPitching, {}, true}),
    [](const ::testing::TestParamInfo<ThreadCase>& i) { return std::string(i.param.name); });

// The runtime's display of its settings (OMP_DISPLAY_ENV=VERBOSE) in a console: the spin counts
// it shows, one per start of the program.
std::vector<std::string> spin_counts(const std::string& console) {
  std::vector<std::string> counts;
  const std::string key = "GOMP_SPINCOUNT = '";
  for (std::size_t at = console.find(key); at != std::string::npos; at = console.find(key, at + 1))
    counts.push_back(console.substr(at + key.size(), console.find('\'', at + key.size()) - at - key.size()));
  return counts;
}

// Without OMP_NUM_THREADS a run takes no more threads than the cores its affinity mask allows,
// its waiting threads keep the runtime's own policy (the program starts once and leaves the spin
// count alone) or the user's, and its files are those of a run on one thread.
TEST(DefaultThreads, FollowTheAffinityMaskAndKeepTheWaitPolicy) {
  cpu_set_t saved_mask, two;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved_mask), &saved_mask), 0);
  if (CPU_COUNT(&saved_mask) < 2) GTEST_SKIP() << "one core";
  CPU_ZERO(&two);
  for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < 2; ++c)
    if (CPU_ISSET(c, &saved_mask)) {
      CPU_SET(c, &two);
      ++taken;
    }

  const fs::path root = fresh_folder("default");
  const fs::path prepared = root / "prepared";
  fs::create_directories(prepared);
  const fs::path example = KES_EXAMPLE_DIR;
  fs::copy_file(example / "naca0012.dat", prepared / "naca0012.dat");
  fs::copy_file(example / "tarvel.conf", prepared / "tarvel.conf");
  std::ofstream(prepared / "kestran.conf")
      << control_file_with(read_text(example / "kestran.conf"),
                           {{"SOLVER.MAX_CYCLES", "6"}, {"SOLVER.MIN_CYCLES", "6"}});
  ASSERT_EQ(run_program_in(KES_TARVEL, prepared, "\n\n\n\n", "tarvel.console").exit_status, 0);
  ASSERT_EQ(run_program_in(KES_KESTRANPREP, prepared, "", "kestranprep.console").exit_status, 0);

  const std::vector<std::string> names = {"OMP_NUM_THREADS", "OMP_WAIT_POLICY", "GOMP_SPINCOUNT",
                                          "OMP_DISPLAY_ENV", "KESTRAN_CELLS_PER_THREAD"};
  std::map<std::string, std::string> saved_env;
  for (const auto& n : names)
    if (const char* v = std::getenv(n.c_str())) saved_env[n] = v;

  struct Run {
    const char* name;
    std::map<std::string, std::string> env;
    bool two_cores;
  };
  std::map<std::string, std::map<std::string, std::string>> files;
  std::map<std::string, std::string> lines, consoles;
  // The bundled grid pays for one thread by default; at 128 cells a thread it pays for 48, so that
  // the mask's two cores are what bounds the count.
  const std::pair<std::string, std::string> quota{"KESTRAN_CELLS_PER_THREAD", "128"};
  for (const Run& r : {Run{"one", {{"OMP_NUM_THREADS", "1"}}, false},
                       Run{"default", {quota}, true},
                       Run{"user-policy", {{"OMP_WAIT_POLICY", "ACTIVE"}, quota}, true},
                       Run{"quota", {}, false}}) {
    for (const auto& n : names) unsetenv(n.c_str());
    setenv("OMP_DISPLAY_ENV", "VERBOSE", 1);
    for (const auto& [k, v] : r.env) setenv(k.c_str(), v.c_str(), 1);
    if (r.two_cores) {
      ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
    }
    const fs::path folder = root / r.name;
    fs::copy(prepared, folder, fs::copy_options::recursive);
    const auto run = run_program_in(KES_KESTRAN, folder, "", "kestran.console");
    sched_setaffinity(0, sizeof(saved_mask), &saved_mask);
    ASSERT_EQ(run.exit_status, 0) << run.console;
    consoles[r.name] = run.console;
    files[r.name] = files_of(folder);
    files[r.name].erase("kestran.console");
    lines[r.name] = take_thread_line(files[r.name]["kestran.log"]);
  }
  for (const auto& n : names) unsetenv(n.c_str());
  for (const auto& [k, v] : saved_env) setenv(k.c_str(), v.c_str(), 1);
  if (lines["default"].find("WITHOUT OPENMP") != std::string::npos) GTEST_SKIP() << "no OpenMP";

  // At most the two cores of the mask, and the runtime's own wait policy.
  const std::string& line = lines["default"];
  EXPECT_TRUE(line.rfind("THREADS: 1 (2 CORES ALLOWED, ", 0) == 0 ||
              line.rfind("THREADS: 2 (2 CORES ALLOWED, ", 0) == 0)
      << line;
  EXPECT_NE(line.find("THE LARGEST BLOCK PAYS FOR 48"), std::string::npos) << line;
  // Without the quota set: one thread, whatever the cores.
  EXPECT_NE(lines["quota"].find("THREADS: 1 ("), std::string::npos) << lines["quota"];
  EXPECT_NE(lines["quota"].find("THE LARGEST BLOCK PAYS FOR 1)"), std::string::npos) << lines["quota"];
  EXPECT_NE(line.find("; WAITING THREADS: THE RUNTIME'S DEFAULT POLICY"), std::string::npos)
      << line;
  EXPECT_NE(lines["user-policy"].find("; WAITING THREADS: SET BY THE USER OMP_WAIT_POLICY=ACTIVE"),
            std::string::npos)
      << lines["user-policy"];
  // With the compiler's runtime (which shows its spin count): the program started once, with the
  // runtime's own spin count (that of the one-thread run, where nothing was set either), and with
  // the user's policy where the user set it.
  const auto spins = spin_counts(consoles["default"]);
  if (!spins.empty()) {
    ASSERT_EQ(spins.size(), 1u) << consoles["default"];
    EXPECT_EQ(spins, spin_counts(consoles["one"])) << consoles["default"];
    const auto user = spin_counts(consoles["user-policy"]);
    ASSERT_EQ(user.size(), 1u) << consoles["user-policy"];
    EXPECT_NE(user.front(), "0");
  }
  // The same files as one thread, byte for byte.
  for (const char* other : {"default", "user-policy"}) {
    EXPECT_EQ(files[other].size(), files["one"].size()) << other;
    for (const auto& [name, text] : files["one"]) {
      const auto it = files[other].find(name);
      EXPECT_TRUE(it != files[other].end() && it->second == text) << name << " differs: " << other;
    }
  }
  if (!std::getenv("KES_E2E_KEEP") && !::testing::Test::HasFailure()) fs::remove_all(root);
}

}  // namespace
}  // namespace kes::e2e
