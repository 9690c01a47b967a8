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

namespace {

// One row of the 2D stage update. Inviscid runs hold no viscous arrays: kViscous = false adds
// their zero terms as constants, in the same order, so that the sums (down to the sign of a zero)
// are those of a run that holds them.
template <bool kViscous>
void update_rows_2d(const LevelBox& box, double gamma, double update_factor,
                    const FlatArray& local_step, const FlatArray& volume,
                    const ConservedArrays& saved, const ConservedArrays& r,
                    const ConservedArrays& g, const ConservedArrays& f,
                    const ConservedArrays& h, FlowState& w) {
  // Row by row; each cell's pressure follows from its own updated values.
  parallel::for_rows(1, box.nj, 1, 1, box.ni, [&](int j, int) {
    const double* __restrict dt = local_step.data();
    const double* __restrict vol = volume.data();
    const double *__restrict s0 = saved.rho.data(), *__restrict s1 = saved.rho_u.data(),
                 *__restrict s2 = saved.rho_w.data(), *__restrict s3 = saved.rho_e.data();
    const double *__restrict r0 = r.rho.data(), *__restrict r1 = r.rho_u.data(),
                 *__restrict r2 = r.rho_w.data(), *__restrict r3 = r.rho_e.data();
    const double *__restrict g1 = g.rho_u.data(), *__restrict g2 = g.rho_w.data(),
                 *__restrict g3 = g.rho_e.data();
    const double *__restrict f0 = f.rho.data(), *__restrict f1 = f.rho_u.data(),
                 *__restrict f2 = f.rho_w.data(), *__restrict f3 = f.rho_e.data();
    const double *__restrict h1 = h.rho_u.data(), *__restrict h2 = h.rho_w.data(),
                 *__restrict h3 = h.rho_e.data();
    double *__restrict w0 = w.rho.data(), *__restrict w1 = w.rho_u.data(),
           *__restrict w2 = w.rho_w.data(), *__restrict w3 = w.rho_e.data(),
           *__restrict wp = w.p.data();
    const Index row = box.index(1, j, 1);
    for (Index n = row; n < row + box.ni; ++n) {
      const double q = dt[n] / vol[n] * update_factor;
      const double rho = s0[n] - q * (r0[n] + f0[n]);
      double ru, rw, re;
      if constexpr (kViscous) {
        ru = s1[n] - q * (r1[n] + g1[n] + f1[n] + h1[n]);
        rw = s2[n] - q * (r2[n] + g2[n] + f2[n] + h2[n]);
        re = s3[n] - q * (r3[n] + g3[n] + f3[n] + h3[n]);
      } else {
        ru = s1[n] - q * (r1[n] + 0.0 + f1[n] + 0.0);
        rw = s2[n] - q * (r2[n] + 0.0 + f2[n] + 0.0);
        re = s3[n] - q * (r3[n] + 0.0 + f3[n] + 0.0);
      }
      w0[n] = rho;
      w1[n] = ru;
      w2[n] = rw;
      w3[n] = re;
      wp[n] = (re - (ru * ru + rw * rw) * 0.5 / rho) * (gamma - 1.0);
    }
  });
}

}  // namespace

void update_cells_2d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, const FlatArray& local_step, const FlatArray& volume,
                     const ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& viscous, const ConservedArrays& forcing,
                     const ConservedArrays& viscous_forcing, FlowState& w) {
  const LevelBox& box = blocks.level_box(block, level);
  if (box.ni < 1) return;
  if (viscous.rho_u.empty() || viscous_forcing.rho_u.empty())
    update_rows_2d<false>(box, gamma, update_factor, local_step, volume, saved, residual, viscous,
                          forcing, viscous_forcing, w);
  else
    update_rows_2d<true>(box, gamma, update_factor, local_step, volume, saved, residual, viscous,
                         forcing, viscous_forcing, w);
}

void update_cells_3d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, const FlatArray& local_step, const FlatArray& volume,
                     const ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& forcing, FlowState& w) {
  const LevelBox& box = blocks.level_box(block, level);
  const ConservedArrays &r = residual, &f = forcing;
  if (box.ni < 1) return;
  parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
    const double* __restrict dt = local_step.data();
    const double* __restrict vol = volume.data();
    const double *__restrict s0 = saved.rho.data(), *__restrict s1 = saved.rho_u.data(),
                 *__restrict s2 = saved.rho_v.data(), *__restrict s3 = saved.rho_w.data(),
                 *__restrict s4 = saved.rho_e.data();
    const double *__restrict r0 = r.rho.data(), *__restrict r1 = r.rho_u.data(),
                 *__restrict r2 = r.rho_v.data(), *__restrict r3 = r.rho_w.data(),
                 *__restrict r4 = r.rho_e.data();
    const double *__restrict f0 = f.rho.data(), *__restrict f1 = f.rho_u.data(),
                 *__restrict f2 = f.rho_v.data(), *__restrict f3 = f.rho_w.data(),
                 *__restrict f4 = f.rho_e.data();
    double *__restrict w0 = w.rho.data(), *__restrict w1 = w.rho_u.data(),
           *__restrict w2 = w.rho_v.data(), *__restrict w3 = w.rho_w.data(),
           *__restrict w4 = w.rho_e.data(), *__restrict wp = w.p.data();
    const Index row = box.index(1, j, k);
    for (Index n = row; n < row + box.ni; ++n) {
      const double q = dt[n] / vol[n] * update_factor;
      const double rho = s0[n] - (r0[n] + f0[n]) * q;
      const double ru = s1[n] - (r1[n] + f1[n]) * q;
      const double rv = s2[n] - (r2[n] + f2[n]) * q;
      const double rw = s3[n] - (r3[n] + f3[n]) * q;
      const double re = s4[n] - (r4[n] + f4[n]) * q;
      w0[n] = rho;
      w1[n] = ru;
      w2[n] = rv;
      w3[n] = rw;
      w4[n] = re;
      const double m2 = ru * ru + rv * rv + rw * rw;
      wp[n] = (gamma - 1.0) * (re - 0.5 * m2 / rho);
    }
  });
}

}  // namespace kes::solver
