// The worked examples under examples/, run as their README files say: the example's own files
// copied into a fresh folder, then tarvel, (gridextrude,) kestranprep, kestran and kestranpost.
// The short runs change only the cycle counts and the dump frequency of kestran.conf; the long
// runs (label validation) take the files exactly as they are and check the figures the READMEs
// quote.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chain.hpp"
#include "support/grid_transforms.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using kes::e2e::ConvergenceLine;
using kes::e2e::read_convergence_lines;
using kes::e2e::read_text;
using kes::testing::ProgramRun;
using kes::testing::run_program_in;

// gridextrude takes its four arguments on the command line (the other programs take none).
ProgramRun run_with_arguments(const fs::path& program, const fs::path& folder,
                              const std::vector<std::string>& args, const std::string& console_file) {
  const fs::path console_path = folder / console_file;
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (!freopen(console_path.c_str(), "w", stdout) || !freopen(console_path.c_str(), "a", stderr)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  ProgramRun run;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.console = read_text(console_path);
  return run;
}

// One run of an example, and what it left.
struct ExampleRun {
  fs::path folder;
  ProgramRun tarvel, extrude, prep, solver, post;
  std::vector<ConvergenceLine> history;
  bool has_final_loads = false;
  double cl = 0.0, cd = 0.0;
  std::vector<int> dumps;  // dump numbers of block 1 in SOLUTION/
  std::string summary() const {
    std::ostringstream s;
    s << "folder " << folder.string() << "; exit status tarvel " << tarvel.exit_status
      << ", gridextrude " << extrude.exit_status << ", kestranprep " << prep.exit_status
      << ", kestran " << solver.exit_status << ", kestranpost " << post.exit_status << "\n";
    if (!history.empty())
      s << "last line: cycle " << history.back().cycle << ", log10 residual "
        << history.back().log_residual << ", CL " << history.back().cl << ", CD " << history.back().cd << "\n";
    const auto tail = solver.console.size() > 1500 ? solver.console.substr(solver.console.size() - 1500) : solver.console;
    s << "kestran console (end):\n" << tail;
    return s.str();
  }
};

std::vector<int> dumps_of_block_1(const fs::path& folder) {
  std::vector<int> numbers;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder / "SOLUTION", ec)) {
    const std::string n = e.path().filename().string();
    if (n.size() == 21 && n.rfind("block_out_0001_", 0) == 0 && n.substr(19) == "_1")
      numbers.push_back(std::stoi(n.substr(15, 4)));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// The example's files in a fresh folder, with keys of its kestran.conf changed, and the programs
// run there in the README's order; `change_grid`, when given, is called on the folder after tarvel.
// kestranpost is given the last dump.
ExampleRun run_example(const std::string& example, const std::string& run_name,
                       const std::map<std::string, std::string>& keys, bool extrude = false,
                       const std::function<void(const fs::path&)>& change_grid = {}) {
  ExampleRun r;
  // The process number, seven digits: scripts/compare-builds pairs the folders of two builds by
  // their names without such a number.
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "-%07d", static_cast<int>(getpid()));
  r.folder = fs::temp_directory_path() / ("kes-example-" + run_name + suffix);
  fs::remove_all(r.folder);
  fs::create_directories(r.folder);
  for (const auto& e : fs::directory_iterator(fs::path(KES_EXAMPLES_DIR) / example))
    if (e.is_regular_file() && e.path().filename() != "README.md")
      fs::copy_file(e.path(), r.folder / e.path().filename());
  if (!keys.empty()) {
    const std::string control = kes::e2e::control_file_with(read_text(r.folder / "kestran.conf"), keys);
    std::ofstream(r.folder / "kestran.conf", std::ios::binary) << control;
  }
  r.tarvel = run_program_in(KES_TARVEL, r.folder, "\n\n\n\n", "tarvel.console");
  if (r.tarvel.exit_status != 0) return r;
  if (change_grid) change_grid(r.folder);
  if (extrude) {
    r.extrude = run_with_arguments(KES_GRIDEXTRUDE, r.folder, {"naca0012.mxg", "8", "2.0", "wing.mxg"},
                                   "gridextrude.console");
    if (r.extrude.exit_status != 0) return r;
  }
  r.prep = run_program_in(KES_KESTRANPREP, r.folder, "", "kestranprep.console");
  if (r.prep.exit_status != 0) return r;
  r.solver = run_program_in(KES_KESTRAN, r.folder, "", "kestran.console");
  r.history = read_convergence_lines(r.folder / "kestran.log");
  std::ifstream loads(r.folder / "finalloads.dat");
  r.has_final_loads = static_cast<bool>(loads >> r.cl >> r.cd);
  r.dumps = dumps_of_block_1(r.folder);
  if (r.solver.exit_status == 0 && !r.dumps.empty())
    r.post = run_program_in(KES_KESTRANPOST, r.folder, std::to_string(r.dumps.back()) + "\n",
                            "kestranpost.console");
  return r;
}

