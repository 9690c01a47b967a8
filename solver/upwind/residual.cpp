#include "solver/upwind/residual.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/error.hpp"
#include "solver/core/parallel.hpp"
#include "solver/upwind/vector_width.hpp"

namespace kes::solver::upwind {

double higher_order_weight(int cycle, int num_samples, int nmesh, int level) {
  double w = 1.0;
  if (nmesh > 1) {
    const int m = num_samples;
    if (cycle < m)
      w = 0.0;
    else if (cycle > 3 * m)
      w = 1.0;
    else
      w = double(cycle - m) / double(2 * m);
  }
  if (level > 1) w = std::min(w, 0.5);
  return w;
}

double reference_mach(const UpwindSettings& s) {
  const double rate =
      s.rotation_axis == 0 ? 0.0 : std::max(std::abs(s.frame_rotation_rate), std::abs(s.grid_rotation_rate));
  return std::max(s.mach, rate * s.span);
}

double mach_threshold(int cycle, int num_samples, int nmesh, double mref) {
  if (nmesh <= 1) return 1.75 * mref;
  const int m = num_samples;
  if (cycle < m) return 1.3 * mref;
  if (cycle > 3 * m) return 1.75 * mref;
  const double w = double(cycle - m) / double(2 * m);
  return mref * (0.45 * w + 1.3);
}

int full_weight_cycle(int num_samples, int nmesh) {
  return nmesh <= 1 ? 1 : std::max(3 * num_samples, 1);
}

void UpwindWorkspace::allocate(const BlockTable& blocks) {
  Index largest = 0;
  bool any_three_d = false;
  for (const auto& levels : blocks.levels)
    for (const LevelBox& box : levels) {
      largest = std::max(largest, box.local_size());
      any_three_d = any_three_d || (box.ni > 0 && !box.two_d());
    }
  capacity = 0;
  reserve(largest, any_three_d);
}

void UpwindWorkspace::reserve(Index box_entries, bool three_d_box) {
  if (box_entries <= capacity && capacity > 0 && (three_d || !three_d_box)) return;
  capacity = std::max(std::max(box_entries, capacity), Index(1));
  three_d = three_d || three_d_box;
  const auto n = static_cast<std::size_t>(capacity);
  left.allocate(capacity, three_d);
  right.allocate(capacity, three_d);
  if (three_d)
    gate.assign(n, 0.0);
  else
    FlatArray().swap(gate);
  for (int d = 0; d < 3; ++d)
    for (int e = 0; e < 5; ++e) {
      if (three_d || (d < 2 && e != 2))
        flux[d][e].assign(n, 0.0);
      else
        FlatArray().swap(flux[d][e]);
    }
}

namespace {

// The flux of one face from its two states, turned back to Cartesian components with the frame of
// the face and times its area: mass, x-, y-, z-momentum, energy (y-momentum zero in two
// dimensions).
struct CartesianFlux {
  double mass, mx, my, mz, energy;
};

template <bool kThreeD, UpwindFlux kKind>
KES_UPWIND_INLINE CartesianFlux cartesian_flux(const FaceState& l, const FaceState& r,
                                               const FaceFrame& fr, double vg, double a,
                                               double gamma) {
  const FaceFlux F = kKind == UpwindFlux::Roe ? roe_face_flux<kThreeD>(r, l, vg, gamma)
                                              : van_leer_face_flux<kThreeD>(l, r, vg, gamma);
  return {F.mass * a, ((fr.nx * F.normal + fr.t1x * F.t1) + fr.t2x * F.t2) * a,
          kThreeD ? ((fr.ny * F.normal + fr.t1y * F.t1) + fr.t2y * F.t2) * a : 0.0,
          ((fr.nz * F.normal + fr.t1z * F.t1) + fr.t2z * F.t2) * a, F.energy * a};
}

template <bool kThreeD>
KES_UPWIND_INLINE FaceFrame frame_of(const FaceMetrics& fm, Index n) {
  return kThreeD ? face_frame_3d(fm.normal_x[n], fm.normal_y[n], fm.normal_z[n])
                 : face_frame_2d(fm.normal_x[n], fm.normal_z[n]);
}

// The conserved state at block-local entry f of a set of face states (rho_v zero in two
// dimensions).
template <bool kThreeD>
KES_UPWIND_INLINE Conserved state_at(const ConservedFaceArrays& s, Index f) {
  return {s.rho[f], s.mx[f], kThreeD ? s.my[f] : 0.0, s.mz[f], s.e[f]};
}

// One row of faces of one direction: its metrics, the interior states on both sides (the left
// state of a face is the high-face state of the cell below it) and the fluxes, all from the row's
// first face.
struct FaceRow {
  int count;
  double gamma;
  const double *nx, *ny, *nz, *vg, *area;
  const double *lr, *lx, *ly, *lz, *le;
  const double *rr, *rx, *ry, *rz, *re;
  double *o0, *o1, *o2, *o3, *o4;
};

// The flux of face i of a row into the row's outputs (2D rows have no y-momentum output).
template <bool kThreeD, class Row>
KES_UPWIND_INLINE void store_flux(const Row& a, int i, const CartesianFlux& F) {
  a.o0[i] = F.mass;
  a.o1[i] = F.mx;
  if (kThreeD) a.o2[i] = F.my;
  a.o3[i] = F.mz;
  a.o4[i] = F.energy;
}

// The face frame is formed once per face, pressure, velocities and Mach number once per face
// side; the faces run without branches (unit stride, vectorised).
template <bool kThreeD, UpwindFlux kKind>
KES_UPWIND_INLINE void face_row(const FaceRow& a) {
  const double gamma = a.gamma;
#pragma omp simd
  for (int i = 0; i < a.count; ++i) {
    const FaceFrame fr = kThreeD ? face_frame_3d(a.nx[i], a.ny[i], a.nz[i])
                                 : face_frame_2d(a.nx[i], a.nz[i]);
    const double vg = a.vg[i];
    const FaceState l = derive_state(
        {a.lr[i], a.lx[i], kThreeD ? a.ly[i] : 0.0, a.lz[i], a.le[i]}, fr, vg, gamma);
    const FaceState r = derive_state(
        {a.rr[i], a.rx[i], kThreeD ? a.ry[i] : 0.0, a.rz[i], a.re[i]}, fr, vg, gamma);
    const CartesianFlux F = cartesian_flux<kThreeD, kKind>(l, r, fr, vg, a.area[i], gamma);
    store_flux<kThreeD>(a, i, F);
  }
}
template <bool kThreeD, UpwindFlux kKind>
KES_UPWIND_WIDE void face_row_wide(const FaceRow& a) {
  face_row<kThreeD, kKind>(a);
}
template <bool kThreeD, UpwindFlux kKind>
void face_row_base(const FaceRow& a) {
  face_row<kThreeD, kKind>(a);
}

// Fluxes of every face of direction d that bounds an interior cell, from the face states; the
// wall faces (of the block faces where `low` and `high` are set) are left to the wall rule.
template <bool kThreeD, UpwindFlux kKind>
void face_fluxes(int d, bool low, bool high, const LevelBox& box, const FaceMetrics& fm,
                 double gamma, bool wide, UpwindWorkspace& ws) {
  const Index st = box.stride(d), base = local_base(box);
  // First and last face of each direction (face n lies between cells n - 1 and n).
  int first[3] = {1, 1, 1}, last[3] = {box.ni, box.nj, box.nk};
  last[d] += 1;
  if (low) first[d] += 1;
  if (high) last[d] -= 1;
  const int ie = last[0] - first[0] + 1;
  if (ie < 1) return;
  auto& flux = ws.flux[d];
  parallel::for_rows(first[1], last[1], first[2], last[2], ie, [&](int j, int k) {
    const Index row = box.index(first[0], j, k), f0 = row - base, fl = f0 - st;
    const FaceRow a{ie,
                    gamma,
                    fm.normal_x.data() + row,
                    fm.normal_y.data() + row,
                    fm.normal_z.data() + row,
                    fm.face_grid_speed.data() + row,
                    fm.area.data() + row,
                    ws.left.rho.data() + fl,
                    ws.left.mx.data() + fl,
                    kThreeD ? ws.left.my.data() + fl : nullptr,
                    ws.left.mz.data() + fl,
                    ws.left.e.data() + fl,
                    ws.right.rho.data() + f0,
                    ws.right.mx.data() + f0,
                    kThreeD ? ws.right.my.data() + f0 : nullptr,
                    ws.right.mz.data() + f0,
                    ws.right.e.data() + f0,
                    flux[0].data() + f0,
                    flux[1].data() + f0,
                    kThreeD ? flux[2].data() + f0 : nullptr,
                    flux[3].data() + f0,
                    flux[4].data() + f0};
    if (wide)
      face_row_wide<kThreeD, kKind>(a);
    else
      face_row_base<kThreeD, kKind>(a);
  });
}

// The most faces of one stretch of a row of i faces (the row buffers hold one more state).
constexpr int kFaceStretch = 256;

// Fluxes of the i faces of a block without walls at its i faces: the face states of a stretch of
// a row are formed into buffers of the row and used at once, instead of passing through the
// block's face-state sets (the faces of direction i pair the cells of one row).
template <bool kThreeD, UpwindFlux kKind>
void i_fluxes_by_row(const LevelBox& box, const FlowState& flow, const FaceMetrics& fm,
                     const ReconstructionSettings& rs, UpwindWorkspace& ws) {
  const Index base = local_base(box);
  const bool wide = use_wide_vectors(rs.wide_vectors);
  const bool gated = kThreeD && rs.mach_gate;
  const int faces = box.ni + 1;  // faces 1 .. ni + 1
  auto& flux = ws.flux[0];
  // Rows of up to kFaceStretch faces run as one stretch; longer rows as stretches of nearly equal
  // length, each a multiple of four faces but the last (a short last stretch would run its few
  // faces outside the vector loops). Each face's flux is the same whatever the stretches.
  const int stretches = (faces + kFaceStretch - 1) / kFaceStretch;
  const int length = std::min(kFaceStretch, ((faces + stretches - 1) / stretches + 3) / 4 * 4);
  parallel::for_rows(1, box.nj, 1, box.nk, faces, [&](int j, int k) {
    double bl[5][kFaceStretch + 1], br[5][kFaceStretch + 1];
    double* const l[5] = {bl[0], bl[1], kThreeD ? bl[2] : nullptr, bl[3], bl[4]};
    double* const r[5] = {br[0], br[1], kThreeD ? br[2] : nullptr, br[3], br[4]};
    for (int i0 = 1; i0 <= faces; i0 += length) {
      const int count = std::min(length, faces - i0 + 1);
      // Cells i0 - 1 .. i0 + count - 1: the left cell of the first face to the right cell of
      // the last.
      const Index c0 = box.index(i0 - 1, j, k);
      reconstruct_stretch(c0, count + 1, 1, kThreeD, flow, fm, rs,
                          gated ? ws.gate.data() + (c0 - base) : nullptr, l, r);
      const Index row = c0 + 1, f0 = row - base;  // face i0
      const FaceRow a{count,
                      rs.gamma,
                      fm.normal_x.data() + row,
                      fm.normal_y.data() + row,
                      fm.normal_z.data() + row,
                      fm.face_grid_speed.data() + row,
                      fm.area.data() + row,
                      bl[0],
                      bl[1],
                      kThreeD ? bl[2] : nullptr,
                      bl[3],
                      bl[4],
                      br[0] + 1,
                      br[1] + 1,
                      kThreeD ? br[2] + 1 : nullptr,
                      br[3] + 1,
                      br[4] + 1,
                      flux[0].data() + f0,
                      flux[1].data() + f0,
                      kThreeD ? flux[2].data() + f0 : nullptr,
                      flux[3].data() + f0,
                      flux[4].data() + f0};
      if (wide)
        face_row_wide<kThreeD, kKind>(a);
      else
        face_row_base<kThreeD, kKind>(a);
    }
  });
}

// The wall faces of one row: both states at rest relative to the face, with the wall pressure pw
// and the density and energy of the wall cell; `mach` marks the side (-10 low, 10 high).
struct WallFaceRow {
  int count;
  double gamma, mach;
  const double *rho, *e, *pw;          // the row's first wall cell, its wall pressure
  const double *nx, *ny, *nz, *vg, *area;  // the row's first wall face
  double *o0, *o1, *o2, *o3, *o4;
};

template <bool kThreeD, UpwindFlux kKind>
KES_UPWIND_INLINE void wall_face_row(const WallFaceRow& a) {
  const double gamma = a.gamma;
#pragma omp simd
  for (int i = 0; i < a.count; ++i) {
    FaceState w;
    w.rho = a.rho[i];
    w.e = a.e[i];
    w.p = a.pw[i];
    w.m = a.mach;
    const FaceFrame fr = kThreeD ? face_frame_3d(a.nx[i], a.ny[i], a.nz[i])
                                 : face_frame_2d(a.nx[i], a.nz[i]);
    const CartesianFlux F = cartesian_flux<kThreeD, kKind>(w, w, fr, a.vg[i], a.area[i], gamma);
    store_flux<kThreeD>(a, i, F);
  }
}
template <bool kThreeD, UpwindFlux kKind>
KES_UPWIND_WIDE void wall_face_row_wide(const WallFaceRow& a) {
  wall_face_row<kThreeD, kKind>(a);
}
template <bool kThreeD, UpwindFlux kKind>
void wall_face_row_base(const WallFaceRow& a) {
  wall_face_row<kThreeD, kKind>(a);
}

// The wall rule of direction d, where the low (high) block face is a wall or a symmetry plane.
// Both states of the wall face are at rest relative to the face, with the wall pressure and the
// density and energy of cell 1: only the pressure crosses it. Cell 1's state on the face towards
// cell 2 follows the wall-face type; the state on the other side of that face is the interior
// one, or the other wall's where a block has two cells across. A block of one cell across keeps
// the interior states of its other boundary face.
//
// Runs before face_fluxes: cell 1's state on the face towards cell 2 replaces the interior one in
// the face-state sets, so that face_fluxes forms that face with the others, and the fluxes of the
// wall faces are formed here. Two-dimensional sets hold no y-momentum: the wall rule's y-momentum
// is a zero there, as the face fluxes take it.
template <bool kThreeD>
void put_state(ConservedFaceArrays& set, Index f, const Conserved& q) {
  set.rho[f] = q.rho;
  set.mx[f] = q.mx;
  if (kThreeD) set.my[f] = q.my;
  set.mz[f] = q.mz;
  set.e[f] = q.e;
}

template <bool kThreeD, UpwindFlux kKind>
void wall_fluxes(int d, int low, int high, const LevelBox& box, const FlowState& flow,
                 const FaceMetrics& fm, const ReconstructionSettings& s, UpwindWorkspace& ws) {
  const Index st = box.stride(d), base = local_base(box);
  const int n_cells = box.cells(d);
  const int cells = std::min(n_cells, 3);
  const double gamma = s.gamma;
  auto& flux = ws.flux[d];
  // The wall rule of one cell: cells 1, 2, 3 counted inward from the wall face (blocks of fewer
  // than three cells across).
  auto wall_result = [&](bool at_high, int kind, Index n1) {
    const Index inward = at_high ? -st : st;
    const Index wall_face = at_high ? n1 + st : n1;
    WallFaceInputs in;
    in.wall_kind = kind;
    in.nx = fm.normal_x[wall_face];
    in.ny = kThreeD ? fm.normal_y[wall_face] : 0.0;
    in.nz = fm.normal_z[wall_face];
    in.cells = cells;
    for (int c = 0; c < cells; ++c) {
      const Index nc = n1 + c * inward;
      in.q[c] = {flow.rho[nc], flow.rho_u[nc], kThreeD ? flow.rho_v[nc] : 0.0, flow.rho_w[nc],
                 flow.rho_e[nc]};
      in.p[c] = flow.p[nc];
    }
    in.d = at_high ? fm.high_face_distance[n1] : fm.low_face_distance[n1];
    in.n_dist = at_high ? fm.low_face_distance[n1] : fm.high_face_distance[n1];
    if (cells >= 2) in.g12 = fm.inverse_spacing[at_high ? n1 : n1 + st];
    if (cells >= 3) in.g23 = fm.inverse_spacing[at_high ? n1 - st : n1 + 2 * st];
    return reconstruct_wall_face(in, s);
  };
  // The wall rule of `count` cells side by side from cell 1 = n1 (blocks of three cells across
  // and more), into the face-state set `into` and the wall pressures pw.
  auto wall_row = [&](bool at_high, int kind, Index n1, int count, ConservedFaceArrays& into,
                      double* pw) {
    const Index wall_face = at_high ? n1 + st : n1, f = n1 - base;
    WallRuleRow r;
    r.count = count;
    r.wall_kind = kind;
    r.inward = at_high ? -st : st;
    r.q[0] = flow.rho.data() + n1;
    r.q[1] = flow.rho_u.data() + n1;
    r.q[2] = kThreeD ? flow.rho_v.data() + n1 : nullptr;
    r.q[3] = flow.rho_w.data() + n1;
    r.q[4] = flow.rho_e.data() + n1;
    r.p = flow.p.data() + n1;
    r.nx = fm.normal_x.data() + wall_face;
    r.ny = kThreeD ? fm.normal_y.data() + wall_face : nullptr;
    r.nz = fm.normal_z.data() + wall_face;
    r.d = (at_high ? fm.high_face_distance : fm.low_face_distance).data() + n1;
    r.n_dist = (at_high ? fm.low_face_distance : fm.high_face_distance).data() + n1;
    r.g12 = fm.inverse_spacing.data() + (at_high ? n1 : n1 + st);
    r.g23 = fm.inverse_spacing.data() + (at_high ? n1 - st : n1 + 2 * st);
    r.pw = pw;
    r.out[0] = into.rho.data() + f;
    r.out[1] = into.mx.data() + f;
    r.out[2] = kThreeD ? into.my.data() + f : nullptr;
    r.out[3] = into.mz.data() + f;
    r.out[4] = into.e.data() + f;
    reconstruct_wall_face_row(r, kThreeD, s);
  };

  int lo[3] = {1, 1, 1}, hi[3] = {box.ni, box.nj, box.nk};
  lo[d] = hi[d] = 1;
  // Each wall row (cells along i) writes the face states and fluxes of its own lines of faces
  // along d: the wall rule of a stretch of the row, then its wall faces together.
  const bool wide = use_wide_vectors(s.wide_vectors);
  parallel::for_rows(lo[1], hi[1], lo[2], hi[2], hi[0] - lo[0] + 1, [&](int j, int k) {
    constexpr int kStretch = 64;
    double pw_lo[kStretch], pw_hi[kStretch];
    for (int i0 = lo[0]; i0 <= hi[0]; i0 += kStretch) {
      const int count = std::min(kStretch, hi[0] - i0 + 1);
      const Index lo0 = box.index(i0, j, k), hi0 = lo0 + (n_cells - 1) * st;
      if (cells >= 3) {
        if (low > 0) wall_row(false, low, lo0, count, ws.left, pw_lo);
        if (high > 0) wall_row(true, high, hi0, count, ws.right, pw_hi);
      } else {
        for (int c = 0; c < count; ++c) {
          if (low > 0) {
            const WallFaceResult r = wall_result(false, low, lo0 + c);
            if (cells >= 2) put_state<kThreeD>(ws.left, lo0 + c - base, r.q);
            pw_lo[c] = r.pw;
          }
          if (high > 0) {
            const WallFaceResult r = wall_result(true, high, hi0 + c);
            if (cells >= 2) put_state<kThreeD>(ws.right, hi0 + c - base, r.q);
            pw_hi[c] = r.pw;
          }
        }
      }
      for (int side = 0; side < 2; ++side) {
        if ((side == 0 ? low : high) <= 0) continue;
        const Index cell = side == 0 ? lo0 : hi0, face = side == 0 ? lo0 : hi0 + st;
        const Index f = face - base;
        const WallFaceRow a{count,
                            gamma,
                            side == 0 ? -10.0 : 10.0,
                            flow.rho.data() + cell,
                            flow.rho_e.data() + cell,
                            side == 0 ? pw_lo : pw_hi,
                            fm.normal_x.data() + face,
                            kThreeD ? fm.normal_y.data() + face : nullptr,
                            fm.normal_z.data() + face,
                            fm.face_grid_speed.data() + face,
                            fm.area.data() + face,
                            flux[0].data() + f,
                            flux[1].data() + f,
                            kThreeD ? flux[2].data() + f : nullptr,
                            flux[3].data() + f,
                            flux[4].data() + f};
        if (wide)
          wall_face_row_wide<kThreeD, kKind>(a);
        else
          wall_face_row_base<kThreeD, kKind>(a);
      }
    }
  });
}

// The net outflow of one row of interior cells for equation e, plus the rotating-frame source
// on the momentum rows (kRotating); without rotation the source is a zero added to the outflow.
// Last comes the zero artificial dissipation of the upwind schemes (it turns a negative zero into
// a positive one): the residual leaves here as the assembly of a run that holds a dissipation
// array of zeros would leave it, so that a steady run has nothing left to add.
struct ResidualRow {
  int count;
  Index sj, sk;                       // strides of the j and k faces
  const double *fi, *fj, *fk;         // the row's first low faces of the three families
  const double *vol, *mx, *my, *mz;   // the row's first cell
  double* out;
  double wx, wy, wz;
};

// kE: the equation (0 mass, 1-3 momentum, 4 energy), a compile-time choice so that the loop
// vectorises (a select on a run-time equation number does not).
template <bool kThreeD, bool kRotating, int kE>
KES_UPWIND_INLINE void residual_row(const ResidualRow& a) {
  const double *fi = a.fi, *fj = a.fj, *fk = a.fk;
  const double wx = a.wx, wy = a.wy, wz = a.wz;
  double* r = a.out;
#pragma omp simd
  for (int i = 0; i < a.count; ++i) {
    double sum = fi[i + 1] - fi[i];
    sum = sum + (fj[i + a.sj] - fj[i]);
    if (kThreeD) sum = sum + (fk[i + a.sk] - fk[i]);
    if (kE == 0 || kE == 4) {
      r[i] = sum + 0.0;
    } else {
      double source = 0.0;
      if (kRotating) {
        const double x = a.mx[i], y = kThreeD ? a.my[i] : 0.0, z = a.mz[i];
        source = kE == 1   ? (wy * z - wz * y) * a.vol[i]
                 : kE == 2 ? (wz * x - wx * z) * a.vol[i]
                           : (wx * y - wy * x) * a.vol[i];
      }
      r[i] = (source + sum) + 0.0;
    }
  }
}
template <bool kThreeD, bool kRotating, int kE>
KES_UPWIND_WIDE void residual_row_wide(const ResidualRow& a) {
  residual_row<kThreeD, kRotating, kE>(a);
}
template <bool kThreeD, bool kRotating, int kE>
void residual_row_base(const ResidualRow& a) {
  residual_row<kThreeD, kRotating, kE>(a);
}
template <bool kThreeD, bool kRotating, int kE>
void residual_row(const ResidualRow& a, bool wide) {
  if (wide)
    residual_row_wide<kThreeD, kRotating, kE>(a);
  else
    residual_row_base<kThreeD, kRotating, kE>(a);
}
template <bool kThreeD, bool kRotating>
void residual_row(const ResidualRow& a, int e, bool wide) {
  switch (e) {
    case 0:
      return residual_row<kThreeD, kRotating, 0>(a, wide);
    case 1:
      return residual_row<kThreeD, kRotating, 1>(a, wide);
    case 2:
      return residual_row<kThreeD, kRotating, 2>(a, wide);
    case 3:
      return residual_row<kThreeD, kRotating, 3>(a, wide);
    default:
      return residual_row<kThreeD, kRotating, 4>(a, wide);
  }
}

template <bool kThreeD, bool kRotating>
void cell_residuals(const LevelBox& box, const FlowState& flow, const CellMetrics& metrics,
                    const UpwindWorkspace& ws, double wx, double wy, double wz, bool wide,
                    ConservedArrays& residual) {
  const Index base = local_base(box);
  double* const out[5] = {residual.rho.data(), residual.rho_u.data(),
                          kThreeD ? residual.rho_v.data() : nullptr, residual.rho_w.data(),
                          residual.rho_e.data()};
  parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
    const Index row = box.index(1, j, k), f0 = row - base;
    for (int e = 0; e < 5; ++e) {
      if (!kThreeD && e == 2) continue;
      const ResidualRow a{box.ni,
                          box.stride_j(),
                          box.stride_k(),
                          ws.flux[0][e].data() + f0,
                          ws.flux[1][e].data() + f0,
                          kThreeD ? ws.flux[2][e].data() + f0 : nullptr,
                          metrics.cell_volume.data() + row,
                          flow.rho_u.data() + row,
                          kThreeD ? flow.rho_v.data() + row : nullptr,
                          flow.rho_w.data() + row,
                          out[e] + row,
                          wx,
                          wy,
                          wz};
      residual_row<kThreeD, kRotating>(a, e, wide);
    }
  });
}

