// Files written whole or not at all: whatever stops a writer, the previous file of the name is
// left as it was and no temporary file is left behind; a write error names the file.
#include "common/whole_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace kes
