// Bad control files, run through the real programs in the folder of an earlier run: each program
// refuses them at once with a message naming the file and the key, exits with status 1, and
// leaves every file of the earlier run as it was, byte for byte. kestran, kestranprep and
// kestranpost share one reader of kestran.conf, so each row runs through all three.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chain.hpp"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

// One bad control file: the edit, and what the message must name.
struct Row {
  std::string what;
  std::map<std::string, std::string> keys;  // keys set (or added) in the control file
  std::string replace_from, replace_to;     // or a text replaced in it
  std::string names;                        // the key (or word) the message must name
};

std::string edited(const std::string& text, const Row& row) {
  std::string out = control_file_with(text, row.keys);
  if (!row.replace_from.empty()) {
    const auto at = out.find(row.replace_from);
    if (at == std::string::npos) throw std::runtime_error("no " + row.replace_from + " in the file");
    out.replace(at, row.replace_from.size(), row.replace_to);
  }
  return out;
}

// The earlier run: the bundled case for twelve cycles with a dump every six, and its outputs.
struct EarlierRun {
  ChainResult chain;
  std::map<std::string, std::string> files;
};

EarlierRun& earlier_run() {
  static EarlierRun run = [] {
    ChainOptions o;
    o.name = "control-refusals";
    o.keys = {{"SOLVER.MAX_CYCLES", "12"}, {"SOLVER.MIN_CYCLES", "12"},
              {"SOLVER.RESID_TOLERANCE", "1.0E-30"}, {"OUTPUT.STEADY.SOLN_FREQ", "6"}};
    EarlierRun r{run_chain(o), {}};
    r.files = snapshot(r.chain.folder);
    return r;
  }();
  return run;
}

// Runs `program` in the earlier run's folder with `file` edited by `row`, and checks the refusal
// and the untouched folder; the file is put back afterwards.
void expect_refused(const char* program, const std::string& answers, const std::string& file,
                    const Row& row) {
  EarlierRun& run = earlier_run();
  const fs::path folder = run.chain.folder;
  const std::string original = run.files.at(file);
  const std::string bad = edited(original, row);
  write_text(folder / file, bad);
  const auto r = kes::testing::run_program_in(program, folder, answers, "refusal.console");
  const std::string who = fs::path(program).filename().string() + ", " + row.what;
  EXPECT_EQ(r.exit_status, 1) << who << "\n" << r.console;
  EXPECT_NE(r.console.find(file), std::string::npos) << who << ": the file is not named\n" << r.console;
  EXPECT_NE(r.console.find(row.names), std::string::npos) << who << ": " << row.names
                                                           << " is not named\n" << r.console;
  std::map<std::string, std::string> after = snapshot(folder);
  EXPECT_EQ(after.at(file), bad) << who;
  after[file] = original;
  for (const auto& [name, text] : after)
    EXPECT_TRUE(run.files.count(name)) << who << ": " << name << " was added";
  for (const auto& [name, text] : run.files) {
    const auto it = after.find(name);
    if (it == after.end())
      ADD_FAILURE() << who << ": " << name << " was removed";
    else
      EXPECT_TRUE(it->second == text) << who << ": " << name << " changed";
  }
  write_text(folder / file, original);
}

