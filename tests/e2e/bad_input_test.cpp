// Bad input, program by program: a row per case gives the damage done to a copy of a finished
// run folder, the text the message must hold (the file, key or record it names) and the exit
// status. Every file of the earlier run must come out of a refused run unchanged, byte for byte,
// and no new file may be left behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chain.hpp"
#include "support/program_run.hpp"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

// Replaces the value of `key` (a line "KEY = value") in a control file.
void set_key(const fs::path& file, const std::string& key, const std::string& value) {
  // The whole file is read before write_text truncates it. Only the line is raised to capitals,
  // not `key`, so callers must pass the key in capitals: "output.gridfile = x" is then found by
  // OUTPUT.GRIDFILE.
  std::istringstream in(read_text(file));
  std::string out, line;
  bool found = false;
  while (std::getline(in, line)) {
    std::string upper = line;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The key has to start in the first column. The loop does not stop at a match, so a key that
    // is set on two lines gets the new value on both.
    if (upper.rfind(key, 0) == 0) {
      line = key + " = " + value;
      found = true;
    }
    out += line + "\n";
  }
  // A key the file does not set yet goes in as a new last line, so a case can also use keys the
  // earlier run left out.
  if (!found) out += key + " = " + value + "\n";
  write_text(file, out);
}

// Line `n` (1-based) of a text file changed by `edit`.
void edit_line(const fs::path& file, int n, const std::function<std::string(const std::string&)>& edit) {
  std::istringstream in(read_text(file));
  std::string out, line;
  // `edit` is called for line n alone, and not at all if the file is shorter. An edit that returns
  // its argument leaves the line as it was; rows below use that to pick up a line's text. The last
  // line comes out with a line end even if it had none.
  for (int k = 1; std::getline(in, line); ++k) out += (k == n ? edit(line) : line) + "\n";
  write_text(file, out);
}

// One case for run_rows. The rows in this file leave `status` out, so they expect exit status 1.
struct Row {
  // Becomes the end of the folder name, so it must differ from row to row and be usable in a file
  // name.
  std::string what;
  // Receives the row's own copy of the run folder and runs before the first snapshot, so what it
  // changes counts as the state to be kept.
  std::function<void(const fs::path&)> damage;
  std::string message;  // text the console must hold
  int status = 1;
};

// Runs each row in a fresh copy of `base` and checks message, status and the untouched files.
void run_rows(const fs::path& base, const fs::path& program, const std::vector<Row>& rows,
              const std::string& answers = "") {
  for (const Row& row : rows) {
    // The copy lies beside `base`, not inside it; otherwise the recursive copy of the next row
    // would take this one along.
    const fs::path folder = base.parent_path() / (base.filename().string() + "-" + row.what);
    // A folder of this name may remain from a run that kept its folders, and fs::copy without an
    // overwrite option fails on files that exist.
    fs::remove_all(folder);
    fs::copy(base, folder, fs::copy_options::recursive);
    row.damage(folder);
    // Taken after the damage: the refused run is measured against the damaged folder, not against
    // `base`.
    const auto before = snapshot(folder);
    // snapshot passes over names that hold ".console", so a console file of this name does not
    // count as an added file.
    const auto run = kes::testing::run_program_in(program, folder, answers, "bad.console");
    EXPECT_EQ(run.exit_status, row.status) << row.what << "\n" << run.console;
    EXPECT_NE(run.console.find(row.message), std::string::npos)
        << row.what << ": the message should hold \"" << row.message << "\"\n" << run.console;
    const auto after = snapshot(folder);
    // Equal counts, together with each earlier name being found again below, mean that both
    // snapshots hold the same set of names. The count alone would miss one file removed and
    // another added.
    EXPECT_EQ(after.size(), before.size()) << row.what << ": files were added or removed";
    for (const auto& [name, text] : before) {
      auto it = after.find(name);
      // ASSERT, because the next line dereferences `it`. A failure here leaves run_rows, so the
      // remaining rows are not run.
      ASSERT_NE(it, after.end()) << row.what << ": " << name << " was removed";
      // Compared inside EXPECT_TRUE so that a difference does not print two whole grid files, as
      // EXPECT_EQ would.
      EXPECT_TRUE(it->second == text) << row.what << ": " << name << " changed";
    }
    // HasFailure speaks for the whole test, not for this row: after the first failure the folders
    // of later rows stay on disk as well.
    if (!::testing::Test::HasFailure() && !std::getenv("KES_E2E_KEEP")) fs::remove_all(folder);
  }
}

