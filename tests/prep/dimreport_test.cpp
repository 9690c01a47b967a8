/*
 * Checks the array sizes the preprocessor reports for a split grid against sizes worked out by
 * hand. Each grid is written and split in a temporary folder, then a blockproc.dat that shares the
 * blocks among processors is put beside it, as the reports need both. The reports are judged by
 * their return value, the DimensionReport they fill, and in some tests by the console lines and
 * the dimension files they write.
 */
#include "prep/dimreport.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "prep/split.hpp"
#include "prep_support.hpp"
#include "support/grids.hpp"
#include "support/tempdir.hpp"

using kes::FatalError;
using kes::grid::Patch;
using kes::prep::DimensionReport;
using kes::testing::TempDir;
using prep_test::CapturedConsole;

namespace {

// Block 1: 9 x 5 x 3 nodes (8, 4, 2 cells: two levels); block 2: 5 x 3 x 3 (4, 2, 2: two levels).
// Walls: block 1 j-min surface 1 (code -1), block 2 i-min surface 2 (code 0); far field: block 1
// i-max (code 1), block 2 k-max (code 3); everything else symmetry.
void write_split_grid(float version) {
  const Patch sym{-2, 0, 0};
  auto b1 = kes::testing::cartesian_block(9, 5, 3);
  auto b2 = kes::testing::cartesian_block(5, 3, 3, 20.0);
  kes::testing::set_faces(b1, {sym, Patch{1, 0, 0}, Patch{-1, 1, 0}, sym, sym, sym});
  kes::testing::set_faces(b2, {Patch{0, 2, 0}, sym, sym, sym, sym, Patch{3, 0, 0}});
  kes::testing::write_grid("g", kes::testing::make_grid({b1, b2}, version, 1));
  CapturedConsole c;
  kes::prep::split_grid_file("g", c.console);
}

}  // namespace

TEST(DimensionReport, LevelCounts) {
  // 64 cells halve six times down to 1, which with the finest level makes 7.
  EXPECT_EQ(kes::prep::block_level_count(65, 65, 65), 7);
  // A direction of one node has no cells to halve and does not limit the count.
  EXPECT_EQ(kes::prep::block_level_count(65, 65, 1), 7);
  // 63 cells is odd, so this one direction holds the whole block at a single level.
  EXPECT_EQ(kes::prep::block_level_count(64, 65, 65), 1);
  EXPECT_EQ(kes::prep::block_level_count(9, 5, 3), 2);
  // With no direction to limit it, the count is the maximum itself.
  EXPECT_EQ(kes::prep::block_level_count(1, 1, 1), kes::prep::kMaxReportLevels);
  // 1024 cells would allow 11 levels, so the 10 shows the cap at work.
  EXPECT_EQ(kes::prep::block_level_count(1025, 1025, 1), 10);
}

TEST(DimensionReport, BlockReportHandWorked) {
  TempDir dir;
  write_split_grid(2.6f);
  dir.write("blockproc.dat", "       2       1\n  2\n       1\n       2\n");
  CapturedConsole c;
  DimensionReport r;
  EXPECT_EQ(kes::prep::report_block_dims("gridfile.head", 2, "off", c.console, &r), 2);
  // Level 1: 12*8*6 + 8*6*6, level 2: 8*6*5 + 6*5*5.
  EXPECT_EQ(r.nijknb, 576 + 288 + 240 + 150);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{
                           "SCANNED    2 BLOCKS", " IMAX      = 9", " JMAX      = 5",
                           " KMAX      = 3", " NBLOCK    = 2", " NBLOCKMAX = 2", " NMESH     = 2",
                           " NIJKNB    = 1254"}));
  // The first three numbers are the largest node counts plus 3: 9, 5 and 3 give 12, 8 and 6.
  EXPECT_EQ(dir.read("blockprocdims.dat"),
            "       12\n        8\n        6\n        2\n        2\n     1254\n");

  CapturedConsole one;
  // With the switch on, only the finest level counts, though both blocks could take two. The
  // trailing blank must not stop "on " from being recognised.
  EXPECT_EQ(kes::prep::report_block_dims("gridfile.head", 2, "on ", one.console, &r), 1);
  EXPECT_EQ(r.nijknb, 576 + 288);

  // Two processors: the larger share counts.
  dir.write("blockproc.dat", "2 2\n1\n1\n1\n2\n");
  CapturedConsole two;
  // Processor 1 holds block 1 with 576 + 240 = 816, processor 2 holds block 2 with 288 + 150 =
  // 438.
  kes::prep::report_block_dims("gridfile.head", 1, "off", two.console, &r);
  EXPECT_EQ(r.nijknb, 576 + 240);
}

