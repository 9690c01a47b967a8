#pragma once
// The one listing of a folder that every program uses. A folder that is not there lists as empty
// (a fresh run folder has no ./VORTICITY); a folder that is there but cannot be listed (no read
// permission, an I/O error half way through) is an error, never an empty list: a program that
// took it for empty would count no dumps, keep no history and put its own files over the ones it
// could not see.
#include <filesystem>
#include <string>
#include <vector>

namespace kes {

// The entries of `folder` in name order into `entries`: 0, or the error number of the listing
// that failed (then `entries` is empty). No entries and 0 when nothing of that name is there, or
// when it is not a folder. The test seam of the hand-back (held_file_step) is asked first, as
// "list" with the folder's name.
int try_list_folder(const std::filesystem::path& folder, std::vector<std::filesystem::directory_entry>& entries);

// The same; FatalError "ERROR: CANNOT LIST THE FOLDER <folder> (<reason>)" when it fails.
std::vector<std::filesystem::directory_entry> list_folder(const std::filesystem::path& folder);

// How a folder is named in a message: "THE RUN FOLDER" for ".", else "THE FOLDER <folder>", a
// folder of the run folder as "./<folder>" ("THE FOLDER ./SOLUTION").
std::string folder_words(const std::string& folder);

// FatalError "ERROR: CANNOT LIST <folder words> (<reason>)<consequence>" for the first of
// `folders` that is there but cannot be listed: a program asks this of every folder it lists
// before it moves or removes anything, so that the refusal leaves every file as it was.
void check_folders_listable(const std::vector<std::string>& folders, const std::string& consequence);

}  // namespace kes
