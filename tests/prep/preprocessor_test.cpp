/*
 * Runs the whole preprocessor in throwaway run folders and checks what it leaves behind. Each run
 * test writes a small two-block grid and usually a kestran.conf, calls run_preprocessor with a
 * captured console, then looks at the folders, files and messages. The outside tools are fake
 * scripts under a temporary HOME that append their names to tools.log, so that file shows which
 * tools ran and in what order. Changing the grid's last face, the simulation type or the control
 * files present selects the branch under test. The final test covers the clean-up of leftover
 * files by itself.
 */
#include "prep/preprocessor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/error.hpp"
#include "prep/scripts.hpp"
#include "prep_support.hpp"
#include "support/grids.hpp"
#include "support/tempdir.hpp"

namespace fs = std::filesystem;
using kes::FatalError;
using kes::grid::Patch;
using kes::testing::TempDir;
using prep_test::CapturedConsole;
using prep_test::control_file;
using prep_test::FakeHome;

namespace {

const Patch far{1, 0, 0};

// A run folder "run" with HOME in a sibling folder "home" holding every outside tool.
struct RunFolder {
  // The order of these members matters: home is built from top's path, and previous must be taken
  // before the constructor body changes the current folder.
  TempDir top{false};
  FakeHome home{top.path() / "home"};
  fs::path previous = fs::current_path();
  RunFolder() {
    fs::create_directory(top.path() / "run");
    fs::current_path(top.path() / "run");
    // Every tool exists by default, so a test for a missing one has to delete it.
    home.add_tools(kes::prep::couple_script_tools());
    home.add_tool("tolmer.x");
  }
  // The destructor body runs before the members are destroyed, so the process has left the run
  // folder by the time top goes.
  ~RunFolder() { fs::current_path(previous); }
  // Writes relative to the current folder, which the constructor has made the run folder.
  void write(const std::string& name, const std::string& text) const { std::ofstream(name) << text; }
};

// Two 3 x 3 x 2 blocks side by side in x, linked through block 1's i-max and block 2's i-min;
// a wall of moving surface 1 on both j-min faces; `extra` replaces block 2's k-max face.
void write_wing_grid(Patch extra = Patch{-2, 0, 0}, float version = 2.6f) {
  // Three nodes at 0.5 end block 1 at x = 1, just where block 2 starts, so the linked faces share
  // their nodes.
  auto b1 = kes::testing::cartesian_block(3, 3, 2, 0, 0, 0, 0.5, 0.5, 0.5);
  auto b2 = kes::testing::cartesian_block(3, 3, 2, 1.0, 0, 0, 0.5, 0.5, 0.5);
  // Patch{2, 2, 1} points to block 2, face 1 (i-min); block 2 answers with block 1, face 2
  // (i-max). The two must change together.
  kes::testing::set_faces(b1, {far, Patch{2, 2, 1}, Patch{-1, 1, 0}, far, Patch{-2, 0, 0},
                               Patch{-2, 0, 0}});
  kes::testing::set_faces(b2, {Patch{2, 1, 2}, far, Patch{0, 1, 0}, far, Patch{-2, 0, 0}, extra});
  kes::testing::write_grid("wing.mxg", kes::testing::make_grid({b1, b2}, version, 1));
}

// Lists only the folders directly inside the run folder and sorts them, as directory_iterator
// promises no order. The expected lists in the tests must therefore be alphabetical.
std::vector<std::string> folders() {
  std::vector<std::string> f;
  for (const auto& e : fs::directory_iterator("."))
    if (e.is_directory()) f.push_back(e.path().filename().string());
  std::sort(f.begin(), f.end());
  return f;
}

const std::vector<std::string> kSteady = {"SIM.TYPE = STEADY"};
const std::vector<std::string> kRigid = {"SIM.TYPE = UNSTEADY", "SIM.UNSTEADY.TYPE = RIGID",
                                         "SOLVER.NUM_PERIODS = 2", "SOLVER.PERIOD_TIMESTEPS = 16"};
const std::vector<std::string> kDeform = {"SIM.TYPE = UNSTEADY", "SIM.UNSTEADY.TYPE = DEFORM",
                                          "SOLVER.NUM_PERIODS = 2", "SOLVER.PERIOD_TIMESTEPS = 16"};
const std::vector<std::string> kDynamic = {"SIM.TYPE = AERO", "SIM.AERO.TYPE = DYNAMIC",
                                           "SOLVER.NUM_PERIODS = 2", "SOLVER.PERIOD_TIMESTEPS = 16"};

// A couple control file of 13 lines: eleven of "1", then 20 and 8.
std::string rbfcouple() {
  std::string t;
  for (int n = 1; n <= 11; ++n) t += "1\n";
  return t + "20\n8\n";
}

}  // namespace