void remove_folder(const ExampleRun& r) {
  if (std::getenv("KES_E2E_KEEP") == nullptr) fs::remove_all(r.folder);
}

// The keys of a short run: ten cycles, a dump every five.
const std::map<std::string, std::string> kShort = {{"SOLVER.MAX_CYCLES", "10"},
                                                   {"SOLVER.MIN_CYCLES", "10"},
                                                   {"OUTPUT.STEADY.SOLN_FREQ", "5"}};

void expect_short_run_products(const ExampleRun& r, int vtk_files) {
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_GE(r.history.size(), 10u) << r.summary();
  bool reached = false;
  for (const ConvergenceLine& l : r.history) {
    reached = reached || l.cycle == 10;
    EXPECT_TRUE(std::isfinite(l.cl) && std::isfinite(l.cd)) << r.summary();
  }
  EXPECT_TRUE(reached) << r.summary();
  ASSERT_FALSE(r.dumps.empty()) << r.summary();
  EXPECT_EQ(r.post.exit_status, 0) << r.post.console;
  EXPECT_TRUE(fs::exists(r.folder / "flowfield.plt")) << r.post.console;
  for (int b = 1; b <= vtk_files; ++b) {
    char name[32];
    std::snprintf(name, sizeof name, "flow%03d.vtk", b);
    EXPECT_TRUE(fs::exists(r.folder / name)) << name << "\n" << r.post.console;
  }
  EXPECT_TRUE(fs::exists(r.folder / "kestran.out"));
}

TEST(Examples, LaminarCMeshShortRun) {
  const ExampleRun r = run_example("naca0012-laminar", "laminar", kShort);
  // The C-mesh: three blocks (the lower wake, the section, the upper wake), the surface files.
  EXPECT_TRUE(fs::exists(r.folder / "naca0012c.srf")) << r.tarvel.console;
  expect_short_run_products(r, 3);
  EXPECT_NE(r.solver.console.find("SOLUTION: LAMINAR"), std::string::npos) << r.summary();
  remove_folder(r);
}

TEST(Examples, TurbulentShortRun) {
  const ExampleRun r = run_example("naca0012-turbulent", "turbulent", kShort);
  expect_short_run_products(r, 3);
  EXPECT_NE(r.solver.console.find("SPALART"), std::string::npos) << r.summary();
  remove_folder(r);
}

// The wall pressure of the turbulent example aft of x/c 0.85, read from the load files of the
// section (block 2's j-min face: its nodes in LOADS/loads_001.dat, the wall pressure of each face
// in LOADS/loads_001_0001): the largest second difference of Cp from face to face on either
// surface, the two faces beside the trailing edge left out (there the pressure jumps in every
// scheme, the grid lines turning into the wake). Where the dissipation along the thin cells near
// the edge was too weak, Cp went up and down from cell to cell over the last tenth of the chord,
// with second differences of 0.2 by cycle 1,000 (0.29 at cycle 6,000); smooth, they stay near
// 0.03.
double largest_second_difference_aft(const fs::path& folder, double mach, double x_from) {
  std::istringstream nodes(read_text(folder / "LOADS" / "loads_001.dat"));
  int block = 0, face = 0, n1 = 0, n2 = 0;
  nodes >> block >> face >> n1 >> n2;
  std::vector<double> x(n1);
  for (int k = 0; k < n1; ++k) {
    double y = 0.0, z = 0.0;
    nodes >> x[k] >> y >> z;
  }
  std::istringstream loads(read_text(folder / "LOADS" / "loads_001_0001"));
  double angle = 0.0;
  loads >> angle;
  std::vector<double> cp(n1 - 1);
  for (double& c : cp) {
    double p = 0.0;
    loads >> p;
    c = (p - 1.0 / 1.4) / (0.5 * mach * mach);
  }
  if (!nodes || !loads || n1 < 8) return 1e30;
  // The faces run from the lower trailing edge round the nose to the upper one.
  const int faces = n1 - 1;
  double largest = 0.0;
  for (const auto& [from, to] : {std::pair{1, faces / 2 - 1}, std::pair{faces / 2, faces - 2}}) {
    std::vector<double> run;
    for (int f = from; f <= to; ++f)
      if (0.5 * (x[f] + x[f + 1]) > x_from) run.push_back(cp[f]);
    for (std::size_t k = 1; k + 1 < run.size(); ++k)
      largest = std::max(largest, std::fabs(run[k + 1] - 2.0 * run[k] + run[k - 1]));
  }
  return largest;
}

