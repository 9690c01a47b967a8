#include "solver/turbulence/sa_residual.hpp"

#include <algorithm>
#include <cmath>

#include "solver/core/parallel.hpp"

namespace kes::solver::turbulence {

namespace {

// Cell (a, t) of a row of direction d: a along d, t across it (2D: the one cell plane).
inline Index cell(const LevelBox& box, int d, int a, int t) {
  return d == 0 ? box.index(a, t, 1) : box.index(t, a, 1);
}

inline double mean(double low, double high) { return high - (high - low) * 0.5; }

// A face's flux (a root and three divisions) costs about as much as two cells of a sweep's
// ordinary kernels, which the thread threshold counts in (parallel.hpp; the cell loop counts its
// rows by kSourceWeight).
constexpr Index kFaceWeight = 2;

}  // namespace

void sa_face_fluxes_2d(const BlockTable& blocks, int b, int level, int d, const CellMetrics& m,
                       const SaResidualInputs& in, std::vector<double>& flux,
                       std::vector<double>& slope, std::vector<double>* coef) {
  const LevelBox& box = blocks.level_box(b, level);
  const FaceMetrics& fm = m.family(d);
  const int N = box.cells(d), T = box.cells(1 - d);
  // Sized to the largest box met so far (zero when it grows); every entry the residual reads is
  // written below on every call, so the arrays are not cleared.
  const std::size_t size = static_cast<std::size_t>(box.size());
  if (flux.size() < size) flux.resize(size, 0.0);
  if (slope.size() < size) slope.resize(size, 0.0);
  if (coef && coef->size() < size) coef->resize(size, 0.0);
  if (N < 1 || T < 1) return;
  const bool low_wall = is_wall(blocks.face(b, d == 0 ? IMin : JMin).code);
  const bool high_wall = is_wall(blocks.face(b, d == 0 ? IMax : JMax).code);
  const FlatArray &rho = *in.rho, &ru = *in.rho_u, &rw = *in.rho_w, &q = *in.rho_nu_tilde;
  const FlatArray& nu = *in.nu_tilde;
  const double M = in.scales.mach, Re = in.scales.reynolds;
  const double c1 = (M * kOnePlusCb2) / (Re * kSigma);
  auto face = [&](int a, int t) {
      const Index L = cell(box, d, a, t), H = cell(box, d, a + 1, t);
      const double nx = fm.normal_x[H], nz = fm.normal_z[H];
      double F, G, K;
      if ((a == 0 && low_wall) || (a == N && high_wall)) {
        // Wall: no velocity, no nu~, no convection; the normal derivative from the wall cell.
        const double distance = a == 0 ? fm.low_face_distance[H] : fm.high_face_distance[L];
        G = a == 0 ? nu[H] / distance : -nu[L] / distance;
        F = (c1 * (1.0 + 0.0)) * G;
        K = c1 / distance;
      } else {
        const double rf = mean(rho[L], rho[H]);
        const double uf = mean(ru[L], ru[H]) / rf, wf = mean(rw[L], rw[H]) / rf;
        const double qf = mean(q[L], q[H]);
        const double s = std::max(std::sqrt(uf * uf + wf * wf), 1e-8);
        const double cosine = s < 1e-6 ? 0.0 : (nx * uf + nz * wf) / s;
        const double qup = ((1.0 + cosine) * q[L] + (1.0 - cosine) * q[H]) * 0.5;
        const double cx = uf * qup, cz = wf * qup;
        // The normal derivative from the two cells beside the face, as for the velocity.
        G = (nu[H] - nu[L]) * fm.inverse_spacing[H];
        F = (c1 * (1.0 + qf)) * G - (cx * nx + cz * nz);
        K = c1 * (1.0 + qf) * fm.inverse_spacing[H];
      }
      flux[static_cast<std::size_t>(H - box.offset)] = F;
      slope[static_cast<std::size_t>(H - box.offset)] = G;
      if (coef) (*coef)[static_cast<std::size_t>(H - box.offset)] = K;
  };
  // Every face is formed on its own; the threads take rows along i (the faces of one j row).
  if (d == 0)
    parallel::for_rows(1, T, 1, 1, (N + 1) * kFaceWeight, [&](int t, int) {
      for (int a = 0; a <= N; ++a) face(a, t);
    });
  else
    parallel::for_rows(0, N, 1, 1, T * kFaceWeight, [&](int a, int) {
      for (int t = 1; t <= T; ++t) face(a, t);
    });
}

void spalart_allmaras_residual_2d(const BlockTable& blocks, int b, int level,
                                  const CellMetrics& m, const SaResidualInputs& in,
                                  FlatArray& res, SaResidualWorkspace& ws) {
  const LevelBox& box = blocks.level_box(b, level);
  if (box.ni < 1 || box.nj < 1) return;
  sa_face_fluxes_2d(blocks, b, level, 0, m, in, ws.flux_i, ws.slope_i, &ws.coef_i);
  sa_face_fluxes_2d(blocks, b, level, 1, m, in, ws.flux_j, ws.slope_j, &ws.coef_j);
  if (ws.diagonal.size() < ws.flux_i.size()) ws.diagonal.resize(ws.flux_i.size(), 0.0);
  const double M = in.scales.mach, Re = in.scales.reynolds;
  const double c2 = (M * kMinusCb2) / (Re * kSigma);
  const std::vector<double>&fi = ws.flux_i, &fj = ws.flux_j, &gi = ws.slope_i, &gj = ws.slope_j;
  const std::vector<double>&ki = ws.coef_i, &kj = ws.coef_j;
  const FlatArray &Ai = m.i.area, &Aj = m.j.area, &V = m.cell_volume;
  const Index si = 1, sj = box.stride_j();
  parallel::for_rows(1, box.nj, 1, 1, box.ni * kSourceWeight, [&](int j, int) {
    for (int i = 1; i <= box.ni; ++i) {
      const Index n = box.index(i, j, 1);
      const std::size_t o = static_cast<std::size_t>(n - box.offset);
      const SaCellTerms t =
          sa_cell_terms((*in.rho)[n], (*in.nu_tilde)[n], (*in.rho_nu_tilde)[n], (*in.du_dz)[n],
                        (*in.dw_dx)[n], (*in.wall_distance)[n], in.scales);
      // The cb2 term, -cb2 (mu + q) div grad nu~, takes the cell's own q on all four faces.
      const double b2 = c2 * (1.0 + (*in.rho_nu_tilde)[n]);
      res[n] = (fi[o + si] + b2 * gi[o + si]) * Ai[n + si] - (fi[o] + b2 * gi[o]) * Ai[n] +
               (fj[o + sj] + b2 * gj[o + sj]) * Aj[n + sj] - (fj[o] + b2 * gj[o]) * Aj[n] +
               (t.production - t.destruction) * V[n];
      ws.diagonal[o] = (ki[o + si] * Ai[n + si] + ki[o] * Ai[n] + kj[o + sj] * Aj[n + sj] +
                        kj[o] * Aj[n]) /
                       (*in.rho)[n];
    }
  });
}

namespace {

// Calls fn(c, g, normal_at) for every (interior, first ghost) cell pair along face f of box:
// normal_at is the cell that holds the face's metrics (the interior cell of a minimum face, the
// ghost cell of a maximum face).
template <class Fn>
void face_pairs(const LevelBox& box, int f, Fn&& fn) {
  const int d = (f - 1) / 2;
  const bool high = (f % 2) == 0;
  const int N = box.cells(d), T = box.cells(1 - d);
  if (N < 1 || T < 1) return;
  for (int t = 1; t <= T; ++t) {
    const Index c = cell(box, d, high ? N : 1, t);
    const Index g = cell(box, d, high ? N + 1 : 0, t);
    fn(c, g, high ? g : c);
  }
}

}  // namespace

void sa_farfield_boundary_2d(const BlockTable& blocks, int level, const FlowState& w,
                             const CellMetrics& m, const SaFields& sa) {
  parallel::for_block_faces(blocks, level, 4, [&](int b, int f) {
    const LevelBox& box = blocks.level_box(b, level);
    {
      const int code = blocks.face(b, f).code;
      const FaceMetrics& fm = m.family((f - 1) / 2);
      const bool high = (f % 2) == 0;
      if (is_wall(code)) {
        face_pairs(box, f, [&](Index c, Index g, Index) {
          sa.nu_tilde[g] = -sa.nu_tilde[c];
          sa.rho_nu_tilde[g] = -sa.rho_nu_tilde[c];
          sa.eddy_viscosity[g] = -sa.eddy_viscosity[c];
        });
      } else if (code == -2) {
        face_pairs(box, f, [&](Index c, Index g, Index) {
          sa.nu_tilde[g] = sa.nu_tilde[c];
          sa.rho_nu_tilde[g] = sa.rho_nu_tilde[c];
          sa.eddy_viscosity[g] = sa.eddy_viscosity[c];
        });
      } else if (code == 1) {
        face_pairs(box, f, [&](Index c, Index g, Index at) {
          const double mx = w.rho_u[c] - (w.rho_u[c] - w.rho_u[g]) * 0.5;
          const double mz = w.rho_w[c] - (w.rho_w[c] - w.rho_w[g]) * 0.5;
          const double mag = std::sqrt(mx * mx + mz * mz);
          const double a = mag < 1e-6 ? 0.0 : (fm.normal_x[at] * mx + fm.normal_z[at] * mz) / mag;
          const double wf = high ? (1.0 - a) * 0.5 : (1.0 + a) * 0.5;
          const double wc = high ? (1.0 + a) * 0.5 : (1.0 - a) * 0.5;
          const double nu_c = sa.nu_tilde[c], q_c = sa.rho_nu_tilde[c];
          sa.nu_tilde[g] = nu_c * wc + kFreeStreamNuTilde * wf;
          sa.rho_nu_tilde[g] = kFreeStreamNuTilde * wf + q_c * wc;
          const double chi = nu_c / (1.0 / w.rho[c]);
          const double chi3 = chi * (chi * chi);
          const double fv1 = chi3 / (kCv1Cubed + chi3);
          sa.eddy_viscosity[g] = kFreeStreamEddyViscosity * wf + fv1 * q_c * wc;
        });
      }
    }
  });
}

}  // namespace kes::solver::turbulence