// A finished short run of the bundled case: tarvel, kestranprep and kestran have written it.
ChainResult earlier_run(const std::string& name) {
  // run_chain returns after the solver when run_post is off, so kestranpost has not yet run in
  // this folder.
  ChainOptions o;
  o.name = name;
  o.run_post = false;
  // Minimum and maximum cycle counts are equal and the tolerance is tiny, so that convergence does
  // not end the run at some other count.
  o.keys = {{"SOLVER.MAX_CYCLES", "4"}, {"SOLVER.MIN_CYCLES", "4"},
            {"SOLVER.RESID_TOLERANCE", "1.0E-30"}, {"OUTPUT.STEADY.SOLN_FREQ", "2"}};
  ChainResult r = run_chain(o);
  // ASSERT_EQ needs a function that returns void, so the status is only noted here; each test
  // asserts it again before it uses the folder.
  EXPECT_EQ(r.solver.exit_status, 0) << r.summary();
  return r;
}

// Both the file the rows damage and the name their messages must hold.
const std::string kBlock = "naca0012.mxg.0001";

// tarvel run again in the folder with another grid line count and far field: the grid file of the
// same name is another grid.
void regenerate_grid(const fs::path& f) {
  // Both keys change before tarvel runs, while the split files of the earlier grid stay as they
  // are. That leaves a new grid file beside an old split, which is what the rows using this
  // function need.
  set_key(f / "tarvel.conf", "GRID.NJ", "41");
  set_key(f / "tarvel.conf", "GRID.FARFIELD", "15.0");
  // The same four empty answers that run_chain gives tarvel.
  const auto run = kes::testing::run_program_in(KES_TARVEL, f, "\n\n\n\n", "tarvel-again.console");
  // In a helper, ASSERT only leaves the helper: the row still goes on to its program, with the
  // failure already recorded.
  ASSERT_EQ(run.exit_status, 0) << run.console;
}

