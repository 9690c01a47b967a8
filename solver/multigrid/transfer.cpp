#include "solver/multigrid/transfer.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "solver/core/parallel.hpp"
#include "solver/core/row_kernel.hpp"
#include "solver/core/rows.hpp"
#include "solver/core/strips.hpp"

namespace kes::solver {

namespace {

using StateMember = FlatArray FlowState::*;
using SetMember = FlatArray ConservedArrays::*;

constexpr std::array<StateMember, 4> kState2d = {&FlowState::rho, &FlowState::rho_u,
                                                 &FlowState::rho_w, &FlowState::rho_e};
constexpr std::array<StateMember, 5> kState3d = {&FlowState::rho, &FlowState::rho_u,
                                                 &FlowState::rho_v, &FlowState::rho_w,
                                                 &FlowState::rho_e};
constexpr std::array<SetMember, 4> kSet2d = {&ConservedArrays::rho, &ConservedArrays::rho_u,
                                             &ConservedArrays::rho_w, &ConservedArrays::rho_e};
constexpr std::array<SetMember, 5> kSet3d = {&ConservedArrays::rho, &ConservedArrays::rho_u,
                                             &ConservedArrays::rho_v, &ConservedArrays::rho_w,
                                             &ConservedArrays::rho_e};

std::span<const StateMember> state_vars(bool two_d) {
  return two_d ? std::span<const StateMember>(kState2d) : std::span<const StateMember>(kState3d);
}
std::span<const SetMember> set_vars(bool two_d) {
  return two_d ? std::span<const SetMember>(kSet2d) : std::span<const SetMember>(kSet3d);
}

double pressure(const FlowState& s, Index n, double gamma, bool two_d) {
  double m2 = s.rho_u[n] * s.rho_u[n];
  if (!two_d) m2 = m2 + s.rho_v[n] * s.rho_v[n];
  m2 = m2 + s.rho_w[n] * s.rho_w[n];
  return (gamma - 1.0) * (s.rho_e[n] - 0.5 * m2 / s.rho[n]);
}

// The children of coarse cell (i, j, k) in their summation order: (2i,2j,2k), (2i-1,2j,2k),
// (2i,2j-1,2k), (2i-1,2j-1,2k), then the same four with 2k-1; in 2D the first four with k = 1.
int children(const LevelBox& fine, int i, int j, int k, bool two_d, Index out[8]) {
  const int kf[2] = {two_d ? 1 : 2 * k, 2 * k - 1};
  int n = 0;
  for (int layer = 0; layer < (two_d ? 1 : 2); ++layer) {
    out[n++] = fine.index(2 * i, 2 * j, kf[layer]);
    out[n++] = fine.index(2 * i - 1, 2 * j, kf[layer]);
    out[n++] = fine.index(2 * i, 2 * j - 1, kf[layer]);
    out[n++] = fine.index(2 * i - 1, 2 * j - 1, kf[layer]);
  }
  return n;
}

// Visits the cells of a face's ghost layer whose tangential indices are interior: calls
// fn(ghost_index_along_normal_set, t1, t2) through a small coordinate helper.
struct FaceWalk {
  int d;        // normal direction
  bool high;    // max face
  int t1, t2;   // tangential directions
  int n1, n2;   // tangential interior counts
  int n;        // cell count along the normal
};

FaceWalk face_walk(const LevelBox& box, int f) {
  FaceWalk w;
  w.d = (f - 1) / 2;
  w.high = (f % 2) == 0;
  w.t1 = w.d == 0 ? 1 : 0;
  w.t2 = w.d == 2 ? 1 : 2;
  w.n1 = box.cells(w.t1);
  w.n2 = box.cells(w.t2);
  w.n = box.cells(w.d);
  return w;
}

inline Index at(const LevelBox& box, const int c[3]) { return box.index(c[0], c[1], c[2]); }

// Calls fn(c, ch, nc) for every interior cell of `level` (>= 2) of every block: c the coarse
// cell's flat index, ch its nc children on level - 1 in their summation order.
template <class Fn>
void for_coarse_cells(const BlockTable& blocks, int level, Fn&& fn) {
  for (int b : blocks.block_order) {
    const LevelBox& cb = blocks.level_box(b, level);
    const LevelBox& fb = blocks.level_box(b, level - 1);
    if (cb.ni < 1) continue;
    // A coarse cell's work is the reading of its children: the rows count as fine cells.
    const Index row_work = Index(cb.ni) * (cb.two_d() ? 4 : 8);
    parallel::for_rows(1, cb.nj, 1, cb.nk, row_work, [&](int j, int k) {
      const Index row = cb.index(1, j, k);
      for (int i = 1; i <= cb.ni; ++i) {
        Index ch[8];
        fn(row + (i - 1), static_cast<const Index*>(ch), children(fb, i, j, k, cb.two_d(), ch));
      }
    });
  }
}

}  // namespace

namespace {

// Row kernels of the restriction, on restrict parameters. Coarse cells n0 .. n0 + count - 1 of a
// row; child q of the row's coarse cell t sits at child[q] + 2 t (children two apart along i).
// The volume-weighted mean of the children of one variable.
template <int NC>
KES_ROW_KERNEL
void restrict_row(Index n0, Index count, const Index* child, const double* __restrict volume,
                  const double* __restrict a, double* __restrict out) {
  Index c[NC];
  for (int q = 0; q < NC; ++q) c[q] = child[q];
  for (Index t = 0; t < count; ++t) {
    double vsum = 0.0;
    for (int q = 0; q < NC; ++q) vsum += volume[c[q] + 2 * t];
    double s = 0.0;
    for (int q = 0; q < NC; ++q) s += volume[c[q] + 2 * t] * a[c[q] + 2 * t];
    out[n0 + t] = s / vsum;
  }
}

// The coarse forcing of one variable: the children's residuals and forcing less the coarse
// residual.
template <int NC>
KES_ROW_KERNEL
void forcing_row(Index n0, Index count, const Index* child, const double* __restrict r,
                 const double* __restrict fine_forcing, double* __restrict out) {
  Index c[NC];
  for (int q = 0; q < NC; ++q) c[q] = child[q];
  for (Index t = 0; t < count; ++t) {
    double s = r[c[0] + 2 * t] - r[n0 + t] + fine_forcing[c[0] + 2 * t];
    for (int q = 1; q < NC; ++q) s = s + r[c[q] + 2 * t] + fine_forcing[c[q] + 2 * t];
    out[n0 + t] = s;
  }
}

// The pressure of a row of cells from their conserved variables, as pressure() forms it
// (two-dimensional rows have no y-momentum: rv unread).
template <bool kTwoD>
KES_ROW_KERNEL
void pressure_row(Index n0, Index count, double gamma, const double* __restrict rho,
                  const double* __restrict ru, const double* __restrict rv,
                  const double* __restrict rw, const double* __restrict re,
                  double* __restrict p) {
  for (Index n = n0; n < n0 + count; ++n) {
    double m2 = ru[n] * ru[n];
    if constexpr (!kTwoD) m2 = m2 + rv[n] * rv[n];
    m2 = m2 + rw[n] * rw[n];
    p[n] = (gamma - 1.0) * (re[n] - 0.5 * m2 / rho[n]);
  }
}

// Calls fn(first, count, child, nc) for every row of interior cells of `level` (>= 2) of every
// block, the rows spread over the threads: first the flat position of the row's first coarse
// cell, child the positions of its nc children in their summation order.
template <class Fn>
void for_coarse_rows(const BlockTable& blocks, int level, Fn&& fn) {
  for (int b : blocks.block_order) {
    const LevelBox& cb = blocks.level_box(b, level);
    const LevelBox& fb = blocks.level_box(b, level - 1);
    if (cb.ni < 1) continue;
    // A coarse cell's work is the reading of its children: the rows count as fine cells.
    const Index row_work = Index(cb.ni) * (cb.two_d() ? 4 : 8);
    parallel::for_rows(1, cb.nj, 1, cb.nk, row_work, [&](int j, int k) {
      Index ch[8];
      const int nc = children(fb, 1, j, k, cb.two_d(), ch);
      fn(cb.index(1, j, k), static_cast<Index>(cb.ni), static_cast<const Index*>(ch), nc);
    });
  }
}

}  // namespace

void restrict_interior(const BlockTable& blocks, int level, const FlatArray& volume,
                       std::initializer_list<FlatArray*> arrays) {
  for_coarse_rows(blocks, level, [&](Index n0, Index count, const Index* ch, int nc) {
    for (FlatArray* a : arrays) {
      // The children (another level's box) are read, the coarse cells written.
      const double* fine = a->data();
      double* coarse = a->data();
      if (nc == 4)
        restrict_row<4>(n0, count, ch, volume.data(), fine, coarse);
      else
        restrict_row<8>(n0, count, ch, volume.data(), fine, coarse);
    }
  });
}

namespace {

void interior_pressure(const BlockTable& blocks, int level, double gamma, FlowState& state) {
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    parallel::for_interior_cells(box, [&](int, int, int, Index n) {
      state.p[n] = pressure(state, n, gamma, box.two_d());
    });
  }
}

}  // namespace

