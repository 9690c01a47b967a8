// The record of the grid file a split was made from, and the readers' refusals of split files
// that do not belong together: each names the file and the record at fault.
#include "common/grid_source.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/gridfile.hpp"
#include "support/tempdir.hpp"

using namespace kes::grid;
using kes::FatalError;
using kes::testing::TempDir;
using namespace std::string_literals;

namespace {

std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

// A 2 x 2 x 1 block file in the older layout (one patch record per face) and its twin with
// patch counts.
const std::string kBlockTwoFive =
    "     2     2     1\n"
    "0.0 0.0 0.0\n0.1 0.0 0.0\n0.0 0.0 0.1\n0.1 0.0 0.1\n"
    "    -1     0     0\n     1     0     0\n     2     1     4\n     2     1     3\n"
    "    -2     0     0\n    -2     0     0\n";
const std::string kBlockTwoSix =
    "     2     2     1\n"
    "0.0 0.0 0.0\n0.1 0.0 0.0\n0.0 0.0 0.1\n0.1 0.0 0.1\n"
    "     1\n    -1     0     0\n     1\n     1     0     0\n     1\n     2     1     4\n"
    "     1\n     2     1     3\n     1\n    -2     0     0\n     1\n    -2     0     0\n";

}  // namespace

TEST(GridSource, ChecksumIsSixtyFourBitFnv1a) {
  // Published test values of FNV-1a, 64 bits.
  EXPECT_EQ(fnv1a("", 0), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a("a", 1), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a("foobar", 6), 0x85944171f73967e8ULL);
  // Continued over pieces as over the whole.
  EXPECT_EQ(fnv1a("bar", 3, fnv1a("foo", 3)), fnv1a("foobar", 6));
}

TEST(GridSource, RecordRoundTripsAndMeasuresTheBytes) {
  TempDir dir;
  dir.write("g.mxg", "1 1 2.5\nfoobar\n");
  const GridSource s = measure_grid_file("g.mxg");
  EXPECT_EQ(s.grid_file, "g.mxg");
  EXPECT_EQ(s.bytes, 15u);
  EXPECT_EQ(s.checksum, fnv1a("1 1 2.5\nfoobar\n", 15));
  write_grid_source(kGridSourceFile, s);
  EXPECT_EQ(dir.read("grid.source"), "g.mxg\n15 4f8a68e7e67b7dc3\n");
  const auto back = read_grid_source(kGridSourceFile);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->grid_file, "g.mxg");
  EXPECT_TRUE(back->same_content(s));
  EXPECT_FALSE(read_grid_source("missing.source").has_value());
}

TEST(GridSource, TheGridFileMustBeTheOneThatWasSplit) {
  struct Case {
    std::string what;
    std::string recorded_grid;  // "" for no record
    std::string grid_now;       // the grid file's text now; "" for no grid file
    std::string refusal;        // "" when accepted
    SourceCheck result = SourceCheck::Matches;
  };
  const std::string grid = "1 1 2.5\n2 2 1\n0.0 0.0 0.0\n";
  std::string same_length = grid;
  same_length[10] = '3';  // another node count, same byte count
  const std::vector<Case> cases = {
      {"unchanged", grid, grid, "", SourceCheck::Matches},
      {"one byte changed", grid, same_length,
       "THE GRID FILE g.mxg HAS CHANGED SINCE kestranprep SPLIT IT (grid.source RECORDS 26 BYTES", {}},
      {"regenerated, longer", grid, grid + "0.1 0.0 0.0\n", "THE FILE NOW HAS 38 BYTES", {}},
      {"no record: a split from before the record", "", grid, "", SourceCheck::NoRecord},
      {"no grid file: the split stands alone", grid, "", "", SourceCheck::NoGridFile},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.recorded_grid.empty()) {
      dir.write("g.mxg", c.recorded_grid);
      write_grid_source(kGridSourceFile, measure_grid_file("g.mxg"));
      std::filesystem::remove("g.mxg");
    }
    if (!c.grid_now.empty()) dir.write("g.mxg", c.grid_now);
    SourceCheck got{};
    const std::string m = refusal([&] { got = check_grid_source("g.mxg", "RUN kestranprep AGAIN"); });
    if (c.refusal.empty()) {
      EXPECT_EQ(m, "") << c.what;
      EXPECT_EQ(got, c.result) << c.what;
    } else {
      EXPECT_NE(m.find(c.refusal), std::string::npos) << c.what << ": " << m;
      EXPECT_NE(m.find("RUN kestranprep"), std::string::npos) << c.what << ": " << m;
    }
  }
  // A record of another grid file: the split is not of the file the control file names.
  TempDir dir;
  dir.write("other.mxg", grid);
  write_grid_source(kGridSourceFile, measure_grid_file("other.mxg"));
  dir.write("g.mxg", grid);
  EXPECT_NE(refusal([] { check_grid_source("g.mxg", ""); })
                .find("WAS MADE FROM THE GRID FILE other.mxg, BUT SIM.MESH_FILENAME IN kestran.conf NAMES g.mxg: "
                      "RUN kestranprep"),
            std::string::npos);
}

