// A run that is refused at its set-up leaves the previous run's output as it was: every setting is
// checked before anything is replaced, and the run log and kestran.out are written under
// temporary names that only a successful start-up puts in place.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <functional>
#include <sstream>

#include "common/console.hpp"
#include "common/error.hpp"
#include "common/gridfile.hpp"
#include "solver/output/dumps.hpp"
#include "solver/output/loads.hpp"
#include "solver/setup/balance.hpp"
#include "solver/setup/run_files.hpp"
#include "solver/setup/settings_checks.hpp"
#include "solver/setup/startup.hpp"
#include "support/grids.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::setup {
namespace {

namespace fs = std::filesystem;
using kes::grid::GridBlock;
using kes::grid::Patch;
using kes::testing::TempDir;

using kes::testing::RunConsole;

GridBlock wall_block(int wall_code = -1) {
  GridBlock b = kes::testing::suite_block(9, 5, 3);
  kes::testing::set_faces(b, {Patch{1, 0, 0}, Patch{1, 0, 0}, Patch{wall_code, 0, 0},
                              Patch{1, 0, 0}, Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  return b;
}

// The files a previous run left, with their contents.
const std::map<std::string, std::string> kPrevious = {
    {"run.log", "previous run log\n"},
    {"kestran.out", "previous force history\n"},
    {"block_out_0001_0001_1", "marker\n"},
    {"SOLUTION/block_out_0001_0002_1", "previous dump\n"},
    {"LOADS/loads_001.dat", "previous load surface\n"},
    {"blockdata.dat", "previous balancing report\n"},
    {"blockproc.dat", "previous block table\n"}};

// Everything in the folder apart from the inputs, for spotting leftovers of a refused run.
std::set<std::string> folder_listing() {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator("."))
    if (e.is_regular_file()) names.insert(e.path().lexically_relative(".").string());
  return names;
}

TEST(Refusals, RefusedRunLeavesThePreviousRunsFiles) {
  struct Case {
    std::string what;
    std::map<std::string, std::string> keys;  // changed keys
    int wall_code = -1;
    std::function<void()> extra = [] {};
    StartupCheck check = {};
    std::string message;  // part of the message
  };
  const Case cases[] = {
      {"CFL zero", {{"SOLVER.CFL_SCALE", "0.0"}}, -1, [] {}, {}, "SOLVER.CFL_SCALE = 0"},
      {"no cycles", {{"SOLVER.MAX_CYCLES", "0"}}, -1, [] {}, {}, "SOLVER.MAX_CYCLES = 0"},
      {"run log is the control file", {{"OUTPUT.FILENAME", "kestran.conf"}}, -1, [] {}, {},
       "OUTPUT.FILENAME = kestran.conf"},
      {"run log is the grid header", {{"OUTPUT.FILENAME", "gridfile.head"}}, -1, [] {}, {},
       "WOULD OVERWRITE gridfile.head"},
      {"run log is a block file", {{"OUTPUT.FILENAME", "./grid.mxg.0001"}}, -1, [] {}, {},
       "WOULD OVERWRITE grid.mxg.0001"},
      {"run log is kestran.out", {{"OUTPUT.FILENAME", "kestran.out"}}, -1, [] {}, {},
       "WOULD OVERWRITE kestran.out"},
      {"undefined face code", {}, 7, [] {}, {}, "FACE CODE 7"},
      {"no solution folder", {}, -1, [] { fs::remove_all("SOLUTION"); }, {},
       "OUTPUT FOLDER SOLUTION DOES NOT EXIST"},
      {"a driver refusal", {}, -1, [] {},
       [](const SolverContext&) { fatal("ERROR: THE DRIVER CANNOT RUN THIS"); },
       "THE DRIVER CANNOT RUN THIS"},
      // The coefficients of a three-dimensional grid divide by the span.
      {"a span of 0 on a three-dimensional grid", {{"SOLVER.SPAN", "0"}}, -1, [] {}, {},
       "ERROR: kestran.conf, LINE 37: SOLVER.SPAN = 0.0: MUST LIE FROM 1e-06 TO 1e+06"},
      {"a span of -1 on a three-dimensional grid", {{"SOLVER.SPAN", "-1"}}, -1, [] {}, {},
       "SOLVER.SPAN = -1.0: MUST LIE FROM 1e-06 TO 1e+06"},
      // No grid file name: the check that the split grid is that file's would be skipped.
      {"an empty grid file name", {{"SIM.MESH_FILENAME", ""}}, -1, [] {}, {},
       "ERROR: kestran.conf, LINE 17: SIM.MESH_FILENAME GIVES NO GRID FILE NAME: NAME THE GRID FILE "
       "THAT kestranprep SPLITS (THE .mxg FILE THAT tarvel WRITES)"},
      {"a grid file name that is a comment", {{"SIM.MESH_FILENAME", "#later"}}, -1, [] {}, {},
       "SIM.MESH_FILENAME GIVES NO GRID FILE NAME"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    kes::testing::make_run_folders();
    auto keys = kes::testing::steady_euler_keys();
    for (const auto& [k, v] : c.keys) keys[k] = v;
    kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({wall_block(c.wall_code)}));
    kes::testing::write_control_file(keys);
    for (const auto& [name, text] : kPrevious)
      if (c.what != "no solution folder" || name.rfind("SOLUTION", 0) != 0) dir.write(name, text);
    c.extra();
    const std::string conf = dir.read("kestran.conf");
    const std::set<std::string> before = folder_listing();
    RunConsole r;
    try {
      run_startup(r.console, c.check);
      ADD_FAILURE() << c.what << ": the start-up went through";
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    for (const auto& [name, text] : kPrevious) {
      if (!fs::exists(name)) continue;  // the folder removed by the case
      EXPECT_EQ(dir.read(name), text) << c.what << ": " << name;
    }
    EXPECT_EQ(dir.read("kestran.conf"), conf) << c.what;
    // Nothing new is left behind, and the balancing tables are the previous run's.
    EXPECT_EQ(folder_listing(), before) << c.what;
  }
}

// A two-dimensional grid puts its own cell width in the place of SOLVER.SPAN: any value serves,
// 0 and -1 included, and gives the run of any other.
TEST(Refusals, TheSpanOfATwoDimensionalGridIsItsCellWidth) {
  GridBlock plane = kes::testing::suite_block(9, 5, 1);
  kes::testing::set_faces(plane, {Patch{1, 0, 0}, Patch{1, 0, 0}, Patch{-1, 0, 0},
                                  Patch{1, 0, 0}, Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  double width = 0.0;
  for (const char* span : {"1.0", "0", "-1", "1e-300"}) {
    TempDir dir;
    kes::testing::make_run_folders();
    auto keys = kes::testing::steady_euler_keys();
    keys["SOLVER.SPAN"] = span;
    kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({plane}));
    kes::testing::write_control_file(keys);
    RunConsole r;
    SolverContext ctx = run_startup(r.console);
    ctx.files->run_log.close();
    if (width == 0.0) width = ctx.settings.span;
    EXPECT_GT(ctx.settings.span, 0.0) << span;
    EXPECT_EQ(ctx.settings.span, width) << span;
  }
}

// A line of kestran.conf that holds no key is ignored, and warned of once, on the console and in
// the run log (the file is read twice), with its line and the nearest key.
TEST(Refusals, LinesWithoutAKeyAreWarnedOfOnceOnTheConsoleAndInTheLog) {
  TempDir dir;
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({wall_block()}));
  auto keys = kes::testing::steady_euler_keys();
  keys["SOLVER_STAGES"] = "5";  // a key written another way
  kes::testing::write_control_file(keys);
  RunConsole r;
  SolverContext ctx = run_startup(r.console);
  ctx.files->run_log.close();
  const std::string warning =
      "WARNING: kestran.conf, LINE 40: \"SOLVER_STAGES = 5\" HOLDS NO KEY AND IS IGNORED; THE NEAREST "
      "KEY IS SOLVER.STAGES";
  auto count = [&](const std::string& text) {
    int n = 0;
    for (auto at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(r.out.str()), 1) << r.out.str();
  EXPECT_EQ(count(dir.read("run.log")), 1);
  EXPECT_EQ(ctx.settings.stages, 4);  // the line is ignored: the central scheme's four stages
}

TEST(Refusals, SuccessfulStartUpReplacesTheLogAndTheOldDumps) {
  TempDir dir;
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({wall_block()}));
  kes::testing::write_control_file(kes::testing::steady_euler_keys());
  for (const auto& [name, text] : kPrevious) dir.write(name, text);
  RunConsole r;
  SolverContext ctx = run_startup(r.console);
  ctx.files->run_log.close();
  EXPECT_NE(dir.read("run.log").find("MESH QUALITY"), std::string::npos);
  EXPECT_NE(dir.read("kestran.out").find("FLOW DATA"), std::string::npos);
  EXPECT_FALSE(fs::exists("SOLUTION/block_out_0001_0002_1"));
  EXPECT_NE(dir.read("LOADS/loads_001.dat"), kPrevious.at("LOADS/loads_001.dat"));
  for (const std::string& name : folder_listing())
    EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
}

// The previous run's outputs wait under hidden names until the run's first own output: a run
// that ends before it puts them back as they were (its own log kept beside them), a run that gets
// there removes them, and a run killed in between has them put back by the next one.
TEST(Refusals, PreviousOutputsWaitAsideUntilTheFirstOwnOutput) {
  TempDir dir;
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({wall_block()}));
  kes::testing::write_control_file(kes::testing::steady_euler_keys());
  std::map<std::string, std::string> previous = kPrevious;
  previous["finalloads.dat"] = "previous final loads\n";
  previous["LOADS/loads_001_0001"] = "previous wall pressures\n";
  previous.erase("block_out_0001_0001_1");
  for (const auto& [name, text] : previous) dir.write(name, text);
  // What every start-up writes afresh (the block tables, the surfaces' nodes) is held as well: a
  // run that ends before its first output leaves the previous run's, whatever its own grid.
  auto held = [] {
    std::set<std::string> names;
    for (const std::string& n : folder_listing())
      if (n.find(".previous-run") != std::string::npos) names.insert(n);
    return names;
  };
  {
    RunConsole r;
    SolverContext ctx;
    run_startup(ctx, r.console);
    EXPECT_FALSE(fs::exists("SOLUTION/block_out_0001_0002_1"));
    EXPECT_EQ(held(), (std::set<std::string>{".blockdata.dat.previous-run", ".blockproc.dat.previous-run",
                                             ".finalloads.dat.previous-run",
                                             ".kestran.out.previous-run", ".run.log.previous-run",
                                             "LOADS/.loads_001.dat.previous-run",
                                             "LOADS/.loads_001_0001.previous-run",
                                             "SOLUTION/.block_out_0001_0002_1.previous-run"}));
    dir.write("finalloads.dat", "this run's final loads\n");
    ctx.files->run_log.flush();
    EXPECT_TRUE(ctx.files->restore_previous());
    for (const auto& [name, text] : previous) EXPECT_EQ(dir.read(name), text) << name;
    EXPECT_NE(dir.read("run.log.failed").find("MESH QUALITY"), std::string::npos);
    EXPECT_TRUE(held().empty());
    EXPECT_FALSE(ctx.files->restore_previous());  // once only
  }
  {
    // Killed before its first output: the context goes without a word.
    RunConsole r;
    SolverContext ctx;
    run_startup(ctx, r.console);
    EXPECT_FALSE(held().empty());
    ctx.files->run_log.close();
  }
  {
    RunConsole r;
    SolverContext ctx;
    ctx.settings.output_filename = "run.log";
    EXPECT_EQ(recover_held_outputs(ctx, r.console), 8);
    for (const auto& [name, text] : previous) EXPECT_EQ(dir.read(name), text) << name;
  }
  {
    RunConsole r;
    SolverContext ctx;
    run_startup(ctx, r.console);
    ctx.files->settle_previous();
    EXPECT_TRUE(held().empty());
    EXPECT_FALSE(fs::exists("SOLUTION/block_out_0001_0002_1"));
    EXPECT_FALSE(fs::exists("LOADS/loads_001_0001"));
    EXPECT_FALSE(fs::exists("finalloads.dat"));
    ctx.files->run_log.close();
    EXPECT_NE(dir.read("run.log").find("MESH QUALITY"), std::string::npos);
  }
}

// The room the start-up takes in ./SOLUTION is the first dump's size, byte for byte, and that in
// ./LOADS holds the load files of the first output.
TEST(Refusals, RoomTakenAtSetUpHoldsTheFirstOutput) {
  TempDir dir;
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({wall_block()}));
  kes::testing::write_control_file(kes::testing::steady_euler_keys());
  RunConsole r;
  SolverContext ctx = run_startup(r.console);
  std::map<std::string, long long> room;
  for (const auto& [folder, bytes] : first_output_sizes(ctx)) room[folder] += bytes;
  int number = 1;
  output::write_solution_dump(ctx, number);
  EXPECT_EQ(static_cast<long long>(fs::file_size("SOLUTION/block_out_0001_0001_1")), room["SOLUTION"]);
  output::write_surface_loads(ctx, 1, 0.0);
  long long loads = 0;
  for (const auto& e : fs::directory_iterator("LOADS")) loads += static_cast<long long>(e.file_size());
  EXPECT_GT(loads, 0);
  EXPECT_LE(loads, room["LOADS"]);
  ctx.files->run_log.close();
}

// The temporary files of a stopped kestran go at the next start; those of other programs, a
// user's files and what a running program holds stay.
TEST(Refusals, StartUpClearsItsOwnLeftoversOnly) {
  TempDir dir;
  kes::testing::make_run_folders();
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  const std::vector<std::string> stale = {
      ".run.log.part-Ab12Cd", ".kestran.out.part-Ab12Cd", ".blockproc.dat.part-Ab12Cd",
      ".finalloads.dat.part-Ab12Cd", "SOLUTION/.block_out_0001_0003_1.part-Ab12Cd",
      "LOADS/.loads_001_0002.part-Ab12Cd", "LOADS/.loads_001.dat.part-Ab12Cd",
      "SOLUTION/.kestran-room-Ab12Cd", ".kestran-held.holding.part-Ab12Cd"};
  const std::vector<std::string> others = {
      ".flowfield.plt.part-Ab12Cd", ".naca.mxg.0001.kestranprep-new.part-Ab12Cd",
      ".notes.txt.part-Ab12Cd", "SOLUTION/.mine.part-Ab12Cd", "run.log.part-Ab12Cd"};
  for (const auto& list : {stale, others})
    for (const std::string& n : list) {
      dir.write(n, "x\n");
      fs::last_write_time(n, old);
    }
  // The run holds the run-folder lock: a stopped run's files go however new they are; a file that
  // a running program holds locked stays.
  dir.write("SOLUTION/.block_out_0002_0003_1.part-Fr35h1", "x\n");
  dir.write(".kestran.out.part-Lock3d", "x\n");
  const TemporaryFileLock held(".kestran.out.part-Lock3d");
  SolverContext ctx;
  ctx.settings.output_filename = "run.log";
  EXPECT_EQ(remove_own_leftovers(ctx), static_cast<int>(stale.size()) + 1);
  for (const std::string& n : stale) EXPECT_FALSE(fs::exists(n)) << n;
  for (const std::string& n : others) EXPECT_TRUE(fs::exists(n)) << n;
  EXPECT_FALSE(fs::exists("SOLUTION/.block_out_0002_0003_1.part-Fr35h1"));
  EXPECT_TRUE(fs::exists(".kestran.out.part-Lock3d"));
}

// A run log may not take the name of a numbered copy that a restart keeps: kestran.out.N and
// finalloads.dat.N of the run folder, and "<log>.N" where the log "<log>" of an earlier run (or
// another numbered copy of it) is there. A log that has always had such a name is its own.
TEST(Refusals, NumberedCopiesOfTheHistoryAreNoRunLogs) {
  TempDir dir;
  const std::string banner = "**********************************************\n\n"
                             "*          K E S T R A N S   3.6             *\n";
  dir.write("kestran.log", banner);
  dir.write("logs/case.log.3", banner);
  dir.write("notes", "a file of the user's\n");
  dir.write("always.log.1.1", banner);
  struct Case {
    std::string log, copy_of;
  };
  const Case cases[] = {{"kestran.out.2", "kestran.out"},     {"./finalloads.dat.12", "finalloads.dat"},
                        {"kestran.log.1", "kestran.log"},     {"kestran.log.7", "kestran.log"},
                        {"logs/case.log.1", "logs/case.log"}, {"logs/kestran.out.2", ""},
                        {"notes.1", ""},                      {"always.log.1", ""},
                        {"kestran.log", ""},                  {"run.log.2", ""}};
  for (const Case& c : cases) EXPECT_EQ(numbered_copy_of(c.log), c.copy_of) << c.log;
}

TEST(Refusals, SettingsOutsideTheirMeaningNameTheKey) {
  struct Case {
    std::string key, value, message;
  };
  const Case cases[] = {
      {"SOLVER.CFL_SCALE", "-1.0", "SOLVER.CFL_SCALE = -1"},
      {"SOLVER.CHORD", "0.0", "SOLVER.CHORD = 0"},
      {"SOLVER.CHORD", "-2.0", "SOLVER.CHORD = -2"},
      {"SOLVER.CHORD", "inf", "SOLVER.CHORD = "},
      {"FLOW.MACH", "nan", "FLOW.MACH = "},
      {"FLOW.MACH", "-0.5", "FLOW.MACH = -0.5"},
      {"FLOW.MACH", "0.0", "FLOW.MACH = 0"},
      {"FLOW.INCIDENCE", "1e30", "FLOW.INCIDENCE = "},
      {"FLOW.INCIDENCE", "nan", "FLOW.INCIDENCE = "},
      {"SOLVER.MOMENT_CENTRE.X", "inf", "SOLVER.MOMENT_CENTRE.X = "},
      {"SOLVER.MAX_CYCLES", "0", "SOLVER.MAX_CYCLES = 0"},
      {"SOLVER.MAX_CYCLES", "20000000", "SOLVER.MAX_CYCLES = 20000000"},
      {"SOLVER.MIN_CYCLES", "101", "SOLVER.MIN_CYCLES = 101"},
      {"SOLVER.MIN_CYCLES", "-1", "SOLVER.MIN_CYCLES = -1"},
      {"SOLVER.RESID_TOLERANCE", "0.0", "SOLVER.RESID_TOLERANCE = 0"},
      {"SOLVER.RESID_TOLERANCE", "-6", "SOLVER.RESID_TOLERANCE = -6"},
      {"SOLVER.NUM_SAMPLES", "1", "SOLVER.NUM_SAMPLES = 1"},
      {"SOLVER.NUM_SAMPLES", "1073741824", "SOLVER.NUM_SAMPLES = 1073741824"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    kes::testing::make_run_folders();
    auto keys = kes::testing::steady_euler_keys();
    keys[c.key] = c.value;
    kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({wall_block()}));
    kes::testing::write_control_file(keys);
    RunConsole r;
    try {
      run_startup(r.console);
      ADD_FAILURE() << c.key << " = " << c.value << " was accepted";
    } catch (const FatalError& e) {
      // The file and the line of the key, then the key and the value.
      EXPECT_EQ(std::string(e.what()).rfind("ERROR: kestran.conf, LINE ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(": " + c.message), std::string::npos) << e.what();
    }
  }
}

// SOLVER.MULTIGRID.NUM_LEVELS is a switch: 2 or more runs every level the grid allows. A value
// that is not that count is read back as what it does; a grid that allows fewer levels than the
// value gets the limiting block and sizes that would allow that many.
TEST(MultigridLevels, TheValueIsReadAsTheSwitchItIs) {
  const std::array<int, 3> four = {4, 4, 4};
  // 131 x 50 nodes: 130 x 49 cells, one level; four levels need multiples of 8.
  EXPECT_EQ(multigrid_level_warning(4, 1, true, {{130, 49, 1}}, {four}, {1}),
            (std::vector<std::string>{
                " WARNING: SOLVER.MULTIGRID.NUM_LEVELS = 4 SWITCHES MULTIGRID ON, BUT THE GRID ALLOWS 1 LEVEL (NO "
                "MULTIGRID)",
                "   BLOCK 1 HAS 130 x 49 CELLS (131 x 50 NODES)",
                "   4 LEVELS NEED CELL COUNTS THAT ARE MULTIPLES OF 8 WITH AT LEAST 4 CELLS ON THE COARSEST LEVEL,",
                "   FOR EXAMPLE 128 x 48 CELLS (129 x 49 NODES) IN BLOCK 1"}));
  struct Case {
    int value, grid_levels;
    std::vector<std::string> lines;
  };
  const std::string two_on_four =
      " NOTE: SOLVER.MULTIGRID.NUM_LEVELS = 2 IS A SWITCH, NOT A LEVEL COUNT: 2 OR MORE SWITCHES MULTIGRID ON, "
      "AND THE RUN USES THE 4 LEVELS THE GRID ALLOWS";
  const Case cases[] = {
      // The bundled grid (129 x 49 nodes) with 2: four levels, and a word that says so.
      {2, 4, {two_on_four}},
      {3, 4, {" NOTE: SOLVER.MULTIGRID.NUM_LEVELS = 3 IS A SWITCH, NOT A LEVEL COUNT: 2 OR MORE SWITCHES MULTIGRID "
              "ON, AND THE RUN USES THE 4 LEVELS THE GRID ALLOWS"}},
      // The value that is the grid's count, and one level, need no word.
      {4, 4, {}},
      {1, 1, {}},
      {1, 4, {}},
      // More than eight levels are never formed: a value above 8 on an 8-level grid is that count.
      {8, 8, {}},
      {9, 8, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(multigrid_level_warning(c.value, c.grid_levels, true, {{128, 48, 1}}, {four}, {c.grid_levels}), c.lines)
        << c.value << " on " << c.grid_levels;
  // Several blocks, the grid allowing fewer levels than the value: the first block that limits
  // the count is named, with the number of others.
  const auto lines = multigrid_level_warning(3, 2, false, {{64, 64, 64}, {32, 30, 8}, {16, 6, 8}},
                                             {four, four, four}, {4, 2, 2});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], " NOTE: SOLVER.MULTIGRID.NUM_LEVELS = 3 IS A SWITCH, NOT A LEVEL COUNT: 2 OR MORE SWITCHES "
                      "MULTIGRID ON, AND THE RUN USES THE 2 LEVELS THE GRID ALLOWS");
  EXPECT_EQ(lines[1], "   BLOCK 2 HAS 32 x 30 x 8 CELLS (33 x 31 x 9 NODES), AND 1 MORE BLOCKS LIMIT THE LEVELS");
  EXPECT_EQ(lines[3], "   FOR EXAMPLE 32 x 32 x 16 CELLS (33 x 33 x 17 NODES) IN BLOCK 2");

  // In the start-up: on the console and in the run log, and the run goes on with one level.
  TempDir dir;
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({wall_block()}));
  kes::testing::write_control_file(kes::testing::steady_euler_keys());  // NUM_LEVELS 3
  RunConsole r;
  SolverContext ctx = run_startup(r.console);
  ctx.files->run_log.close();
  EXPECT_EQ(ctx.sizes.nmesh, 1);
  const std::string warning = "SOLVER.MULTIGRID.NUM_LEVELS = 3 SWITCHES MULTIGRID ON, BUT THE GRID ALLOWS 1 LEVEL (NO "
                              "MULTIGRID)\n   BLOCK 1 HAS 8 x 4 x 2 CELLS (9 x 5 x 3 NODES)";
  EXPECT_NE(r.out.str().find(warning), std::string::npos) << r.out.str();
  EXPECT_NE(dir.read("run.log").find(warning), std::string::npos);
}

TEST(Refusals, FaceCodesThatNameATreatment) {
  for (int code : {0, -1, 1, -2, 2, 3, 4, -3, -50, -98, 100, -100, 999})
    EXPECT_TRUE(face_code_defined(code)) << code;
  for (int code : {5, 7, 50, 99, -99})
    EXPECT_FALSE(face_code_defined(code)) << code;
}

TEST(Refusals, SecondRunInTheSameFolderIsRefused) {
  TempDir dir;
  {
    const RunFolderLock first;
    try {
      const RunFolderLock second;
      ADD_FAILURE() << "two runs locked one folder";
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find("ANOTHER kestran IS RUNNING IN THIS FOLDER"),
                std::string::npos);
    }
  }
  // The lock goes with its holder (a process that dies releases it the same way).
  EXPECT_NO_THROW(const RunFolderLock again);
  // kestranprep holds the same lock while it splits the grid: the refusal names it too.
  {
    const RunFolderClaim prep;
    ASSERT_TRUE(prep.claimed());
    try {
      const RunFolderLock run;
      ADD_FAILURE() << "a run locked a folder that kestranprep holds";
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.what(), "ERROR: ANOTHER kestran IS RUNNING IN THIS FOLDER; TWO RUNS WOULD MIX THEIR RUN LOGS "
                             "AND FORCE HISTORIES (OR A kestranprep HOLDS THE FOLDER WHILE IT SPLITS THE GRID: RUN "
                             "kestran WHEN IT HAS ENDED)");
    }
  }
}