// The solver runs once for the whole table; each row then damages its own copy, so rows do not
// affect each other and may stand in any order.
TEST(BadInput, KestranRefusesAndLeavesTheEarlierRun) {
  const ChainResult first = earlier_run("bad-kestran");
  ASSERT_EQ(first.solver.exit_status, 0);
  // Makes the damage for a row that only renames the run log. `v` is captured by value because the
  // returned function outlives the argument.
  auto log_name = [](const std::string& v) {
    return [v](const fs::path& f) { set_key(f / "kestran.conf", "OUTPUT.FILENAME", v); };
  };
  const std::vector<Row> rows = {
      {"log-is-grid", log_name("naca0012.mxg"), "OUTPUT.FILENAME = naca0012.mxg: WOULD OVERWRITE naca0012.mxg"},
      {"log-is-loads", log_name("finalloads.dat"), "WOULD OVERWRITE finalloads.dat"},
      // The section file the grid was made from (named in the folder's tarvel.conf).
      {"log-is-the-section-file", log_name("naca0012.dat"),
       "OUTPUT.FILENAME = naca0012.dat: WOULD OVERWRITE naca0012.dat"},
      {"log-is-dump", log_name("SOLUTION/block_out_0001_0001_1"), "THE FOLDER SOLUTION HOLDS THE RUN'S OWN FILES"},
      {"log-is-device", log_name("/dev/full"), "OUTPUT.FILENAME = /dev/full: NAME A FILE INSIDE THE RUN FOLDER"},
      {"log-outside", log_name("../outside.log"), "THE NAME LEADS OUT OF THE RUN FOLDER"},
      {"log-through-a-folder-and-back", log_name("a/../b.log"),
       "OUTPUT.FILENAME = a/../b.log: THE NAME HOLDS \"..\""},
      {"log-is-a-link-to-a-device",
       [](const fs::path& f) {
         // is_regular_file follows links, so this link to a device is not in the snapshots; the
         // unchanged kestran.conf and the other files are what is compared.
         fs::create_symlink("/dev/null", f / "null.log");
         set_key(f / "kestran.conf", "OUTPUT.FILENAME", "null.log");
       },
       "OUTPUT.FILENAME = null.log: IS NOT A REGULAR FILE"},
      {"other-grid",
       [](const fs::path& f) {
         // The copy has the same bytes as the grid that was split, so only the name differs from
         // what kestranprep worked on.
         fs::copy_file(f / "naca0012.mxg", f / "other.mxg");
         set_key(f / "kestran.conf", "SIM.MESH_FILENAME", "other.mxg");
       },
       "SIM.MESH_FILENAME IN kestran.conf NAMES other.mxg: RUN kestranprep"},
      {"no-split-grid",
       [](const fs::path& f) {
         // Both files have to go, since the expected message names the two as missing.
         fs::remove(f / "grid.dims");
         fs::remove(f / "gridfile.head");
       },
       "NO SPLIT GRID IN THIS FOLDER (grid.dims AND gridfile.head MISSING): RUN kestranprep FIRST"},
      {"header-cut", [](const fs::path& f) { write_text(f / "gridfile.head", "     1     1     2.5\nnaca0012.m"); },
       "gridfile.head: RECORD 2 NAMES THE BLOCK FILE \"naca0012.m\""},
      {"header-empty", [](const fs::path& f) { write_text(f / "gridfile.head", ""); },
       "gridfile.head: RECORD 1 IS NOT \"NBLOCK NSYM Vnumber\" (THE FILE IS EMPTY)"},
      {"header-binary",
       [](const fs::path& f) { write_text(f / "gridfile.head", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10)); },
       "gridfile.head: RECORD 1 IS NOT \"NBLOCK NSYM Vnumber\""},
      {"folded-cell",
       [](const fs::path& f) {
         // Two neighbouring nodes of one grid line swapped.
         std::string a, b;
         edit_line(f / kBlock, 3000, [&](const std::string& l) { a = l; return l; });
         edit_line(f / kBlock, 3001, [&](const std::string& l) { b = l; return a; });
         edit_line(f / kBlock, 3000, [&](const std::string&) { return b; });
       },
       kBlock + ": BLOCK 1, CELL (32, 23) IS FOLDED"},
      {"huge-coordinate",
       [](const fs::path& f) { edit_line(f / kBlock, 500, [](const std::string&) { return "1.0E300 0.0 0.1"; }); },
       kBlock + ": RECORD 500 (BLOCK 1, NODE 112 4): COORDINATE 1e+300"},
      {"coincident-nodes",
       [](const fs::path& f) {
         std::string next;
         edit_line(f / kBlock, 501, [&](const std::string& l) { next = l; return l; });
         edit_line(f / kBlock, 500, [&](const std::string&) { return next; });
       },
       "COINCIDENT NODES? " + kBlock + ": RECORD 501 (BLOCK 1, NODE 113 4) AND NODE 112 4 COINCIDE"},
      {"binary-block-file",
       [](const fs::path& f) {
         // The length 11 is needed because the text holds a zero byte; built from the literal
         // alone, the string would end there after four characters. The other rows with binary
         // bytes give their length for the same reason.
         edit_line(f / kBlock, 101, [](const std::string&) { return std::string("ab\x01\x02\0cd 1 2", 11); });
       },
       kBlock + ": RECORD 101: BINARY DATA WHERE A TEXT NUMBER BELONGS"},
      {"grid-regenerated-after-the-split", regenerate_grid,
       "THE GRID FILE naca0012.mxg HAS CHANGED SINCE kestranprep SPLIT IT"},
      {"grid-touched-after-the-split",
       [](const fs::path& f) { write_text(f / "naca0012.mxg", read_text(f / "naca0012.mxg") + "\n"); },
       "THE SPLIT GRID IN THIS FOLDER IS STILL THE OLD ONE. RUN kestranprep"},
      {"header-of-the-other-face-layout",
       [](const fs::path& f) { edit_line(f / "gridfile.head", 1, [](const std::string&) { return "     1     1     3.0"; }); },
       "ERROR: gridfile.head: RECORD 1 GIVES THE GRID VERSION 3.0, WHICH MEANS FACE RECORDS WITH PATCH COUNTS "
       "(VERSION 2.6 AND LATER), BUT THE BLOCK FILE " + kBlock + " HOLDS ONE PATCH RECORD PER FACE"},
      {"binary-grid-dims",
       [](const fs::path& f) { write_text(f / "grid.dims", std::string("\x7f" "ELF\x02\x01\x01\0\0\n", 10)); },
       "ERROR: grid.dims: RECORD 1: BINARY DATA WHERE A TEXT NUMBER BELONGS"},
  };
  run_rows(first.folder, KES_KESTRAN, rows);
  remove_run_folder(first);
}

