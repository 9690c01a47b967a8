/*
 * Moves the turbulence variable between grid levels for multigrid and fills the ghost cells this
 * needs. On the way down, rho nu~ is restricted, nu~ and mu_t are rebuilt from it, and a forcing
 * term ties each coarse residual to the finer one. On the way up, the coarse change since the
 * saved restriction is interpolated and added to the saved fine value. All levels share the same
 * flat arrays, so the forcing step must have filled the saved copy before prolongation reads it.
 */
#include "solver/turbulence/sa_transfer.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "solver/boundary/flow_exchange.hpp"
#include "solver/core/parallel.hpp"
#include "solver/multigrid/transfer.hpp"

namespace kes::solver::turbulence {

namespace {

inline Index cell(const LevelBox& box, int d, int a, int t) {
  return d == 0 ? box.index(a, t, 1) : box.index(t, a, 1);
}

// Calls fn(t, c, g) along face f (1..4) of the box: t the tangential index, c the interior cell
// next to the face, g the first ghost cell beyond it.
template <class Fn>
void along_face(const LevelBox& box, int f, Fn&& fn) {
  // Faces 1 and 2 are the low and high i-faces, 3 and 4 the low and high j-faces: f = 4 gives d =
  // 1 and high = true. Since t runs over interior indices only, corner ghosts are not visited and
  // no two faces of a block write the same cell.
  const int d = (f - 1) / 2;
  const bool high = (f % 2) == 0;
  const int N = box.cells(d), T = box.cells(1 - d);
  if (N < 1 || T < 1) return;
  for (int t = 1; t <= T; ++t)
    fn(t, cell(box, d, high ? N : 1, t), cell(box, d, high ? N + 1 : 0, t));
}

// The two first-layer fine ghost cells beside coarse ghost t of face f.
inline void fine_ghosts(const LevelBox& fine, int f, int t, Index& a, Index& b) {
  const int d = (f - 1) / 2;
  const bool high = (f % 2) == 0;
  const int g = high ? fine.cells(d) + 1 : 0;
  // Coarse index t covers fine indices 2t - 1 and 2t, so t = 3 takes fine ghosts 5 and 6.
  a = cell(fine, d, g, 2 * t - 1);
  b = cell(fine, d, g, 2 * t);
}

// Scalars exchanged together through the interface staging files and the import.
void exchange_scalars(const BlockTable& blocks, int level, std::initializer_list<FlatArray*> arrays,
                      const boundary::ExchangeSettings& settings) {
  boundary::exchange_arrays_one_layer_2d(blocks, level, {arrays.begin(), arrays.size()}, {}, settings);
}

}  // namespace

void SaWorkArrays::allocate(Index nvisc) {
  // Each array gets nvisc + 1 entries, the length of the turbulence arrays, so one flat index
  // addresses the same cell in all of them.
  for (FlatArray* a : {&sa_residual, &sa_forcing, &rho_nu_tilde_saved, &rho_nu_tilde_start,
                       &correction})
    *a = FlatArray(static_cast<std::size_t>(nvisc + 1));
}

void exchange_sa_variable_2d(const BlockTable& blocks, int level, const SaFields& f,
                             const boundary::ExchangeSettings& settings) {
  exchange_scalars(blocks, level, {&f.nu_tilde, &f.rho_nu_tilde, &f.eddy_viscosity}, settings);
}

// Needs the coarse interior of q and nu, the far-field ghosts of q on the next finer level and the
// ghost density on this level to be in place already. Faces with other codes are left to the
// exchange that the callers run next.
void set_coarse_sa_ghosts(const BlockTable& blocks, int level, const FlatArray& rho, FlatArray& q,
                          FlatArray& nu, FlatArray* eddy) {
  // Each face sets its own ghost cells from fine ghosts and interior cells.
  parallel::for_block_faces(blocks, level, 4, [&](int b, int f) {
    const LevelBox& cb = blocks.level_box(b, level);
    const LevelBox& fb = blocks.level_box(b, level - 1);
    {
      const int code = blocks.face(b, f).code;
      if (code == 1) {
        along_face(cb, f, [&](int t, Index, Index g) {
          Index a, c;
          fine_ghosts(fb, f, t, a, c);
          const double v = 0.5 * (q[a] + q[c]);
          const SaStored s = eddy_viscosity_rule(v, rho[g]);
          q[g] = v;
          nu[g] = s.nu_tilde;
          if (eddy) (*eddy)[g] = s.eddy_viscosity;
        });
      } else if (is_wall(code) || code == -2) {
        // Negating the interior value puts zero on a wall face, while copying it gives a symmetry
        // plane a zero difference across the face.
        const double sign = code == -2 ? 1.0 : -1.0;
        along_face(cb, f, [&](int, Index c, Index g) {
          q[g] = sign * q[c];
          nu[g] = sign * nu[c];
          if (eddy) (*eddy)[g] = sign * (*eddy)[c];
        });
      }
    }
  });
}

void restrict_sa_variable_2d(const BlockTable& blocks, int level, const FlatArray& rho,
                             const FlatArray& volume, const SaFields& f, FlatArray& sa_forcing,
                             const boundary::ExchangeSettings& settings) {
  // The finest level has nothing to restrict from and is driven by its own residual alone, so its
  // forcing is zero.
  if (level == 1) {
    for (int b : blocks.block_order)
      parallel::for_interior_cells(blocks.level_box(b, 1),
                                   [&](int, int, int, Index n) { sa_forcing[n] = 0.0; });
    return;
  }
  restrict_interior(blocks, level, volume, {&f.rho_nu_tilde});
  for (int b : blocks.block_order)
    parallel::for_interior_cells(blocks.level_box(b, level), [&](int, int, int, Index n) {
      // Only q is restricted; nu~ and mu_t follow from it and the coarse density, which must
      // therefore be current on this level. Averaging mu_t itself would break the rule, since fv1
      // is not linear.
      store_rule(f, n, f.rho_nu_tilde[n], rho[n]);
    });
  set_coarse_sa_ghosts(blocks, level, rho, f.rho_nu_tilde, f.nu_tilde, &f.eddy_viscosity);
  exchange_sa_variable_2d(blocks, level, f, settings);
}

void prolong_sa_variable_2d(const BlockTable& blocks, int fine_level, const FlowState& w,
                            const CellMetrics& m, const SaFields& f, const FlatArray& saved,
                            double factor, const boundary::ExchangeSettings& settings,
                            FlatArray& C) {
  const int level = fine_level + 1;
  // Ghosts that neither the exchange nor the face rules below write then add no correction,
  // instead of a value left from an earlier call.
  std::fill(C.begin(), C.end(), 0.0);
  for (int b : blocks.block_order)
    parallel::for_interior_cells(blocks.level_box(b, level), [&](int, int, int, Index n) {
      // The correction is only what the coarse level changed, so an unchanged coarse solution
      // leaves the saved fine values as they are.
      C[n] = f.rho_nu_tilde[n] - saved[n];
    });
  exchange_scalars(blocks, level, {&C}, settings);
  // The faces first (each sets its own ghost cells), then the corners of every block, which take
  // the ghost values of two faces.
  parallel::for_block_faces(blocks, level, 4, [&](int b, int fc) {
    const LevelBox& box = blocks.level_box(b, level);
    {
      const int code = blocks.face(b, fc).code;
      const FaceMetrics& fm = m.family((fc - 1) / 2);
      const bool high = (fc % 2) == 0;
      if (is_wall(code) || code == -2) {
        const double sign = code == -2 ? 1.0 : -1.0;
        along_face(box, fc, [&](int, Index c, Index g) { C[g] = sign * C[c]; });
      } else if (code == 1) {
        along_face(box, fc, [&](int, Index c, Index g) {
          const double mx = (w.rho_u[c] + w.rho_u[g]) / 2.0;
          const double mz = (w.rho_w[c] + w.rho_w[g]) / 2.0;
          const double mag = std::max(std::sqrt(mx * mx + mz * mz), 1e-8);
          const Index at = high ? g : c;
          // The cosine is taken against the normal towards increasing index. At nearly zero
          // momentum it becomes 0, and the ghost gets half the interior correction.
          const double a = mag < 1e-6 ? 0.0 : (fm.normal_x[at] * mx + fm.normal_z[at] * mz) / mag;
          // Outflow carries the correction into the ghost, and inflow brings the free stream,
          // which has none. On a high face, a = 1 gives all of C[c], a = 0.5 gives 0.75 of it and
          // a = -1 gives zero; a low face mirrors this.
          C[g] = high ? (0.5 * C[c]) * (1.0 + a) : (0.5 * C[c]) * (1.0 - a);
        });
      }
    }
  });
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    const int I = box.ni, J = box.nj;
    auto c = [&](int i, int j) -> double& { return C[box.index(i, j, 1)]; };
    // Fine cell (1, 1) reads this corner as its diagonal neighbour, and the face loops never set
    // it.
    c(0, 0) = 0.5 * (c(1, 0) + c(0, 1));
    c(I + 1, 0) = 0.5 * (c(I, 0) + c(I + 1, 1));
    c(0, J + 1) = 0.5 * (c(1, J + 1) + c(0, J));
    c(I + 1, J + 1) = 0.5 * (c(I, J + 1) + c(I + 1, J));
  }
  for (int b : blocks.block_order) {
    const LevelBox& cb = blocks.level_box(b, level);
    const LevelBox& fb = blocks.level_box(b, fine_level);
    // The fine cells read the coarse box and write their own: rows of fine cells are independent.
    parallel::for_rows(1, fb.nj, 1, 1, fb.ni, [&](int jf, int) {
      for (int i_f = 1; i_f <= fb.ni; ++i_f) {
        const int ic = (i_f + 1) / 2, jc = (jf + 1) / 2;
        // The second coarse cell lies on the side where the fine cell sits within its parent: i_f
        // = 3 has parent 2 and neighbour 1, i_f = 4 has parent 2 and neighbour 3. At the block
        // edge the neighbour is a ghost, as i_f = 1 reads index 0.
        const int ie = (i_f % 2) ? ic - 1 : ic + 1, je = (jf % 2) ? jc - 1 : jc + 1;
        const double N = C[cb.index(ic, jc, 1)], Ei = C[cb.index(ie, jc, 1)];
        const double Ej = C[cb.index(ic, je, 1)], D = C[cb.index(ie, je, 1)];
        // The weights add up to 36 N + 12 Ei + 12 Ej + 4 D over 64, that is 9/16, 3/16, 3/16 and
        // 1/16, so a constant correction passes unchanged. Fine and coarse entries of C do not
        // overlap, which lets one array hold both.
        C[fb.index(i_f, jf, 1)] =
            0.015625 * (27 * N + 9 * (N + Ei + Ej) + 3 * (Ei + Ej + D) + D);
      }
    });
    parallel::for_interior_cells(fb, [&](int, int, int, Index n) {
      // A negative correction can exceed the saved value, so the sum is clipped at zero before nu~
      // and mu_t are derived from it.
      const double q = std::max(saved[n] + factor * C[n], 0.0);
      store_rule(f, n, q, w.rho[n]);
    });
  }
}

