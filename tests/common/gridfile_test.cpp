/*
 * Exercises the grid file readers and writers on small grids kept in a temporary folder, checking
 * both the parsed values and the exact text written. The grid version in the header decides the
 * face layout: below 2.6 a face is one bare patch record, from 2.6 on a count comes first, so
 * header text and block files have to agree. Raw reads go through single precision unless double
 * is asked for, which is why expected coordinates are either binary fractions or the widened value
 * of 0.1f. Bad input or values that do not fit their field are expected to end in FatalError.
 */
#include "common/gridfile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/error.hpp"
#include "common/listread.hpp"
#include "support/grids.hpp"
#include "support/tempdir.hpp"

using namespace kes::grid;
using kes::FatalError;
using kes::testing::TempDir;

namespace {

// A 2 x 2 x 1 block in the x-z plane, version 2.5 layout, with decimal coordinates.
const char* kRawTwoFive =
    "1 1 2.5\n"
    "2 2 1\n"
    "0.0 0.0 0.0\n"
    "0.1 0.0 0.0\n"
    "0.0 0.0 0.1\n"
    "0.1 0.0 0.1\n"
    "-1 0 0\n"
    "1 0 0\n"
    "2 1 4\n"
    "2 1 3\n"
    "-2 0 0\n"
    "-2 0 0\n";

}  // namespace

// The default read rounds each coordinate to a four-byte real before widening it, so 0.1 comes
// back as 0.100000001490116..., not as the double 0.1. Nodes run with i fastest: the fourth node,
// index 3, is the one at x = z = 0.1.
TEST(GridFile, RawVersionTwoFiveReadsThroughSinglePrecision) {
  TempDir dir;
  dir.write("g.mxg", kRawTwoFive);
  MultiblockGrid g = read_raw_grid("g.mxg");
  EXPECT_EQ(g.header.nblock, 1);
  EXPECT_EQ(g.header.nsym, 1);
  EXPECT_EQ(g.header.version, 2.5f);
  ASSERT_EQ(g.blocks.size(), 1u);
  const GridBlock& b = g.blocks[0];
  EXPECT_EQ(b.dims, (BlockDims{2, 2, 1}));
  ASSERT_EQ(b.x.size(), 4u);
  EXPECT_EQ(b.x[1], static_cast<double>(0.1f));
  EXPECT_EQ(b.x[1], 0.100000001490116119384765625);
  EXPECT_EQ(b.z[3], static_cast<double>(0.1f));
  // The six patch records fill the faces in the order i-min, i-max, j-min, j-max, k-min, k-max, so
  // the third record, 2 1 4, lands on JMin and the sixth, -2 0 0, on KMax.
  EXPECT_EQ(b.faces[IMin], (std::vector<Patch>{{-1, 0, 0}}));
  EXPECT_EQ(b.faces[JMin], (std::vector<Patch>{{2, 1, 4}}));
  EXPECT_EQ(b.faces[KMax], (std::vector<Patch>{{-2, 0, 0}}));
}

// Same text as the test before; only the precision argument differs, and it skips the rounding
// through a four-byte real.
TEST(GridFile, RawDoublePrecisionKeepsTheDecimalValue) {
  TempDir dir;
  dir.write("g.mxg", kRawTwoFive);
  MultiblockGrid g = read_raw_grid("g.mxg", CoordinatePrecision::Double);
  EXPECT_EQ(g.blocks[0].x[1], 0.1);
}

// With counts, a face may hold zero, one or several patches. The zero for i-max has no patch
// record after it, so the next record is already the count for j-min; reading a patch there would
// shift the faces that follow.
TEST(GridFile, RawVersionTwoSixReadsPatchCounts) {
  TempDir dir;
  dir.write("g.mxg",
            "1 0 2.6\n2 1 1\n0 0 0\n1 0 0\n"
            "1\n-1 3 0\n"     // i-min: one patch
            "0\n"             // i-max: none
            "2\n1 0 0\n-2 0 0\n"  // j-min: two
            "1\n1 0 0\n1\n1 0 0\n1\n1 0 0\n");
  MultiblockGrid g = read_raw_grid("g.mxg");
  const GridBlock& b = g.blocks[0];
  EXPECT_EQ(b.faces[IMin], (std::vector<Patch>{{-1, 3, 0}}));
  EXPECT_TRUE(b.faces[IMax].empty());
  EXPECT_EQ(b.faces[JMin], (std::vector<Patch>{{1, 0, 0}, {-2, 0, 0}}));
  EXPECT_EQ(b.faces[KMax], (std::vector<Patch>{{1, 0, 0}}));
}