void restrict_solution_to_coarse_levels(const BlockTable& blocks, double gamma,
                                        const FlatArray& volume, FlowState& w) {
  for (int level = 2; level <= blocks.nmesh; ++level) {
    restrict_interior(blocks, level, volume, {&w.rho, &w.rho_u, &w.rho_v, &w.rho_w, &w.rho_e});
    interior_pressure(blocks, level, gamma, w);
  }
}

void restrict_state(const BlockTable& blocks, int level, double gamma, const FlatArray& volume,
                    FlowState& state) {
  // Row by row: the conserved variables of a row of coarse cells, then the row's pressure from
  // them while they are at hand.
  const bool two_d = blocks.two_d;
  for_coarse_rows(blocks, level, [&](Index n0, Index count, const Index* ch, int nc) {
    for (StateMember v : state_vars(two_d)) {
      // The children (another level's box) are read, the coarse cells written.
      const double* fine = (state.*v).data();
      double* coarse = (state.*v).data();
      if (nc == 4)
        restrict_row<4>(n0, count, ch, volume.data(), fine, coarse);
      else
        restrict_row<8>(n0, count, ch, volume.data(), fine, coarse);
    }
    (two_d ? pressure_row<true> : pressure_row<false>)(
        n0, count, gamma, state.rho.data(), state.rho_u.data(), state.rho_v.data(),
        state.rho_w.data(), state.rho_e.data(), state.p.data());
  });
  for (int b : blocks.block_order) {
    const LevelBox& cb = blocks.level_box(b, level);
    const LevelBox& fb = blocks.level_box(b, level - 1);
    const bool two_d = cb.two_d();
    const auto vars = state_vars(two_d);

    // Far-field ghosts: plain mean of the fine ghost cells against the children.
    const int nfaces = two_d ? 4 : 6;
    const double weight = two_d ? 0.25 : 0.125;
    for (int f = 1; f <= nfaces; ++f) {
      if (blocks.face(b, f).code != 1) continue;
      const FaceWalk w = face_walk(cb, f);
      const int fine_layers[2] = {w.high ? 2 * w.n + 1 : -1, w.high ? 2 * w.n + 2 : 0};
      const int inner = w.high ? w.n + 1 : 0, outer = w.high ? w.n + 2 : -1;
      const bool tangential_k = !two_d;  // the k direction is tangential or normal in 3D only
      for (int b2 = 1; b2 <= w.n2; ++b2)
        for (int b1 = 1; b1 <= w.n1; ++b1) {
          Index cells[8];
          int ncells = 0;
          for (int layer = 0; layer < 2; ++layer)
            for (int s2 = 0; s2 < ((w.t2 == 2 && !tangential_k) ? 1 : 2); ++s2)
              for (int s1 = 0; s1 < 2; ++s1) {
                int c[3];
                c[w.d] = fine_layers[layer];
                c[w.t1] = 2 * b1 - 1 + s1;
                c[w.t2] = (w.t2 == 2 && two_d) ? 1 : 2 * b2 - 1 + s2;
                cells[ncells++] = at(fb, c);
              }
          int gi[3], go[3];
          gi[w.t1] = go[w.t1] = b1;
          gi[w.t2] = go[w.t2] = b2;
          gi[w.d] = inner;
          go[w.d] = outer;
          const Index ni = at(cb, gi), no = at(cb, go);
          for (StateMember v : vars) {
            double s = 0.0;
            for (int q = 0; q < ncells; ++q) s += (state.*v)[cells[q]];
            (state.*v)[ni] = s * weight;
            (state.*v)[no] = s * weight;
          }
          state.p[ni] = pressure(state, ni, gamma, two_d);
        }
    }
  }
}

