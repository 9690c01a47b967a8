// Repeated multigrid cycles of one two- or three-dimensional case of the cycle benchmark, for a
// profiler: the case is set up as the benchmark sets it up (prepared_run.hpp), the first cycle
// runs untimed, then `cycles` cycles run and each one's time per cell is printed, with the least
// of them at the end. With many cycles the set-up is a small share of a profile of the process.
// Under callgrind the timed cycles alone are instrumented and collected (run it with
// --instr-atstart=no, and --cache-sim=yes for the memory traffic that the cycles cause).
//
//   kes_cycle_profile ni nj [cycles] [span] [scheme] [threads]
//     (defaults: 20 cycles, span 0 (2D), scheme 0 (central), threads 1)
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "prepared_run.hpp"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kes_cycle_profile ni nj [cycles] [span] [scheme] [threads]\n");
    return 2;
  }
  kes::bench::GridCase c{std::atoi(argv[1]), std::atoi(argv[2]), argc > 4 ? std::atoi(argv[4]) : 0,
                         argc > 5 ? std::atoi(argv[5]) : 0, 0};
  const int cycles = argc > 3 ? std::atoi(argv[3]) : 20;
  kes::bench::use_threads(argc > 6 ? std::atoi(argv[6]) : 1);
  kes::bench::PreparedRun run(c);
  run.fresh_driver();
  double best = 1e300;
  for (int n = 2; n < 2 + cycles; ++n) {
    CALLGRIND_START_INSTRUMENTATION;
    const double seconds = run.time_cycle(n);
    CALLGRIND_STOP_INSTRUMENTATION;
    const double per_cell = seconds / run.cells() * 1e6;
    best = std::min(best, per_cell);
    std::printf("cycle %3d  %.4f us per cell\n", n, per_cell);
  }
  std::printf("least %.4f us per cell (%.0f cells, %d levels)\n", best, run.cells(), run.levels());
  return 0;
}