TEST(Examples, TurbulentWallPressureIsSmoothAtTheTrailingEdge) {
  const ExampleRun r = run_example("naca0012-turbulent", "turbulent-te",
                                   {{"SOLVER.MAX_CYCLES", "1000"},
                                    {"SOLVER.MIN_CYCLES", "1000"},
                                    {"OUTPUT.STEADY.SOLN_FREQ", "100000"}});
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  const double largest = largest_second_difference_aft(r.folder, 0.15, 0.85);
  std::cout << "[ figures  ] turbulent example, cycle 1000: largest second difference of the wall "
               "Cp aft of x/c 0.85: " << largest << std::endl;
  EXPECT_LT(largest, 0.08) << r.summary();
  remove_folder(r);
}

// The turbulent example's section inviscid on its grid with first cells of 1e-4 chords (the 4e-6
// grid does not converge in three dimensions with the explicit stages), in two dimensions and
// extruded over two span cells of 0.1 chords between symmetry planes: the extruded C-mesh takes
// its section's trailing-edge layers at every place along the span, and its wall pressure near
// the edge (the first span cell's, from the load files) is as smooth as the section's. With the
// layers in two dimensions only, the extruded run rang where its section did not: after 1,000
// cycles (the extruded flow still far from settled) the largest second difference of its wall Cp
// from face to face aft of x/c 0.85 was 0.111 against the section's 0.085 (with the layers:
// 0.061).
TEST(Examples, ExtrudedCMeshWallPressureIsAsSmoothAsItsSectionsAtTheTrailingEdge) {
  const std::string cycles = "1000";
  std::map<std::string, std::string> keys = {
      {"SOLVER.METHOD", "EULER"},          {"SOLVER.CFL_SCALE", "0.4"},
      {"SOLVER.MULTIGRID.PROLONG_MIN", "0.45"}, {"SOLVER.MULTIGRID.PROLONG_MAX", "0.45"},
      {"SOLVER.MAX_CYCLES", cycles},       {"SOLVER.MIN_CYCLES", cycles},
      {"OUTPUT.STEADY.SOLN_FREQ", "100000"}};
  // The grid with thicker first cells, made again by tarvel.
  const auto thicker = [](const fs::path& folder) {
    const std::string conf = kes::e2e::control_file_with(read_text(folder / "tarvel.conf"),
                                                         {{"SURFACE.FIRSTCELLHEIGHT", "1.0E-4"}});
    std::ofstream(folder / "tarvel.conf", std::ios::binary) << conf;
    run_program_in(KES_TARVEL, folder, "\n\n\n\n", "tarvel-thicker.console");
  };
  const ExampleRun flat = run_example("naca0012-turbulent", "section-edge", keys, false, thicker);
  ASSERT_EQ(flat.solver.exit_status, 0) << flat.summary();
  keys["SIM.MESH_FILENAME"] = "extruded.mxg";
  keys["SOLVER.SPAN"] = "0.2";
  const ExampleRun solid = run_example("naca0012-turbulent", "extruded-edge", keys, false,
                                       [&](const fs::path& folder) {
                                         thicker(folder);
                                         run_with_arguments(KES_GRIDEXTRUDE, folder,
                                                            {"naca0012t.mxg", "2", "0.2",
                                                             "extruded.mxg"},
                                                            "gridextrude.console");
                                       });
  ASSERT_EQ(solid.solver.exit_status, 0) << solid.summary();
  const double section = largest_second_difference_aft(flat.folder, 0.15, 0.85);
  const double extruded = largest_second_difference_aft(solid.folder, 0.15, 0.85);
  std::cout << "[ figures  ] the turbulent example's section inviscid, cycle " << cycles
            << ": largest second difference of the wall Cp aft of x/c 0.85: " << section
            << "; extruded: " << extruded << std::endl;
  EXPECT_LT(extruded, section) << solid.summary();
  remove_folder(flat);
  remove_folder(solid);
}