void clear_forcing_level1(const BlockTable& blocks, ConservedArrays& forcing) {
  // Entries already zero are left alone: the forcing of the finest level stays zero for the
  // whole run, and its pages are then never written.
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    if (box.ni < 1) continue;
    parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
      const auto row = static_cast<std::size_t>(box.index(1, j, k));
      for (SetMember v : set_vars(blocks.two_d))
        set_zero_entries(forcing.*v, row, row + static_cast<std::size_t>(box.ni));
    });
  }
}

void copy_level1_state(const BlockTable& blocks, const FlowState& state, FlowState& restricted) {
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    if (box.ni < 1) continue;
    // (The y-momentum of a two-dimensional run is zero in both: its rows are left unwritten.)
    parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
      const auto row = static_cast<std::size_t>(box.index(1, j, k));
      for (StateMember v : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_v,
                            &FlowState::rho_w, &FlowState::rho_e, &FlowState::p})
        copy_entries(state.*v, restricted.*v, row, row + static_cast<std::size_t>(box.ni));
    });
  }
}

void form_coarse_forcing(const BlockTable& blocks, int level, const ConservedArrays& residual,
                         ConservedArrays& forcing) {
  const auto vars = set_vars(blocks.two_d);
  for_coarse_rows(blocks, level, [&](Index n0, Index count, const Index* ch, int nc) {
    for (SetMember v : vars) {
      const double* r = (residual.*v).data();
      const double* fine_forcing = (forcing.*v).data();
      double* coarse_forcing = (forcing.*v).data();
      if (nc == 4)
        forcing_row<4>(n0, count, ch, r, fine_forcing, coarse_forcing);
      else
        forcing_row<8>(n0, count, ch, r, fine_forcing, coarse_forcing);
    }
  });
}

