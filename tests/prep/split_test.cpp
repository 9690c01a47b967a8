/*
 * Exercises the split of a multiblock grid file into one file per block plus the common files
 * mesh.head-style header, gridfile.head, grid.dims and grid.source. Most tests put a grid into a
 * fresh TempDir, call split_grid_file with a bare file name and compare what appears in the folder
 * and on the captured console. The relative names work because the TempDir is also the current
 * folder, so it has to be constructed before anything is written or split. Expected files are
 * spelled out byte for byte, which makes field widths and blanks part of the contract. Refused
 * grids must raise FatalError and leave the folder's earlier split as it was.
 */
#include "prep/split.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "common/error.hpp"
#include "common/grid_source.hpp"
#include "prep_support.hpp"
#include "support/grids.hpp"
#include "support/tempdir.hpp"

namespace fs = std::filesystem;
using kes::FatalError;
using kes::grid::Patch;
using kes::prep::split_grid_file;
using kes::testing::TempDir;
using prep_test::CapturedConsole;

namespace {

// One 3 x 2 x 1 block in the x-z plane whose j faces are linked to each other (an O-mesh cut).
const char* kOneBlock =
    "1 1 2.5\n"
    "3 2 1\n"
    "0.0 0.0 0.0\n0.1 0.0 0.0\n0.2 0.0 0.0\n"
    "0.0 0.0 0.5\n0.1 0.0 0.5\n0.2 0.0 0.5\n"
    "-1 0 0\n1 0 0\n2 1 4\n2 1 3\n-2 0 0\n-2 0 0\n";

// Two linked 2 x 2 x 2 blocks, version 2.6: an interface code on block 1, a boundary-data face
// on block 2.
kes::grid::MultiblockGrid two_blocks(float version = 2.6f) {
  // A face list is given in the order I-min, I-max, J-min, J-max, K-min, K-max, so the fifth
  // entry, code 101, lands on K-min.
  auto b1 = kes::testing::cartesian_block(2, 2, 2);
  // The arguments after the sizes are the origin and the spacing: x runs from 1.0 to 1.5, y from 0
  // to 1 and z from 0 to 0.25. The listing of wing.grid.0002 below depends on these numbers.
  auto b2 = kes::testing::cartesian_block(2, 2, 2, 1.0, 0.0, 0.0, 0.5, 1.0, 0.25);
  // The patch 2, 2, 1 has code 2 for a link and then names block 2 and its face 1. Block 2 answers
  // with 2, 1, 2, that is block 1, face 2, so the two records have to be changed together.
  kes::testing::set_faces(b1, {Patch{1, 0, 0}, Patch{2, 2, 1}, Patch{-1, 0, 0}, Patch{1, 0, 0},
                               Patch{101, 0, 0}, Patch{-2, 0, 0}});
  kes::testing::set_faces(b2, {Patch{2, 1, 2}, Patch{1, 0, 0}, Patch{-1, 0, 0}, Patch{1, 0, 0},
                               Patch{-3, 0, 0}, Patch{-2, 0, 0}});
  return kes::testing::make_grid({b1, b2}, version, 4);
}

// Directory iteration has no defined order, so the names are sorted to let two listings be
// compared with ==. It lists the current folder, and so also shows any leftover working file.
std::vector<fs::path> folder_files() {
  std::vector<fs::path> f;
  for (const auto& e : fs::directory_iterator(fs::current_path())) f.push_back(e.path().filename());
  std::sort(f.begin(), f.end());
  return f;
}

}  // namespace