// Bad kestran.conf files: values no run can use, and typing errors.
const std::vector<Row>& control_rows() {
  static const std::vector<Row> rows = {
      {"a Mach number of 1e308", {{"FLOW.MACH", "1e308"}}, "", "", "FLOW.MACH"},
      {"a Mach number of 2^31", {{"FLOW.MACH", "2147483648"}}, "", "", "FLOW.MACH"},
      {"a Mach number that is not a number", {{"FLOW.MACH", "NaN"}}, "", "", "FLOW.MACH"},
      {"NaN in a scaling key", {{"SCALE.RHO", "nan"}}, "", "", "SCALE.RHO"},
      {"a CFL scale of 1e308", {{"SOLVER.CFL_SCALE", "1e308"}}, "", "", "SOLVER.CFL_SCALE"},
      {"a prolongation factor of -1", {{"SOLVER.MULTIGRID.PROLONG_MAX", "-1"}}, "", "",
       "SOLVER.MULTIGRID.PROLONG_MAX"},
      {"a prolongation factor of 1e308", {{"SOLVER.MULTIGRID.PROLONG_MAX", "1e308"}}, "", "",
       "SOLVER.MULTIGRID.PROLONG_MAX"},
      {"a prolongation factor of 2^31", {{"SOLVER.MULTIGRID.PROLONG_MAX", "2147483648"}}, "", "",
       "SOLVER.MULTIGRID.PROLONG_MAX"},
      {"a level CFL factor of 0", {{"SOLVER.MULTIGRID.PROLONG_CFL", "0"}}, "", "",
       "SOLVER.MULTIGRID.PROLONG_CFL"},
      {"a level CFL factor of -1", {{"SOLVER.MULTIGRID.PROLONG_CFL", "-1"}}, "", "",
       "SOLVER.MULTIGRID.PROLONG_CFL"},
      {"a level CFL factor of 1e308", {{"SOLVER.MULTIGRID.PROLONG_CFL", "1e308"}}, "", "",
       "SOLVER.MULTIGRID.PROLONG_CFL"},
      {"a chord of 1e308", {{"SOLVER.CHORD", "1e308"}}, "", "", "SOLVER.CHORD"},
      {"a moment centre at x 1e308", {{"SOLVER.MOMENT_CENTRE.X", "1e308"}}, "", "", "SOLVER.MOMENT_CENTRE.X"},
      {"a moment centre at y 1e308", {{"SOLVER.MOMENT_CENTRE.Y", "1e308"}}, "", "", "SOLVER.MOMENT_CENTRE.Y"},
      {"-1 multigrid levels", {{"SOLVER.MULTIGRID.NUM_LEVELS", "-1"}}, "", "", "SOLVER.MULTIGRID.NUM_LEVELS"},
      {"-1 start sweeps", {{"SOLVER.MULTIGRID.START", "-1"}}, "", "", "SOLVER.MULTIGRID.START"},
      {"-1 finish sweeps", {{"SOLVER.MULTIGRID.FINISH", "-1"}}, "", "", "SOLVER.MULTIGRID.FINISH"},
      {"dumps every 0 cycles", {{"OUTPUT.STEADY.SOLN_FREQ", "0"}}, "", "", "OUTPUT.STEADY.SOLN_FREQ"},
      {"dumps every -1 cycles", {{"OUTPUT.STEADY.SOLN_FREQ", "-1"}}, "", "", "OUTPUT.STEADY.SOLN_FREQ"},
      {"a rotation axis MAYBE", {{"FLOW.ROTATION.AXIS", "MAYBE"}}, "", "", "FLOW.ROTATION.AXIS"},
      {"a key that is none", {{"SOLVER.NUM_SAMPLE", "20"}}, "", "", "SOLVER.NUM_SAMPLES"},
      {"a misspelt required key", {}, "FLOW.MACH ", "FLOW.MAHC ", "FLOW.MACH"},
      {"a scheme misspelt", {{"SOLVER.CONVECTIVE_SCHEME", "JAMESSON"}}, "", "", "JAMESON, VANLEER, ROE"},
      {"a method the solver does not have", {{"SOLVER.METHOD", "NAVIER-STOKES"}}, "", "",
       "EULER, LAMINAR, TURBULENT"},
      // (A span that is not positive is refused on three-dimensional grids only: this
      // two-dimensional case puts its cell width in its place, TheSpanOfATwoDimensionalRun...)
      // No grid file name: each program names the key.
      {"an empty grid file name", {{"SIM.MESH_FILENAME", ""}}, "", "", "SIM.MESH_FILENAME"},
      // A rotation rate that puts Mach Infinity into the post-processor's files.
      {"a rotation rate of 1e308", {{"FLOW.ROTATION.OMEGA", "1e308"}}, "", "", "FLOW.ROTATION.OMEGA = 1e+308"},
      {"a rotation rate of 2^31", {{"FLOW.ROTATION.OMEGA", "2147483648"}}, "", "",
       "FLOW.ROTATION.OMEGA = 2147483648.0"},
      // A value across column 80 (read as 0.4 once), a key with a letter too many, a key missing.
      {"a Mach number across column 80", {}, "FLOW.MACH                    = 0.5",
       "FLOW.MACH" + std::string(68, ' ') + "= 0.45", "FLOW.MACH: THE LINE GOES ON PAST COLUMN 80 (\"0.45\" IN COLUMNS 80 TO 83)"},
      {"a key with a letter too many", {}, "FLOW.MACH ", "FLOW.MACHH", "FLOW.MACHH IS NOT A KEY OF kestran.conf"},
      {"a required key missing", {}, "FLOW.MACH                    = 0.5\n", "",
       "kestran.conf: THE KEY FLOW.MACH IS MISSING"},
      {"a grid name with a blank", {{"SIM.MESH_FILENAME", "naca 0012.mxg"}}, "", "",
       "SIM.MESH_FILENAME = naca 0012.mxg: A NAME ENDS AT ITS FIRST BLANK"},
  };
  return rows;
}

