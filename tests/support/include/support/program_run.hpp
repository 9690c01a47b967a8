#pragma once
// Runs one of the suite's programs as a separate process, the way a user runs it: no arguments,
// in a given folder, with the console answers fed on its standard input and everything it writes
// (standard output and standard error) kept in a file.
#include <filesystem>
#include <string>

namespace kes::testing {

struct ProgramRun {
  int exit_status = -1;  // the program's exit status; 128 + the signal when it was killed
  std::string console;   // what it wrote
};

// Runs `program` in `folder` with `answers` as its whole standard input; its console output goes
// to `folder/<console_file>` and is returned as well. Throws std::runtime_error when the program
// cannot be started.
ProgramRun run_program_in(const std::filesystem::path& program, const std::filesystem::path& folder,
                          const std::string& answers, const std::string& console_file);

// The same, in two halves, for a test that acts on a program while it runs (a Ctrl-C): started
// returns at once; finished waits for the end and reads the console.
struct StartedProgram {
  int pid = -1;
  std::filesystem::path console_path;
};
StartedProgram start_program_in(const std::filesystem::path& program,
                                const std::filesystem::path& folder, const std::string& answers,
                                const std::string& console_file);
ProgramRun wait_for_program(const StartedProgram& started);

}  // namespace kes::testing