// The whole path on the smallest useful grid. No code here reaches the interface or boundary-data
// ranges, so both flags stay 0.
TEST(Split, OneBlockVersionTwoFiveHandWorked) {
  TempDir dir;
  dir.write("mesh", kOneBlock);
  CapturedConsole c;
  auto r = split_grid_file("mesh", c.console);
  EXPECT_EQ(r.nblock, 1);
  EXPECT_EQ(r.interface_flag, 0);
  EXPECT_EQ(r.boundary_data_flag, 0);
  EXPECT_EQ(c.text(), "GRID SPLIT INTO    1 GRID FILES\n");
  EXPECT_EQ(dir.read("mesh.head"), "     1     1     2.5\n");
  EXPECT_EQ(dir.read("gridfile.head"), "     1     1     2.5\nmesh.0001\n");
  EXPECT_EQ(dir.read("grid.dims"), "     1\n     3     2     1\n");
  // Coordinates pass through single precision before being written with 16 decimals, so 0.1 comes
  // out as 0.1000000014901161 while 0.5, which is exact in binary, does not change. Each
  // coordinate takes 22 columns and each integer 6.
  EXPECT_EQ(dir.read("mesh.0001"),
            "     3     2     1\n"
            "    0.0000000000000000    0.0000000000000000    0.0000000000000000\n"
            "    0.1000000014901161    0.0000000000000000    0.0000000000000000\n"
            "    0.2000000029802322    0.0000000000000000    0.0000000000000000\n"
            "    0.0000000000000000    0.0000000000000000    0.5000000000000000\n"
            "    0.1000000014901161    0.0000000000000000    0.5000000000000000\n"
            "    0.2000000029802322    0.0000000000000000    0.5000000000000000\n"
            "    -1     0     0\n"
            "     1     0     0\n"
            "     2     1     4\n"
            "     2     1     3\n"
            "    -2     0     0\n"
            "    -2     0     0\n");
}

// Version 2.6 puts a count record ahead of the patches of a face, and the split files have to keep
// it.
TEST(Split, SeveralBlocksVersionTwoSixWithCounts) {
  TempDir dir;
  kes::testing::write_grid("wing.grid", two_blocks());
  CapturedConsole c;
  // Just the text up to the first blank names the grid, so the output files are called
  // wing.grid.0001 and so on.
  auto r = split_grid_file("wing.grid   # trailing text", c.console);
  EXPECT_EQ(r.nblock, 2);
  // Code 101 on block 1 raises the interface flag to 1 and code -3 on block 2 raises the
  // boundary-data flag to 2, so the result gathers flags over all blocks.
  EXPECT_EQ(r.interface_flag, 1);
  EXPECT_EQ(r.boundary_data_flag, 2);
  EXPECT_EQ(dir.read("wing.grid.head"), "     2     4     2.6\n");
  EXPECT_EQ(dir.read("gridfile.head"), "     2     4     2.6\nwing.grid.0001\nwing.grid.0002\n");
  EXPECT_EQ(dir.read("grid.dims"), "     2\n     2     2     2\n     2     2     2\n");
  // Nodes are listed with i running fastest, then j, then k. Six faces of one patch give six pairs
  // of count and patch records.
  EXPECT_EQ(dir.read("wing.grid.0002"),
            "     2     2     2\n"
            "    1.0000000000000000    0.0000000000000000    0.0000000000000000\n"
            "    1.5000000000000000    0.0000000000000000    0.0000000000000000\n"
            "    1.0000000000000000    1.0000000000000000    0.0000000000000000\n"
            "    1.5000000000000000    1.0000000000000000    0.0000000000000000\n"
            "    1.0000000000000000    0.0000000000000000    0.2500000000000000\n"
            "    1.5000000000000000    0.0000000000000000    0.2500000000000000\n"
            "    1.0000000000000000    1.0000000000000000    0.2500000000000000\n"
            "    1.5000000000000000    1.0000000000000000    0.2500000000000000\n"
            "     1\n     2     1     2\n"
            "     1\n     1     0     0\n"
            "     1\n    -1     0     0\n"
            "     1\n     1     0     0\n"
            "     1\n    -3     0     0\n"
            "     1\n    -2     0     0\n");
  // Block 1 keeps its own faces, the interface code among them.
  auto b1 = kes::grid::read_block_file("wing.grid.0001", 2.6f);
  EXPECT_EQ(b1.faces[kes::grid::KMin], (std::vector<Patch>{{101, 0, 0}}));
  EXPECT_EQ(b1.faces[kes::grid::IMax], (std::vector<Patch>{{2, 2, 1}}));
}

