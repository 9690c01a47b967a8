// Block balancing, level counts and the grid scan's sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "common/console.hpp"
#include "common/error.hpp"
#include "solver/core/context.hpp"
#include "solver/setup/balance.hpp"
#include "solver/setup/grid_scan.hpp"
#include "solver/setup/run_files.hpp"
#include "support/grid_transforms.hpp"
#include "support/grids.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::setup {
namespace {

using kes::testing::TempDir;

// Lets a test call code that needs a Console and then read back what was printed. The streams are
// declared before console because members are initialised in declaration order and console is
// built from both. The input is empty, so a read from it meets end of input at once instead of
// waiting.
struct Quiet {
  std::ostringstream out;
  std::istringstream in;
  Console console{out, in};
};

TEST(Balance, WorkedExampleBlockprocText) {
  TempDir dir;
  // Sizes 1014, 2400 and 1014: (9+4)(9+4)(2+4) and (6+4)(6+4)(20+4).
  dir.write("grid.dims", "     3\n     9     9     2\n     6     6    20\n     9     9     2\n");
  Quiet q;
  const Balance b = balance_blocks(1, q.console);
  // blockproc.dat gives the number of blocks and of shares, then for each share its block count
  // and block numbers. Blocks are listed by falling size, so 2 (2400) comes first; 1 and 3 tie at
  // 1014 and stay in number order.
  EXPECT_EQ(dir.read("blockproc.dat"),
            "       3       1\n  3\n       2\n       1\n       3\n");
  // The same order with the sizes beside the blocks, closed by the share's load: 2400 + 1014 +
  // 1014 = 4428.
  EXPECT_EQ(dir.read("blockdata.dat"),
            " 3\nprocessor     1\n       2    2400\n       1    1014\n       3    1014\n 4428\n");
  EXPECT_EQ(b.total, 4428);
  EXPECT_EQ(q.out.str(), "");  // one share never warns
}

TEST(Balance, TwoSharesFillLargestFirstAndRaiseTheCap) {
  Quiet q;
  // An even share is 2000 / 2 = 1000, which both shares meet exactly: 600 + 400 and 1000. Block
  // numbers in a share count from 1, while the shares are indexed from 0.
  Balance a = balance_sizes({1000, 600, 400}, 2, q.console);
  EXPECT_EQ(a.share[0], (std::vector<int>{2, 3}));
  EXPECT_EQ(a.share[1], (std::vector<int>{1}));
  // The even share is again 1000, but no split of these blocks reaches it. The closest is 800 +
  // 300 = 1100 against 900, so a share has to be allowed more than the average.
  Balance b = balance_sizes({900, 800, 300}, 2, q.console);
  EXPECT_EQ(b.share[0], (std::vector<int>{2, 3}));
  EXPECT_EQ(b.share[1], (std::vector<int>{1}));
  EXPECT_EQ(b.load[0], 1100);
  // Must stay ahead of the next call: the stream is shared by all three, and the last one is
  // expected to print.
  EXPECT_EQ(q.out.str(), "");
  // A block is not divided between shares, so the block of 1000 stays far above the even share of
  // 600. That draws the warning but no refusal.
  Balance c = balance_sizes({1000, 200}, 2, q.console);
  EXPECT_NE(q.out.str().find("Using more CPUs than this is inefficient"), std::string::npos);
}

TEST(Balance, RejectsGridsItCannotBalance) {
  Quiet q;
  // Refused here are an empty list of blocks and then more shares than blocks, which would leave a
  // share with nothing to do.
  EXPECT_THROW(balance_sizes({}, 1, q.console), FatalError);
  EXPECT_THROW(balance_sizes({500}, 2, q.console), FatalError);
  TempDir dir;
  EXPECT_THROW(balance_blocks(1, q.console), FatalError);  // no grid.dims
}

TEST(LevelCount, WorkedExamples) {
  const std::array<int, 3> four{4, 4, 4};
  // Each further level halves all counts, and none may drop below its minimum of 4. The k count
  // decides here: 16, 8, 4 makes three levels.
  EXPECT_EQ(block_level_count(64, 32, 16, false, four), 3);
  EXPECT_EQ(block_level_count(63, 32, 16, false, four), 1);  // odd count
  // With k left out, j decides: 32, 16, 8, 4 makes four levels.
  EXPECT_EQ(block_level_count(64, 32, 0, true, four), 4);    // k takes no part in 2D
  // Halving 2048 down to 4 would give ten levels; the count is capped at 8.
  EXPECT_EQ(block_level_count(2048, 2048, 2048, false, four), 8);
  // The six values are pairs for i, j and k. A direction with only zeros keeps the minimum of 4; a
  // non-zero value raises it to the second argument, 5, or to the value itself if larger. So 1
  // gives 5 and 7 gives 7.
  EXPECT_EQ(min_coarsest_sizes({0, 0, 1, 0, 0, 7}, 5), (std::array<int, 3>{4, 5, 7}));
  EXPECT_EQ(min_coarsest_sizes({1, 2, 0, 0, 0, 0}, 5), (std::array<int, 3>{5, 4, 4}));
}

// A run folder with one 3D block and the steady keys.
void prepare(const std::vector<kes::grid::GridBlock>& blocks,
             std::map<std::string, std::string> keys = kes::testing::steady_euler_keys()) {
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid(blocks));
  kes::testing::write_control_file(keys);
  Quiet q;
  // Comes last because it needs grid.dims in the folder and writes the blockproc.dat that the grid
  // scan reads.
  balance_blocks(1, q.console);
}