TEST(GridSource, ADamagedRecordIsRefusedByRecord) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "grid.source: RECORD 1: THE FILE IS EMPTY"},
      {"g.mxg\n", "grid.source: RECORD 2: MISSING"},
      {"g.mxg\n12\n", "grid.source: RECORD 2: NOT A BYTE COUNT"},
      {"g.mxg\n12 0123\n", "grid.source: RECORD 2: NOT A BYTE COUNT"},
      {"g.mxg\n-1 0123456789abcdef\n", "grid.source: RECORD 2: NOT A BYTE COUNT"},
      {"g.mxg\n12 0123456789abcdeg\n", "grid.source: RECORD 2: NOT A BYTE COUNT"},
  };
  for (const auto& [text, message] : cases) {
    TempDir dir;
    dir.write("grid.source", text);
    const std::string m = refusal([] { read_grid_source(kGridSourceFile); });
    EXPECT_NE(m.find(message), std::string::npos) << text << ": " << m;
    EXPECT_NE(m.find("RUN kestranprep AGAIN"), std::string::npos) << m;
  }
}

TEST(SplitFiles, AHeaderOfTheOtherFaceLayoutIsBlamedNotTheBlockFile) {
  struct Case {
    std::string what;
    std::string block;
    float version;
    std::string message;  // "" when the block file reads
  };
  std::string negative_count = kBlockTwoSix;
  negative_count.replace(negative_count.find("     1\n    -1"), 6, "    -3");
  const std::vector<Case> cases = {
      {"3.0 over files without counts", kBlockTwoFive, 3.0f,
       "ERROR: gridfile.head: RECORD 1 GIVES THE GRID VERSION 3.0, WHICH MEANS FACE RECORDS WITH PATCH "
       "COUNTS (VERSION 2.6 AND LATER), BUT THE BLOCK FILE g.0001 HOLDS ONE PATCH RECORD PER FACE WITHOUT "
       "COUNTS (A VERSION BELOW 2.6): THE HEADER DOES NOT BELONG TO THE BLOCK FILES. RUN kestranprep AGAIN"},
      {"2.6 over files without counts", kBlockTwoFive, 2.6f, "gridfile.head: RECORD 1 GIVES THE GRID VERSION 2.6"},
      {"2.5 over files without counts", kBlockTwoFive, 2.5f, ""},
      {"2.6 over files with counts", kBlockTwoSix, 2.6f, ""},
      // Read list-directed, each count record and the patch after it would make one patch of
      // code 1 (far field) on every face, without an error.
      {"2.5 over files with counts", kBlockTwoSix, 2.5f,
       "ERROR: gridfile.head: RECORD 1 GIVES THE GRID VERSION 2.5, WHICH MEANS ONE PATCH RECORD PER FACE "
       "WITHOUT COUNTS (A VERSION BELOW 2.6), BUT THE BLOCK FILE g.0001 HOLDS FACE RECORDS WITH PATCH COUNTS"},
      // A damaged face record that fits neither layout stays the block file's fault.
      {"negative patch count", negative_count, 2.6f, "g.0001: RECORD 6: PATCH COUNT -3 IS NEGATIVE"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("g.0001", c.block);
    const std::string m = refusal([&] {
      read_block_file("g.0001", c.version, BlockContent::DimensionsAndFaces, "gridfile.head");
    });
    if (c.message.empty()) {
      EXPECT_EQ(m, "") << c.what;
    } else {
      EXPECT_NE(m.find(c.message), std::string::npos) << c.what << ": " << m;
    }
    if (c.what == "negative patch count") {
      EXPECT_EQ(m.find("gridfile.head"), std::string::npos) << m;
    }
  }
}

TEST(SplitFiles, BinaryGridDimsNamesTheFileAndRecord) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x7f" "ELF\x02\x01\x01\0\0\n"s, "grid.dims: RECORD 1: BINARY DATA WHERE A TEXT NUMBER BELONGS"},
      {"     1\n   129\0\x01    49     1\n"s, "grid.dims: RECORD 2: BINARY DATA"},
      {"     1\n   129    4x9     1\n", "grid.dims: RECORD 2: CANNOT READ AN INTEGER FROM \"4x9\""},
  };
  for (const auto& [text, message] : cases) {
    TempDir dir;
    dir.write("grid.dims", text);
    const std::string m = refusal([] { read_grid_dims("grid.dims"); });
    EXPECT_NE(m.find(message), std::string::npos) << m;
  }
}
