// Output names read from a control file: a plain file of the run folder, never one the run reads
// and never a device; and writers that rename a temporary file into place leave a device, a pipe
// or a folder of the target's name alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/gridfile.hpp"
#include "common/listread.hpp"
#include "common/whole_file.hpp"
#include "support/tempdir.hpp"

namespace {

namespace fs = std::filesystem;
using kes::FatalError;
using kes::testing::TempDir;

// Gives the message of the refusal, or an empty string when the name is accepted. An exception of
// another type is not caught here and fails the test.
std::string refusal(const std::string& name, const std::vector<std::string>& reads = {}) {
  try {
    kes::check_output_file_name("OUTPUT.FILENAME", name, reads);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

TEST(OutputNames, RefusedNamesSayWhy) {
  TempDir dir;
  dir.write("grid.mxg", "grid\n");
  dir.write("grid.mxg.0001", "block\n");
  dir.write("finalloads.dat", "loads\n");
  dir.write("sub/old.log", "log\n");
  fs::create_directory("SOLUTION");
  // A hard link shares the file but not its name, so comparing names alone would miss it. The
  // refusal has to name grid.mxg, the file that would be lost.
  fs::create_hard_link("grid.mxg", "alias.log");
  ASSERT_EQ(::mkfifo("pipe.log", 0600), 0);
  fs::create_symlink("/dev/null", "null.log");
  struct Case {
    std::string name, why;
  };
  // kestran.out and gridfile.head are refused by name, though neither exists here. LOADS does not
  // exist either, yet the expected reason is that it holds the run's own files, so that check has
  // to come before the one for a missing folder.
  const Case cases[] = {
      {"", "OUTPUT.FILENAME NAMES NO FILE"},
      {"run\t.log", "CONTROL CHARACTER"},
      {"/dev/full", "NOT AN ABSOLUTE PATH"},
      {"/tmp/run.log", "NOT AN ABSOLUTE PATH"},
      {"../run.log", "LEADS OUT OF THE RUN FOLDER"},
      {"sub/../../run.log", "LEADS OUT OF THE RUN FOLDER"},
      // ".." inside the folder as well: the folder before it need not exist.
      {"a/../b.log", "THE NAME HOLDS \"..\"; NAME THE FILE WITHOUT IT (b.log)"},
      {"sub/../run.log", "THE NAME HOLDS \"..\"; NAME THE FILE WITHOUT IT (run.log)"},
      {"sub/./../sub/run.log", "THE NAME HOLDS \"..\"; NAME THE FILE WITHOUT IT (sub/run.log)"},
      {"sub/", "NAMES A FOLDER"},
      {"sub", "NAMES A FOLDER"},
      {".", "NAMES A FOLDER"},
      {"SOLUTION/block_out_0001_0001_1", "THE FOLDER SOLUTION HOLDS THE RUN'S OWN FILES"},
      {"./LOADS/run.log", "THE FOLDER LOADS HOLDS"},
      {"grid.mxg", "WOULD OVERWRITE grid.mxg"},
      {"./grid.mxg.0001", "WOULD OVERWRITE grid.mxg.0001"},
      {"finalloads.dat", "WOULD OVERWRITE finalloads.dat"},
      {"kestran.out", "WOULD OVERWRITE kestran.out"},
      {"gridfile.head", "WOULD OVERWRITE gridfile.head"},
      {"alias.log", "WOULD OVERWRITE grid.mxg"},  // the same file under another name
      {"pipe.log", "IS NOT A REGULAR FILE"},
      {"null.log", "IS NOT A REGULAR FILE"},
      {"nowhere/run.log", "THE FOLDER nowhere DOES NOT EXIST"},
  };
  for (const Case& c : cases) {
    const std::string m = refusal(c.name, {"grid.mxg", "grid.mxg.0001"});
    EXPECT_NE(m.find(c.why), std::string::npos) << "\"" << c.name << "\": " << m;
    // The message for an empty name has no "= name:" part. Searching with rfind from position 0
    // matches only at the very start of the message.
    if (!c.name.empty()) {
      EXPECT_EQ(m.rfind("ERROR: OUTPUT.FILENAME = " + c.name + ": ", 0), 0u) << m;
    }
  }
}

// An existing regular file such as old.log may be overwritten. grid.mxg.log merely begins with the
// name of an input, so names must be compared whole.
TEST(OutputNames, PlainFilesOfTheRunFolderAreTaken) {
  TempDir dir;
  dir.write("old.log", "the previous run's log\n");
  dir.write("logs/keep.txt", "x\n");
  for (const char* name : {"kestran.log", "old.log", "./run.log", "logs/run.log", "grid.mxg.log"})
    EXPECT_EQ(refusal(name, {"grid.mxg"}), "") << name;
}

// A rename replaces a pipe or a symbolic link without complaint, so the writer has to look at the
// type of the target itself.
TEST(WholeFiles, ATargetThatIsNoRegularFileIsNotReplaced) {
  TempDir dir;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_directory("folder");
  fs::create_symlink("/dev/null", "device-link");
  for (const char* name : {"pipe", "folder", "device-link"}) {
    EXPECT_THROW(kes::write_whole_file(name, "text\n"), FatalError) << name;
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(name))) << name;
  }
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_TRUE(fs::is_directory("folder"));
  EXPECT_TRUE(fs::is_symlink("device-link"));
  // Nothing of the temporary files is left.
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
  // A device that turns up between the start and the commit is left alone too.
  kes::WholeFile late("late");
  late.out() << "text\n";
  ASSERT_EQ(::mkfifo("late", 0600), 0);
  // The name was free when the writer was made, so only a fresh look during the commit can find
  // the pipe before a rename puts a file over it.
  EXPECT_THROW(late.commit(), FatalError);
  EXPECT_TRUE(fs::is_fifo("late"));
}

TEST(SplitHeaders, AnUnreadableHeaderIsNamed) {
  TempDir dir;
  struct Case {
    std::string text, why;
  };
  // The explicit length 8 keeps the two NULs at the end, where a plain literal would be cut. The
  // third case is readable text, but its first record has two numbers where three are needed.
  const Case cases[] = {
      {"", "THE FILE IS EMPTY"},
      {std::string("\x7f" "ELF\x02\x01\0\0", 8), "DAMAGED, BINARY OR NOT A GRID FILE"},
      {"     1     1\ngrid.mxg.0001\n", "DAMAGED, BINARY OR NOT A GRID FILE"},
  };
  for (const Case& c : cases) {
    dir.write("gridfile.head", c.text);
    try {
      kes::grid::read_gridfile_head("gridfile.head");
      ADD_FAILURE() << c.why;
    } catch (const FatalError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find("ERROR: Grid file has no version number"), std::string::npos) << m;
      EXPECT_NE(m.find("ERROR: gridfile.head: RECORD 1 IS NOT \"NBLOCK NSYM Vnumber\""), std::string::npos) << m;
      EXPECT_NE(m.find(c.why), std::string::npos) << m;
    }
  }
  // Record 1 is complete this time, so reading goes on to the block file name and finds the
  // control bytes there.
  dir.write("gridfile.head", std::string("     1     1     2.5\ngrid\x01\x02.0001\n"));
  try {
    kes::grid::read_gridfile_head("gridfile.head");
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("gridfile.head: RECORD 2: THE BLOCK FILE NAME HOLDS BINARY DATA"),
              std::string::npos) << e.what();
  }
}

