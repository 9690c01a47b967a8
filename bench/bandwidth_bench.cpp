// Memory bandwidth of the machine, one thread to every core: the triad c = a + s b over three
// arrays of 20 million doubles (480 MB in all, far beyond the last-level cache), with the same
// static split of the loop over the threads as the solver's parallel loops.
//
// A multigrid cycle on a large grid streams its field arrays through memory several times per
// stage, so the speed-up of the cycle from one thread to many cannot exceed the speed-up of this
// loop: compare the `bytes_per_second` counters of the thread counts with kes_cycle_bench.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

constexpr std::size_t kLength = 20'000'000;

void BM_Triad(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
#ifdef _OPENMP
  omp_set_num_threads(threads);
#endif
  std::vector<double> a(kLength), b(kLength), c(kLength);
  const auto n = static_cast<long long>(kLength);
  // First touch by the threads that later stream the same parts.
#pragma omp parallel for schedule(static)
  for (long long i = 0; i < n; ++i) {
    a[i] = 1.0;
    b[i] = 2.0;
    c[i] = 0.0;
  }
  for (auto _ : state) {
    double* __restrict pa = a.data();
    double* __restrict pb = b.data();
    double* __restrict pc = c.data();
#pragma omp parallel for schedule(static)
    for (long long i = 0; i < n; ++i) pc[i] = pa[i] + 1.5 * pb[i];
    benchmark::DoNotOptimize(pc);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3 * 8 *
                          static_cast<std::int64_t>(kLength));
  state.counters["threads"] = threads;
}

BENCHMARK(BM_Triad)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