TEST(Split, TwoDimensionalGridKeepsOnePlane) {
  TempDir dir;
  auto b = kes::testing::cartesian_block(3, 3, 1, 0.0, 0.0, 0.0, 0.5, 0.0, 0.0);
  // An x-z grid: the j direction runs along z.
  for (std::size_t n = 0; n < b.z.size(); ++n) b.z[n] = 0.25 * static_cast<double>(n / 3);
  // The y values are all cleared because the grid lies in the x-z plane.
  for (auto& y : b.y) y = 0.0;
  kes::testing::write_grid("aero.mxg", kes::testing::make_grid({b}, 2.5f, 1));
  CapturedConsole c;
  split_grid_file("aero.mxg", c.console);
  auto dims = kes::grid::read_grid_dims("grid.dims");
  ASSERT_EQ(dims.size(), 1u);
  EXPECT_EQ(dims[0], (kes::grid::BlockDims{3, 3, 1}));
  // The file has one dimension record, 3 x 3 = 9 node records and 6 face records without counts.
  auto lines = prep_test::file_lines("aero.mxg.0001");
  ASSERT_EQ(lines.size(), 1u + 9u + 6u);
  EXPECT_EQ(lines[9], "    1.0000000000000000    0.0000000000000000    0.5000000000000000");
}

// The table pins the edges of the ranges. Codes of magnitude 100 or more set the interface flag,
// -3 down to -98 set the boundary-data flag, and -99, -2 and 99 just outside those ranges set
// neither.
TEST(Split, ClassificationFlags) {
  struct Case { int code; int interface_flag; int boundary_flag; };
  const Case cases[] = {{0, 0, 0},   {-1, 0, 0},  {1, 0, 0},   {2, 0, 0},   {3, 0, 0},
                        {4, 0, 0},   {-2, 0, 0},  {-99, 0, 0}, {99, 0, 0},  {100, 1, 0},
                        {-100, 1, 0}, {250, 1, 0}, {-3, 0, 2},  {-98, 0, 2}, {-50, 0, 2}};
  for (const Case& c : cases) {
    kes::grid::FacePatches faces;
    // Five faces keep the neutral code 1, so whatever flag appears comes from the code placed on
    // J-max.
    for (auto& f : faces) f = {Patch{1, 0, 0}};
    faces[kes::grid::JMax] = {Patch{c.code, 0, 0}};
    // A fresh result is needed for each case, since classify_patches adds to the flags it is
    // handed and a flag from the previous case could linger.
    kes::prep::SplitResult r;
    kes::prep::classify_patches(faces, r);
    EXPECT_EQ(r.interface_flag, c.interface_flag) << c.code;
    EXPECT_EQ(r.boundary_data_flag, c.boundary_flag) << c.code;
  }
}

// Two-digit block numbers check that the suffix is padded to four digits, mesh.0012, and that the
// console count keeps its five columns.
TEST(Split, TwelfthBlockFileName) {
  TempDir dir;
  std::vector<kes::grid::GridBlock> blocks;
  for (int b = 0; b < 12; ++b) blocks.push_back(kes::testing::cartesian_block(2, 2, 1, b));
  kes::testing::write_grid("mesh", kes::testing::make_grid(blocks, 2.5f, 1));
  CapturedConsole c;
  split_grid_file("mesh", c.console);
  auto head = prep_test::file_lines("gridfile.head");
  // One header line and twelve file names make 13, so index 12 is the twelfth block.
  ASSERT_EQ(head.size(), 13u);
  EXPECT_EQ(head[12], "mesh.0012");
  EXPECT_TRUE(fs::exists("mesh.0012"));
  EXPECT_EQ(c.text(), "GRID SPLIT INTO   12 GRID FILES\n");
}

// The second constructor argument makes the console quiet, which must suppress even the closing
// message of a successful split.
TEST(Split, QuietSplitWritesNothingToTheConsole) {
  TempDir dir;
  dir.write("mesh", kOneBlock);
  CapturedConsole c("", true);
  split_grid_file("mesh", c.console);
  EXPECT_EQ(c.text(), "");
}

