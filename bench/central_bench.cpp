// Speed of the central flux and the artificial dissipation, per cell of one block on one level,
// on one thread.
#include <benchmark/benchmark.h>

#include <cmath>

#include "solver/central/central_flux.hpp"
#include "solver/central/dissipation.hpp"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using namespace kes::solver;
using namespace kes::solver::central;

// One block of n x n x n cells (2D: n x n), spacing h, far field all round, a smooth flow.
struct Block {
  BlockTable blocks;
  FlowState flow;
  CellMetrics metrics;
  // Length of every flow and metric array; the benchmarks size their residual and dissipation
  // arrays with it too, so all of them share one cell index.
  Index nijknb = 0;

  Block(int n, bool two_d) {
#ifdef _OPENMP
    // The setting holds for the whole process, so each benchmark stays on one thread once its
    // block is built.
    omp_set_num_threads(1);
#endif
    const double h = 1.0 / n;
    blocks.nblock = 1;
    blocks.two_d = two_d;
    blocks.faces.resize(1);
    for (auto& f : blocks.faces[0]) f.code = 1;
    // Sized before level_box(1, 1) is written below; blocks and levels count from 1 there, while
    // faces[0] belongs to the same block.
    blocks.levels.resize(1);
    blocks.level_box(1, 1) = LevelBox{n, n, two_d ? 1 : n, 0, two_d ? -1 : 0};
    blocks.block_order = {1};
    const LevelBox& box = blocks.level_box(1, 1);
    nijknb = box.size();
    flow.allocate(nijknb);
    metrics.allocate(nijknb);
    // Fills entries 1 to nijknb inclusive, so every cell the box counts has a state and metrics,
    // and entry 0 is left alone.
    for (Index m = 1; m <= nijknb; ++m) {
      for (int d = 0; d < 3; ++d) {
        FaceMetrics& f = metrics.family(d);
        f.area[m] = two_d ? h * 0.1 : h * h;
        f.normal_x[m] = d == 0;
        f.normal_y[m] = d == 2 ? !two_d : 0;
        f.normal_z[m] = two_d ? d == 1 : d == 2;
        f.low_face_distance[m] = f.high_face_distance[m] = 0.5 * h;
        f.inverse_spacing[m] = 1.0 / h;
      }
      // A fraction of the storage index, not a coordinate: the waves run along memory order, with
      // density within 0.9 to 1.1.
      const double x = double(m) / double(nijknb);
      // With p = 1/1.4 and density 1 the speed of sound is sqrt(1.4 p / rho) = 1, so u = 0.5 is
      // about Mach 0.5.
      const double rho = 1.0 + 0.1 * std::sin(20 * x), u = 0.5, v = 0.0, w = 0.05, p = 1 / 1.4;
      flow.rho[m] = rho;
      flow.rho_u[m] = rho * u;
      flow.rho_v[m] = rho * v;
      flow.rho_w[m] = rho * w;
      flow.p[m] = p + 0.05 * std::cos(30 * x);
      // Uses the pressure stored just above, wave included, so energy and pressure agree; 0.4 is
      // gamma - 1 and must follow the 1.4 passed to the kernels.
      flow.rho_e[m] = flow.p[m] / 0.4 + 0.5 * rho * (u * u + v * v + w * w);
    }
  }
  // Cells of the box proper, for the rates: n = 32 gives 32,768 in 3D and 1,024 in 2D. Arrays are
  // sized by nijknb instead.
  Index cells() const {
    const LevelBox& b = blocks.level_box(1, 1);
    return Index(b.ni) * b.nj * b.nk;
  }
};

void BM_CentralFlux3d(benchmark::State& state) {
  Block blk(int(state.range(0)), false);
  FlowResidual res;
  res.allocate(blk.nijknb);
  CentralFluxWorkspace ws;
  // Allocated ahead of the loop, so the timing holds the kernel alone.
  ws.allocate(blk.blocks);
  for (auto _ : state) {
    central_flux_3d(blk.blocks, 1, 1, blk.flow, blk.metrics, {1.4, 3}, res, ws);
    benchmark::DoNotOptimize(res.rho.data());
  }
  state.SetItemsProcessed(state.iterations() * blk.cells());
}

void BM_Dissipation3d(benchmark::State& state) {
  Block blk(int(state.range(0)), false);
  DissipationArrays out;
  out.allocate(blk.nijknb);
  DissipationWorkspace ws;
  ws.allocate(blk.blocks, blk.nijknb, 3);
  for (auto _ : state) {
    artificial_dissipation_3d(kes::SchemeKey::JAM, blk.blocks, 1, blk.flow, blk.metrics,
                              {1.4, 3}, {}, out, ws);
    benchmark::DoNotOptimize(out.rho.data());
  }
  state.SetItemsProcessed(state.iterations() * blk.cells());
}

void BM_CentralFlux2d(benchmark::State& state) {
  Block blk(int(state.range(0)), true);
  FlowResidual res;
  res.allocate(blk.nijknb);
  CentralFluxWorkspace ws;
  ws.allocate(blk.blocks);
  for (auto _ : state) {
    central_flux_2d(blk.blocks, 1, 1, blk.flow, blk.metrics, {1.4, 3}, res, ws);
    benchmark::DoNotOptimize(res.rho.data());
  }
  state.SetItemsProcessed(state.iterations() * blk.cells());
}

void BM_Dissipation2d(benchmark::State& state) {
  Block blk(int(state.range(0)), true);
  DissipationArrays out;
  out.allocate(blk.nijknb);
  DissipationWorkspace ws;
  // The last argument follows the dimension: 2 here, 3 in the 3D benchmark.
  ws.allocate(blk.blocks, blk.nijknb, 2);
  for (auto _ : state) {
    artificial_dissipation_2d(kes::SchemeKey::JAM, blk.blocks, 1, blk.flow, blk.metrics,
                              {1.4, 3}, {}, out, ws);
    benchmark::DoNotOptimize(out.rho.data());
  }
  state.SetItemsProcessed(state.iterations() * blk.cells());
}

// Going from 32 to 64 cells a side means eight times the cells, 262,144, so a drop in items per
// second shows the cost of the larger arrays.
BENCHMARK(BM_CentralFlux3d)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dissipation3d)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
// 256 a side is 65,536 cells.
BENCHMARK(BM_CentralFlux2d)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dissipation2d)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
