#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/error.hpp"
#include "fixtures.hpp"
#include "common/grid_source.hpp"
#include "post/grid.hpp"
#include "post/tags.hpp"
#include "post/writers.hpp"
#include "support/grids.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

using namespace kes::post;
using kes::post::testing::TestConsole;
using kes::post::testing::read_lines;

TEST(Tecplot, ZoneLineAndPointRecord) {
  EXPECT_EQ(tecplot_zone_line(129, 33, 17), "ZONE I= 129 J=  33 K=  17 F=POINT");
  EXPECT_EQ(tecplot_zone_line(129, 33, 17).size(), 33u);
  const double v[13] = {1.5, -2.25, 1000.0, 1.0, 0.5, 0.0, -0.1, 0.0, 0.5, 9.0, 0.0, -9.0, 3.14159};
  const std::string r = tecplot_point_record(v);
  ASSERT_EQ(r.size(), 136u);
  EXPECT_EQ(r.substr(0, 12), "    1.500000");
  EXPECT_EQ(r.substr(24, 12), " 1000.000000");
  EXPECT_EQ(r.substr(116, 11), " -9.0000000");
  EXPECT_EQ(r.substr(127, 9), "     3.14");
  // A value that does not fit fills its field with asterisks and keeps the record's length.
  const double big[13] = {0, 0, 0, 1000.0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::string s = tecplot_point_record(big);
  EXPECT_EQ(s.size(), 136u);
  EXPECT_EQ(s.substr(36, 10), "**********");
}

TEST(GridList, SplitHeaderGivesTheBlockList) {
  kes::testing::TempDir tmp;
  tmp.write("wing.mxg.head", "     3     1     2.6\n");
  TestConsole tc;
  EXPECT_TRUE(write_grid_block_list("wing.mxg", tc.console));
  EXPECT_EQ(tc.out.str(), "GRID ALREADY SPLIT\n");
  auto lines = read_lines("gridhead.temp");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "    3    1    2.6");
  EXPECT_EQ(lines[1], "wing.mxg.0001" + std::string(67, ' '));
  EXPECT_EQ(lines[3], "wing.mxg.0003" + std::string(67, ' '));
}

TEST(GridList, UnsplitGridWritesNothing) {
  kes::testing::TempDir tmp;
  TestConsole tc;
  EXPECT_FALSE(write_grid_block_list("wing.mxg   ", tc.console));
  EXPECT_EQ(tc.out.str(), "");
  EXPECT_FALSE(std::filesystem::exists("gridhead.temp"));
}

TEST(GridList, NamesThatDoNotFitAreRefused) {
  EXPECT_THROW(grid_base_name(std::string(76, 'a')), kes::FatalError);
  EXPECT_THROW(grid_base_name("   "), kes::FatalError);
  EXPECT_EQ(grid_base_name("wing.mxg extra words"), "wing.mxg");
}

TEST(GridRead, MaximaTwoDimensionalFlagAndExtrusion) {
  kes::testing::TempDir tmp;
  auto b1 = kes::testing::cartesian_block(4, 3, 2);
  auto b2 = kes::testing::cartesian_block(2, 5, 2);
  kes::testing::write_grid("g.mxg", kes::testing::make_grid({b1, b2}, 2.6f));
  PostGrid g = read_post_grid("g.mxg", false);
  EXPECT_FALSE(g.two_d);
  BlockDims m = find_grid_maxima(g);
  EXPECT_EQ(m.imax, 4);
  EXPECT_EQ(m.jmax, 5);
  EXPECT_EQ(m.kmax, 2);
  TestConsole tc;
  report_grid_scan(g, tc.console);
  EXPECT_EQ(tc.out.str(), "SCANNING    2 BLOCK MESH\n 4 5 2 2\n");

  auto flat = kes::testing::cartesian_block(3, 2, 1, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0);
  kes::testing::write_grid("f.mxg", kes::testing::make_grid({flat}, 2.5f));
  PostGrid f = read_post_grid("f.mxg", false);
  EXPECT_TRUE(f.two_d);
  EXPECT_EQ(find_grid_maxima(f).kmax, 9);
  std::vector<BlockDims> dims = block_dimensions(f);
  std::vector<BlockNodes> nodes = read_block_coordinates(f);
  extrude_two_d_grid(nodes, dims);
  EXPECT_EQ(dims[0].kmax, 9);
  EXPECT_EQ(nodes[0].x(2, 1, 8), nodes[0].x(2, 1, 0));
  EXPECT_EQ(nodes[0].z(2, 1, 8), nodes[0].z(2, 1, 0));
  EXPECT_NEAR(nodes[0].y(2, 1, 8), nodes[0].y(2, 1, 0) + 0.8, 1e-15);
  EXPECT_EQ(nodes[0].x(0, 1, 0), 0.0);
  EXPECT_EQ(nodes[0].y(0, 1, 0), 1.0);  // record IMAX+1 lands at (0, 1, 0)
}