// A group of three values continues on the next record until it is full, then the remainder of
// that record is skipped. Here "2" and "1 1" together give the dimensions 2, 1, 1, and "extra"
// after the third coordinate is never parsed as a number.
TEST(GridFile, ListDirectedGroupsMayRunOverRecordsAndDropTheRest) {
  TempDir dir;
  dir.write("g.mxg",
            "1 1 2.5  comment after the header\n"
            "2\n1 1\n"
            "0.0, 0.0\n0.0 extra\n"
            "1.0 0 0\n"
            "1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0 trailing\n");
  MultiblockGrid g = read_raw_grid("g.mxg");
  EXPECT_EQ(g.blocks[0].dims, (BlockDims{2, 1, 1}));
  EXPECT_EQ(g.blocks[0].x[1], 1.0);
}

// The boundary is 2.6 as a four-byte real. Compared with the double 2.6 the outcome could differ,
// since the two are not the same number.
TEST(GridFile, VersionTestComparesFourByteReals) {
  EXPECT_FALSE(has_patch_counts(2.5f));
  EXPECT_FALSE(has_patch_counts(2.55f));
  EXPECT_FALSE(has_patch_counts(2.59999f));
  EXPECT_TRUE(has_patch_counts(2.6f));
  EXPECT_TRUE(has_patch_counts(static_cast<float>(2.6)));
  EXPECT_TRUE(has_patch_counts(3.0f));
}

// The printed version must select the same layout when read back. Rounding 2.57 to one decimal
// would give 2.6 and announce patch counts that the block files lack, so values below 2.6 print as
// 2.5 here, while 2.64 prints as 2.6.
TEST(GridFile, HeaderVersionTextAgreesWithTheLayout) {
  struct Case { float v; const char* text; };
  for (const Case& c : {Case{2.5f, "     2.5"}, Case{2.6f, "     2.6"}, Case{2.55f, "     2.5"},
                        Case{2.57f, "     2.5"}, Case{2.5999f, "     2.5"}, Case{2.64f, "     2.6"},
                        Case{3.0f, "     3.0"}, Case{1.0f, "     1.0"}}) {
    EXPECT_EQ(header_version_text(c.v), c.text) << c.v;
  }
  // 10000000.0 takes ten characters and the field has eight.
  EXPECT_THROW(header_version_text(1.0e7f), FatalError);
}

TEST(GridFile, HeaderRecordIsTwoI6AndF8One) {
  EXPECT_EQ(header_record({3, 1, 2.6f}, "h"), "     3     1     2.6");
  EXPECT_EQ(header_record({12, 0, 2.5f}, "h"), "    12     0     2.5");
}

// Fields have fixed widths and no separator, so a number after the first must leave a leading
// blank or it would run into its neighbour. In a six-wide field 99999 and -9999 leave one, while
// 100000 and -10000 do not.
TEST(GridFile, FixedFieldsThatWouldFuseAreRefused) {
  EXPECT_EQ(int3_record(99999, -9999, 12345, "f"), " 99999 -9999 12345");
  // The first field may fill its width: nothing stands before it.
  EXPECT_EQ(int3_record(100000, 1, 1, "f"), "100000     1     1");
  EXPECT_THROW(int3_record(1, 100000, 1, "f"), FatalError);
  EXPECT_THROW(int3_record(1, 1, -10000, "f"), FatalError);
  EXPECT_THROW(int3_record(1, 1, 1000000, "f"), FatalError);
  EXPECT_THROW(int3_record(1000000, 1, 1, "f"), FatalError);
  EXPECT_THROW(header_record({1, 100000, 2.5f}, "f"), FatalError);

  // Coordinates are 22 wide with 16 decimals, so -999.5 and 9999.25 take 21 characters and leave
  // one blank. -1000.5 and 10000.0 need all 22 and are refused, as is a NaN.
  EXPECT_EQ(node_record(-999.5, 9999.25, 0.1, "f"),
            " -999.5000000000000000 9999.2500000000000000    0.1000000000000000");
  EXPECT_THROW(node_record(0.0, -1000.5, 0.0, "f"), FatalError);
  EXPECT_THROW(node_record(0.0, 0.0, 10000.0, "f"), FatalError);
  EXPECT_THROW(node_record(0.0, 0.0, std::nan(""), "f"), FatalError);
}

