#include "solver/multigrid/stage.hpp"

namespace kes::solver {

void scale_local_step(const BlockTable& blocks, int level, int block, int stage,
                      const std::array<double, 7>& alpha, FlatArray& local_step) {
  for_interior_cells(blocks.level_box(block, level), [&](int, int, int, Index n) {
    local_step[n] = local_step[n] * alpha[stage] / alpha[stage - 1];
  });
}

void update_cells_2d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, const FlatArray& local_step, const FlatArray& volume,
                     const ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& viscous, const ConservedArrays& forcing,
                     const ConservedArrays& viscous_forcing, FlowState& w) {
  const LevelBox& box = blocks.level_box(block, level);
  const ConservedArrays &r = residual, &g = viscous, &f = forcing, &h = viscous_forcing;
  for (int j = 1; j <= box.nj; ++j)
    for (int i = 1; i <= box.ni; ++i) {
      const Index n = box.index(i, j, 1);
      const double q = local_step[n] / volume[n] * update_factor;
      w.rho[n] = saved.rho[n] - q * (r.rho[n] + f.rho[n]);
      w.rho_u[n] = saved.rho_u[n] - q * (r.rho_u[n] + g.rho_u[n] + f.rho_u[n] + h.rho_u[n]);
      w.rho_w[n] = saved.rho_w[n] - q * (r.rho_w[n] + g.rho_w[n] + f.rho_w[n] + h.rho_w[n]);
      w.rho_e[n] = saved.rho_e[n] - q * (r.rho_e[n] + g.rho_e[n] + f.rho_e[n] + h.rho_e[n]);
    }
  for (int j = 1; j <= box.nj; ++j)
    for (int i = 1; i <= box.ni; ++i) {
      const Index n = box.index(i, j, 1);
      w.p[n] = (w.rho_e[n] - (w.rho_u[n] * w.rho_u[n] + w.rho_w[n] * w.rho_w[n]) * 0.5 / w.rho[n]) *
               (gamma - 1.0);
    }
}

void update_cells_3d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, const FlatArray& local_step, const FlatArray& volume,
                     const ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& forcing, FlowState& w) {
  const LevelBox& box = blocks.level_box(block, level);
  const ConservedArrays &r = residual, &f = forcing;
  for (int k = 1; k <= box.nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) {
        const Index n = box.index(i, j, k);
        const double q = local_step[n] / volume[n] * update_factor;
        w.rho[n] = saved.rho[n] - (r.rho[n] + f.rho[n]) * q;
        w.rho_u[n] = saved.rho_u[n] - (r.rho_u[n] + f.rho_u[n]) * q;
        w.rho_v[n] = saved.rho_v[n] - (r.rho_v[n] + f.rho_v[n]) * q;
        w.rho_w[n] = saved.rho_w[n] - (r.rho_w[n] + f.rho_w[n]) * q;
        w.rho_e[n] = saved.rho_e[n] - (r.rho_e[n] + f.rho_e[n]) * q;
      }
  for (int k = 1; k <= box.nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) {
        const Index n = box.index(i, j, k);
        const double m2 = w.rho_u[n] * w.rho_u[n] + w.rho_v[n] * w.rho_v[n] +
                          w.rho_w[n] * w.rho_w[n];
        w.p[n] = (gamma - 1.0) * (w.rho_e[n] - 0.5 * m2 / w.rho[n]);
      }
}

}  // namespace kes::solver
