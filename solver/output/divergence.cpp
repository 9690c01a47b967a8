#include "solver/output/divergence.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "common/error.hpp"
#include "common/format.hpp"
#include "solver/core/parallel.hpp"
#include "solver/core/row_kernel.hpp"
#include "solver/output/advice.hpp"

namespace kes::solver::output {

namespace {

// Whether a cell's state is finite, and whether it is also of positive density and pressure.
bool finite_state(const FlowState& w, Index c, bool two_d) {
  return std::isfinite(w.rho[c]) && std::isfinite(w.rho_u[c]) &&
         (two_d || std::isfinite(w.rho_v[c])) && std::isfinite(w.rho_w[c]) &&
         std::isfinite(w.rho_e[c]) && std::isfinite(w.p[c]);
}
bool physical(const FlowState& w, Index c, bool two_d) {
  return finite_state(w, c, two_d) && w.rho[c] > 0.0 && w.p[c] > 0.0;
}

// Whether every cell of cells n0 .. n0 + count - 1 is physical: the whole row without a branch
// per cell (a value is finite when its magnitude is at most the largest double; NaN is not).
KES_ROW_KERNEL
bool row_physical(Index n0, Index count, const double* __restrict rho,
                  const double* __restrict ru, const double* __restrict rv,
                  const double* __restrict rw, const double* __restrict re,
                  const double* __restrict p) {
  constexpr double kMax = std::numeric_limits<double>::max();
  int bad = 0;
#pragma omp simd reduction(| : bad)
  for (Index c = n0; c < n0 + count; ++c) {
    const bool ok = (std::fabs(rho[c]) <= kMax) & (std::fabs(ru[c]) <= kMax) &
                    (std::fabs(rv[c]) <= kMax) & (std::fabs(rw[c]) <= kMax) &
                    (std::fabs(re[c]) <= kMax) & (std::fabs(p[c]) <= kMax) & (rho[c] > 0.0) &
                    (p[c] > 0.0);
    bad |= !ok;
  }
  return bad == 0;
}

}  // namespace

UnphysicalCell find_unphysical_cell(const SolverContext& ctx) {
  const FlowState& w = ctx.flow;
  const bool two_d = ctx.sizes.two_d;
  std::vector<unsigned char> bad_row;
  for (int b : ctx.blocks.block_order) {
    const LevelBox& box = ctx.blocks.level_box(b, 1);
    if (box.ni < 1 || box.nj < 1 || box.nk < 1) continue;
    // The rows are checked on the threads; the first cell that is not physical, in cell order,
    // is then looked for in the rows that hold one.
    bad_row.assign(static_cast<std::size_t>(box.nj) * box.nk, 0);
    // A two-dimensional flow has no y-momentum to check: the density stands in for it.
    const double* rv = two_d ? w.rho.data() : w.rho_v.data();
    parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
      if (!row_physical(box.index(1, j, k), box.ni, w.rho.data(), w.rho_u.data(), rv,
                        w.rho_w.data(), w.rho_e.data(), w.p.data()))
        bad_row[static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(box.nj) * (k - 1)] = 1;
    });
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j) {
        if (!bad_row[static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(box.nj) * (k - 1)])
          continue;
        for (int i = 1; i <= box.ni; ++i) {
          const Index c = box.index(i, j, k);
          if (physical(w, c, two_d)) continue;
          UnphysicalCell cell;
          cell.found = true;
          cell.block = b;
          cell.i = i;
          cell.j = j;
          cell.k = k;
          cell.rho = w.rho[c];
          cell.p = w.p[c];
          cell.finite = finite_state(w, c, two_d);
          return cell;
        }
      }
  }
  return {};
}

namespace {

std::string number(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  return fmt::E(v, 12, 4);
}


}  // namespace

std::string divergence_message(const UnphysicalCell& cell, int cycle, double residual,
                               double lowest_residual, const std::string& advice) {
  std::string m = "ERROR: THE SOLUTION HAS DIVERGED AT CYCLE " + std::to_string(cycle) + ": ";
  if (cell.found) {
    m += std::string(cell.finite ? "NON-PHYSICAL STATE" : "NON-FINITE STATE") + " IN CELL (" +
         std::to_string(cell.i) + ", " + std::to_string(cell.j) + ", " + std::to_string(cell.k) +
         ") OF BLOCK " + std::to_string(cell.block) + ", DENSITY " + fmt::trimmed(number(cell.rho)) +
         ", PRESSURE " + fmt::trimmed(number(cell.p));
  } else {
    m += "THE RESIDUAL IS NOT A FINITE NUMBER";
  }
  if (std::isfinite(residual) && residual > 0.0 && lowest_residual > 0.0)
    m += "; THE RESIDUAL HAS GROWN BY " +
         fmt::trimmed(fmt::F(std::log10(residual / lowest_residual), 8, 1)) +
         " ORDERS OF MAGNITUDE FROM ITS LOWEST VALUE";
  m += ". " + advice;
  return m;
}

void check_divergence(const SolverContext& ctx, DivergenceWatch& watch, int cycle,
                      double residual) {
  const bool residual_finite = std::isfinite(residual);
  const UnphysicalCell cell = find_unphysical_cell(ctx);
  if (residual_finite && residual > 0.0) {
    watch.last_residual = residual;
    if (watch.lowest_residual < 0.0 || residual < watch.lowest_residual)
      watch.lowest_residual = residual;
  }
  if (cell.found || !residual_finite)
    fatal(divergence_message(cell, cycle, watch.last_residual, watch.lowest_residual,
                             divergence_advice(ctx.settings, ctx.sizes.nmesh)));
}

}  // namespace kes::solver::output
