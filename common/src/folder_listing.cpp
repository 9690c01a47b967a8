/*
 * Lists folders in sorted order and turns a failed listing into a fatal message. try_list_folder
 * does the work and returns an error number, which list_folder and check_folders_listable hand to
 * refuse_listing; a folder that does not exist counts as empty for both.
 */
#include "common/folder_listing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/error.hpp"
#include "common/held_files.hpp"

namespace kes {

namespace fs = std::filesystem;

// Returns 0 or an error number. On failure entries is left empty, so a half-read listing cannot
// pass for a complete one.
int try_list_folder(const fs::path& folder, std::vector<fs::directory_entry>& entries) {
  entries.clear();
  if (const int e = held_file_step("list", folder.string())) return e;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // Nothing there, or not a folder: nothing in it.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return 0;
    return ec.value() != 0 ? ec.value() : EIO;
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  // A read that fails half way ends the iteration with the error set.
  if (ec) {
    entries.clear();
    return ec.value() != 0 ? ec.value() : EIO;
  }
  // The order of a directory iteration is unspecified; sorting by path makes the result
  // repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  return 0;
}

std::string folder_words(const std::string& folder) {
  const fs::path p(folder);
  if (p.lexically_normal() == fs::path(".")) return "THE RUN FOLDER";
  // A folder of the run folder as the other messages name it: ./SOLUTION.
  const bool plain = p.is_relative() && folder.rfind("./", 0) != 0 && folder.rfind("../", 0) != 0;
  // SOLUTION becomes ./SOLUTION, while ./SOLUTION, ../x and absolute paths stay as given.
  return "THE FOLDER " + (plain ? "./" + folder : folder);
}

namespace {

[[noreturn]] void refuse_listing(const std::string& folder, int e, const std::string& consequence) {
  fatal("ERROR: CANNOT LIST " + folder_words(folder) + " (" + std::strerror(e) + ")" + consequence);
}

}  // namespace

std::vector<fs::directory_entry> list_folder(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  if (const int e = try_list_folder(folder, entries)) refuse_listing(folder.string(), e, "");
  return entries;
}

void check_folders_listable(const std::vector<std::string>& folders, const std::string& consequence) {
  // One vector serves all folders, since try_list_folder clears it first and its contents are not
  // used.
  std::vector<fs::directory_entry> entries;
  for (const std::string& folder : folders)
    if (const int e = try_list_folder(folder, entries)) refuse_listing(folder, e, consequence);
}

}  // namespace kes