TEST(Examples, WingShortRun) {
  const ExampleRun r = run_example("naca0012-wing", "wing", kShort, true);
  ASSERT_EQ(r.extrude.exit_status, 0) << r.extrude.console;
  EXPECT_NE(r.solver.console.find("KMAX          = 9"), std::string::npos) << r.summary();
  expect_short_run_products(r, 1);
  remove_folder(r);
}

// A stopped run restarted from its latest dump, as the restart section of docs/running.md says:
// the dumps copied to a folder of their own, then SIM.RESTART, SIM.RESTART_PATH and
// SIM.RESTART_OUTPUT_NUM. The restart starts from the dump's flow (its first residual is far below
// a cold start's) and leaves the copied dumps as they were.
TEST(Examples, LaminarRestartFromTheLatestDump) {
  ExampleRun r = run_example("naca0012-laminar", "restart", {{"SOLVER.MAX_CYCLES", "40"},
                                                              {"SOLVER.MIN_CYCLES", "40"},
                                                              {"OUTPUT.STEADY.SOLN_FREQ", "20"}});
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_FALSE(r.dumps.empty()) << r.summary();
  const int dump = r.dumps.back();
  fs::create_directories(r.folder / "RESTART");
  std::map<std::string, std::string> copied;
  for (const auto& e : fs::directory_iterator(r.folder / "SOLUTION")) {
    fs::copy_file(e.path(), r.folder / "RESTART" / e.path().filename());
    copied[e.path().filename().string()] = read_text(e.path());
  }
  const ConvergenceLine cold_last = r.history.back();
  const std::string control = kes::e2e::control_file_with(
      read_text(r.folder / "kestran.conf"),
      {{"SIM.RESTART", "YES"}, {"SIM.RESTART_PATH", "./RESTART"},
       {"SIM.RESTART_OUTPUT_NUM", std::to_string(dump)}, {"SOLVER.MAX_CYCLES", "10"},
       {"SOLVER.MIN_CYCLES", "10"}});
  std::ofstream(r.folder / "kestran.conf", std::ios::binary) << control;
  const ProgramRun again = run_program_in(KES_KESTRAN, r.folder, "", "kestran-restart.console");
  ASSERT_EQ(again.exit_status, 0) << again.console;
  const std::vector<ConvergenceLine> history = read_convergence_lines(r.folder / "kestran.log");
  ASSERT_FALSE(history.empty()) << again.console;
  // The first loads of the restart are those of the dump's flow (the drag within a few per cent:
  // the restart ramps the Reynolds number up afresh), not those of the free stream.
  EXPECT_NEAR(history.front().cd, cold_last.cd, 0.1 * std::fabs(cold_last.cd)) << again.console;
  for (const auto& [name, text] : copied) EXPECT_EQ(read_text(r.folder / "RESTART" / name), text) << name;
  remove_folder(r);
}

// The long runs: each example exactly as it is.

TEST(ExamplesValidation, LaminarCMeshDrag) {
  const ExampleRun r = run_example("naca0012-laminar", "laminar-full", {});
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_TRUE(r.has_final_loads) << r.summary();
  EXPECT_NE(r.solver.console.find("SOLUTION CONVERGED"), std::string::npos) << r.summary();
  std::cout << "[ figures  ] laminar example: CL " << r.cl << ", CD " << r.cd << ", cycles "
            << r.history.back().cycle << std::endl;
  // The published drag of the case (about 0.0556) and the laminar validation run's 0.055 on the
  // symmetrised grid of this size.
  EXPECT_LT(std::fabs(r.cd / 0.055 - 1.0), 0.08) << r.summary();
  EXPECT_LT(std::fabs(r.cl), 0.002) << r.summary();
  EXPECT_EQ(r.post.exit_status, 0) << r.post.console;
  remove_folder(r);
}

