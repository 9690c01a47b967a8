// Peak resident memory per cell of steady runs: the bundled-case set-up of the cycle benchmark
// (prepared_run.hpp) on the refined two-dimensional grid (257 x 97 points, 24,576 cells) and on the
// bundled grid extruded into three dimensions (129 x 49 points, 16 cells in span, 98,304 cells),
// with the central scheme, the Roe scheme and laminar flow.
//
// Each case runs in a process of its own, so that its peak (getrusage's largest resident set) is
// its own and not that of an earlier case: the process reads its resident set before the set-up,
// starts the run up, makes the first three cycles of a driver (with the case's own cycle limit, so
// that the convergence history it holds is the case's) and reports
//   peak    the largest resident set of the process, per cell of the finest level;
//   held    the resident set after the cycles less the one before the set-up, per cell: the run's
//           field arrays and the driver's work arrays.
//
//   kes_memory_report [threads]     (default 1; 0: every core)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "prepared_run.hpp"

namespace {

using kes::bench::GridCase;
using kes::bench::PreparedRun;
using kes::bench::resident_bytes;
using kes::bench::use_threads;

double peak_bytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;  // kilobytes on Linux
}

struct Figures {
  double cells = 0.0, peak = 0.0, held = 0.0;
  int ok = 0;
};

// The child's part: one case, its figures written to `fd`.
void measure(const GridCase& c, int fd) {
  Figures f;
  try {
    const double before = resident_bytes();
    PreparedRun run(c, false);
    run.fresh_driver(true);
    run.time_cycle(2);
    run.time_cycle(3);
    f.cells = run.cells();
    f.held = resident_bytes() - before;
    f.peak = peak_bytes();
    f.ok = 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  }
  if (write(fd, &f, sizeof f) != static_cast<ssize_t>(sizeof f)) std::_Exit(2);
}

Figures in_own_process(const GridCase& c) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    measure(c, fds[1]);
    std::_Exit(0);
  }
  close(fds[1]);
  Figures f;
  if (pid < 0 || read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = {};
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = use_threads(argc > 1 ? std::atoi(argv[1]) : 1);
  struct Case {
    const char* name;
    GridCase grid;
  };
  const std::vector<Case> cases = {
      {"2D 257x97      central", {257, 97, 0, 0, 0}},
      {"2D 257x97      Roe    ", {257, 97, 0, 2, 0}},
      {"2D 257x97      laminar", {257, 97, 0, 0, 1}},
      {"3D 129x49x16   central", {129, 49, 16, 0, 0}},
      {"3D 129x49x16   Roe    ", {129, 49, 16, 2, 0}},
      {"3D 129x49x16   laminar", {129, 49, 16, 0, 1}},
  };
  std::printf("threads %d\n%-24s %10s %14s %14s\n", threads, "case", "cells", "peak B/cell",
              "held B/cell");
  int failed = 0;
  for (const Case& c : cases) {
    const Figures f = in_own_process(c.grid);
    if (!f.ok) {
      std::printf("%-24s failed\n", c.name);
      ++failed;
      continue;
    }
    std::printf("%-24s %10.0f %14.0f %14.0f\n", c.name, f.cells, f.peak / f.cells,
                f.held / f.cells);
    std::fflush(stdout);
  }
  return failed == 0 ? 0 : 1;
}