TEST(ControlRefusals, KestranRefusesBadControlFilesAndLeavesTheEarlierRun) {
  ASSERT_EQ(earlier_run().chain.solver.exit_status, 0) << earlier_run().chain.summary();
  for (const Row& row : control_rows()) expect_refused(KES_KESTRAN, "", "kestran.conf", row);
}

TEST(ControlRefusals, KestranprepRefusesWhatKestranRefuses) {
  ASSERT_EQ(earlier_run().chain.solver.exit_status, 0) << earlier_run().chain.summary();
  for (const Row& row : control_rows()) expect_refused(KES_KESTRANPREP, "", "kestran.conf", row);
}

TEST(ControlRefusals, KestranpostRefusesWhatKestranRefuses) {
  ASSERT_EQ(earlier_run().chain.solver.exit_status, 0) << earlier_run().chain.summary();
  for (const Row& row : control_rows()) expect_refused(KES_KESTRANPOST, "1\n", "kestran.conf", row);
}

// Schemes and the runs they cannot compute: the solver refuses them, and so does the
// post-processor, with the same check (no dump can have come from such a file).
TEST(ControlRefusals, KestranpostRefusesTheSchemesKestranRefuses) {
  ASSERT_EQ(earlier_run().chain.solver.exit_status, 0) << earlier_run().chain.summary();
  const std::vector<Row> rows = {
      {"the central scheme in a rotating frame", {{"FLOW.ROTATION.OMEGA", "0.01"}}, "", "",
       "THE JAMESON CENTRAL SCHEME HAS NO GRID-SPEED OR ROTATING-FRAME TERMS"},
      {"a wall pressure no scheme defines", {{"SOLVER.WALL_PRESSURE_TYPE", "PGRAD"}}, "", "",
       "SOLVER.WALL_PRESSURE_TYPE PGRAD IS NOT DEFINED"},
  };
  for (const Row& row : rows) {
    expect_refused(KES_KESTRAN, "", "kestran.conf", row);
    expect_refused(KES_KESTRANPOST, "1\n", "kestran.conf", row);
  }
}

TEST(ControlRefusals, TarvelRefusesBadValuesAsKestranDoes) {
  ASSERT_EQ(earlier_run().chain.tarvel.exit_status, 0) << earlier_run().chain.summary();
  const std::vector<Row> rows = {
      {"a far field of 1,5", {{"GRID.FARFIELD", "1,5"}}, "", "", "GRID.FARFIELD"},
      {"a point count with a word after it", {{"SURFACE.NI", "129 points"}}, "", "", "SURFACE.NI"},
      {"a rotation of 2^31 degrees", {{"GRID.ROTATION", "2147483648"}}, "", "", "GRID.ROTATION"},
      {"a far field that is not a number", {{"GRID.FARFIELD", "nan"}}, "", "", "GRID.FARFIELD"},
  };
  for (const Row& row : rows) expect_refused(KES_TARVEL, "\n\n\n\n", "tarvel.conf", row);
}

// A two-dimensional grid puts its cell width in the place of SOLVER.SPAN: the earlier run with a
// span of 0 or -1 (refused on three-dimensional grids) gives the same files.
TEST(ControlRefusals, TheSpanOfATwoDimensionalRunIsItsCellWidth) {
  ASSERT_EQ(earlier_run().chain.solver.exit_status, 0) << earlier_run().chain.summary();
  for (const char* span : {"0", "-1"}) {
    ChainOptions o;
    o.name = std::string("control-span-") + (span[0] == '-' ? "minus-one" : "zero");
    o.keys = {{"SOLVER.MAX_CYCLES", "12"}, {"SOLVER.MIN_CYCLES", "12"},
              {"SOLVER.RESID_TOLERANCE", "1.0E-30"}, {"OUTPUT.STEADY.SOLN_FREQ", "6"},
              {"SOLVER.SPAN", span}};
    const ChainResult r = run_chain(o);
    ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
    const std::map<std::string, std::string> files = snapshot(r.folder);
    for (const auto& [name, bytes] : earlier_run().files) {
      const bool result = name == "finalloads.dat" || name == "kestran.out" ||
                          name.rfind("SOLUTION/", 0) == 0 || name.rfind("LOADS/", 0) == 0;
      if (!result) continue;
      ASSERT_TRUE(files.count(name)) << span << ": " << name;
      EXPECT_EQ(files.at(name), bytes) << span << ": " << name;
    }
    remove_run_folder(r);
  }
}

// Runs last (the tests run in file order within one process): the folder goes with the run.
TEST(ControlRefusals, ZzRemoveTheRunFolder) { remove_run_folder(earlier_run().chain); }

}  // namespace
}  // namespace kes::e2e
