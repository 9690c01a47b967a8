// Speed of the upwind residual alone (reconstruction, face fluxes and cell balance of every block
// of one multigrid level), per cell of that level, on one thread: the van Leer and Roe schemes on the refined
// two-dimensional NACA 0012 grid and on the bundled grid extruded into three dimensions.
//
// Each case is set up as the cycle benchmark sets it up (prepared_run.hpp) and runs ten multigrid
// cycles first, so that the residual is timed on a developing flow (shocks, walls, the full
// higher-order weight) rather than on the free stream.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "prepared_run.hpp"
#include "solver/upwind/residual.hpp"

namespace {

using kes::bench::GridCase;
using kes::bench::PreparedRun;
namespace up = kes::solver::upwind;

void BM_UpwindResidual(benchmark::State& state) {
  const GridCase c{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                   static_cast<int>(state.range(2)), static_cast<int>(state.range(3)), 0};
  const int level = static_cast<int>(state.range(4));
  kes::bench::use_threads(1);
  PreparedRun run(c);
  run.fresh_driver();
  for (int n = 2; n <= 10; ++n) run.time_cycle(n);
  kes::solver::SolverContext& ctx = run.context();
  const auto& s = ctx.settings;
  up::UpwindSettings us;
  us.gamma = s.gamma;
  us.kappa = ctx.case_values.kappa;
  us.rotation_axis = s.rotation_axis;
  us.mach = s.mach;
  us.span = s.span;
  us.wall_pressure_type = s.wall_pressure_type;
  us.wall_face_type = s.wall_face_type;
  us.euler = true;
  us.nmesh = ctx.sizes.nmesh;
  us.cycle = 100;
  us.num_samples = s.num_samples;
  kes::solver::ConservedArrays residual;
  residual.allocate(ctx.sizes.nijknb, ctx.sizes.two_d ? 2 : 3);
  up::UpwindWorkspace ws;
  ws.allocate(ctx.blocks);
  const up::UpwindFlux kind = c.scheme == 1 ? up::UpwindFlux::VanLeer : up::UpwindFlux::Roe;
  for (auto _ : state)
    for (int b : ctx.blocks.block_order)
      up::upwind_residual(kind, ctx.blocks, b, level, ctx.flow, ctx.metrics, us, residual, ws);
  double cells = 0.0;
  for (int b : ctx.blocks.block_order) {
    const auto& box = ctx.blocks.level_box(b, level);
    cells += static_cast<double>(box.ni) * box.nj * box.nk;
  }
  state.counters["per_cell"] =
      benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate |
                                          benchmark::Counter::kInvert);
}

// ni, nj, cells in span (0: 2D), scheme (1 van Leer, 2 Roe), multigrid level (per cell of that
// level)
BENCHMARK(BM_UpwindResidual)
    ->ArgNames({"ni", "nj", "span", "scheme", "level"})
    ->Args({257, 97, 0, 1, 1})
    ->Args({257, 97, 0, 2, 1})
    ->Args({257, 97, 0, 2, 2})
    ->Args({257, 97, 0, 2, 3})
    ->Args({257, 97, 0, 2, 4})
    ->Args({129, 49, 16, 1, 1})
    ->Args({129, 49, 16, 2, 1})
    ->Unit(benchmark::kMicrosecond);

// Whole multigrid cycles of the run, as many as the benchmark's time allows (for profiles of the
// cycle, which the fixed five of the cycle benchmark leave small beside the set-up).
void BM_RunningCycles(benchmark::State& state) {
  const GridCase c{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                   static_cast<int>(state.range(2)), static_cast<int>(state.range(3)), 0};
  kes::bench::use_threads(1);
  PreparedRun run(c);
  run.fresh_driver();
  int n = 2;
  for (auto _ : state) run.time_cycle(n++);
  state.counters["per_cell"] =
      benchmark::Counter(run.cells(), benchmark::Counter::kIsIterationInvariantRate |
                                          benchmark::Counter::kInvert);
}
// ni, nj, cells in span (0: 2D), scheme (0 central, 1 van Leer, 2 Roe)
BENCHMARK(BM_RunningCycles)
    ->ArgNames({"ni", "nj", "span", "scheme"})
    ->Args({257, 97, 0, 0})
    ->Args({257, 97, 0, 1})
    ->Args({257, 97, 0, 2})
    ->Unit(benchmark::kMillisecond);

// One square two-dimensional block of n x n cells (far field all round, a smooth flow over a
// sheared grid) on one level: the kernels' own speed where the block's arrays stay in the
// caches (n = 32) and where they do not (n = 256).
void BM_UpwindSquare2d(benchmark::State& state) {
  using namespace kes::solver;
  kes::bench::use_threads(1);
  const int n = static_cast<int>(state.range(0));
  BlockTable blocks;
  blocks.nblock = 1;
  blocks.two_d = true;
  blocks.faces.resize(1);
  for (auto& f : blocks.faces[0]) f.code = 1;
  blocks.levels.resize(1);
  blocks.level_box(1, 1) = LevelBox{n, n, 1, 0, -1};
  blocks.block_order = {1};
  const LevelBox& box = blocks.level_box(1, 1);
  const Index size = box.size();
  FlowState flow;
  flow.allocate(size);
  CellMetrics metrics;
  metrics.allocate(size);
  const double h = 1.0 / n;
  for (Index m = 1; m <= size; ++m) {
    const double x = double(m) / double(size);
    for (int d = 0; d < 2; ++d) {
      FaceMetrics& f = metrics.family(d);
      const double tilt = 0.2 * std::sin(7.0 * x);
      const double nx = d == 0 ? std::cos(tilt) : -std::sin(tilt);
      const double nz = d == 0 ? std::sin(tilt) : std::cos(tilt);
      f.area[m] = h * 0.1;
      f.normal_x[m] = nx;
      f.normal_z[m] = nz;
      f.low_face_distance[m] = f.high_face_distance[m] = 0.5 * h;
      f.inverse_spacing[m] = 1.0 / h;
    }
    const double rho = 1.0 + 0.1 * std::sin(20 * x), u = 0.5 + 0.3 * std::cos(13 * x), w = 0.05;
    flow.rho[m] = rho;
    flow.rho_u[m] = rho * u;
    flow.rho_w[m] = rho * w;
    flow.p[m] = 1 / 1.4 + 0.05 * std::cos(30 * x);
    flow.rho_e[m] = flow.p[m] / 0.4 + 0.5 * rho * (u * u + w * w);
  }
  up::UpwindSettings us;
  ConservedArrays residual;
  residual.allocate(size, 2);
  up::UpwindWorkspace ws;
  ws.allocate(blocks);
  const up::UpwindFlux kind = state.range(1) == 1 ? up::UpwindFlux::VanLeer : up::UpwindFlux::Roe;
  for (auto _ : state) {
    up::upwind_residual(kind, blocks, 1, 1, flow, metrics, us, residual, ws);
    benchmark::DoNotOptimize(residual.rho.data());
  }
  state.counters["per_cell"] =
      benchmark::Counter(double(n) * n, benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}
// n, scheme (1 van Leer, 2 Roe)
BENCHMARK(BM_UpwindSquare2d)
    ->ArgNames({"n", "scheme"})
    ->Args({32, 1})
    ->Args({32, 2})
    ->Args({256, 1})
    ->Args({256, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