void sum_viscous_to_level(const BlockTable& blocks, int level, ConservedArrays& viscous) {
  for_coarse_cells(blocks, level, [&](Index c, const Index* ch, int nc) {
    for (SetMember v : {&ConservedArrays::rho_u, &ConservedArrays::rho_v, &ConservedArrays::rho_w,
                        &ConservedArrays::rho_e}) {
      FlatArray& g = viscous.*v;
      double s = 0.0;
      for (int q = 0; q < nc; ++q) s += g[ch[q]];
      g[c] = s;
    }
  });
}

void form_coarse_correction(const BlockTable& blocks, int fine_level, const FlowState& state,
                            const FlowState& restricted, ConservedArrays& correction) {
  const auto sv = state_vars(blocks.two_d);
  const auto cv = set_vars(blocks.two_d);
  for (int b : blocks.block_order)
    parallel::for_interior_cells(blocks.level_box(b, fine_level + 1), [&](int, int, int, Index n) {
      for (std::size_t v = 0; v < sv.size(); ++v)
        (correction.*cv[v])[n] = (state.*sv[v])[n] - (restricted.*sv[v])[n];
    });
}

namespace {

// Ghost cell g of the correction takes cell s mirrored in a plane of unit normal n (read at
// entry fn of the face family fm): the density and energy copied, the momentum
// 2 (m - (n.m) n) - m.
void mirror_correction(const FaceMetrics& fm, Index fn, Index s, Index g, bool two_d,
                       ConservedArrays& c) {
  c.rho[g] = c.rho[s];
  c.rho_e[g] = c.rho_e[s];
  const double mx = c.rho_u[s], mz = c.rho_w[s];
  const double my = two_d ? 0.0 : c.rho_v[s];
  const double nx = fm.normal_x[fn], nz = fm.normal_z[fn];
  const double ny = two_d ? 0.0 : fm.normal_y[fn];
  const double nm = two_d ? nx * mx + nz * mz : nx * mx + ny * my + nz * mz;
  c.rho_u[g] = 2.0 * (mx - nm * nx) - mx;
  c.rho_w[g] = 2.0 * (mz - nm * nz) - mz;
  if (!two_d) c.rho_v[g] = 2.0 * (my - nm * ny) - my;
}

// An edge or corner cell c of the ghost layer beyond a symmetry plane (the face of direction d,
// its high side when `high`) is the mirror image of the cell across the plane: c moved inside
// along d. The plane's normal is read at the face of the plane nearest to c.
void mirror_ghost_across(const LevelBox& box, const FaceMetrics& fm, int d, bool high,
                         const int c[3], bool two_d, ConservedArrays& correction) {
  const int n[3] = {box.ni, box.nj, two_d ? 1 : box.nk};
  int inside[3], face[3];
  for (int q = 0; q < 3; ++q) {
    inside[q] = c[q];
    face[q] = std::clamp(c[q], 1, n[q]);
  }
  inside[d] = high ? n[d] : 1;
  face[d] = high ? n[d] + 1 : 1;  // the normal sits at the face's high cell
  mirror_correction(fm, at(box, face), at(box, inside), at(box, c), two_d, correction);
}

}  // namespace