// A version between 2.5 and 2.6 is treated as the layout without counts. The header then shows
// 2.5, whereas rounding 2.57 to one decimal would give 2.6 and make later readers expect count
// records.
TEST(Split, VersionInTheGapSplitsAndShowsTheOldLayout) {
  TempDir dir;
  std::string text = kOneBlock;
  // The first "2.5" in the text is the version on the first line, so no coordinate is touched.
  text.replace(text.find("2.5"), 3, "2.57");
  dir.write("mesh", text);
  CapturedConsole c;
  split_grid_file("mesh", c.console);
  EXPECT_EQ(dir.read("mesh.head"), "     1     1     2.5\n");
  EXPECT_EQ(prep_test::file_lines("gridfile.head")[0], "     1     1     2.5");
  auto lines = prep_test::file_lines("mesh.0001");
  // With count records the same block would have 1 + 6 + 12 = 19 lines instead of 13.
  EXPECT_EQ(lines.size(), 1u + 6u + 6u);  // no count records
}

// The version has to stand on the first line: the 3 that starts the second line must not be taken
// for it.
TEST(Split, UnreadableFirstRecordStopsWithItsMessageAndWritesNothing) {
  TempDir dir;
  dir.write("mesh", "1 1\n3 2 1\n");
  CapturedConsole c;
  EXPECT_THROW(split_grid_file("mesh", c.console), FatalError);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{
                           " ************************************************",
                           " ***  ERROR: Grid file has no version number  ***",
                           " ***  First line in grid file should be:      ***",
                           " ***  NBLOCK(INT)   NSYM(INT)  Vnumber(REAL)  ***",
                           " ************************************************"}));
  EXPECT_EQ(folder_files(), (std::vector<fs::path>{"mesh"}));
}

// Every refusal must come before any file of the earlier split is replaced, so a folder never
// mixes two grids.
TEST(Split, BadGridLeavesThePreviousSplitUntouched) {
  TempDir dir;
  kes::testing::write_grid("mesh", two_blocks());
  CapturedConsole c;
  split_grid_file("mesh", c.console);
  // The listing is taken after the good split and compared after each refusal, so a stray working
  // file fails the test as surely as a missing one.
  const auto before = folder_files();
  const std::string dims = dir.read("grid.dims"), head = dir.read("gridfile.head"),
                    block2 = dir.read("mesh.0002");

  // The first text has a complete block 1 and fails in block 2, so writing blocks as they are read
  // would be caught. For the width cases, -1000.5 with 16 decimals needs all 22 columns and 100000
  // all 6, leaving no blank to separate it from the value before.
  const std::vector<std::string> bad = {
      // truncated in the second block's nodes
      "2 1 2.5\n2 1 1\n0 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n3 1 1\n0 0 0\n",
      // a face with two patches
      "1 1 2.6\n2 1 1\n0 0 0\n1 0 0\n1\n1 0 0\n2\n1 0 0\n-1 0 0\n1\n1 0 0\n1\n1 0 0\n1\n1 0 0\n"
      "1\n1 0 0\n",
      // a face with no patch
      "1 1 2.6\n2 1 1\n0 0 0\n1 0 0\n1\n1 0 0\n0\n1\n1 0 0\n1\n1 0 0\n1\n1 0 0\n1\n1 0 0\n",
      // a coordinate that would run into the one before it
      "1 1 2.5\n2 1 1\n0 -1000.5 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n",
      // a dimension that would run into the one before it
      "1 1 2.5\n1 100000 1\n",
      // text for a number
      "1 1 2.5\n2 1 1\n0 0 0\n1 0 0\n1 0 0\nwall 0 0\n",
  };
  for (const auto& text : bad) {
    dir.write("mesh", text);
    EXPECT_THROW(split_grid_file("mesh", c.console), FatalError) << text;
    EXPECT_EQ(folder_files(), before) << text;
    EXPECT_EQ(dir.read("grid.dims"), dims);
    EXPECT_EQ(dir.read("gridfile.head"), head);
    EXPECT_EQ(dir.read("mesh.0002"), block2);
  }
}

