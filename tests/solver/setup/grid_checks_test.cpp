// The start-up's checks of the split grid: it must come from SIM.MESH_FILENAME, its nodes must be
// of a size the geometry can hold, and no cell may be folded. Each refusal names the file, the
// block and the cell or record, and comes before any output file is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "common/console.hpp"
#include "common/error.hpp"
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

GridBlock far_field_block(int imax, int jmax, int kmax) {
  GridBlock b = kes::testing::suite_block(imax, jmax, kmax);
  kes::testing::set_faces(b, {Patch{1, 0, 0}, Patch{1, 0, 0}, Patch{0, 0, 0}, Patch{1, 0, 0},
                              kmax == 1 ? Patch{-2, 0, 0} : Patch{1, 0, 0},
                              kmax == 1 ? Patch{-2, 0, 0} : Patch{1, 0, 0}});
  return b;
}

// The start-up's refusal, or "" when it goes through.
std::string startup_refusal(const GridBlock& block, const std::map<std::string, std::string>& changed = {}) {
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({block}));
  auto keys = kes::testing::steady_euler_keys();
  for (const auto& [k, v] : changed) keys[k] = v;
  kes::testing::write_control_file(keys);
  RunConsole r;
  try {
    run_startup(r.console);
  } catch (const FatalError& e) {
    EXPECT_FALSE(fs::exists("run.log"));
    return e.what();
  }
  return "";
}

void swap_nodes(GridBlock& b, std::size_t p, std::size_t q) {
  std::swap(b.x[p], b.x[q]);
  std::swap(b.y[p], b.y[q]);
  std::swap(b.z[p], b.z[q]);
}

TEST(GridChecks, SoundGridsGoThrough) {
  {
    TempDir dir;
    EXPECT_EQ(startup_refusal(far_field_block(9, 5, 1)), "");
  }
  TempDir dir;
  EXPECT_EQ(startup_refusal(far_field_block(9, 5, 5)), "");
}

TEST(GridChecks, FoldedCellsAreRefusedByBlockAndCell) {
  struct Case {
    std::string what;
    int kmax;
    int i, j, k;        // the node moved
    int di, dj, dk;     // its partner
    std::string cell;   // the message names the first folded cell, i fastest
  };
  const Case cases[] = {
      {"2D: two nodes of a grid line swapped", 1, 4, 3, 1, 5, 3, 1, "CELL (4, 2) IS FOLDED"},
      {"2D: two nodes across a cell swapped", 1, 4, 3, 1, 4, 4, 1, "IS FOLDED"},
      {"3D: two nodes along i swapped", 5, 4, 3, 3, 5, 3, 3, "CELL (4, 2, 2) IS FOLDED"},
      {"3D: two nodes along k swapped", 5, 4, 3, 2, 4, 3, 3, "IS FOLDED"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    GridBlock b = far_field_block(9, 5, c.kmax);
    swap_nodes(b, b.node_index(c.i, c.j, c.k), b.node_index(c.di, c.dj, c.dk));
    const std::string m = startup_refusal(b);
    EXPECT_EQ(m.rfind("ERROR: grid.mxg.0001: BLOCK 1, CELL (", 0), 0u) << c.what << ": " << m;
    EXPECT_NE(m.find(c.cell), std::string::npos) << c.what << ": " << m;
  }
  // A node pulled through the opposite face of its cell: no swap, still folded.
  TempDir dir;
  GridBlock b = far_field_block(9, 5, 5);
  b.x[b.node_index(4, 3, 3)] += 1.5;
  EXPECT_NE(startup_refusal(b).find("IS FOLDED"), std::string::npos);
}

TEST(GridChecks, AHugeCoordinateNamesTheRecord) {
  TempDir dir;
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({far_field_block(9, 5, 1)}));
  // The split grid's writer cannot hold 1e300 in its fields: put it into the block file by hand.
  std::string text;
  {
    std::ifstream in("grid.mxg.0001");
    std::string line;
    for (int r = 1; std::getline(in, line); ++r) text += (r == 2 + 11 ? std::string("0.2 0.0 1.0E300") : line) + "\n";
  }
  std::ofstream("grid.mxg.0001") << text;
  kes::testing::write_control_file(kes::testing::steady_euler_keys());
  RunConsole r;
  try {
    run_startup(r.console);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("grid.mxg.0001: RECORD 13 (BLOCK 1, NODE 3 2): COORDINATE 1e+300"),
              std::string::npos) << e.what();
  }
}

TEST(GridChecks, TheSplitGridMustComeFromTheGridOfTheControlFile) {
  TempDir dir;
  const std::string m = startup_refusal(far_field_block(9, 5, 1), {{"SIM.MESH_FILENAME", "wing.mxg"}});
  EXPECT_NE(m.find("COMES FROM THE GRID FILE grid.mxg, BUT SIM.MESH_FILENAME IN kestran.conf NAMES wing.mxg: "
                   "RUN kestranprep"), std::string::npos) << m;
}

