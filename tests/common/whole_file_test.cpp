// Files written whole or not at all: whatever stops a writer, the previous file of the name is
// left as it was and no temporary file is left behind; a write error names the file.
#include "common/whole_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "common/error.hpp"
#include "support/tempdir.hpp"

namespace kes {
namespace {

namespace fs = std::filesystem;
using kes::testing::TempDir;

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(WholeFile, EveryWayOfStoppingLeavesThePreviousFile) {
  struct Case {
    std::string what;
    std::function<void(WholeFile&)> write;  // what happens before the end
    bool throws;                             // ends in a FatalError naming the file
    std::string left;                        // the file's content afterwards
  };
  const Case cases[] = {
      {"completed", [](WholeFile& f) { f.out() << "new\n"; f.commit(); }, false, "new\n"},
      {"stopped before the end (an error elsewhere)",
       [](WholeFile& f) {
         f.out() << "half";
         throw FatalError("ERROR: ELSEWHERE");
       },
       true, "old\n"},
      {"write error (a full disk)",
       [](WholeFile& f) {
         f.out() << "new\n";
         f.out().setstate(std::ios::badbit);
         f.commit();
       },
       true, "old\n"},
      {"abandoned", [](WholeFile& f) { f.out() << "new\n"; f.abandon(); }, false, "old\n"},
      {"committed twice", [](WholeFile& f) { f.commit(); f.commit(); }, true, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("out.dat", "old\n");
    try {
      WholeFile f("out.dat");
      c.write(f);
      EXPECT_FALSE(c.throws) << c.what;
    } catch (const FatalError& e) {
      EXPECT_TRUE(c.throws) << c.what << ": " << e.what();
      const std::string m = e.what();
      if (m != "ERROR: ELSEWHERE") {
        EXPECT_EQ(m, "ERROR: CANNOT WRITE FILE out.dat") << c.what;
      }
    }
    EXPECT_EQ(dir.read("out.dat"), c.left) << c.what;
    EXPECT_EQ(entries(dir.path()), 1u) << c.what;
  }
}

TEST(WholeFile, FileInAFolderThatDoesNotExistIsNamed) {
  TempDir dir;
  try {
    write_whole_file("NOWHERE/out.dat", "text");
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: CANNOT CREATE FILE NOWHERE/out.dat");
  }
  EXPECT_EQ(entries(dir.path()), 0u);
}

TEST(WholeFile, NewFileGetsTheUsualPermissions) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  write_whole_file("a.txt", "x");
  ::umask(mask);
  const auto p = fs::status("a.txt").permissions();
  EXPECT_EQ(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                   fs::perms::others_read);
}

TEST(WholeFile, RealDeviceThatIsFullReportsTheFile) {
  // /dev/full takes no byte: the stream fails as on a full disk.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::ofstream full("/dev/full");
  full << std::string(1 << 16, 'x');
  try {
    check_written(full, "/dev/full");
    ADD_FAILURE() << "a full device took the text";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: CANNOT WRITE FILE /dev/full");
  }
}

TEST(WholeFile, UniqueTemporaryNamesNeverMeetAUsersFile) {
  TempDir dir;
  dir.write(".work.temp-", "user");
  const fs::path a = make_unique_file(".", ".work.temp-");
  const fs::path b = make_unique_file(".", ".work.temp-");
  EXPECT_NE(a, b);
  EXPECT_NE(a.filename(), ".work.temp-");
  EXPECT_EQ(dir.read(".work.temp-"), "user");
}

TEST(WholeFile, TemporaryNamesTellTheFileTheyStandFor) {
  struct Case {
    std::string name, target;
  };
  const Case cases[] = {
      {".kestran.log.part-Ab12Cd", "kestran.log"},
      {".block_out_0001_0002_1.part-x1Y2z3", "block_out_0001_0002_1"},
      {"..hidden.part-AAAAAA", ".hidden"},
      {".kestran.log.part-Ab12C", ""},       // five characters: not mkstemp's
      {".kestran.log.part-Ab12Cd7", ""},     // seven
      {".kestran.log.part-Ab_2Cd", ""},      // not a letter or a digit
      {"kestran.log.part-Ab12Cd", ""},       // not hidden
      {"..part-Ab12Cd", ""},                 // no name
      {".kestran.log.temp-Ab12Cd", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(whole_file_target(c.name), c.target) << c.name;
}

// Only what a stopped run left goes: names the caller owns, unlocked, settled. A file that a
// WholeFile is writing (locked) and a fresh one stay, and so do names of other programs.
TEST(WholeFile, OnlyTheStaleTemporariesOfTheCallersOwnFilesAreRemoved) {
  TempDir dir;
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const char* name : {".kestran.log.part-Ab12Cd", ".kestran.out.part-QQQQQQ",
                           ".flowfield.plt.part-a1b2c3", "kestran.out"}) {
    dir.write(name, "x\n");
    fs::last_write_time(dir.path() / name, old);
  }
  dir.write(".kestran.out.part-fresh1", "x\n");
  WholeFile writing(dir.path() / "kestran.out");
  fs::last_write_time(writing.temporary(), old);
  auto ours = [](const std::string& name) {
    const std::string t = whole_file_target(name);
    return t == "kestran.log" || t == "kestran.out";
  };
  EXPECT_EQ(remove_stale_temporaries(dir.path(), ours), 2);
  EXPECT_FALSE(fs::exists(dir.path() / ".kestran.log.part-Ab12Cd"));
  EXPECT_FALSE(fs::exists(dir.path() / ".kestran.out.part-QQQQQQ"));
  for (const char* kept : {".flowfield.plt.part-a1b2c3", "kestran.out", ".kestran.out.part-fresh1"})
    EXPECT_TRUE(fs::exists(dir.path() / kept)) << kept;
  EXPECT_TRUE(fs::exists(writing.temporary()));
  writing.out() << "new\n";
  writing.commit();
  EXPECT_EQ(dir.read("kestran.out"), "new\n");
  EXPECT_EQ(remove_stale_temporaries(dir.path() / "missing", ours), 0);
}

// finish() leaves the whole text readable under the temporary name; commit() then only renames.
TEST(WholeFile, FinishedFileIsReadableBeforeItIsPutInPlace) {
  TempDir dir;
  dir.write("blockproc.dat", "previous\n");
  WholeFile f(dir.path() / "blockproc.dat");
  f.out() << "       1       1\n";
  f.finish();
  EXPECT_EQ(dir.read(f.temporary().filename().string()), "       1       1\n");
  EXPECT_EQ(dir.read("blockproc.dat"), "previous\n");
  f.commit();
  EXPECT_EQ(dir.read("blockproc.dat"), "       1       1\n");
}

}  // namespace
}  // namespace kes