// The range (largest less smallest) of one load of a run over cycles first..last.
double load_range(const std::vector<ConvergenceLine>& history, int first, int last,
                  double ConvergenceLine::*load) {
  double lo = 1e30, hi = -1e30;
  for (const ConvergenceLine& l : history)
    if (l.cycle >= first && l.cycle <= last) lo = std::min(lo, l.*load), hi = std::max(hi, l.*load);
  return hi - lo;
}

// With the Roe scheme the laminar example's lift swings by about 0.2 once its boundary layer has
// formed, while the flow sums settle: their scatter meets the tolerance after SOLVER.MIN_CYCLES,
// where the run used to stop "CONVERGED" with the drag 10 % high. It must end NOT CONVERGED at SOLVER.MAX_CYCLES
// and say, after the closing line of the console and the run log and at the end of kestran.out,
// how far the lift and the drag moved over the last 300 cycles, the span of the loads' test.
TEST(ExamplesValidation, LaminarWithTheRoeSchemeSwingsAndEndsNotConverged) {
  const ExampleRun r = run_example("naca0012-laminar", "laminar-roe-swing",
                                   {{"SOLVER.CONVECTIVE_SCHEME", "ROE"}});
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  EXPECT_EQ(r.solver.console.find("SOLUTION CONVERGED"), std::string::npos) << r.summary();
  const double cl_range = load_range(r.history, 3701, 4000, &ConvergenceLine::cl);
  const double cd_range = load_range(r.history, 3701, 4000, &ConvergenceLine::cd);
  ASSERT_GT(cl_range, 0.05) << r.summary();
  std::cout << "[ figures  ] laminar example with Roe: CL range " << cl_range << ", CD range "
            << cd_range << " over cycles 3701 to 4000" << std::endl;
  const std::string end = " RUN ENDED: NOT CONVERGED: SOLVER.MAX_CYCLES = 4000 REACHED\n";
  const std::string log = read_text(r.folder / "kestran.log");
  const std::string out = read_text(r.folder / "kestran.out");
  for (const std::string* text : {&r.solver.console, &log, &out}) {
    const std::size_t at = text->rfind(" LOADS STILL CHANGING: OVER THE LAST 300 CYCLES CL MOVED BY ");
    ASSERT_NE(at, std::string::npos) << *text;
    const std::string line = text->substr(at, text->find('\n', at) - at);
    if (text == &out) {
      EXPECT_EQ(at + line.size() + 1, out.size()) << out;  // the file's last line
    } else {
      EXPECT_EQ(text->rfind(end) + end.size(), at) << *text;  // the line after the closing one
    }
    EXPECT_NEAR(std::stod(line.substr(line.find("CL MOVED BY ") + 12)), cl_range, 2e-7) << line;
    EXPECT_NEAR(std::stod(line.substr(line.find("CD BY ") + 6)), cd_range, 2e-7) << line;
    const std::size_t met = line.find("THE TOLERANCE AT CYCLE ");
    ASSERT_NE(met, std::string::npos) << line;
    const int cycle = std::stoi(line.substr(met + 23));
    EXPECT_GE(cycle, 2001) << line;  // SOLVER.MIN_CYCLES
    EXPECT_LT(cycle, 4000) << line;
  }
  remove_folder(r);
}

// The laminar example run on past its stop: its antisymmetric lift mode, which used to grow by
// about 1.7 times per 1,000 cycles (a range of 1.2e-3 over the last 500 of 12,000 cycles), decays.
TEST(ExamplesValidation, LaminarRunOnPastItsStopStaysSettled) {
  const ExampleRun r = run_example("naca0012-laminar", "laminar-12000",
                                   {{"SOLVER.MIN_CYCLES", "12000"},
                                    {"SOLVER.MAX_CYCLES", "12001"},
                                    {"OUTPUT.STEADY.SOLN_FREQ", "100000"}});
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_FALSE(r.history.empty()) << r.summary();
  // Held on by SOLVER.MIN_CYCLES with one cycle left to stop at, the settled run stops there.
  EXPECT_NE(r.solver.console.find(" RUN ENDED: CONVERGED AT CYCLE 12001\n"), std::string::npos)
      << r.summary();
  const int last = r.history.back().cycle;
  ASSERT_GE(last, 12000) << r.summary();
  const double range = load_range(r.history, last - 499, last, &ConvergenceLine::cl);
  std::cout << "[ figures  ] laminar example to 12,000 cycles: CL range " << range
            << " over the last 500, CL " << r.history.back().cl << ", CD " << r.history.back().cd
            << std::endl;
  EXPECT_LT(range, 1e-4) << r.summary();
  remove_folder(r);
}