void fill_correction_face_rules(const BlockTable& blocks, int fine_level, const CellMetrics& m,
                                bool slip_walls, bool interfaces_exchanged,
                                ConservedArrays& correction) {
  const int level = fine_level + 1;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    const bool two_d = box.two_d();
    const auto vars = set_vars(two_d);
    const int nfaces = two_d ? 4 : 6;
    for (int f = 1; f <= nfaces; ++f) {
      const int code = blocks.face(b, f).code;
      if (is_block_link(code) || (is_interface(code) && interfaces_exchanged)) continue;
      const FaceWalk w = face_walk(box, f);
      const FaceMetrics& fm = m.family(w.d);
      const bool wall = is_wall(code), symmetry = code == -2, far = code == 1;
      for (int b2 = 1; b2 <= w.n2; ++b2)
        for (int b1 = 1; b1 <= w.n1; ++b1) {
          int g[3], s[3];
          g[w.t1] = s[w.t1] = b1;
          g[w.t2] = s[w.t2] = b2;
          g[w.d] = w.high ? w.n + 1 : 0;
          s[w.d] = w.high ? w.n : 1;
          const Index gn = at(box, g), sn = at(box, s);
          if (!(wall || symmetry)) {
            // Far field: no correction beyond the boundary. Boundary-data faces and
            // unexchanged interfaces have no rule: zero keeps the interpolation defined.
            (void)far;
            for (SetMember v : vars) (correction.*v)[gn] = 0.0;
            continue;
          }
          if (wall && !slip_walls) {
            correction.rho[gn] = correction.rho[sn];
            correction.rho_e[gn] = correction.rho_e[sn];
            correction.rho_u[gn] = -correction.rho_u[sn];
            correction.rho_w[gn] = -correction.rho_w[sn];
            if (!two_d) correction.rho_v[gn] = -correction.rho_v[sn];
            continue;
          }
          // Mirror in the face. The normal sits at the face's high cell.
          mirror_correction(fm, w.high ? gn : sn, sn, gn, two_d, correction);
        }
    }

    // The edges and corners of the layer: the mean of their neighbours in the face layers,
    // except beyond a symmetry plane, where they are the mirror image of the cell across it (the
    // edge cell beyond a symmetry plane and a wall the image of the wall's ghost cell). A mean
    // there made the fine cells beside the plane take another correction than those further in,
    // and a two-dimensional flow extruded between symmetry planes did not stay two-dimensional.
    auto symmetry_plane = [&](int d, bool high) {
      return blocks.face(b, 2 * d + 1 + high).code == -2;
    };

    if (two_d) {
      const int I = box.ni, J = box.nj;
      const int corner[4][6] = {{0, 0, 1, 0, 0, 1},
                                {0, J + 1, 1, J + 1, 0, J},
                                {I + 1, J + 1, I, J + 1, I + 1, J},
                                {I + 1, 0, I, 0, I + 1, 1}};
      for (const auto& c : corner) {
        const int cell[3] = {c[0], c[1], 1};
        const bool high_i = c[0] > 0, high_j = c[1] > 0;
        if (symmetry_plane(1, high_j) || symmetry_plane(0, high_i)) {
          const int d = symmetry_plane(1, high_j) ? 1 : 0;
          mirror_ghost_across(box, m.family(d), d, d == 1 ? high_j : high_i, cell, true,
                              correction);
          continue;
        }
        for (SetMember v : vars) {
          FlatArray& a = correction.*v;
          a[box.index(c[0], c[1], 1)] =
              0.5 * (a[box.index(c[2], c[3], 1)] + a[box.index(c[4], c[5], 1)]);
        }
      }
      continue;
    }
    const int N[3] = {box.ni, box.nj, box.nk};
    for (int d1 = 0; d1 < 3; ++d1)
      for (int d2 = d1 + 1; d2 < 3; ++d2) {
        const int d3 = 3 - d1 - d2;
        for (int h1 = 0; h1 < 2; ++h1)
          for (int h2 = 0; h2 < 2; ++h2)
            for (int t = 1; t <= N[d3]; ++t) {
              int c[3], a1[3], a2[3];
              c[d1] = h1 ? N[d1] + 1 : 0;
              c[d2] = h2 ? N[d2] + 1 : 0;
              c[d3] = t;
              for (int q = 0; q < 3; ++q) a1[q] = a2[q] = c[q];
              a1[d1] = h1 ? N[d1] : 1;
              a2[d2] = h2 ? N[d2] : 1;
              if (symmetry_plane(d2, h2) || symmetry_plane(d1, h1)) {
                const int d = symmetry_plane(d2, h2) ? d2 : d1;
                mirror_ghost_across(box, m.family(d), d, d == d2 ? h2 : h1, c, false,
                                    correction);
                continue;
              }
              for (SetMember v : vars) {
                FlatArray& a = correction.*v;
                a[at(box, c)] = 0.5 * (a[at(box, a1)] + a[at(box, a2)]);
              }
            }
      }
    for (int h = 0; h < 8; ++h) {
      int c[3], nb[3][3];
      for (int d = 0; d < 3; ++d) c[d] = (h >> d & 1) ? N[d] + 1 : 0;
      for (int d = 0; d < 3; ++d) {
        for (int q = 0; q < 3; ++q) nb[d][q] = c[q];
        nb[d][d] = (h >> d & 1) ? N[d] : 1;
      }
      int plane = -1;
      for (int d = 2; d >= 0; --d)
        if (symmetry_plane(d, h >> d & 1)) plane = d;
      if (plane >= 0) {
        mirror_ghost_across(box, m.family(plane), plane, h >> plane & 1, c, false, correction);
        continue;
      }
      for (SetMember v : vars) {
        FlatArray& a = correction.*v;
        a[at(box, c)] = 0.3333333 * (a[at(box, nb[0])] + a[at(box, nb[1])] + a[at(box, nb[2])]);
      }
    }
  }
}

