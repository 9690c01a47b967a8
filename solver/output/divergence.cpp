#include "solver/output/divergence.hpp"

#include <cmath>

#include "common/error.hpp"
#include "common/format.hpp"

namespace kes::solver::output {

UnphysicalCell find_unphysical_cell(const SolverContext& ctx) {
  const FlowState& w = ctx.flow;
  const bool two_d = ctx.sizes.two_d;
  for (int b : ctx.blocks.block_order) {
    const LevelBox& box = ctx.blocks.level_box(b, 1);
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index c = box.index(i, j, k);
          const bool finite = std::isfinite(w.rho[c]) && std::isfinite(w.rho_u[c]) &&
                              (two_d || std::isfinite(w.rho_v[c])) &&
                              std::isfinite(w.rho_w[c]) && std::isfinite(w.rho_e[c]) &&
                              std::isfinite(w.p[c]);
          if (finite && w.rho[c] > 0.0 && w.p[c] > 0.0) continue;
          UnphysicalCell cell;
          cell.found = true;
          cell.block = b;
          cell.i = i;
          cell.j = j;
          cell.k = k;
          cell.rho = w.rho[c];
          cell.p = w.p[c];
          cell.finite = finite;
          return cell;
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

std::string trimmed(std::string s) {
  const auto start = s.find_first_not_of(' ');
  return start == std::string::npos ? s : s.substr(start);
}

}  // namespace

std::string divergence_message(const UnphysicalCell& cell, int cycle, double residual,
                               double lowest_residual) {
  std::string m = "ERROR: THE SOLUTION HAS DIVERGED AT CYCLE " + std::to_string(cycle) + ": ";
  if (cell.found) {
    m += std::string(cell.finite ? "NON-PHYSICAL STATE" : "NON-FINITE STATE") + " IN CELL (" +
         std::to_string(cell.i) + ", " + std::to_string(cell.j) + ", " + std::to_string(cell.k) +
         ") OF BLOCK " + std::to_string(cell.block) + ", DENSITY " + trimmed(number(cell.rho)) +
         ", PRESSURE " + trimmed(number(cell.p));
  } else {
    m += "THE RESIDUAL IS NOT A FINITE NUMBER";
  }
  if (std::isfinite(residual) && residual > 0.0 && lowest_residual > 0.0)
    m += "; THE RESIDUAL HAS GROWN BY " +
         trimmed(fmt::F(std::log10(residual / lowest_residual), 8, 1)) +
         " ORDERS OF MAGNITUDE FROM ITS LOWEST VALUE";
  m += ". LOWER SOLVER.CFL_SCALE OR SOLVER.MULTIGRID.PROLONG_MAX";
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
    fatal(divergence_message(cell, cycle, watch.last_residual, watch.lowest_residual));
}

}  // namespace kes::solver::output