TEST(GridScan, WorkedExampleSizes) {
  TempDir dir;
  prepare({kes::testing::suite_block(65, 33, 17)});
  Quiet q;
  SolverContext ctx;
  scan_grid_header(ctx, q.console);
  // 64 x 32 x 16 cells; k allows 16, 8, 4, hence three levels.
  EXPECT_EQ(ctx.sizes.nmesh, 3);
  // Sum over the levels of the cell counts, each padded by 4: 68 x 36 x 20 + 36 x 20 x 12 + 20 x
  // 12 x 8 = 48960 + 8640 + 1920.
  EXPECT_EQ(ctx.sizes.nijknb, 59520);
  // An Euler run needs no viscous storage, so the size falls to 1; the laminar run below gets the
  // full nijknb.
  EXPECT_EQ(ctx.sizes.nvisc, 1);
  EXPECT_EQ(ctx.sizes.nblockmax, 1);
  EXPECT_EQ(ctx.sizes.grid_points, 65 * 33 * 17);
  EXPECT_FALSE(ctx.sizes.two_d);
  EXPECT_EQ(ctx.sizes.kmax_p3(), 20);
  EXPECT_EQ(ctx.sizes.zero_mach_flag, 0);
  commit_run_files(ctx);  // the start-up puts the files in place once it has succeeded
  // Closing flushes the buffered text, without which the read below could miss the end of the log.
  ctx.files->run_log.close();
  ctx.files->kestran_out.close();
  const std::string log = dir.read("run.log");
  EXPECT_NE(log.find("GRID SIZE(POINTS) =    36465\n==> IMAX          =       65\n"), std::string::npos);
  EXPECT_NE(log.find("    NMESH         =        3\n    NIJKNBMAX     =    59520\n"), std::string::npos);
  EXPECT_EQ(log, dir.read("kestran.out"));
  EXPECT_NE(q.out.str().find(" GRID SIZE(POINTS) = 36465\n"), std::string::npos);
  EXPECT_NE(q.out.str().find(" NIJKNB        = 59520"), std::string::npos);

  // One level when multigrid is off.
  auto keys = kes::testing::steady_euler_keys();
  // The grid still allows three levels, so a result of 1 can come only from this key.
  keys["SOLVER.MULTIGRID.NUM_LEVELS"] = "1";
  keys["SOLVER.METHOD"] = "LAMINAR";
  keys["FLOW.MACH"] = "0.0";
  keys["FLOW.ROTATION.OMEGA"] = "0.1";  // a rotor in hover: at rest in a rotating frame
  kes::testing::write_control_file(keys);
  SolverContext one;
  scan_grid_header(one, q.console);
  EXPECT_EQ(one.sizes.nmesh, 1);
  EXPECT_EQ(one.sizes.nvisc, one.sizes.nijknb);
  EXPECT_EQ(one.sizes.zero_mach_flag, 1);
}