// Split files that do not belong together, or a split older than its grid file: refused before
// the run computes anything, naming the file and record at fault and saying to run kestranprep.
TEST(GridChecks, SplitFilesThatDoNotBelongTogetherAreRefused) {
  struct Case {
    std::string what;
    std::function<void()> damage;  // applied to the prepared folder
    std::string message;
  };
  auto dims = [](const std::string& record_2) {
    return [record_2] { std::ofstream("grid.dims") << "     1\n" << record_2 << "\n"; };
  };
  const std::vector<Case> cases = {
      {"grid.dims one node more in i", dims("    10     5     1"),
       "ERROR: grid.dims: RECORD 2 GIVES BLOCK 1 10 x 5 x 1 NODES, BUT ITS BLOCK FILE grid.mxg.0001 HOLDS "
       "9 x 5 x 1: grid.dims DOES NOT BELONG TO THIS SPLIT GRID. RUN kestranprep AGAIN"},
      {"grid.dims one node fewer in j", dims("     9     4     1"), "grid.dims: RECORD 2 GIVES BLOCK 1 9 x 4 x 1 NODES"},
      {"grid.dims two node planes", dims("     9     5     2"), "grid.dims: RECORD 2 GIVES BLOCK 1 9 x 5 x 2 NODES"},
      {"grid.dims counts another block",
       [] { std::ofstream("grid.dims") << "     2\n     9     5     1\n     9     5     1\n"; },
       "grid.dims: RECORD 1 COUNTS 2 BLOCKS, gridfile.head 1"},
      {"gridfile.head of the other face layout",
       [] {
         std::ofstream("gridfile.head") << "     1     1     3.0\ngrid.mxg.0001\n";
       },
       "ERROR: gridfile.head: RECORD 1 GIVES THE GRID VERSION 3.0, WHICH MEANS FACE RECORDS WITH PATCH COUNTS"},
      {"grid file regenerated after the split",
       [] { std::ofstream("grid.mxg", std::ios::app) << "\n"; },
       "ERROR: THE GRID FILE grid.mxg HAS CHANGED SINCE kestranprep SPLIT IT"},
      {"grid file of the same length changed",
       [] {
         std::fstream f("grid.mxg", std::ios::in | std::ios::out);
         f.seekp(1);
         f << '2';
       },
       "THE SPLIT GRID IN THIS FOLDER IS STILL THE OLD ONE. RUN kestranprep"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    kes::testing::make_run_folders();
    kes::testing::write_prepared_grid("grid.mxg", kes::testing::make_grid({far_field_block(9, 5, 1)}));
    kes::testing::write_control_file(kes::testing::steady_euler_keys());
    c.damage();
    RunConsole r;
    try {
      run_startup(r.console);
      ADD_FAILURE() << c.what << ": the run went on";
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_FALSE(fs::exists("run.log")) << c.what;
  }
}

// A split grid from before its grid file was recorded runs, with one line that says it cannot
// be checked; a split whose grid file is gone runs without a word, and so does a sound one.
TEST(GridChecks, ASplitWithoutItsRecordRunsWithANote) {
  const std::string note =
      "NOTE: NO grid.source: THE SPLIT GRID WAS WRITTEN BY AN EARLIER kestranprep AND CANNOT BE CHECKED "
      "AGAINST grid.mxg; RUN kestranprep AGAIN IF grid.mxg HAS CHANGED SINCE\n";
  for (const std::string remove : {"grid.source", "grid.mxg", ""}) {
    TempDir dir;
    kes::testing::make_run_folders();
    kes::testing::write_prepared_grid("grid.mxg", kes::testing::make_grid({far_field_block(9, 5, 1)}));
    kes::testing::write_control_file(kes::testing::steady_euler_keys());
    if (!remove.empty()) fs::remove(remove);
    RunConsole r;
    EXPECT_NO_THROW(run_startup(r.console)) << remove;
    const std::string console = r.out.str();
    const auto at = console.find("NOTE:");
    if (remove == "grid.source") {
      EXPECT_EQ(console.rfind(note, 0), 0u) << console;  // the first line, and once
      EXPECT_EQ(console.find("NOTE:", at + 1), std::string::npos);
    } else {
      EXPECT_EQ(at, std::string::npos) << remove << ": " << console;
    }
  }
}

TEST(GridChecks, AnUnpreparedFolderSaysWhatToRunFirst) {
  TempDir dir;
  RunConsole r;
  try {
    run_startup(r.console);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("NO kestran.conf AND NO SPLIT GRID"), std::string::npos) << e.what();
  }
  kes::testing::write_control_file(kes::testing::steady_euler_keys());
  try {
    run_startup(r.console);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("NO SPLIT GRID IN THIS FOLDER (grid.dims AND gridfile.head MISSING): "
                                         "RUN kestranprep FIRST"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kes::solver::setup