// The laminar example's C-mesh with its section block cut 16 cells from the lower trailing edge,
// which leaves three multigrid levels instead of four: the same grid, so the same loads, and the
// run converges as the uncut grid's does (it used to swing by 0.23 in lift).
TEST(ExamplesValidation, LaminarOnTheGridCutIntoMoreBlocksConvergesToTheSameLoads) {
  const ExampleRun whole = run_example("naca0012-laminar", "laminar-whole", {});
  ASSERT_EQ(whole.solver.exit_status, 0) << whole.summary();
  ASSERT_TRUE(whole.has_final_loads) << whole.summary();
  const ExampleRun cut = run_example("naca0012-laminar", "laminar-cut", {}, false,
                                     [](const fs::path& folder) {
                                       const fs::path grid = folder / "naca0012c.mxg";
                                       kes::grid::write_raw_grid(
                                           grid, kes::testing::cut_block_i(
                                                     kes::grid::read_raw_grid(grid), 2, 17));
                                     });
  ASSERT_EQ(cut.solver.exit_status, 0) << cut.summary();
  ASSERT_TRUE(cut.has_final_loads) << cut.summary();
  const std::string log = read_text(cut.folder / "kestran.log");
  EXPECT_NE(log.find("NMESH         =        3"), std::string::npos) << cut.summary();
  EXPECT_NE(cut.solver.console.find("SOLUTION CONVERGED"), std::string::npos) << cut.summary();
  std::cout << "[ figures  ] laminar example, uncut: CL " << whole.cl << ", CD " << whole.cd
            << ", cycles " << whole.history.back().cycle << "; cut: CL " << cut.cl << ", CD "
            << cut.cd << ", cycles " << cut.history.back().cycle << std::endl;
  EXPECT_LT(std::fabs(cut.cl - whole.cl), 1e-3) << cut.summary();
  EXPECT_LT(std::fabs(cut.cd / whole.cd - 1.0), 0.01) << cut.summary();
  remove_folder(whole);
  remove_folder(cut);
}

TEST(ExamplesValidation, TurbulentDrag) {
  const ExampleRun r = run_example("naca0012-turbulent", "turbulent-full", {});
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_TRUE(r.has_final_loads) << r.summary();
  std::cout << "[ figures  ] turbulent example: CL " << r.cl << ", CD " << r.cd << ", cycles "
            << r.history.back().cycle << std::endl;
  EXPECT_NE(r.solver.console.find("SOLUTION CONVERGED"), std::string::npos) << r.summary();
  // The section is symmetric; the grid is not quite (tarvel's last quality pass raises the first
  // cells of some of the last nodes before the trailing edge, not the same ones on both surfaces),
  // and the central scheme leaves a lift of about -0.002 on it.
  EXPECT_LT(std::fabs(r.cl), 0.003) << r.summary();
  // The verification case's drag at zero incidence is 0.00819 on its finest grids; this small grid
  // gives 0.0088 with the central scheme (the Roe scheme's limited face states give 0.0134).
  EXPECT_GT(r.cd, 0.0080) << r.summary();
  EXPECT_LT(r.cd, 0.0095) << r.summary();
  remove_folder(r);
}

TEST(ExamplesValidation, WingGivesTheSectionsLift) {
  const ExampleRun r = run_example("naca0012-wing", "wing-full", {}, true);
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_TRUE(r.has_final_loads) << r.summary();
  EXPECT_NE(r.solver.console.find("SOLUTION CONVERGED"), std::string::npos) << r.summary();
  std::cout << "[ figures  ] wing example: CL " << r.cl << ", CD " << r.cd << ", cycles "
            << r.history.back().cycle << std::endl;
  // The bundled section's lift at Mach 0.5 and 1.25 degrees is 0.17300.
  EXPECT_NEAR(r.cl, 0.1730, 0.02 * 0.1730) << r.summary();
  EXPECT_LT(std::fabs(r.cd), 0.002) << r.summary();
  EXPECT_EQ(r.post.exit_status, 0) << r.post.console;
  remove_folder(r);
}

}  // namespace