TEST(Preprocessor, SteadyEulerCase) {
  RunFolder run;
  write_wing_grid();
  run.write("kestran.conf", control_file("wing.mxg", kSteady));
  CapturedConsole c;
  kes::prep::run_preprocessor(c.console);
  std::string name80 = "wing.mxg";
  // The console shows the grid name padded with blanks to 80 columns, so the expected line must
  // have the same trailing blanks.
  name80.resize(80, ' ');
  EXPECT_EQ(c.lines(), (std::vector<std::string>{
                           " ***************************************",
                           "    PREPROCESSOR FOR KESTRANS/P V3.6   ",
                           " ***************************************",
                           " READ GRID FILENAME  " + name80,
                           "GRID SPLIT INTO    2 GRID FILES",
                           " GRID FILE SPLIT INTO HEADER AND SEPARATE FILES"}));
  EXPECT_EQ(folders(), (std::vector<std::string>{"LOADS", "SOLUTION"}));
  EXPECT_TRUE(fs::exists("wing.mxg.head"));
  EXPECT_TRUE(fs::exists("wing.mxg.0002"));
  // An Euler run needs no wall scan, and a steady one calls no outside tool, so neither file may
  // appear.
  EXPECT_FALSE(fs::exists("surfacedatacc.dat"));
  EXPECT_FALSE(fs::exists("tools.log"));

  // What the solver's start-up reads: grid.dims, gridfile.head and the block files with one
  // patch per face behind its count record.
  auto dims = kes::grid::read_grid_dims("grid.dims");
  auto head = kes::grid::read_gridfile_head("gridfile.head");
  ASSERT_EQ(head.header.nblock, 2);
  ASSERT_EQ(dims.size(), 2u);
  for (int b = 0; b < 2; ++b) {
    auto blk = kes::grid::read_block_file(head.block_files[b], head.header.version);
    EXPECT_EQ(blk.dims, dims[b]);
    for (const auto& face : blk.faces) EXPECT_EQ(face.size(), 1u);
  }

  // A second run creates no folder again, keeps their contents and rewrites the split files.
  run.write("SOLUTION/keep", "x");
  // With one block file gone, its return proves that the second run split the grid again and did
  // not rely on what was there.
  fs::remove("wing.mxg.0001");
  CapturedConsole c2;
  kes::prep::run_preprocessor(c2.console);
  EXPECT_TRUE(fs::exists("SOLUTION/keep"));
  EXPECT_TRUE(fs::exists("wing.mxg.0001"));
}

TEST(Preprocessor, QuietRunShowsOnlyTheBanner) {
  RunFolder run;
  write_wing_grid();
  run.write("kestran.conf", control_file("wing.mxg", kSteady, "EULER", "NO"));
  CapturedConsole c;
  kes::prep::run_preprocessor(c.console);
  // The three lines are the banner; the grid name and split messages of the verbose run are gone.
  EXPECT_EQ(c.lines().size(), 3u);
}

TEST(Preprocessor, NoControlFile) {
  RunFolder run;
  write_wing_grid();
  CapturedConsole c;
  try {
    kes::prep::run_preprocessor(c.console);
    // Reached only when nothing was thrown, which would otherwise let the test pass without
    // checking the message.
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR - NO kestran.conf FILE !");
  }
  // The run must stop before it changes the folder: nothing split and no folder made.
  EXPECT_TRUE(folders().empty());
  EXPECT_FALSE(fs::exists("gridfile.head"));
}