TEST(GridScan, TwoDimensionalGridReport) {
  TempDir dir;
  prepare({kes::testing::suite_block(65, 33, 1)});
  Quiet q;
  SolverContext ctx;
  scan_grid_header(ctx, q.console);
  EXPECT_TRUE(ctx.sizes.two_d);
  EXPECT_EQ(ctx.sizes.kmax_p3(), 4);
  EXPECT_EQ(ctx.sizes.nmesh, 4);  // 64 x 32 -> 8 x 4
  // Each level pads i and j by 4 as in three dimensions, but k counts as 2 layers instead of a
  // padded cell count: 2 x 3504 = 7008.
  EXPECT_EQ(ctx.sizes.nijknb, 2 * (68 * 36 + 36 * 20 + 20 * 12 + 12 * 8));
  commit_run_files(ctx);  // the start-up puts the files in place once it has succeeded
  ctx.files->run_log.close();
  const std::string log = dir.read("run.log");
  EXPECT_NE(log.find("GRID SIZE(POINTS) =     2145 x2 (2D RUN AS ONE CELL WIDE)\n"), std::string::npos);
  EXPECT_NE(log.find("    KMAX          =        1\n"), std::string::npos);
}

TEST(GridScan, QuietRunShowsTheShortBannerOnly) {
  TempDir dir;
  auto keys = kes::testing::steady_euler_keys();
  keys["OUTPUT.VERBOSE"] = "NO";
  prepare({kes::testing::suite_block(9, 9, 9)}, keys);
  Quiet q;
  SolverContext ctx;
  scan_grid_header(ctx, q.console);
  // OUTPUT.VERBOSE = NO silences the sizes on the console only; the run log checked below still
  // gets them.
  EXPECT_EQ(q.out.str().find("GRID SIZE"), std::string::npos);
  EXPECT_NE(q.out.str().find(" *********************************************\n"), std::string::npos);
  commit_run_files(ctx);  // the start-up puts the files in place once it has succeeded
  ctx.files->run_log.close();
  EXPECT_NE(dir.read("run.log").find("GRID SIZE(POINTS) =      729\n"), std::string::npos);
}

TEST(GridScan, BannerLinesAre46Wide) {
  for (const std::string& line : banner_lines())
    if (!line.empty()) { EXPECT_EQ(line.size(), 46u) << line; }
  EXPECT_EQ(banner_lines().size(), 12u);
  for (const std::string& line : quiet_banner_lines()) EXPECT_EQ(line.size(), 45u);
}

