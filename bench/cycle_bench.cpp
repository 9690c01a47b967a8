// Time of one full multigrid cycle of a steady Euler run (every multigrid level the grid allows),
// per cycle and per cell and cycle: the central scheme with four stages, and the van Leer and Roe
// upwind schemes with five stages beside it on the same grids; of laminar runs (Reynolds
// number 5000) with the central scheme; and of turbulent runs (Spalart-Allmaras, Reynolds number
// 6 million) with the Roe scheme.
//
// Each case is set up as a user would: tarvel makes the NACA 0012 O-mesh, kestranprep splits it,
// and the solver's own start-up reads the case (Mach 0.5, 1.25 degrees) in a temporary folder.
// The three-dimensional cases are the two-dimensional grids extruded along the span between two
// symmetry planes. Each grid runs with one thread and with sixteen or eight (the speed-up of the
// parallel loops; results do not depend on the count), and reports the resident bytes per cell that the
// run and its driver hold after the first cycle.
//
// A measurement runs the driver twice from the initial free stream: once for one cycle and once
// for 1 + K cycles; the difference over K is the time of one cycle of a running computation, free of
// what only the first and last cycles of a run do (the start sweeps, the monitor call after every
// first-cycle sweep, the closing monitor call, the driver's work arrays).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "prepared_run.hpp"

namespace {

using kes::bench::GridCase;
using kes::bench::PreparedRun;
using kes::bench::resident_bytes;
using kes::bench::use_threads;

void BM_MultigridCycle(benchmark::State& state) {
  const GridCase c{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                   static_cast<int>(state.range(2)), static_cast<int>(state.range(3)),
                   static_cast<int>(state.range(5))};
  const int threads = use_threads(static_cast<int>(state.range(4)));
  const double before = resident_bytes();
  PreparedRun run(c);
  try {
    run.fresh_driver();
  } catch (const kes::FatalError& e) {
    state.SkipWithError(e.what());
    return;
  }
  int n = 2;
  for (auto _ : state) {
    try {
      state.SetIterationTime(run.time_cycle(n++));
    } catch (const kes::FatalError& e) {
      // A run that breaks down (a non-physical state at a far-field face, say) has no time per
      // cycle to report.
      state.SkipWithError(e.what());
      break;
    }
  }
  // What the run and its driver hold, per cell of the finest level: the context's field arrays
  // and the driver's work arrays, as resident after the first cycle.
  state.counters["bytes_per_cell"] = (resident_bytes() - before) / run.cells();
  state.counters["threads"] = threads;
  state.counters["cells"] = run.cells();
  state.counters["levels"] = run.levels();
  // Seconds per cell and cycle.
  state.counters["per_cell"] =
      benchmark::Counter(run.cells(), benchmark::Counter::kIsIterationInvariantRate |
                                          benchmark::Counter::kInvert);
}

// ni, nj, cells in span (0: 2D), scheme (0 central, 1 van Leer, 2 Roe), threads (0: every core),
// method (0 Euler, 1 laminar, 2 turbulent)
BENCHMARK(BM_MultigridCycle)
    ->ArgNames({"ni", "nj", "span", "scheme", "threads", "method"})
    ->Args({129, 49, 0, 0, 1, 0})     // the bundled grid
    ->Args({129, 49, 0, 0, 16, 0})
    ->Args({129, 49, 0, 1, 1, 0})
    ->Args({129, 49, 0, 2, 1, 0})
    ->Args({257, 97, 0, 0, 1, 0})     // refined
    ->Args({257, 97, 0, 0, 16, 0})
    ->Args({257, 97, 0, 1, 1, 0})
    ->Args({257, 97, 0, 2, 1, 0})
    ->Args({1025, 385, 0, 0, 1, 0})   // fine: 393,216 cells
    ->Args({1025, 385, 0, 0, 16, 0})
    ->Args({129, 49, 16, 0, 1, 0})    // the bundled grid extruded: 98,304 cells
    ->Args({129, 49, 16, 0, 16, 0})
    ->Args({129, 49, 16, 1, 1, 0})
    ->Args({129, 49, 16, 2, 1, 0})
    ->Args({257, 97, 16, 0, 1, 0})    // the refined grid extruded: 393,216 cells
    ->Args({257, 97, 16, 0, 16, 0})
    ->Args({257, 97, 0, 0, 8, 0})      // eight threads: the central, Roe and laminar runs
    ->Args({257, 97, 0, 2, 8, 0})
    ->Args({257, 97, 0, 2, 16, 0})     // the Roe scheme on sixteen threads, 2D and 3D
    ->Args({129, 49, 16, 2, 16, 0})
    ->Args({257, 97, 0, 0, 1, 1})      // laminar
    ->Args({257, 97, 0, 0, 8, 1})
    ->Args({129, 49, 16, 0, 1, 1})
    ->Args({129, 49, 16, 0, 8, 1})
    ->Args({513, 193, 0, 2, 1, 2})     // turbulent: 98,304 cells, the size of the validation grid
    ->Args({513, 193, 0, 2, 16, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