// No grid file yet (tarvel not run): the message names the key and the programs that make it.
TEST(Preprocessor, MissingGridFileNamesTheKeyAndTheProgramThatMakesIt) {
  RunFolder run;
  run.write("kestran.conf", control_file("wing.mxg", kSteady));
  CapturedConsole c;
  try {
    kes::prep::run_preprocessor(c.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "ERROR: CANNOT OPEN FILE wing.mxg, THE GRID FILE THAT SIM.MESH_FILENAME NAMES IN kestran.conf: "
              "MAKE IT FIRST (tarvel MAKES IT FROM tarvel.conf IN THE BUNDLED CASES; A GRID OF YOUR OWN COMES "
              "FROM YOUR GRID GENERATOR), OR CORRECT SIM.MESH_FILENAME");
  }
  EXPECT_TRUE(folders().empty());
  EXPECT_FALSE(fs::exists("gridfile.head"));
}

TEST(Preprocessor, BadGridStopsBeforeAnyFolder) {
  RunFolder run;
  // The header gives a block count and one more number but no version, which the reader must
  // reject.
  run.write("wing.mxg", "2 1\n3 3 2\n");
  run.write("kestran.conf", control_file("wing.mxg", kSteady));
  CapturedConsole c;
  EXPECT_THROW(kes::prep::run_preprocessor(c.console), FatalError);
  // The reason goes to the console as well as ending the run with an exception, so the test checks
  // both.
  EXPECT_NE(c.text().find(" ***  ERROR: Grid file has no version number  ***"), std::string::npos);
  EXPECT_TRUE(folders().empty());
  EXPECT_FALSE(fs::exists("grid.dims"));
}

TEST(Preprocessor, TurbulentCaseScansTheWalls) {
  RunFolder run;
  write_wing_grid();
  // The method is the only change from the steady Euler case, so the wall scan file checked below
  // comes from TURBULENT alone.
  run.write("kestran.conf", control_file("wing.mxg", kSteady, "TURBULENT"));
  CapturedConsole c;
  kes::prep::run_preprocessor(c.console);
  // Two j-min walls of (3-1)(2-1) cell faces each.
  EXPECT_EQ(prep_test::file_lines("surfacedatacc.dat")[0], " 4");
  EXPECT_EQ(folders(), (std::vector<std::string>{"LOADS", "SOLUTION"}));
}

TEST(Preprocessor, RigidUnsteadyCaseHasNoMotionFolder) {
  RunFolder run;
  write_wing_grid();
  run.write("kestran.conf", control_file("wing.mxg", kRigid));
  CapturedConsole c;
  kes::prep::run_preprocessor(c.console);
  EXPECT_EQ(folders(), (std::vector<std::string>{"LOADS", "SOLUTION"}));
  // A rigid motion is unsteady but does not deform the grid, so neither the MOTION folder nor the
  // deforming-case message may appear.
  EXPECT_EQ(c.text().find("DEFORMING CASE"), std::string::npos);
}

// Surface 1 has 3 x 2 nodes on each of two blocks, 12 in all; the two on the shared line count
// once, which gives the 10 points expected in surfdata.dat.
TEST(Preprocessor, DeformingCase) {
  RunFolder run;
  write_wing_grid();
  run.write("kestran.conf", control_file("wing.mxg", kDeform));
  CapturedConsole c("0 0 0\n0\n");  // the dialogue of the one moving surface
  kes::prep::run_preprocessor(c.console);
  EXPECT_EQ(folders(), (std::vector<std::string>{"LOADS", "MOTION", "SOLUTION"}));
  // Surface 1: two j-min faces of 3 x 2 nodes sharing the line x = 1.
  EXPECT_EQ(prep_test::file_lines("MOTION/surfdata.dat")[1], " 10");
  EXPECT_EQ(prep_test::file_lines("gridmotion.ctr")[0], " 1");
  // An exact match, so the order of the three tools is checked along with their names.
  EXPECT_EQ(prep_test::read_file("tools.log"), "pelvar.x\nfaxlen.x\nmorbel.x\n");
  // The set-up script is made for the run and must be gone afterwards; rbfcouple.ctr belongs to
  // coupled cases and must not appear here.
  EXPECT_FALSE(fs::exists("deformsetup.sh"));
  EXPECT_FALSE(fs::exists("rbfcouple.ctr"));
}