TEST(GridScan, BadInputStopsWithAMessage) {
  struct Case {
    const char* name;
    // Damages one thing in a folder that prepare has left complete, so the error can be put down
    // to that change.
    std::function<void(TempDir&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"no version", [](TempDir& d) { d.write("gridfile.head", "     1     1\ngrid.mxg.0001\n"); },
       "ERROR: Grid file has no version number"},
      {"no control file", [](TempDir&) { std::filesystem::remove("kestran.conf"); },
       "ERROR: NO kestran.conf FILE !!"},
      {"missing block file", [](TempDir&) { std::filesystem::remove("grid.mxg.0002"); },
       "grid.mxg.0002"},
      {"block outside blockproc", [](TempDir& d) { d.write("blockproc.dat", "2 1\n2\n1\n7\n"); },
       "BLOCK NUMBER 7"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Two blocks are needed: one case deletes the second block's file, and another lists two
    // blocks in blockproc.dat, one numbered 7, outside 1 to 2.
    prepare({kes::testing::suite_block(5, 5, 5), kes::testing::suite_block(5, 5, 5, 4.0)});
    c.spoil(dir);
    Quiet q;
    SolverContext ctx;
    try {
      scan_grid_header(ctx, q.console);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(GridScan, MixedTwoAndThreeDimensionalBlocksAreRefused) {
  TempDir dir;
  // One node in k makes a block two-dimensional, while two_d is a single flag for the whole grid.
  // This call stands outside the try block, so the refusal has to come from the scan and not from
  // the balancing.
  prepare({kes::testing::suite_block(5, 5, 5), kes::testing::suite_block(5, 5, 1, 4.0)});
  Quiet q;
  SolverContext ctx;
  try {
    scan_grid_header(ctx, q.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("MIXES TWO-DIMENSIONAL BLOCKS"), std::string::npos);
  }
}

TEST(GridScan, InterfacesAndMovingSurfaces) {
  TempDir dir;
  using kes::grid::Patch;
  auto a = kes::testing::suite_block(17, 17, 17);
  auto b = kes::testing::suite_block(17, 17, 17, 40.0);
  // The second number of a patch is its moving surface, 0 for none. Codes 101, -101 and 102 on the
  // two blocks make three interface faces but two interfaces, since 101 and -101 share a number.
  kes::testing::set_faces(a, {Patch{-1, 2, 0}, Patch{101, 0, 0}, Patch{0, 0, 0}, Patch{1, 0, 0},
                              Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  kes::testing::set_faces(b, {Patch{-101, 0, 0}, Patch{102, 0, 0}, Patch{0, 1, 0}, Patch{1, 0, 0},
                              Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  auto keys = kes::testing::steady_euler_keys();
  keys["SIM.TYPE"] = "UNSTEADY";
  keys["SIM.UNSTEADY.TYPE"] = "DEFORM";
  keys["SOLVER.NUM_PERIODS"] = "1";
  keys["SOLVER.PERIOD_TIMESTEPS"] = "8";
  keys["FLOW.ROTATION.AXIS"] = "Y";
  keys["FLOW.ROTATION.OMEGA"] = "0.0";
  prepare({a, b}, keys);
  // Point depth 5; block 1 has depth values on its i faces, block 2 none.
  dir.write("rbfinterface.ctr", "5\n0\n1.0\n1\n4\n0\n");
  // One line of six face values per block after the header. The 1 on block 1 raises its minimum in
  // i to the point depth of 5, so 16 cells may halve to 8 but not to 4.
  dir.write("depthlist.ctr", "header\n0 1 0 0 0 0\n0 0 0 0 0 0\n");
  dir.write("INTERFACE/cloudtag.dat", "0 3\n");
  Quiet q;
  SolverContext ctx;
  scan_grid_header(ctx, q.console);
  EXPECT_EQ(ctx.sizes.nfaces, 3);
  EXPECT_EQ(ctx.sizes.ninterfaces, 2);
  EXPECT_EQ(ctx.sizes.interface_mode, 1);
  EXPECT_EQ(ctx.sizes.ntag, 1);
  // Moving surfaces: surface 2 on the i-min face of block 1, surface 1 on the j-min face of
  // block 2 (17 x 17 nodes each).
  EXPECT_EQ(ctx.sizes.nsurfaces, 2);
  // The node count of the largest single surface, 17 x 17 = 289, not the sum over both.
  EXPECT_EQ(ctx.sizes.npsurfmax, 289);
  // 16 cells per direction give three levels, but block 1 needs 5 cells on its coarsest level
  // in i next to its interface: two levels only.
  EXPECT_EQ(ctx.sizes.nmesh, 2);
  commit_run_files(ctx);  // the start-up puts the files in place once it has succeeded
  ctx.files->run_log.close();
  const std::string log = dir.read("run.log");
  EXPECT_NE(log.find("\n \n DEFORMING MESH CASE \n==> NSURFACES     =        2\n"), std::string::npos);
  EXPECT_NE(log.find(" NON-MATCHING INTERFACE CASE \n==> NINTERFACES     =        2\n"
                     "==> NFACES          =        3\n"),
            std::string::npos);
}

TEST(OldDumps, RemovedOnlyWhenTheMarkerFileExists) {
  TempDir dir;
  kes::testing::make_run_folders();
  dir.write("SOLUTION/block_out_0001_0003_1", "x");
  dir.write("SOLUTION/block_out_0002_0003_1", "x");
  dir.write("SOLUTION/other", "x");
  ControlSettings s;
  // Without the marker in the run folder nothing is deleted, even though dumps are present in
  // SOLUTION.
  EXPECT_EQ(remove_old_dumps(s, 2), 0);
  EXPECT_TRUE(std::filesystem::exists("SOLUTION/block_out_0001_0003_1"));
  dir.write("block_out_0001_0001_1", "x");
  // A restart from ./SOLUTION keeps the dumps it reads.
  s.restart_switch = 1;
  s.restart_path = "./SOLUTION";
  s.restart_output_num = 3;
  dir.write("SOLUTION/block_out_0001_0002_1", "x");
  // Only output 2 goes. The second number in a dump's name is the output, so restart output 3
  // protects the files of both blocks.
  EXPECT_EQ(remove_old_dumps(s, 2), 1);
  EXPECT_TRUE(std::filesystem::exists("SOLUTION/block_out_0001_0003_1"));
  EXPECT_TRUE(std::filesystem::exists("SOLUTION/block_out_0002_0003_1"));
  s.restart_switch = 0;
  // The restart path and number are still set, but with the switch at 0 they protect nothing. The
  // marker was not used up by the previous call, so this one deletes as well.
  EXPECT_EQ(remove_old_dumps(s, 2), 2);
  EXPECT_FALSE(std::filesystem::exists("SOLUTION/block_out_0001_0003_1"));
  EXPECT_TRUE(std::filesystem::exists("SOLUTION/other"));
  EXPECT_TRUE(std::filesystem::exists("block_out_0001_0001_1"));
}

}  // namespace
}  // namespace kes::solver::setup
