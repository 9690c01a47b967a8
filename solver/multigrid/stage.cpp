#include "solver/multigrid/stage.hpp"

#include "solver/core/parallel.hpp"

namespace kes::solver {

void scale_local_step(const BlockTable& blocks, int level, int block, int stage,
                      const std::array<double, 7>& alpha, FlatArray& local_step) {
  const double a = alpha[stage], b = alpha[stage - 1];
  parallel::for_interior_cells(blocks.level_box(block, level), [&](int, int, int, Index n) {
    local_step[n] = local_step[n] * a / b;
  });
}

void update_cells_2d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, const FlatArray& local_step, const FlatArray& volume,
                     const ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& viscous, const ConservedArrays& forcing,
                     const ConservedArrays& viscous_forcing, FlowState& w) {
  const LevelBox& box = blocks.level_box(block, level);
  const ConservedArrays &r = residual, &g = viscous, &f = forcing, &h = viscous_forcing;
  if (box.ni < 1) return;
  // Row by row; each cell's pressure follows from its own updated values.
  parallel::for_rows(1, box.nj, 1, 1, box.ni, [&](int j, int) {
    const Index row = box.index(1, j, 1);
    for (Index n = row; n < row + box.ni; ++n) {
      const double q = local_step[n] / volume[n] * update_factor;
      const double rho = saved.rho[n] - q * (r.rho[n] + f.rho[n]);
      const double ru = saved.rho_u[n] - q * (r.rho_u[n] + g.rho_u[n] + f.rho_u[n] + h.rho_u[n]);
      const double rw = saved.rho_w[n] - q * (r.rho_w[n] + g.rho_w[n] + f.rho_w[n] + h.rho_w[n]);
      const double re = saved.rho_e[n] - q * (r.rho_e[n] + g.rho_e[n] + f.rho_e[n] + h.rho_e[n]);
      w.rho[n] = rho;
      w.rho_u[n] = ru;
      w.rho_w[n] = rw;
      w.rho_e[n] = re;
      w.p[n] = (re - (ru * ru + rw * rw) * 0.5 / rho) * (gamma - 1.0);
    }
  });
}

void update_cells_3d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, const FlatArray& local_step, const FlatArray& volume,
                     const ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& forcing, FlowState& w) {
  const LevelBox& box = blocks.level_box(block, level);
  const ConservedArrays &r = residual, &f = forcing;
  if (box.ni < 1) return;
  parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
    const Index row = box.index(1, j, k);
    for (Index n = row; n < row + box.ni; ++n) {
      const double q = local_step[n] / volume[n] * update_factor;
      const double rho = saved.rho[n] - (r.rho[n] + f.rho[n]) * q;
      const double ru = saved.rho_u[n] - (r.rho_u[n] + f.rho_u[n]) * q;
      const double rv = saved.rho_v[n] - (r.rho_v[n] + f.rho_v[n]) * q;
      const double rw = saved.rho_w[n] - (r.rho_w[n] + f.rho_w[n]) * q;
      const double re = saved.rho_e[n] - (r.rho_e[n] + f.rho_e[n]) * q;
      w.rho[n] = rho;
      w.rho_u[n] = ru;
      w.rho_v[n] = rv;
      w.rho_w[n] = rw;
      w.rho_e[n] = re;
      const double m2 = ru * ru + rv * rv + rw * rw;
      w.p[n] = (gamma - 1.0) * (re - 0.5 * m2 / rho);
    }
  });
}

}  // namespace kes::solver