template <bool kThreeD, UpwindFlux kKind>
void direction_fluxes(int d, int low, int high, const LevelBox& box, const FlowState& flow,
                      const FaceMetrics& fm, const ReconstructionSettings& rs,
                      UpwindWorkspace& ws) {
  const bool walls = low > 0 || high > 0;
  if (d == 0 && !walls) return i_fluxes_by_row<kThreeD, kKind>(box, flow, fm, rs, ws);
  reconstruct_faces(d, box, flow, fm, rs, ws.gate, ws.left, ws.right);
  if (walls) wall_fluxes<kThreeD, kKind>(d, low, high, box, flow, fm, rs, ws);
  face_fluxes<kThreeD, kKind>(d, low > 0, high > 0, box, fm, rs.gamma,
                              use_wide_vectors(rs.wide_vectors), ws);
}

}  // namespace

void upwind_residual(UpwindFlux kind, const BlockTable& blocks, int b, int level,
                     const FlowState& flow, const CellMetrics& metrics, const UpwindSettings& s,
                     ConservedArrays& residual, UpwindWorkspace& ws) {
  const LevelBox& box = blocks.level_box(b, level);
  if (box.ni < 1 || box.nj < 1 || box.nk < 1) return;
  const bool three_d = !box.two_d();
  ws.reserve(box.local_size(), three_d);
  const int dims = three_d ? 3 : 2;

  ReconstructionSettings rs;
  rs.gamma = s.gamma;
  rs.kappa = s.kappa;
  rs.wall_pressure_type = s.wall_pressure_type;
  rs.wall_face_type = s.wall_face_type;
  rs.weight = higher_order_weight(s.cycle, s.num_samples, s.nmesh, level);
  rs.mach_gate = three_d;
  rs.wide_vectors = s.wide_vectors;
  rs.mach_threshold = three_d ? mach_threshold(s.cycle, s.num_samples, s.nmesh, reference_mach(s))
                              : 0.0;
  if (rs.mach_gate) limiter_gates(box, flow, rs, ws.gate);

  for (int d = 0; d < dims; ++d) {
    const int low = wall_kind(blocks.face(b, 2 * d + 1).code, s.euler);
    const int high = wall_kind(blocks.face(b, 2 * d + 2).code, s.euler);
    const FaceMetrics& fm = metrics.family(d);
    if (three_d) {
      if (kind == UpwindFlux::Roe)
        direction_fluxes<true, UpwindFlux::Roe>(d, low, high, box, flow, fm, rs, ws);
      else
        direction_fluxes<true, UpwindFlux::VanLeer>(d, low, high, box, flow, fm, rs, ws);
    } else {
      if (kind == UpwindFlux::Roe)
        direction_fluxes<false, UpwindFlux::Roe>(d, low, high, box, flow, fm, rs, ws);
      else
        direction_fluxes<false, UpwindFlux::VanLeer>(d, low, high, box, flow, fm, rs, ws);
    }
  }

  // Rotation vector of the frame (two-dimensional frames turn about y only; set-up refuses any
  // other axis with a non-zero rate).
  double wx = 0.0, wy = 0.0, wz = 0.0;
  const double rate = s.frame_rotation_rate;
  if (s.rotation_axis == 1 && three_d) wx = rate;
  if (s.rotation_axis == 2) wy = rate;
  if (s.rotation_axis == 3 && three_d) wz = rate;
  const bool rotating = wx != 0.0 || wy != 0.0 || wz != 0.0;
  const bool wide = use_wide_vectors(s.wide_vectors);
  if (three_d) {
    if (rotating)
      cell_residuals<true, true>(box, flow, metrics, ws, wx, wy, wz, wide, residual);
    else
      cell_residuals<true, false>(box, flow, metrics, ws, wx, wy, wz, wide, residual);
  } else {
    if (rotating)
      cell_residuals<false, true>(box, flow, metrics, ws, wx, wy, wz, wide, residual);
    else
      cell_residuals<false, false>(box, flow, metrics, ws, wx, wy, wz, wide, residual);
  }
}

void check_upwind_settings(int wall_face_type, bool two_d, double frame_rotation_rate,
                           int rotation_axis) {
  if (wall_face_type < kFaceLinear || wall_face_type > kFaceUpwind)
    fatal("ERROR: SOLVER.WALL_FACE_TYPE " + std::to_string(wall_face_type) +
          " NOT RECOGNISED: USE LINEAR, 3RD, COMBINED OR UPWIND");
  if (two_d && frame_rotation_rate != 0.0 && rotation_axis != 2)
    fatal("ERROR: A TWO-DIMENSIONAL ROTATING FRAME TURNS ABOUT Y:"
          " FLOW.ROTATION.AXIS MUST BE Y WHEN FLOW.ROTATION.OMEGA IS NOT ZERO");
}

}  // namespace kes::solver::upwind