// The folder comes from a finished solver run, so kestranpost finds a solution there and the split
// or the grid is the only thing out of step.
TEST(BadInput, KestranpostRefusesSplitFilesThatDoNotBelongTogether) {
  const ChainResult first = earlier_run("bad-post");
  ASSERT_EQ(first.solver.exit_status, 0);
  const std::vector<Row> rows = {
      {"split-header-of-the-other-face-layout",
       [](const fs::path& f) { edit_line(f / "naca0012.mxg.head", 1, [](const std::string&) { return "     1     1     3.0"; }); },
       "ERROR: naca0012.mxg.head: RECORD 1 GIVES THE GRID VERSION 3.0, WHICH MEANS FACE RECORDS WITH PATCH "
       "COUNTS (VERSION 2.6 AND LATER), BUT THE BLOCK FILE " + kBlock + " HOLDS ONE PATCH RECORD PER FACE"},
      // Without the split header the grid file is read: it must still be the grid the solution
      // was computed on.
      {"unsplit-grid-regenerated",
       [](const fs::path& f) {
         // The split header goes first, so that the regenerated grid file is the one kestranpost
         // turns to.
         fs::remove(f / "naca0012.mxg.head");
         regenerate_grid(f);
       },
       "THE GRID FILE naca0012.mxg HAS CHANGED SINCE kestranprep SPLIT IT"},
  };
  // kestranpost reads a dump number from its input, as in run_chain.
  run_rows(first.folder, KES_KESTRANPOST, rows, "1\n");
  remove_run_folder(first);
}

// Settings that make the loads too large for their fixed-width fields: the run goes on, the files
// keep their formats (asterisks), and the console and the run log say once which key does it.
TEST(BadInput, LoadsTooLargeForTheirFieldsNameTheKeyOnce) {
  const ChainResult first = earlier_run("bad-loads");
  ASSERT_EQ(first.solver.exit_status, 0);
  // Unlike a Row, a case expects exit status 0 and output files that do change, so run_rows cannot
  // serve here.
  struct Case {
    std::string what;
    std::map<std::string, std::string> keys;
    // Holds the value as the program prints it, not as the control file gives it: 1e-6 comes back
    // as 1e-06. The rotating case sets three keys, but only the rotation rate may be named.
    std::string key;  // the key the warning names
  };
  const std::vector<Case> cases = {
      {"tiny-mach", {{"FLOW.MACH", "1e-6"}}, "FLOW.MACH = 1e-06 MAKES THE COEFFICIENTS THIS LARGE"},
      {"tiny-chord", {{"SOLVER.CHORD", "1e-6"}}, "SOLVER.CHORD = 1e-06 MAKES"},
      {"far-moment-centre", {{"SOLVER.MOMENT_CENTRE.X", "1e6"}}, "SOLVER.MOMENT_CENTRE.X = 1e+06 MAKES"},
      {"rotating-frame",
       {{"SOLVER.CONVECTIVE_SCHEME", "ROE"}, {"FLOW.ROTATION.AXIS", "Y"}, {"FLOW.ROTATION.OMEGA", "0.01"}},
       "FLOW.ROTATION.OMEGA = 0.01 MAKES"},
  };
  // Counts occurrences of `part`, moving on one character after each find, so overlapping ones
  // count too. The checks need an exact 1: a warning repeated at each cycle must fail as well as a
  // missing one.
  auto count = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (const Case& c : cases) {
    const fs::path folder = first.folder.parent_path() / (first.folder.filename().string() + "-" + c.what);
    fs::remove_all(folder);
    fs::copy(first.folder, folder, fs::copy_options::recursive);
    for (const auto& [key, value] : c.keys) set_key(folder / "kestran.conf", key, value);
    const auto run = kes::testing::run_program_in(KES_KESTRAN, folder, "", "loads.console");
    EXPECT_EQ(run.exit_status, 0) << c.what << "\n" << run.console;
    // The copied folder already held a log from the earlier run, which had none of these settings;
    // the key can only be there through this run.
    const std::string log = read_text(folder / "kestran.log");
    EXPECT_EQ(count(run.console, c.key), 1) << c.what << "\n" << run.console;
    EXPECT_EQ(count(log, c.key), 1) << c.what;
    // The key's own warning must be the only one, so a second warning about something else fails
    // the case.
    EXPECT_EQ(count(run.console, "WARNING:"), 1) << c.what;
    // The formats stay: the coefficient that does not fit shows as asterisks.
    EXPECT_NE(read_text(folder / "kestran.out").find("*********"), std::string::npos) << c.what;
    // Twelve asterisks are one full F12.7 field, the width read_final_loads cuts by. The largest
    // value that fits is 9999.9999999.
    EXPECT_NE(read_text(folder / "finalloads.dat").find("************"), std::string::npos) << c.what;
    if (!::testing::Test::HasFailure() && !std::getenv("KES_E2E_KEEP")) fs::remove_all(folder);
  }
  remove_run_folder(first);
}

