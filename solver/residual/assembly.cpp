#include "solver/residual/assembly.hpp"

#include "solver/core/parallel.hpp"

namespace kes::solver::residual {

void assemble_residual_2d(const FlowState& w, const FlatArray& volume, const TimeLevelState& tl,
                          ConservedArrays& residual, const ConservedArrays& dissipation,
                          const BlockTable& blocks, const TimeLevelCoefficients& c, int level,
                          int block) {
  const LevelBox& box = blocks.level_box(block, level);
  if (box.ni < 1 || box.nj < 1) return;
  const FlatArray* cur[4] = {&w.rho, &w.rho_u, &w.rho_w, &w.rho_e};
  const FlatArray* ln[4] = {&tl.n.rho, &tl.n.rho_u, &tl.n.rho_w, &tl.n.rho_e};
  const FlatArray* lm[4] = {&tl.n_minus_1.rho, &tl.n_minus_1.rho_u, &tl.n_minus_1.rho_w,
                            &tl.n_minus_1.rho_e};
  FlatArray* r[4] = {&residual.rho, &residual.rho_u, &residual.rho_w, &residual.rho_e};
  const FlatArray* d[4] = {&dissipation.rho, &dissipation.rho_u, &dissipation.rho_w,
                           &dissipation.rho_e};
  // The upwind schemes hold no dissipation arrays: their zero dissipation is added as a constant,
  // so that the sums (down to the sign of a zero) are those of a run that holds it.
  const bool no_dissipation = dissipation.rho.empty();
  if (c.c_np1 == 0.0 && c.c_n == 0.0 && c.c_nm1 == 0.0) {
    // Steady runs: the physical-time source vanishes; only the dissipation is added.
    parallel::for_rows(1, box.nj, 1, 1, box.ni, [&](int j, int) {
      const Index row = box.index(1, j, 1);
      for (int e = 0; e < 4; ++e) {
        double* re = r[e]->data();
        if (no_dissipation) {
          for (Index n = row; n < row + box.ni; ++n) re[n] = re[n] + 0.0;
          continue;
        }
        const double* de = d[e]->data();
        for (Index n = row; n < row + box.ni; ++n) re[n] = re[n] + de[n];
      }
    });
    return;
  }
  parallel::for_rows(1, box.nj, 1, 1, box.ni, [&](int j, int) {
    for (int i = 1; i <= box.ni; ++i) {
      const Index n = box.index(i, j, 1);
      const double ap = volume[n] * c.c_np1;
      const double a0 = tl.n.volume[n] * c.c_n;
      const double am = tl.n_minus_1.volume[n] * c.c_nm1;
      for (int e = 0; e < 4; ++e) {
        const double de = no_dissipation ? 0.0 : (*d[e])[n];
        (*r[e])[n] = (*r[e])[n] + de + (*cur[e])[n] * ap + (*ln[e])[n] * a0 + (*lm[e])[n] * am;
      }
    }
  });
}

void assemble_residual_3d(const FlowState& w, const FlatArray& volume, const TimeLevelState& tl,
                          ConservedArrays& residual, const ConservedArrays& viscous,
                          const ConservedArrays& dissipation, const BlockTable& blocks,
                          const TimeLevelCoefficients& c, int level, int block) {
  const LevelBox& box = blocks.level_box(block, level);
  if (box.nk < 1) return;
  const FlatArray* cur[5] = {&w.rho, &w.rho_u, &w.rho_v, &w.rho_w, &w.rho_e};
  const FlatArray* ln[5] = {&tl.n.rho, &tl.n.rho_u, &tl.n.rho_v, &tl.n.rho_w, &tl.n.rho_e};
  const FlatArray* lm[5] = {&tl.n_minus_1.rho, &tl.n_minus_1.rho_u, &tl.n_minus_1.rho_v,
                            &tl.n_minus_1.rho_w, &tl.n_minus_1.rho_e};
  FlatArray* r[5] = {&residual.rho, &residual.rho_u, &residual.rho_v, &residual.rho_w,
                     &residual.rho_e};
  const FlatArray* g[5] = {nullptr, &viscous.rho_u, &viscous.rho_v, &viscous.rho_w,
                           &viscous.rho_e};
  const FlatArray* d[5] = {&dissipation.rho, &dissipation.rho_u, &dissipation.rho_v,
                           &dissipation.rho_w, &dissipation.rho_e};
  // Inviscid runs hold no viscous balance: its zero is added as a constant, in the same order,
  // so that the sums (down to the sign of a zero) are those of a run that holds it.
  const bool inviscid = viscous.rho_u.empty();
  // The same for the dissipation of the upwind schemes.
  const bool no_dissipation = dissipation.rho.empty();
  if (c.c_np1 == 0.0 && c.c_n == 0.0 && c.c_nm1 == 0.0) {
    // Steady runs: the physical-time source vanishes; the viscous balance and the dissipation
    // are added in the same order as below.
    parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
      const Index row = box.index(1, j, k);
      for (int e = 0; e < 5; ++e) {
        double* re = r[e]->data();
        if (no_dissipation) {
          if (e == 0 || inviscid) {
            // Adding a second zero changes nothing once one has been added.
            for (Index n = row; n < row + box.ni; ++n) re[n] = re[n] + 0.0;
          } else {
            const double* ge = g[e]->data();
            for (Index n = row; n < row + box.ni; ++n) re[n] = re[n] + ge[n] + 0.0;
          }
          continue;
        }
        const double* de = d[e]->data();
        if (e == 0) {
          for (Index n = row; n < row + box.ni; ++n) re[n] = re[n] + de[n];
        } else if (!inviscid) {
          const double* ge = g[e]->data();
          for (Index n = row; n < row + box.ni; ++n) re[n] = re[n] + ge[n] + de[n];
        } else {
          for (Index n = row; n < row + box.ni; ++n) re[n] = re[n] + 0.0 + de[n];
        }
      }
    });
    return;
  }
  parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
      for (int i = 1; i <= box.ni; ++i) {
        const Index n = box.index(i, j, k);
        const double ap = volume[n] * c.c_np1;
        const double a0 = tl.n.volume[n] * c.c_n;
        const double am = tl.n_minus_1.volume[n] * c.c_nm1;
        const double d0 = no_dissipation ? 0.0 : (*d[0])[n];
        (*r[0])[n] = (*r[0])[n] + d0 + (*cur[0])[n] * ap + (*ln[0])[n] * a0 + (*lm[0])[n] * am;
        for (int e = 1; e < 5; ++e) {
          const double ge = inviscid ? 0.0 : (*g[e])[n];
          const double de = no_dissipation ? 0.0 : (*d[e])[n];
          (*r[e])[n] = (*r[e])[n] + ge + de + (*cur[e])[n] * ap + (*ln[e])[n] * a0 +
                       (*lm[e])[n] * am;
        }
      }
  });
}

}  // namespace kes::solver::residual