TEST(BlockFiles, BinaryBytesAreNamedByRecordNotShown) {
  TempDir dir;
  // The length is given because the text holds a NUL: 19 + 6 + 6 + 9 + 6 = 46 bytes, to be counted
  // again when the text changes. The bad bytes are in the third node after the dimension record,
  // hence record 4.
  dir.write("b.0001", std::string("     2     2     1\n0 0 0\n1 0 0\n0 1\x01\x02\0 0\n1 1 0\n", 46));
  try {
    kes::grid::read_block_file("b.0001", 2.5f);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    const std::string m = e.what();
    EXPECT_EQ(m, "ERROR: b.0001: RECORD 4: BINARY DATA WHERE A TEXT NUMBER BELONGS: b.0001 IS NOT A "
                 "TEXT GRID FILE OF THIS SUITE (A BINARY OR DAMAGED COPY?)");
  }
}

TEST(RawGrids, TextAfterTheLastBlockIsFound) {
  TempDir dir;
  // One record of dimensions, 2 x 2 x 1 = 4 nodes and six more records make 11. With the file's
  // header before it, the first block ends at record 12.
  const std::string block = "2 2 1\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n-2 0 0\n-2 0 0\n";
  dir.write("one.mxg", "1 1 2.5\n" + block + "\n  \n");
  dir.write("two.mxg", "1 1 2.5\n" + block + block);
  {
    kes::grid::RawGridReader r("one.mxg");
    r.next_block();
    // 0 means that nothing but blank records follows the last block.
    EXPECT_EQ(r.trailing_record(), 0);
  }
  kes::grid::RawGridReader r("two.mxg");
  r.next_block();
  EXPECT_EQ(r.trailing_record(), 13);  // the second block's dimension record
}

}  // namespace