// The bad input here is met only after part of the work could have been done, so the unchanged
// snapshot shows that the checks come before the first write.
TEST(BadInput, KestranprepChecksEverythingBeforeWriting) {
  const ChainResult first = earlier_run("bad-prep");
  ASSERT_EQ(first.solver.exit_status, 0);
  const std::vector<Row> rows = {
      {"solution-is-a-file",
       [](const fs::path& f) {
         // The dumps are removed with the folder before the first snapshot. The file put in its
         // place is in that snapshot and must survive as well.
         fs::remove_all(f / "SOLUTION");
         write_text(f / "SOLUTION", "a file in the way\n");
       },
       "CANNOT CREATE FOLDER ./SOLUTION: A FILE OF THAT NAME EXISTS; NOTHING WRITTEN"},
      {"more-blocks-than-the-header-counts",
       [](const fs::path& f) {
         // Two grids end to end: record 1 still counts one block, so the second copy is text after
         // the last block.
         const std::string g = read_text(f / "naca0012.mxg");
         write_text(f / "naca0012.mxg", g + g);
       },
       "GRID FILE naca0012.mxg: RECORD 1 COUNTS 1 BLOCKS, BUT THE FILE GOES ON AFTER BLOCK 1"},
      {"text-after-the-grid",
       [](const fs::path& f) { write_text(f / "naca0012.mxg", read_text(f / "naca0012.mxg") + "junk\n"); },
       "THE FILE GOES ON AFTER BLOCK 1"},
      {"negative-sector-count",
       [](const fs::path& f) { edit_line(f / "naca0012.mxg", 1, [](const std::string&) { return " 1 -1 2.5"; }); },
       "RECORD 1: THE SECOND VALUE (NSYM"},
  };
  run_rows(first.folder, KES_KESTRANPREP, rows);
  remove_run_folder(first);
}