// Builds the forcing of every coarse level in one pass from fine to coarse. It overwrites nu~ on
// the coarse levels with values from the saved copy but leaves rho nu~ and mu_t alone.
void compute_sa_coarse_forcing_2d(const BlockTable& blocks, const CellMetrics& m,
                                  const SaForcingInputs& in, const SaFields& f, SaWorkArrays& work,
                                  const boundary::ExchangeSettings& settings) {
  FlatArray &S = work.rho_nu_tilde_saved, &P = work.sa_forcing, &R = work.sa_residual;
  // The whole level-1 box, ghosts included: the far-field ghosts of level 2 are formed from it
  // as the level entry forms those of rho nu~ from rho nu~'s.
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    std::copy(f.rho_nu_tilde.begin() + box.begin(), f.rho_nu_tilde.begin() + box.end(),
              S.begin() + box.begin());
    parallel::for_interior_cells(box, [&](int, int, int, Index n) { P[n] = 0.0; });
  }
  if (blocks.nmesh <= 1) return;

  const FlowState& r = *in.restricted;
  SaResidualInputs ri;
  ri.rho = &r.rho;
  ri.rho_u = &r.rho_u;
  ri.rho_w = &r.rho_w;
  ri.du_dz = in.du_dz;
  ri.dw_dx = in.dw_dx;
  ri.nu_tilde = &f.nu_tilde;
  // The inputs are pointers to whole flat arrays, so this one set serves every level as S and nu~
  // are filled in turn.
  ri.rho_nu_tilde = &S;
  ri.wall_distance = in.wall_distance;
  ri.scales = in.scales;
  auto residual_of_level = [&](int level) {
    for (int b : blocks.block_order)
      spalart_allmaras_residual_2d(blocks, b, level, m, ri, R, work.residual_ws);
  };
  for (int level = 2; level <= blocks.nmesh; ++level) {
    // From level 3 on, the residual of the finer level still stands from the previous pass.
    if (level == 2) residual_of_level(1);
    restrict_interior(blocks, level, m.cell_volume, {&S});
    for (int b : blocks.block_order)
      parallel::for_interior_cells(blocks.level_box(b, level),
                                   [&](int, int, int, Index n) { f.nu_tilde[n] = S[n] / r.rho[n]; });
    // Ghosts come before the residual because its face fluxes read them, and the next coarser
    // level averages the far-field ones.
    set_coarse_sa_ghosts(blocks, level, r.rho, S, f.nu_tilde, nullptr);
    exchange_scalars(blocks, level, {&f.nu_tilde, &S}, settings);
    residual_of_level(level);
    for (int b : blocks.block_order) {
      const LevelBox& cb = blocks.level_box(b, level);
      const LevelBox& fb = blocks.level_box(b, level - 1);
      parallel::for_interior_cells(cb, [&](int i, int j, int, Index n) {
        const Index c1 = fb.index(2 * i - 1, 2 * j - 1, 1), c2 = fb.index(2 * i, 2 * j - 1, 1);
        const Index c3 = fb.index(2 * i - 1, 2 * j, 1), c4 = fb.index(2 * i, 2 * j, 1);
        // Residuals are already integrated over the cell, so the four fine ones are summed, not
        // averaged. If they and their forcing add up to 2.0 and the coarse residual is 1.6, P is
        // 0.4; R + P on the restricted state then equals the fine sum, and a converged fine level
        // asks for no coarse change.
        P[n] = (R[c1] + P[c1]) + (R[c2] + P[c2]) + (R[c3] + P[c3]) + (R[c4] + P[c4]) - R[n];
      });
    }
  }
}

}  // namespace kes::solver::turbulence