namespace {

// Row kernels of the prolongation, on restrict parameters so that the loops vectorise. The fine
// cells of one row of coarse cells lie two apart: out[2q] from the coarse neighbours a (nearest),
// b, c (beside it), d (diagonal) of entry q, weights 27 + 9, 9 + 3, 9 + 3 and 1 over 64.
KES_ROW_KERNEL
void prolong_row_2d(Index count, const double* __restrict a, const double* __restrict b,
                    const double* __restrict c, const double* __restrict d,
                    double* __restrict out) {
  for (Index q = 0; q < count; ++q)
    out[2 * q] = (27 * a[q] + 9 * (a[q] + b[q] + c[q]) + 3 * (b[q] + c[q] + d[q]) + d[q]) *
                 0.015625;
}

// 3D: the nearest coarse cell, the three beside it, the three across an edge, the far corner.
KES_ROW_KERNEL
void prolong_row_3d(Index count, const double* __restrict near, const double* __restrict o0,
                    const double* __restrict o1, const double* __restrict o2,
                    const double* __restrict t0, const double* __restrict t1,
                    const double* __restrict t2, const double* __restrict far,
                    double* __restrict out) {
  for (Index q = 0; q < count; ++q)
    out[2 * q] = (27 * near[q] + 9 * (o0[q] + o1[q] + o2[q]) + 3 * (t0[q] + t1[q] + t2[q]) +
                  far[q]) *
                 0.015625;
}

// The corrected fine state of a row, restricted state plus the scaled correction, and its
// pressure. Two-dimensional rows have no y-momentum (r2, c2, w2 unread).
template <bool kTwoD>
KES_ROW_KERNEL
void corrected_row(Index n0, Index count, double factor, double gamma,
                   ConservedRows3d<const double> r, ConservedRows3d<const double> c,
                   FlowRows3d<double> w) {
  for (Index n = n0; n < n0 + count; ++n) {
    const double rho = r.rho[n] + factor * c.rho[n];
    const double ru = r.rho_u[n] + factor * c.rho_u[n];
    const double rw = r.rho_w[n] + factor * c.rho_w[n];
    const double re = r.rho_e[n] + factor * c.rho_e[n];
    w.rho[n] = rho;
    w.rho_u[n] = ru;
    w.rho_w[n] = rw;
    w.rho_e[n] = re;
    double m2 = ru * ru;
    if constexpr (!kTwoD) {
      const double rv = r.rho_v[n] + factor * c.rho_v[n];
      w.rho_v[n] = rv;
      m2 = m2 + rv * rv;
    }
    m2 = m2 + rw * rw;
    w.p[n] = (gamma - 1.0) * (re - 0.5 * m2 / rho);
  }
}

}  // namespace

