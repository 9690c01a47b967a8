// Runs outside programs by argument vector (never through a shell string) and waits for them.
#include "common/process.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/error.hpp"

namespace kes {

// Failure to start goes through fatal, while a program that started and then failed shows only in
// exit_status. An empty workdir keeps the current folder.
ProcessResult run_program(const std::vector<std::string>& argv, const std::filesystem::path& workdir) {
  if (argv.empty() || argv[0].empty()) fatal("ERROR: NO PROGRAM NAME GIVEN TO RUN");
  const std::string& program = argv[0];

  // These pointers refer to argv's own strings, so argv must stay unchanged until execvp. The list
  // is built before fork, leaving the child no memory to allocate, and execvp needs the closing
  // null.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string dir = workdir.string();

  // Our buffered output goes first, so that the console shows things in the order they happen.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);

  // A close-on-exec pipe tells the parent whether execvp (or chdir) failed in the child.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fatal("ERROR: CANNOT RUN PROGRAM " + program + ": " + std::strerror(errno));
  const pid_t pid = fork();
  if (pid < 0) {
    // Saved first because close may overwrite errno.
    const int e = errno;
    close(fds[0]);
    close(fds[1]);
    fatal("ERROR: CANNOT RUN PROGRAM " + program + ": " + std::strerror(e));
  }
  if (pid == 0) {
    close(fds[0]);
    int failure[2] = {0, 0};  // {stage, errno}: stage 1 chdir, 2 exec
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      failure[0] = 1;
      failure[1] = errno;
    } else {
      // Returns only on failure. A name without a slash is looked up in PATH; a relative one with
      // a slash is resolved after chdir, so against workdir.
      execvp(args[0], args.data());
      failure[0] = 2;
      failure[1] = errno;
    }
    ssize_t ignored = write(fds[1], failure, sizeof failure);
    (void)ignored;
    // Unlike exit, this skips the exit handlers and stream buffers copied from the parent.
    _exit(127);
  }
  // While the parent held this write end, the read below would never see end of file. A successful
  // exec closes the child's copy, giving got == 0.
  close(fds[1]);
  int failure[2] = {0, 0};
  ssize_t got;
  do { got = read(fds[0], failure, sizeof failure); } while (got < 0 && errno == EINTR);
  close(fds[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fatal("ERROR: LOST PROGRAM " + program + ": " + std::strerror(errno));
  }
  if (got == static_cast<ssize_t>(sizeof failure)) {
    if (failure[0] == 1) {
      fatal("ERROR: CANNOT RUN PROGRAM " + program + " IN FOLDER " + dir + ": " + std::strerror(failure[1]));
    }
    if (failure[1] == ENOENT) fatal("ERROR: PROGRAM NOT FOUND: " + program);
    fatal("ERROR: CANNOT RUN PROGRAM " + program + ": " + std::strerror(failure[1]));
  }
  ProcessResult result;
  // Exit code 3 gives 3; death by signal 9 gives 128 + 9 = 137, the same as a program that exits
  // with 137.
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_status = 128 + WTERMSIG(status);
  }
  return result;
}

bool is_executable(const std::filesystem::path& path) {
  std::error_code ec;
  // Directories can carry the execute bit too, so access alone would accept them. With ec, a
  // missing path gives false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  return access(path.c_str(), X_OK) == 0;
}

std::filesystem::path home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') fatal("ERROR: HOME IS NOT SET; CANNOT FIND THE USER'S FOLDER");
  return std::filesystem::path(home);
}

}  // namespace kes
