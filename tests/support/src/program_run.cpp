/*
 * Runs a program as a child process in a given folder, with standard input taken from a file of
 * prepared answers and both output streams sent to one console file. Starting it forks and returns
 * the process id with the console path. Waiting reaps that child and only then reads the console
 * file, so a started program is to be waited for once. Running in one call chains the two steps.
 */
#include "support/program_run.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kes::testing {

namespace fs = std::filesystem;

StartedProgram start_program_in(const fs::path& program, const fs::path& folder,
                                const std::string& answers, const std::string& console_file) {
  if (access(program.c_str(), X_OK) != 0)
    throw std::runtime_error("cannot run " + program.string() + ": " + std::strerror(errno));
  // The answers go through a file, so that a program that stops reading early never blocks us.
  const fs::path answers_file = folder / (console_file + ".answers");
  {
    // Leaving the scope closes the stream, so the answers are in the file before the child opens
    // it.
    std::ofstream a(answers_file, std::ios::binary);
    a << answers;
    if (!a) throw std::runtime_error("cannot write " + answers_file.string());
  }
  const fs::path console_path = folder / console_file;
  // Built before the fork, since the child must not allocate memory.
  const std::string exe = program.string();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int in = open(answers_file.c_str(), O_RDONLY);
    const int out = open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    // Both output streams share one open file and so one write position: they interleave instead
    // of overwriting each other.
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
    close(in);
    close(out);
    char* const argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    execv(exe.c_str(), argv);
    // Reached only when execv fails; _exit leaves the parent's copied stream buffers unflushed.
    _exit(127);
  }
  return StartedProgram{pid, console_path};
}

ProgramRun wait_for_program(const StartedProgram& started) {
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  ProgramRun run;
  // An exit with 3 gives 3; a death by signal 9 gives 128 + 9 = 137.
  if (WIFEXITED(status))
    run.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    run.exit_status = 128 + WTERMSIG(status);
  std::ifstream c(started.console_path, std::ios::binary);
  std::ostringstream text;
  text << c.rdbuf();
  run.console = text.str();
  return run;
}

ProgramRun run_program_in(const fs::path& program, const fs::path& folder,
                          const std::string& answers, const std::string& console_file) {
  return wait_for_program(start_program_in(program, folder, answers, console_file));
}

}  // namespace kes::testing
