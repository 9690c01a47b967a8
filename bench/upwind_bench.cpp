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
#include <random>
#include <vector>

#include "prepared_run.hpp"
#include "solver/core/row_kernel.hpp"
#include "solver/upwind/face_flux.hpp"
#include "solver/upwind/upwind_residual.hpp"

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

// Roe's face flux alone, on 4096 faces of varied states held in the cache, per face: the current
// formulation (one division, three square roots) beside the former one (five divisions, three
// square roots, every quotient correctly rounded), kept here as the reference of that profile.
}  // namespace
namespace kes::solver::upwind {
template <bool kThreeD = true>
KES_UPWIND_INLINE FaceFlux former_roe_face_flux(const FaceState& l, const FaceState& r, double vg, double gamma) {
  const double gm1 = gamma - 1.0;
  const double sr = std::sqrt(r.rho), sl = std::sqrt(l.rho), w = 1.0 / (sl + sr);
  const double vt = (l.v * sl + r.v * sr) * w;
  const double t1t = (l.t1 * sl + r.t1 * sr) * w;
  const double t2t = kThreeD ? (l.t2 * sl + r.t2 * sr) * w : 0.0;
  const double pt = (l.p * sl + r.p * sr) * w;
  const double ct = std::sqrt((pt * gamma) / (sl * sr));
  const double lam0 = std::abs(vt), lamp = std::abs(vt + ct), lamm = std::abs(vt - ct);
  const double ut = vt + vg;
  const double x = kThreeD ? 0.5 * ((ut * ut + t1t * t1t) + t2t * t2t) : 0.5 * (ut * ut + t1t * t1t);
  const double cc = ct * ct;
  const double nn = gm1 / cc;
  const double rc = 1.0 / ct;

  const double drho = r.rho - l.rho;
  const double dmn = kThreeD ? r.rho * (r.v + vg) - l.rho * (l.v + vg)
                             : (r.rho * r.v - l.rho * l.v) + vg * drho;
  const double dm1 = r.rho * r.t1 - l.rho * l.t1;
  const double dm2 = kThreeD ? r.rho * r.t2 - l.rho * l.t2 : 0.0;
  const double de = r.e - l.e;

  const double q = lam0 - 0.5 * (lamp + lamm);
  const double y = 0.5 * (lamp - lamm) * rc;
  const double alpha = 0.5 * ((ut + ct) * lamp - (ut - ct) * lamm) * rc;
  const double beta = -nn * (lam0 * ut - 0.5 * ((ut + ct) * lamp + (ut - ct) * lamm));
  const double wj = kThreeD ? ((de - ut * dmn) - t1t * dm1) - t2t * dm2 : (de - ut * dmn) - t1t * dm1;
  const double z = -q * nn * x - ut * y;
  const double b1 = z * drho + y * dmn;
  const double b2 = b1 - q * nn * wj;

  const double gr = r.rho * r.v, gl = l.rho * l.v;
  FaceFlux f;
  f.mass = 0.5 * (gr + gl - (lam0 * drho + b2));
  f.normal = 0.5 * ((l.p + r.p + (r.v + vg) * gr + (l.v + vg) * gl) -
                    (alpha * dmn + ((lam0 - alpha) * ut + beta * x) * drho + beta * wj));
  f.t1 = 0.5 * ((r.t1 * gr + l.t1 * gl) - (lam0 * dm1 + t1t * b2));
  f.t2 = kThreeD ? 0.5 * ((r.t2 * gr + l.t2 * gl) - (lam0 * dm2 + t2t * b2)) : 0.0;
  const double tangential = kThreeD ? t1t * dm1 + t2t * dm2 : t1t * dm1;
  double d = 0.5 * (lamp + lamm) * de;
  d = d + q * tangential;
  d = d + (q * ut + gm1 * x * y) * ut * drho;
  d = d + (x + cc / gm1) * b1;
  d = d + (z + gamma * ut * y) * wj;
  f.energy = 0.5 * ((r.v * r.e + l.v * l.e + r.p * (r.v + vg) + l.p * (l.v + vg)) - d);
  return f;
}

}  // namespace kes::solver::upwind
namespace {

struct FluxRows {
  static constexpr int kFaces = 4096;
  std::vector<double> rho[2], v[2], t1[2], t2[2], e[2], p[2], out[5];
  FluxRows() {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int s = 0; s < 2; ++s) {
      for (auto* a : {&rho[s], &v[s], &t1[s], &t2[s], &e[s], &p[s]}) a->resize(kFaces);
      for (int i = 0; i < kFaces; ++i) {
        rho[s][i] = 0.5 + u(gen);
        v[s][i] = 0.8 * u(gen) - 0.4;
        t1[s][i] = 0.6 * u(gen) - 0.3;
        t2[s][i] = 0.2 * u(gen) - 0.1;
        p[s][i] = (0.5 + u(gen)) / 1.4;
        const double q = 0.5 * (v[s][i] * v[s][i] + t1[s][i] * t1[s][i] + t2[s][i] * t2[s][i]);
        e[s][i] = p[s][i] / 0.4 + rho[s][i] * q;
      }
    }
    for (auto& o : out) o.assign(kFaces, 0.0);
  }
};

template <bool kFormer>
KES_ROW_KERNEL void roe_rows(FluxRows& f, double vg) {
  const double gamma = 1.4;
  const double *__restrict lr = f.rho[0].data(), *__restrict lv = f.v[0].data(),
               *__restrict l1 = f.t1[0].data(), *__restrict l2 = f.t2[0].data(),
               *__restrict le = f.e[0].data(), *__restrict lp = f.p[0].data();
  const double *__restrict rr = f.rho[1].data(), *__restrict rv = f.v[1].data(),
               *__restrict r1 = f.t1[1].data(), *__restrict r2 = f.t2[1].data(),
               *__restrict re = f.e[1].data(), *__restrict rp = f.p[1].data();
  double *__restrict o0 = f.out[0].data(), *__restrict o1 = f.out[1].data(),
         *__restrict o2 = f.out[2].data(), *__restrict o3 = f.out[3].data(),
         *__restrict o4 = f.out[4].data();
#pragma omp simd
  for (int i = 0; i < FluxRows::kFaces; ++i) {
    up::FaceState l, r;
    l.rho = lr[i], l.v = lv[i], l.t1 = l1[i], l.t2 = l2[i], l.e = le[i], l.p = lp[i];
    r.rho = rr[i], r.v = rv[i], r.t1 = r1[i], r.t2 = r2[i], r.e = re[i], r.p = rp[i];
    const up::FaceFlux x = kFormer ? up::former_roe_face_flux<true>(l, r, vg, gamma)
                                   : up::roe_face_flux<true>(l, r, vg, gamma);
    o0[i] = x.mass, o1[i] = x.normal, o2[i] = x.t1, o3[i] = x.t2, o4[i] = x.energy;
  }
}

void BM_RoeFaceFlux(benchmark::State& state) {
  FluxRows f;
  const bool former = state.range(0) != 0;
  for (auto _ : state) {
    if (former)
      roe_rows<true>(f, 0.01);
    else
      roe_rows<false>(f, 0.01);
    benchmark::DoNotOptimize(f.out[4].data());
    benchmark::ClobberMemory();
  }
  state.counters["per_face"] = benchmark::Counter(
      double(state.iterations()) * FluxRows::kFaces,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoeFaceFlux)->ArgName("former")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