// Both layouts carry the same nodes and patches; the 2.6 text differs only by a count record
// before each patch.
TEST(GridFile, BlockFileTextInBothLayouts) {
  TempDir dir;
  GridBlock b = kes::testing::cartesian_block(2, 1, 1, 0.0, 0.0, 0.0, static_cast<double>(0.1f));
  kes::testing::set_faces(b, {Patch{-1, 2, 0}, Patch{1, 0, 0}, Patch{2, 3, 4}, Patch{2, 3, 3},
                              Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  write_block_file("b25", b, 2.5f);
  EXPECT_EQ(dir.read("b25"),
            "     2     1     1\n"
            "    0.0000000000000000    0.0000000000000000    0.0000000000000000\n"
            "    0.1000000014901161    0.0000000000000000    0.0000000000000000\n"
            "    -1     2     0\n     1     0     0\n     2     3     4\n"
            "     2     3     3\n    -2     0     0\n    -2     0     0\n");
  write_block_file("b26", b, 2.6f);
  EXPECT_EQ(dir.read("b26"),
            "     2     1     1\n"
            "    0.0000000000000000    0.0000000000000000    0.0000000000000000\n"
            "    0.1000000014901161    0.0000000000000000    0.0000000000000000\n"
            "     1\n    -1     2     0\n     1\n     1     0     0\n     1\n     2     3     4\n"
            "     1\n     2     3     3\n     1\n    -2     0     0\n     1\n    -2     0     0\n");

  GridBlock r25 = read_block_file("b25", 2.5f);
  GridBlock r26 = read_block_file("b26", 2.6f);
  for (const GridBlock* r : {&r25, &r26}) {
    EXPECT_EQ(r->dims, b.dims);
    // Sixteen decimals cut the widened 0.1f to 0.1000000014901161, so the value read back is
    // compared with that text and not with b.x.
    EXPECT_EQ(r->x, (std::vector<double>{0.0, 0.1000000014901161}));
    EXPECT_EQ(r->faces, b.faces);
  }
  // Skipping the coordinates still has to move past the node records to reach the faces.
  GridBlock faces_only = read_block_file("b26", 2.6f, BlockContent::DimensionsAndFaces);
  EXPECT_TRUE(faces_only.x.empty());
  EXPECT_EQ(faces_only.faces, b.faces);
}

// Without counts an empty face cannot be expressed, and leaving out its record would make the next
// face's patch be read in its place.
TEST(GridFile, OldLayoutCannotHoldOtherThanOnePatch) {
  TempDir dir;
  GridBlock b = kes::testing::cartesian_block(2, 2, 1);
  b.faces[JMax].clear();
  EXPECT_THROW(write_block_file("b", b, 2.5f), FatalError);
  EXPECT_NO_THROW(write_block_file("b", b, 2.6f));
}

TEST(GridFile, SplitHeadersAndDims) {
  TempDir dir;
  write_grid_head("mesh.head", {2, 1, 2.5f});
  EXPECT_EQ(dir.read("mesh.head"), "     2     1     2.5\n");
  // Blanks after a block file name are dropped on writing.
  write_gridfile_head("gridfile.head", {2, 1, 2.5f}, {"mesh.0001", "mesh.0002  "});
  EXPECT_EQ(dir.read("gridfile.head"), "     2     1     2.5\nmesh.0001\nmesh.0002\n");
  write_grid_dims("grid.dims", {{33, 17, 9}, {5, 5, 1}});
  EXPECT_EQ(dir.read("grid.dims"), "     2\n    33    17     9\n     5     5     1\n");

  SplitHeader h = read_gridfile_head("gridfile.head");
  EXPECT_EQ(h.header.nblock, 2);
  EXPECT_EQ(h.header.version, 2.5f);
  EXPECT_EQ(h.block_files, (std::vector<std::string>{"mesh.0001", "mesh.0002"}));
  EXPECT_EQ(read_grid_head("mesh.head").header.nsym, 1);
  EXPECT_EQ(read_grid_dims("grid.dims"), (std::vector<BlockDims>{{33, 17, 9}, {5, 5, 1}}));
}

// The first block's origins and steps are binary fractions, so they survive the single precision
// read unchanged and can be compared exactly.
TEST(GridFile, RawRoundTripBothVersions) {
  TempDir dir;
  for (float version : {2.5f, 2.6f}) {
    auto b1 = kes::testing::cartesian_block(3, 2, 2, 1.0, -2.0, 0.5, 0.25, 0.5, 2.0);
    auto b2 = kes::testing::cartesian_block(2, 2, 2);
    // Two patches on one face need the counted layout, so only the 2.6 pass gets them.
    if (version > 2.55f) b2.faces[KMin] = {Patch{-1, 1, 0}, Patch{0, 2, 0}};
    auto g = kes::testing::make_grid({b1, b2}, version, 4);
    kes::testing::write_grid("g.mxg", g);
    MultiblockGrid r = read_raw_grid("g.mxg");
    EXPECT_EQ(r.header.nsym, 4);
    EXPECT_EQ(r.header.version, version);
    ASSERT_EQ(r.blocks.size(), 2u);
    for (int n = 0; n < 2; ++n) {
      EXPECT_EQ(r.blocks[n].dims, g.blocks[n].dims);
      EXPECT_EQ(r.blocks[n].x, g.blocks[n].x);
      EXPECT_EQ(r.blocks[n].y, g.blocks[n].y);
      EXPECT_EQ(r.blocks[n].z, g.blocks[n].z);
      EXPECT_EQ(r.blocks[n].faces, g.blocks[n].faces);
    }
  }
}

// The header's three values must stand in the first record: "2 1" is not completed from the 3 3 3
// below it, unlike the dimension and node groups. A real where the block count belongs fails with
// the same message.
TEST(GridFile, UnreadableFirstRecordGivesTheVersionMessage) {
  TempDir dir;
  for (const char* text : {"", "2 1\n3 3 3\n", "2 1 two\n", "2.5 1 2.5\n", "x 1 2.5\n"}) {
    dir.write("g.mxg", text);
    try {
      read_raw_grid("g.mxg");
      ADD_FAILURE() << "no error for \"" << text << "\"";
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find("ERROR: Grid file has no version number"),
                std::string::npos);
    }
  }
}

TEST(GridFile, MalformedRawFilesStopWithAMessage) {
  TempDir dir;
  const std::vector<std::string> bad = {
      "0 1 2.5\n",                                        // no blocks
      "1 1 2.5\n2 2 1\n0 0 0\n1 0 0\n",                  // truncated nodes
      "1 1 2.5\n2 1 1\n0 0 0\n1 0 0\n1 0 0\n1 0 0\n",    // truncated faces
      "1 1 2.5\n0 1 1\n",                                // zero dimension
      "1 1 2.5\n-2 1 1\n",                               // negative dimension
      "1 1 2.5\n2 1 1\n0 0 0\n1 zero 0\n",               // text for a coordinate
      "1 1 2.5\n1 1 1\n0 0 nan\n",                       // not a finite coordinate
      "1 1 2.6\n1 1 1\n0 0 0\n-1\n",                     // negative patch count
      "1 1 2.5\n1 1 1\n0 0 0\n1 0 0\n1 0 0\n1.5 0 0\n",  // real for a face code
  };
  for (const auto& text : bad) {
    dir.write("g.mxg", text);
    EXPECT_THROW(read_raw_grid("g.mxg"), FatalError) << text;
  }
  EXPECT_THROW(read_raw_grid("missing.mxg"), FatalError);
}

// This reader reports a bad header by an empty result instead of throwing, leaving the message to
// its caller. Commas separate values as blanks do, and text after the third value is ignored.
TEST(GridFile, HeaderRecordReaderRefusesTwoValues) {
  std::istringstream in("4 1\n2.6\n");
  kes::ListReader r(in, "h");
  EXPECT_FALSE(try_read_header_record(r).has_value());
  std::istringstream ok("4,1,2.6 rest\n");
  kes::ListReader r2(ok, "h");
  auto h = try_read_header_record(r2);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->nblock, 4);
  EXPECT_EQ(h->version, 2.6f);
}

// A face's node count is the product of the two dimensions that vary on it: 17 * 9 = 153 on an i
// face. Block numbers are padded to four digits, so 10000 is refused.
TEST(GridFile, FaceNodeCounts) {
  BlockDims d{33, 17, 9};
  EXPECT_EQ(face_node_count(d, IMin), 17 * 9);
  EXPECT_EQ(face_node_count(d, JMax), 33 * 9);
  EXPECT_EQ(face_node_count(d, KMin), 33 * 17);
  EXPECT_EQ(block_file_name("mesh", 12), "mesh.0012");
  EXPECT_THROW(block_file_name("mesh", 10000), FatalError);
}