// Surface 1 has 9 x 3 = 27 nodes and surface 2 has 3 x 3 = 9. The far field has 5 x 3 nodes on
// each of two faces, 30 in all. The largest block is block 1 with 4 added to each node count, plus
// 20: 819 + 20 = 839.
TEST(DimensionReport, SurfaceReportHandWorkedInBothLayouts) {
  for (float version : {2.5f, 2.6f}) {
    TempDir dir;
    write_split_grid(version);
    dir.write("blockproc.dat", "2 1\n2\n2\n1\n");
    CapturedConsole c;
    DimensionReport r;
    EXPECT_EQ(kes::prep::report_surface_dims("gridfile.head", 2, "off", c.console, &r), 2);
    EXPECT_EQ(r.surface_points, (std::vector<std::int64_t>{27, 9}));
    EXPECT_EQ(r.nfar, 30);
    EXPECT_EQ(r.max_block_size, 13 * 9 * 7 + 20);
    auto lines = c.lines();
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9),
              (std::vector<std::string>{"SCANNED    2 BLOCKS", " 27", " 9", " 30",
                                        " MAX GRID BLOCK =  839", " NSURFACES =  2",
                                        " NPSURF  1  =  27", " NPSURF  2  =  9", " NFAR =  30"}));
    // The second number is the larger surface's 27, not the sum of 36.
    EXPECT_EQ(dir.read("surfdims.dat"),
              "        2\n       27\n       30\n      839\n        2\n");
    EXPECT_TRUE(std::filesystem::exists("blockprocdims.dat"));
  }
}

TEST(DimensionReport, TwoDimensionalGrid) {
  TempDir dir;
  kes::testing::write_grid("g", kes::testing::make_grid({kes::testing::cartesian_block(5, 5, 1)}));
  CapturedConsole quiet("", true);
  kes::prep::split_grid_file("g", quiet.console);
  dir.write("blockproc.dat", "1 1\n1\n1\n");
  CapturedConsole c;
  DimensionReport r;
  // Four cells each way give levels of 5, 3 and 2 nodes. Each gets 3 more per direction, and the
  // single plane stays one node, so k is 4 throughout: 256 + 144 + 100 = 500.
  EXPECT_EQ(kes::prep::report_block_dims("gridfile.head", 1, "off", c.console, &r), 3);
  EXPECT_EQ(r.nijknb, 8 * 8 * 4 + 6 * 6 * 4 + 5 * 5 * 4);
}

TEST(DimensionReport, BadBlockProcessorTable) {
  TempDir dir;
  write_split_grid(2.6f);
  CapturedConsole c;
  // In order: a block number beyond the two in the grid, a processor given three blocks out of
  // two, no processors at all, and a list that ends before its second block.
  for (const char* text : {"2 1\n2\n1\n3\n", "2 1\n3\n1\n2\n", "2 0\n", "2 1\n2\n1\n"}) {
    dir.write("blockproc.dat", text);
    EXPECT_THROW(kes::prep::report_block_dims("gridfile.head", 2, "off", c.console), FatalError)
        << text;
  }
}
