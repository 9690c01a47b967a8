// The one listing of a folder: a folder that is not there lists as empty, one that is there but
// cannot be listed is an error naming it and the reason, never an empty list.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/folder_listing.hpp"
#include "common/held_files.hpp"
#include "support/tempdir.hpp"

namespace kes {
namespace {

namespace fs = std::filesystem;
using kes::testing::TempDir;

std::vector<std::string> names(const std::vector<fs::directory_entry>& entries) {
  std::vector<std::string> n;
  for (const auto& e : entries) n.push_back(e.path().filename().string());
  return n;
}

TEST(FolderListing, ListsInNameOrderAndAnAbsentFolderAsEmpty) {
  TempDir dir;
  dir.write("SOLUTION/block_out_0001_0002_1", "2\n");
  dir.write("SOLUTION/block_out_0001_0001_1", "1\n");
  dir.write("SOLUTION/.hidden", "h\n");
  dir.write("plain", "a file\n");
  EXPECT_EQ(names(list_folder("SOLUTION")),
            (std::vector<std::string>{".hidden", "block_out_0001_0001_1", "block_out_0001_0002_1"}));
  // Nothing of that name, or a file: nothing in it (a fresh run folder has no ./VORTICITY).
  for (const char* none : {"VORTICITY", "plain", "SOLUTION/none/deeper"}) {
    std::vector<fs::directory_entry> entries;
    EXPECT_EQ(try_list_folder(none, entries), 0) << none;
    EXPECT_TRUE(entries.empty()) << none;
    EXPECT_TRUE(list_folder(none).empty()) << none;
  }
}

TEST(FolderListing, AFolderThatCannotBeListedIsAnErrorNamingIt) {
  TempDir dir;
  dir.write("SOLUTION/block_out_0001_0001_1", "1\n");
  dir.write("LOADS/loads_001_0001", "l\n");
  set_held_file_step_hook([](const std::string& what, const std::string& path) {
    return what == "list" && path == "SOLUTION" ? EACCES : 0;
  });
  struct Case {
    std::string folder;
    std::string words;  // how the message names it
  };
  std::vector<fs::directory_entry> entries;
  EXPECT_EQ(try_list_folder("SOLUTION", entries), EACCES);
  EXPECT_TRUE(entries.empty());
  try {
    list_folder("SOLUTION");
    ADD_FAILURE() << "an unlistable folder listed";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "ERROR: CANNOT LIST THE FOLDER ./SOLUTION (Permission denied)");
  }
  // The check before anything moves: the first folder that fails, with what that means.
  EXPECT_NO_THROW(check_folders_listable({".", "LOADS", "VORTICITY"}, ": NOTHING CHANGED"));
  try {
    check_folders_listable({".", "LOADS", "SOLUTION", "VORTICITY"}, ": NOTHING CHANGED");
    ADD_FAILURE() << "an unlistable folder passed";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "ERROR: CANNOT LIST THE FOLDER ./SOLUTION (Permission denied): NOTHING CHANGED");
  }
  set_held_file_step_hook({});
  EXPECT_EQ(names(list_folder("SOLUTION")), std::vector<std::string>{"block_out_0001_0001_1"});
  for (const Case& c : {Case{".", "THE RUN FOLDER"}, Case{"./", "THE RUN FOLDER"}, Case{"SOLUTION", "THE FOLDER ./SOLUTION"},
                        Case{"./LOADS", "THE FOLDER ./LOADS"}, Case{"/tmp/logs", "THE FOLDER /tmp/logs"},
                        Case{"../other", "THE FOLDER ../other"}})
    EXPECT_EQ(folder_words(c.folder), c.words) << c.folder;
}

}  // namespace
}  // namespace kes