TEST(BadInput, TarvelRefusesBadSurfacesAndOutputNames) {
  const ChainResult first = earlier_run("bad-tarvel");
  ASSERT_EQ(first.solver.exit_status, 0);
  const std::string surface = "naca0012.dat";
  const std::vector<Row> rows = {
      {"cut-mid-line",
       [&](const fs::path& f) {
         const std::string s = read_text(f / surface);
         write_text(f / surface, s.substr(0, s.size() - 8));
       },
       "surface-point file naca0012.dat: line 203: the last line has no line end"},
      {"doubled",
       [&](const fs::path& f) { write_text(f / surface, read_text(f / surface) + read_text(f / surface)); },
       "surface-point file naca0012.dat: line 204:"},
      {"junk-after",
       [&](const fs::path& f) { write_text(f / surface, read_text(f / surface) + "junk\n"); },
       "line 204: \"junk\" follows the 201 points"},
      {"three-values",
       [&](const fs::path& f) { edit_line(f / surface, 5, [](const std::string& l) { return l + " 0.5"; }); },
       "line 5: point 3 should be two numbers x y"},
      {"grid-to-a-device", [](const fs::path& f) { set_key(f / "tarvel.conf", "OUTPUT.GRIDFILE", "/dev/full"); },
       "output.gridfile = /dev/full.mxg: NAME A FILE INSIDE THE RUN FOLDER"},
      {"grid-into-the-dumps", [](const fs::path& f) { set_key(f / "tarvel.conf", "OUTPUT.GRIDFILE", "SOLUTION/grid"); },
       "output.gridfile = SOLUTION/grid.mxg: THE FOLDER SOLUTION HOLDS THE RUN'S OWN FILES"},
      {"grid-over-the-surface",
       [&](const fs::path& f) {
         // The surface file is renamed to the very name tarvel will make from "naca" by adding
         // .mxg. INPUT.SURFACEFILE has to follow the rename, or the run would stop at a missing
         // input file.
         fs::rename(f / surface, f / "naca.mxg");
         set_key(f / "tarvel.conf", "INPUT.SURFACEFILE", "naca.mxg");
         set_key(f / "tarvel.conf", "OUTPUT.GRIDFILE", "naca");
       },
       "output.gridfile = naca.mxg: WOULD OVERWRITE naca.mxg"},
  };
  run_rows(first.folder, KES_TARVEL, rows);

  // Points upper surface first: taken in reverse order with a note, the same grid as before.
  const fs::path folder = first.folder.parent_path() / (first.folder.filename().string() + "-reversed");
  fs::remove_all(folder);
  fs::copy(first.folder, folder, fs::copy_options::recursive);
  // Must be read before the run, because tarvel writes its grid under this same name.
  const std::string grid = read_text(folder / "naca0012.mxg");
  {
    std::istringstream in(read_text(folder / surface));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The first two lines are not points and keep their place; only the points change order.
    std::string out = lines[0] + "\n" + lines[1] + "\n";
    // The test comes before the decrement, so with 203 lines the body sees k = 202 down to 2 and
    // stops there, short of the two leading lines.
    for (std::size_t k = lines.size(); k-- > 2;) out += lines[k] + "\n";
    write_text(folder / surface, out);
  }
  const auto run = kes::testing::run_program_in(KES_TARVEL, folder, "", "tarvel.console");
  EXPECT_EQ(run.exit_status, 0) << run.console;
  EXPECT_NE(run.console.find("they are taken in reverse order"), std::string::npos) << run.console;
  // The same bytes, not just similar numbers: the direction in which the points are listed must
  // leave no trace in the grid.
  EXPECT_TRUE(read_text(folder / "naca0012.mxg") == grid);
  fs::remove_all(folder);
  remove_run_folder(first);
}

#ifdef KES_UNSCONVERT
TEST(BadInput, UnsconvertRefusesNonFiniteValues) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path base = fs::temp_directory_path() / ("kes-bad-unsconvert-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  // One triangle: three points, three boundary edges, one cell; and an earlier run's products.
  write_text(base / "griduns", "1 3 3\n1 2 1 0\n2 3 1 0\n3 1 1 0\n");
  write_text(base / "coords.dat", "0.0 0.0\n1.0 0.0\n0.0 1.0\n");
  // Five values for the single cell.
  write_text(base / "flow.dat", "1.0 0.5 0.0 0.5 0.1\n");
  {
    // A good run first, so that `base` holds products which the refused runs could damage; without
    // it run_rows would have only the input files to compare.
    const auto run = kes::testing::run_program_in(KES_UNSCONVERT, base, "", "first.console");
    ASSERT_EQ(run.exit_status, 0) << run.console;
  }
  const std::vector<Row> rows = {
      {"nan-coordinate", [](const fs::path& f) { write_text(f / "coords.dat", "0.0 0.0\n1.0 NaN\n0.0 1.0\n"); },
       "coords.dat: record 2 (point 2): the value NaN is not a finite number"},
      {"nan-flow", [](const fs::path& f) { write_text(f / "flow.dat", "NaN 0.5 0.0 0.5 0.1\n"); },
       "flow.dat: record 1 (cell 1): the value NaN"},
      {"infinite-flow", [](const fs::path& f) { write_text(f / "flow.dat", "1.0 0.5 0.0 Infinity 0.1\n"); },
       "flow.dat: record 1 (cell 1): the value Infinity"},
  };
  run_rows(base, KES_UNSCONVERT, rows);
  fs::remove_all(base);
}
#endif

}  // namespace
}  // namespace kes::e2e