// The split records the grid file it was made from -- its name, length and checksum -- so that
// a grid file regenerated under the same name can be told from the one split; a refused split
// keeps the earlier record with the earlier split.
TEST(Split, RecordsTheGridFileItWasMadeFrom) {
  TempDir dir;
  dir.write("mesh", kOneBlock);
  CapturedConsole c;
  split_grid_file("mesh", c.console);
  const std::string first = dir.read("grid.source");
  const std::string text = kOneBlock;
  // The record is the name on one line, then the length in decimal and the checksum as 16
  // hexadecimal digits with leading zeros. The buffer has 17 characters to hold the terminator
  // too.
  EXPECT_EQ(first, "mesh\n" + std::to_string(text.size()) + " " + [&] {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx",
                  static_cast<unsigned long long>(kes::grid::fnv1a(text.data(), text.size())));
    return std::string(b);
  }() + "\n");
  // Regenerated with other coordinates of the same length: another checksum.
  std::string other = text;
  // Swapping three characters for three keeps the length, so the checksum alone has to show the
  // difference.
  other.replace(other.find("0.5"), 3, "0.6");
  dir.write("mesh", other);
  split_grid_file("mesh", c.console);
  const auto second = kes::grid::read_grid_source(kes::grid::kGridSourceFile);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->bytes, text.size());
  EXPECT_EQ(second->checksum, kes::grid::fnv1a(other.data(), other.size()));
  // A grid file the split refuses: the record stays that of the split in the folder.
  const std::string kept = dir.read("grid.source");
  // Two nodes are announced and one is given, so the split is refused.
  dir.write("mesh", "1 1 2.5\n2 1 1\n0 0 0\n");
  EXPECT_THROW(split_grid_file("mesh", c.console), FatalError);
  EXPECT_EQ(dir.read("grid.source"), kept);
}

// The fourth face has the count 2, and the message must give block and face in words so the user
// can find the record.
TEST(Split, PatchCountOtherThanOneIsNamed) {
  TempDir dir;
  dir.write("mesh",
            "1 1 2.6\n2 1 1\n0 0 0\n1 0 0\n1\n1 0 0\n1\n1 0 0\n1\n1 0 0\n2\n1 0 0\n-1 0 0\n"
            "1\n1 0 0\n1\n1 0 0\n");
  CapturedConsole c;
  try {
    split_grid_file("mesh", c.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("BLOCK 1, FACE J-MAX: PATCH COUNT 2"), std::string::npos)
        << e.what();
  }
}

TEST(Split, GridNamesThatCannotNameTheSplitFiles) {
  TempDir dir;
  CapturedConsole c;
  EXPECT_THROW(split_grid_file("   ", c.console), FatalError);
  // The limit is 75 characters for the name: 75 passes and 76 is refused. With a suffix such as
  // .0001 the longest file name comes to 80.
  EXPECT_THROW(split_grid_file(std::string(76, 'g'), c.console), FatalError);
  // Length is measured after the name is cut at the first blank, so trailing text does not count
  // against it. Leading blanks are skipped.
  EXPECT_EQ(kes::prep::grid_stem(std::string(75, 'g') + " x"), std::string(75, 'g'));
  EXPECT_EQ(kes::prep::grid_stem("  wing.mxg # comment"), "wing.mxg");
  EXPECT_THROW(split_grid_file("missing.mxg", c.console), FatalError);
}

TEST(Split, FieldMessageNamesTheSplitFile) {
  TempDir dir;
  dir.write("mesh", "1 1 2.5\n2 1 1\n0 -1000.5 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n");
  CapturedConsole c;
  try {
    split_grid_file("mesh", c.console);
    FAIL();
  } catch (const FatalError& e) {
    const std::string m = e.what();
    // The user should see the final name of the block file and the value as it would be typed, not
    // padded to 16 decimals.
    EXPECT_NE(m.find("mesh.0001: VALUE -1000.5 DOES NOT FIT"), std::string::npos) << m;
    EXPECT_EQ(m.find("kestranprep"), std::string::npos) << m;
  }
}