// The solver runs on the split grid, whose coordinates are the 4-byte values of the grid file
// written with 16 decimals. Read from the grid file itself (no split header), the grid must give
// the same coordinates to the last bit, or the vorticity and Lambda2 of the two differ.
TEST(GridRead, TheGridFileGivesTheSplitGridsCoordinates) {
  kes::testing::TempDir tmp;
  auto b = kes::testing::cartesian_block(3, 2, 2, 0.1, 1.0 / 3.0, -2.7, 0.7, 1.3, 0.11);
  b.x[4] = 123.456789012345;
  b.z[7] = -1.0e-3 / 7.0;
  kes::testing::write_grid("g.mxg", kes::testing::make_grid({b}, 2.5f));
  // The split as the preprocessor makes it: the grid file taken through 4-byte reals.
  kes::testing::write_split_grid("g.mxg", kes::grid::read_raw_grid("g.mxg", kes::grid::CoordinatePrecision::Single));
  TestConsole tc;
  ASSERT_TRUE(write_grid_block_list("g.mxg", tc.console));
  const PostGrid split = read_post_grid("g.mxg", true);
  const PostGrid raw = read_post_grid("g.mxg", false);
  ASSERT_EQ(split.blocks.size(), 1u);
  ASSERT_EQ(raw.blocks.size(), 1u);
  const auto& s = split.blocks[0];
  const auto& r = raw.blocks[0];
  ASSERT_EQ(s.x.size(), r.x.size());
  for (std::size_t p = 0; p < s.x.size(); ++p) {
    EXPECT_EQ(s.x[p], r.x[p]) << p;
    EXPECT_EQ(s.y[p], r.y[p]) << p;
    EXPECT_EQ(s.z[p], r.z[p]) << p;
  }
  EXPECT_EQ(s.faces, r.faces);
  EXPECT_EQ(split.nsym, raw.nsym);
}

// Read from the grid file, the grid must still be the one the split was made from (the solution
// was computed on the split); without the split's record the grid file is taken as it is.
TEST(GridRead, AGridFileChangedSinceTheSplitIsRefused) {
  kes::testing::TempDir tmp;
  kes::testing::write_grid("g.mxg", kes::testing::make_grid({kes::testing::cartesian_block(3, 2, 2)}, 2.5f));
  kes::grid::write_grid_source(kes::grid::kGridSourceFile, kes::grid::measure_grid_file("g.mxg"));
  EXPECT_NO_THROW(read_post_grid("g.mxg", false));
  kes::testing::write_grid("g.mxg", kes::testing::make_grid({kes::testing::cartesian_block(3, 3, 2)}, 2.5f));
  try {
    read_post_grid("g.mxg", false);
    ADD_FAILURE();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("THE GRID FILE g.mxg HAS CHANGED SINCE kestranprep SPLIT IT"),
              std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("RUN kestranprep AND kestran AGAIN"), std::string::npos) << e.what();
  }
  std::filesystem::remove(kes::grid::kGridSourceFile);
  EXPECT_NO_THROW(read_post_grid("g.mxg", false));
}

// A temporary file that cannot be written whole (here the device that is always full) ends the
// run naming the file and the reason, instead of being read back empty later.
TEST(GridList, ATemporaryFileThatCannotBeWrittenIsSaidSo) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  kes::testing::TempDir tmp;
  tmp.write("wing.mxg.head", "     3     1     2.6\n");
  TestConsole tc;
  try {
    write_grid_block_list("wing.mxg", tc.console, "/dev/full");
    ADD_FAILURE();
  } catch (const kes::FatalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "ERROR: CANNOT WRITE THE TEMPORARY FILE /dev/full (THE BLOCK LIST OF wing.mxg.head): No space left "
              "on device. NO OUTPUT FILE HAS BEEN WRITTEN");
  }
  kes::testing::write_grid("g.mxg", kes::testing::make_grid({kes::testing::cartesian_block(3, 2, 2)}, 2.5f));
  const PostGrid g = read_post_grid("g.mxg", false);
  try {
    compute_connectivity_tags(g, tc.console, "/dev/full");
    ADD_FAILURE();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("/dev/full (THE CONNECTIVITY TAGS): No space left on device"),
              std::string::npos) << e.what();
  }
}

// The temporary files of a killed run are removed at the next start; those a running kestranpost
// holds (locked), those just made, and files of other names stay.
TEST(Temporaries, OnlyTheStaleFilesOfAKilledRunAreRemoved) {
  namespace fs = std::filesystem;
  kes::testing::TempDir dir;
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const char* name : {".tagfile.temp-Ab12Cd", ".gridhead.temp-x1y2z3", ".flowfield.plt.part-QQQQQQ",
                           ".flow007.vtk.part-a1b2c3", ".tagfile.temp-held01", "tagfile.temp",
                           ".tagfile.temp-toolong1", ".kestran.log.part-Ab12Cd"}) {
    dir.write(name, "x\n");
    fs::last_write_time(dir.path() / name, old);
  }
  dir.write(".tagfile.temp-fresh1", "x\n");
  const TemporaryFileLock held(dir.path() / ".tagfile.temp-held01");
  EXPECT_EQ(remove_stale_temporaries(dir.path()), 4);
  for (const char* gone : {".tagfile.temp-Ab12Cd", ".gridhead.temp-x1y2z3", ".flowfield.plt.part-QQQQQQ",
                           ".flow007.vtk.part-a1b2c3"})
    EXPECT_FALSE(fs::exists(dir.path() / gone)) << gone;
  for (const char* kept : {".tagfile.temp-held01", "tagfile.temp", ".tagfile.temp-toolong1",
                           ".kestran.log.part-Ab12Cd", ".tagfile.temp-fresh1"})
    EXPECT_TRUE(fs::exists(dir.path() / kept)) << kept;
}
