#pragma once
// The small layer that runs outside programs: an argument vector (never a command string),
// waiting for the end. A program that cannot be found is reported by name.
#include <filesystem>
#include <string>
#include <vector>

namespace kes {

struct ProcessResult {
  int exit_status = 0;   // the program's exit status (128 + signal when killed)
};

// Runs argv[0] with the given arguments (searched on PATH when it holds no '/'), in `workdir`
// (the current folder when empty), and waits. A program that does not exist or cannot be
// executed is a FatalError naming it.
ProcessResult run_program(const std::vector<std::string>& argv,
                          const std::filesystem::path& workdir = {});

// True when `path` names an existing regular file that may be executed.
bool is_executable(const std::filesystem::path& path);

// The user's home folder, from HOME; FatalError when HOME is not set.
std::filesystem::path home_folder();

}  // namespace kes
