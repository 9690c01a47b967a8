// The extrusion tool: the grid file it writes, and the arguments it refuses without writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/error.hpp"
#include "tarvel/extrude.hpp"
#include "support/grid_transforms.hpp"
#include "support/grids.hpp"

namespace {

namespace fs = std::filesystem;
using kes::grid::GridBlock;
using kes::grid::MultiblockGrid;
using kes::grid::Patch;

using kes::testing::section_block;

// Each test starts with a folder holding only wing.mxg, a two-dimensional grid of two blocks, and
// calls the tool's entry point in this process.
class GridExtrude : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder's name, so different tests of this fixture do not
    // share files.
    dir_ = fs::temp_directory_path() /
           ("gridextrude-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // An aborted run never reaches TearDown; a wing3d.mxg left by it would break the checks that
    // nothing was written.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    two_d_ = kes::testing::make_grid({section_block(5, 4), section_block(3, 4)});
    kes::grid::write_raw_grid(dir_ / "wing.mxg", two_d_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::istringstream in;
    kes::Console console(out, in);
    // A FatalError passes through to the caller, and the captured output is then lost.
    kes::tarvel::extrude_main(args, console);
    return out.str();
  }
  fs::path dir_;
  MultiblockGrid two_d_;
};

TEST_F(GridExtrude, WritesTheSectionStackedBetweenSymmetryPlanes) {
  const std::string out = run({(dir_ / "wing.mxg").string(), "4", "1.0", (dir_ / "wing3d.mxg").string()});
  EXPECT_NE(out.find("2 BLOCKS WRITTEN TO"), std::string::npos) << out;
  const MultiblockGrid e = kes::grid::read_raw_grid(dir_ / "wing3d.mxg", kes::grid::CoordinatePrecision::Double);
  // The expected grid is built from wing.mxg as read back, not from two_d_, so it starts from the
  // same stored values as the tool. That is why the coordinates below can be compared exactly,
  // without a tolerance.
  const MultiblockGrid expected = kes::testing::extrude_grid(
      kes::grid::read_raw_grid(dir_ / "wing.mxg", kes::grid::CoordinatePrecision::Double), 4, 1.0);
  // An ASSERT, because the loop indexes both blocks.
  ASSERT_EQ(e.blocks.size(), 2u);
  for (std::size_t b = 0; b < 2; ++b) {
    EXPECT_EQ(e.blocks[b].dims, expected.blocks[b].dims);
    EXPECT_EQ(e.blocks[b].x, expected.blocks[b].x);
    EXPECT_EQ(e.blocks[b].y, expected.blocks[b].y);
    EXPECT_EQ(e.blocks[b].z, expected.blocks[b].z);
    EXPECT_EQ(e.blocks[b].faces, expected.blocks[b].faces);
  }
  // The two-dimensional file is left as it was.
  const MultiblockGrid again = kes::grid::read_raw_grid(dir_ / "wing.mxg", kes::grid::CoordinatePrecision::Double);
  EXPECT_EQ(again.blocks[0].dims.kmax, 1);
}

TEST_F(GridExtrude, RefusesBadArgumentsWithoutWriting) {
  const std::string in = (dir_ / "wing.mxg").string(), out = (dir_ / "wing3d.mxg").string();
  const std::vector<std::vector<std::string>> cases = {
      {in, "4", "1.0"},                          // too few arguments
      {in, "0", "1.0", out},                     // no cell in span
      {in, "four", "1.0", out},                  // not a number
      {in, "4", "-1.0", out},                    // negative width
      {in, "4", "1.0", in},                      // would overwrite its input
      {(dir_ / "none.mxg").string(), "4", "1.0", out},  // no input
  };
  // The refusals come before the successful run below, which creates wing3d.mxg and would end the
  // check for its absence. That run also reads wing.mxg again, so the case naming it as output
  // must leave it readable.
  for (const auto& args : cases) {
    EXPECT_THROW(run(args), kes::FatalError) << args.size();
    EXPECT_FALSE(fs::exists(out));
  }
  // A grid that is already three-dimensional.
  run({in, "2", "1.0", out});
  // The output of the run just made serves as the three-dimensional input here.
  EXPECT_THROW(run({out, "2", "1.0", (dir_ / "twice.mxg").string()}), kes::FatalError);
  EXPECT_FALSE(fs::exists(dir_ / "twice.mxg"));
}

// An empty argument ('') names no file: said as such, with the usage, and nothing is written.
TEST_F(GridExtrude, EmptyFileNamesAreRefusedAsEmpty) {
  const std::string in = (dir_ / "wing.mxg").string();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{in, "8", "2.0", ""}, "ERROR: gridextrude: THE 3D GRID FILE NAME IS EMPTY\nUSAGE: gridextrude"},
      {{"", "8", "2.0", (dir_ / "wing3d.mxg").string()}, "ERROR: gridextrude: THE 2D GRID FILE NAME IS EMPTY\nUSAGE"},
  };
  for (const Case& c : cases) {
    try {
      run(c.args);
      // Reached when the run returns without an error. It records a failure but lets the loop go
      // on to the next case.
      ADD_FAILURE() << c.message;
    } catch (const kes::FatalError& e) {
      // rfind with position 0 can match only at the start: 0 means that the text begins with the
      // expected message, and whatever follows is left open.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "wing3d.mxg"));
}

}  // namespace