void interpolate_correction(const BlockTable& blocks, int fine_level, double factor, double gamma,
                            const FlowState& restricted, const ConservedArrays& correction,
                            FlowState& state, StripBuffers* rows) {
  StripBuffers own;
  StripBuffers& buffers = rows ? *rows : own;
  const FlowState& r = restricted;
  for (int b : blocks.block_order) {
    const LevelBox& cb = blocks.level_box(b, fine_level + 1);
    const LevelBox& fb = blocks.level_box(b, fine_level);
    const bool two_d = cb.two_d();
    const auto vars = set_vars(two_d);
    const int nvar = static_cast<int>(vars.size());
    const Index count = cb.ni + 1;  // coarse cells 0 .. ni of a row
    // Rows of coarse cells jc = 0 .. nj (and planes kc = 0 .. nk in 3D; the cell plane in 2D),
    // by strips: each fine row that a coarse row makes (fine rows 2 jc + bq of planes 2 kc + dq)
    // is interpolated into the strip's row buffers, fine cells 0 .. 2 ni + 1 (four per coarse
    // cell in 2D, eight in 3D), and at once becomes the restricted state plus the scaled
    // correction, with its pressure, where it is an interior row of the fine level.
    const int kb = two_d ? 1 : 0, ke = two_d ? 1 : cb.nk;
    const int rows_j = cb.nj + 1, planes = ke - kb + 1;
    const Index width = 2 * count;
    const int strips = parallel::strip_count(0, rows_j * planes - 1, (two_d ? 4 : 8) * count);
    buffers.reserve_strips(strips, nvar, width);
    parallel::for_strips(0, rows_j * planes - 1, (two_d ? 4 : 8) * count, strips,
                         [&](int strip, int first, int last) {
      double* fine[5];
      for (int v = 0; v < nvar; ++v) fine[v] = buffers.strip_row(strip, v);
      for (int item = first; item <= last; ++item) {
        const int jc = item % rows_j, kc = kb + item / rows_j;
        for (int dq = 0; dq < (two_d ? 1 : 2); ++dq)
          for (int bq = 0; bq < 2; ++bq) {
            const int fj = 2 * jc + bq, fk = two_d ? 1 : 2 * kc + dq;
            for (int aq = 0; aq < 2; ++aq) {
              if (two_d) {
                const Index A = cb.index(aq, jc + bq, 1);
                const Index B = cb.index(1 - aq, jc + bq, 1);
                const Index C = cb.index(aq, jc + 1 - bq, 1);
                const Index D = cb.index(1 - aq, jc + 1 - bq, 1);
                for (int v = 0; v < nvar; ++v) {
                  const double* x = (correction.*vars[v]).data();
                  prolong_row_2d(count, x + A, x + B, x + C, x + D, fine[v] + aq);
                }
                continue;
              }
              auto cell = [&](int fi, int fjn, int fkn) {
                return cb.index(fi ? 1 - aq : aq, jc + (fjn ? 1 - bq : bq),
                                kc + (fkn ? 1 - dq : dq));
              };
              const Index near = cell(0, 0, 0);
              const Index one[3] = {cell(1, 0, 0), cell(0, 1, 0), cell(0, 0, 1)};
              const Index two[3] = {cell(1, 1, 0), cell(1, 0, 1), cell(0, 1, 1)};
              const Index far = cell(1, 1, 1);
              for (int v = 0; v < nvar; ++v) {
                const double* x = (correction.*vars[v]).data();
                prolong_row_3d(count, x + near, x + one[0], x + one[1], x + one[2], x + two[0],
                               x + two[1], x + two[2], x + far, fine[v] + aq);
              }
            }
            // The fine level's interior rows become their restricted state plus the scaled
            // correction (the correction of fine cell i at fine[v][i]).
            if (fj < 1 || fj > fb.nj || fk < 1 || fk > fb.nk) continue;
            const Index row = fb.index(1, fj, fk), shift = fb.index(0, fj, fk);
            const double* c[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
            if (two_d) {
              c[0] = fine[0] - shift, c[1] = fine[1] - shift, c[3] = fine[2] - shift;
              c[4] = fine[3] - shift;
            } else {
              for (int v = 0; v < 5; ++v) c[v] = fine[v] - shift;
            }
            (two_d ? corrected_row<true> : corrected_row<false>)(
                row, fb.ni, factor, gamma, conserved_rows_3d(r), {c[0], c[1], c[2], c[3], c[4]},
                flow_rows_3d(state));
          }
      }
    });
  }
}

}  // namespace kes::solver