TEST(Preprocessor, AeroelasticCase) {
  RunFolder run;
  write_wing_grid();
  run.write("kestran.conf", control_file("wing.mxg", kDynamic));
  // With gridmotion.ctr already present the surface dialogue is not needed, which is why the
  // console below has no input. The last check makes sure the user's file was left as it was.
  run.write("gridmotion.ctr", "1\n");
  run.write("rbfcouple.ctr", rbfcouple());
  CapturedConsole c;
  kes::prep::run_preprocessor(c.console);
  EXPECT_EQ(folders(),
            (std::vector<std::string>{"AEROELAST", "COUPLING", "LOADS", "MOTION", "SOLUTION"}));
  EXPECT_NE(c.text().find(" Created couple set-up script\n"), std::string::npos);
  // Looks for one tool only; the full list and its order are not fixed by this test.
  EXPECT_NE(prep_test::read_file("tools.log").find("dornik.x"), std::string::npos);
  EXPECT_FALSE(fs::exists("couplesetup.sh"));
  EXPECT_EQ(prep_test::read_file("gridmotion.ctr"), "1\n");
}

TEST(Preprocessor, InterfaceCaseWithoutControlFileGetsTheDefault) {
  RunFolder run;
  // The code -101 on block 2's k-max face is what makes this an interface case; kestran.conf is
  // the same as in the steady test.
  write_wing_grid(Patch{-101, 0, 0});
  run.write("kestran.conf", control_file("wing.mxg", kSteady));
  CapturedConsole c;
  kes::prep::run_preprocessor(c.console);
  EXPECT_EQ(folders(), (std::vector<std::string>{"INTERFACE", "LOADS", "SOLUTION"}));
  EXPECT_EQ(prep_test::read_file("rbfinterface.ctr"),
            "5      ! Point depth either side of interface (max in local)\n"
            "2      ! Min point depth either side of interface in local case\n"
            "20.00  ! Support radius for interpolation\n"
            "2      ! Global or local interpolation (0/1)\n"
            "10     ! nlocal point stacks\n"
            "1.0    ! Balance ratio target between sides of interface \n");
  EXPECT_NE(c.text().find(" WARNING: INTERFACE CASE. NO rbfinterface.ctr\n"
                          " DEFAULT VALUE rbfinterface.ctr FILE CREATED\n \n"),
            std::string::npos);
  // The default asks for local interpolation with 10 point stacks, which must not set off the
  // warning about an unused nlocal value.
  EXPECT_EQ(c.text().find("nlocal"), std::string::npos);
  EXPECT_EQ(prep_test::read_file("tools.log"), "tolmer.x\n");
}

TEST(Preprocessor, InterfaceControlSwitches) {
  struct Case { const char* line4; const char* line5; const char* warning; bool stops; };
  const Case cases[] = {
      {"1  ! global", "0", nullptr, false},
      {"1", "3", " WARNING: Global interpolation does not use nlocal value", false},
      {"2", "4", " WARNING: Local interpolation builds cloud of ", false},
      {"2", "5", nullptr, false},
      {"0", "10", nullptr, true},
      {"3", "10", nullptr, true},
  };
  for (const Case& k : cases) {
    // A new run folder for each case, as a tools.log or INTERFACE folder from the case before
    // would upset the checks.
    RunFolder run;
    write_wing_grid(Patch{150, 0, 0});
    run.write("kestran.conf", control_file("wing.mxg", kSteady));
    run.write("rbfinterface.ctr", std::string("5\n2\n20.0\n") + k.line4 + "\n" + k.line5 + "\n1.0\n");
    CapturedConsole c;
    if (k.stops) {
      // ADD_FAILURE is used here and not FAIL, so that one bad case does not keep the remaining
      // ones from running.
      try {
        kes::prep::run_preprocessor(c.console);
        ADD_FAILURE() << k.line4;
      } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ERROR: Global or local switch in rbfinterface.ctr\n  must be 1 or 2.");
      }
      // The folder is made before the switch is read, so it exists even when the run stops; the
      // interface tool must not have been started.
      EXPECT_TRUE(fs::is_directory("INTERFACE"));
      EXPECT_FALSE(fs::exists("tools.log"));
      continue;
    }
    kes::prep::run_preprocessor(c.console);
    EXPECT_EQ(prep_test::read_file("tools.log"), "tolmer.x\n");
    // Compares both ways: an expected warning must appear, and a case without one must print none
    // at all.
    EXPECT_EQ(c.text().find("WARNING") != std::string::npos, k.warning != nullptr) << k.line4;
    if (k.warning) { EXPECT_NE(c.text().find(k.warning), std::string::npos); }
  }
}