// Sizes claimed by a file are checked before they are used: dimensions near 2^31 in grid.dims
// (whose padded product overflowed 32 bits) and a block file whose header claims far more nodes
// than it holds (which sized its arrays before reading any) end with a message naming the file.
TEST(Refusals, ClaimedSizesAreCheckedBeforeUse) {
  struct Case {
    std::string file, text, message;
  };
  const Case cases[] = {
      {"grid.dims", "1\n2147483647 1 1\n", "grid.dims: BLOCK 1 IS TOO LARGE"},
      {"grid.dims", "2\n2147483644 1 1\n9 9 9\n", "grid.dims: BLOCK 1 IS TOO LARGE"},
      {"b.0001", "1000 1000 2000\n0 0 0\n", "b.0001"},
      {"b.0001", "2000 2000 2000\n0 0 0\n", "b.0001"},
      {"g.mxg", "1 1 2.5\n1000 1000 2000\n0 0 0\n", "g.mxg"},  // the preprocessor's read
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write(c.file, c.text);
    RunConsole r;
    try {
      if (c.file == "grid.dims")
        balance_blocks(1, r.console);
      else if (c.file == "g.mxg")
        grid::read_raw_grid(c.file, grid::CoordinatePrecision::Double);
      else
        grid::read_block_file(c.file, 2.5f);
      ADD_FAILURE() << c.text;
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
    }
  }
}

// A run log that lost lines (a full disk) ends the run with an error naming it, not exit 0.
TEST(Refusals, RunLogWriteErrorIsAnErrorOfTheRun) {
  TempDir dir;
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({wall_block()}));
  kes::testing::write_control_file(kes::testing::steady_euler_keys());
  const Driver failing_disk = [](SolverContext& ctx, Console&) {
    ctx.files->run_log.setstate(std::ios::badbit);
  };
  RunConsole r;
  try {
    run_main(r.console, Drivers{failing_disk, failing_disk});
    ADD_FAILURE() << "the run ended normally";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: CANNOT WRITE FILE run.log");
  }
}

}  // namespace
}  // namespace kes::solver::setup