TEST(Preprocessor, MissingInterfaceBuilderIsNamed) {
  RunFolder run;
  // Removes the fake tool that RunFolder installed. The interface face then asks for a tool that
  // is not there, and the error must give its name.
  fs::remove(run.home.path() / "bin" / "tolmer.x");
  write_wing_grid(Patch{150, 0, 0});
  run.write("kestran.conf", control_file("wing.mxg", kSteady));
  CapturedConsole c;
  try {
    kes::prep::run_preprocessor(c.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("tolmer.x"), std::string::npos);
  }
}

TEST(Preprocessor, VorticityAndBoundaryDataFolders) {
  RunFolder run;
  // The face code -5 and the vortplanes.ctr file are the only differences from the steady case,
  // and together they account for the two extra folders. The file's presence is enough, even with
  // a 0 in it.
  write_wing_grid(Patch{-5, 0, 0});
  run.write("kestran.conf", control_file("wing.mxg", kSteady));
  run.write("vortplanes.ctr", "0\n");
  CapturedConsole c;
  kes::prep::run_preprocessor(c.console);
  EXPECT_EQ(folders(), (std::vector<std::string>{"BOUNDDATA", "LOADS", "SOLUTION", "VORTICITY"}));
}

TEST(Preprocessor, FileInTheWayOfAFolder) {
  RunFolder run;
  write_wing_grid();
  run.write("kestran.conf", control_file("wing.mxg", kSteady));
  // A plain file already has the name of a folder the run must make. The run has to stop and name
  // the path, not carry on without the folder.
  run.write("LOADS", "not a folder");
  CapturedConsole c;
  try {
    kes::prep::run_preprocessor(c.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("./LOADS"), std::string::npos);
  }
}

// What a stopped kestranprep leaves: split and scan files under their staged names and the
// temporary files of those. The next run removes them (when settled and unlocked) and nothing
// else.
TEST(Preprocessor, LeftoversOfAStoppedRunAreRemoved) {
  struct Case {
    std::string name;
    bool ours;
  };
  // A staged file has a name followed by .kestranprep-new, so the bare suffix or extra text after
  // it does not count. Its temporary file adds a leading dot and .part- with exactly six
  // characters: Ab12Cd matches and Ab12C, with five, does not. The log's part file lacks the
  // staged suffix and is left alone.
  const Case cases[] = {
      {"naca0012.mxg.0001.kestranprep-new", true},
      {"gridfile.head.kestranprep-new", true},
      {".naca0012.mxg.0001.kestranprep-new.part-Ab12Cd", true},
      {".surfacedatacc.dat.kestranprep-new.part-x1y2z3", true},
      {".kestran.log.part-Ab12Cd", false},
      {"naca0012.mxg.0001", false},
      {".kestranprep-new", false},
      {".naca0012.mxg.0001.kestranprep-new.part-Ab12C", false},
      {"notes.kestranprep-new.txt", false},
  };
  TempDir dir;
  // Five minutes back makes the files old enough to count as settled; without this they would be
  // kept like the fresh one below.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  int ours = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(kes::prep::is_prep_leftover_name(c.name), c.ours) << c.name;
    dir.write(c.name, "x\n");
    fs::last_write_time(dir.path() / c.name, old);
    ours += c.ours ? 1 : 0;
  }
  dir.write("grid.dims.kestranprep-new", "being written\n");  // fresh: another run's
  // The return value is the number of files removed, here the four marked as ours; the fresh file
  // must not be counted.
  EXPECT_EQ(kes::prep::remove_prep_leftovers(dir.path()), ours);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir.path() / c.name), !c.ours) << c.name;
  EXPECT_TRUE(fs::exists(dir.path() / "grid.dims.kestranprep-new"));
}
