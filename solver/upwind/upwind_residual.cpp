#include "solver/upwind/upwind_residual.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/error.hpp"
#include "solver/core/parallel.hpp"
#include "solver/core/row_kernel.hpp"
#include "solver/core/strips.hpp"
#include "solver/upwind/face_frames.hpp"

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
  for (const auto& levels : blocks.levels)
    for (const LevelBox& box : levels)
      if (box.ni > 0 && !box.two_d()) largest = std::max(largest, box.local_size());
  if (largest > 0) reserve(largest, true);
}

void UpwindWorkspace::reserve(Index box_entries, bool three_d_box) {
  const auto n = static_cast<std::size_t>(std::max(box_entries, Index(1)));
  if (three_d_box && gate.size() < n) gate.assign(n, 0.0);
  if (!keep_face_fluxes) return;
  for (int d = 0; d < (three_d_box ? 3 : 2); ++d)
    for (int e = 0; e < 5; ++e)
      if ((three_d_box || e != 2) && flux[d][e].size() < n) flux[d][e].assign(n, 0.0);
}

namespace {

// The flux of one face from its two states, turned back to Cartesian components with the frame of
// the face and times its area: mass, x-, y-, z-momentum, energy (y-momentum zero in two
// dimensions). Two-dimensional faces have no second tangent; their t2 flux is 0 in both
// splittings, so the momentum components add a +0 for it. (A t2 flux formed as 0 times the
// mass flux would be a zero of either sign, which could change only the sign of a zero flux; the
// residual's closing + 0.0 gives the same bits for both signs.)
struct CartesianFlux {
  double mass, mx, my, mz, energy;
};

template <bool kThreeD, UpwindFlux kKind, bool kStill = false>
KES_UPWIND_INLINE CartesianFlux cartesian_flux(const FaceState& l, const FaceState& r,
                                               const FaceFrame& fr, double vg, double a,
                                               double gamma) {
  const FaceFlux F = kKind == UpwindFlux::Roe
                         ? roe_face_flux<kThreeD>(l, r, vg, gamma)
                         : van_leer_face_flux<kThreeD, kStill>(l, r, vg, gamma);
  return {F.mass * a, ((fr.nx * F.normal + fr.t1x * F.t1) + fr.t2x * F.t2) * a,
          kThreeD ? ((fr.ny * F.normal + fr.t1y * F.t1) + fr.t2y * F.t2) * a : 0.0,
          ((fr.nz * F.normal + fr.t1z * F.t1) + fr.t2z * F.t2) * a, F.energy * a};
}

// The frame of face i of a row: its normal and, in two dimensions, the kept tangent
// (face_frames.hpp); three-dimensional faces form their tangents here.
template <bool kThreeD>
KES_UPWIND_INLINE FaceFrame row_frame(const double* nx, const double* ny, const double* nz,
                                      const double* const t[2], int i) {
  if constexpr (kThreeD)
    return face_frame_3d(nx[i], ny[i], nz[i]);
  else
    return {nx[i], 0.0, nz[i], t[0][i], 0.0, t[1][i], 0.0, 0.0, 0.0};
}

// One row of faces of one direction: its metrics and tangents, the interior states on both sides
// (the left state of a face is the high-face state of the cell below it) and the fluxes, all from
// the row's first face.
struct FaceRow {
  int count;
  double gamma;
  const double *nx, *ny, *nz, *vg, *area;
  const double* t[2];  // two dimensions: the kept tangent (tx, tz)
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

// The face frame is formed once per face (two-dimensional faces take their kept tangent),
// pressure, velocities and Mach number once per face side (two divisions for both sides of a
// face, derive_states); the faces run without branches (unit stride, vectorised). kStill: every
// face of the row is at rest (its grid speed +0), which the van Leer splitting uses
// (face_flux.hpp); the speed is then the constant +0, the same value.
template <bool kThreeD, UpwindFlux kKind, bool kStill>
KES_UPWIND_INLINE void face_row(const FaceRow& a) {
  const double gamma = a.gamma;
#pragma omp simd
  for (int i = 0; i < a.count; ++i) {
    const FaceFrame fr = row_frame<kThreeD>(a.nx, a.ny, a.nz, a.t, i);
    const double vg = kStill ? 0.0 : a.vg[i];
    const FaceStates s =
        derive_states({a.lr[i], a.lx[i], kThreeD ? a.ly[i] : 0.0, a.lz[i], a.le[i]},
                      {a.rr[i], a.rx[i], kThreeD ? a.ry[i] : 0.0, a.rz[i], a.re[i]}, fr, vg, gamma);
    const CartesianFlux F =
        cartesian_flux<kThreeD, kKind, kStill>(s.l, s.r, fr, vg, a.area[i], gamma);
    store_flux<kThreeD>(a, i, F);
  }
}
template <bool kThreeD, UpwindFlux kKind, bool kStill>
KES_ROW_KERNEL
void face_row_wide(const FaceRow& a) {
  face_row<kThreeD, kKind, kStill>(a);
}
template <bool kThreeD, UpwindFlux kKind, bool kStill>
void face_row_base(const FaceRow& a) {
  face_row<kThreeD, kKind, kStill>(a);
}

// Whether every one of `count` grid speeds is +0 (the bits of 0.0; a -0 is not): an OR of the
// bits, without an early exit, so that it vectorises.
KES_UPWIND_INLINE bool all_at_rest(const double* vg, int count) {
  std::uint64_t bits = 0;
#pragma omp simd reduction(| : bits)
  for (int i = 0; i < count; ++i) bits |= std::bit_cast<std::uint64_t>(vg[i]);
  return bits == 0;
}
KES_ROW_KERNEL
bool all_at_rest_wide(const double* vg, int count) { return all_at_rest(vg, count); }
bool all_at_rest_base(const double* vg, int count) { return all_at_rest(vg, count); }

// The wall faces of one row: both states at rest relative to the face, with the wall pressure pw
// and the density and energy of the wall cell; `mach` marks the side (-10 low, 10 high).
struct WallFaceRow {
  int count;
  double gamma, mach;
  const double *rho, *e, *pw;          // the row's first wall cell, its wall pressure
  const double *nx, *ny, *nz, *vg, *area;  // the row's first wall face
  const double* t[2];                      // and its kept tangent (two dimensions)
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
    const FaceFrame fr = row_frame<kThreeD>(a.nx, a.ny, a.nz, a.t, i);
    const CartesianFlux F = cartesian_flux<kThreeD, kKind>(w, w, fr, a.vg[i], a.area[i], gamma);
    store_flux<kThreeD>(a, i, F);
  }
}
template <bool kThreeD, UpwindFlux kKind>
KES_ROW_KERNEL
void wall_face_row_wide(const WallFaceRow& a) {
  wall_face_row<kThreeD, kKind>(a);
}
template <bool kThreeD, UpwindFlux kKind>
void wall_face_row_base(const WallFaceRow& a) {
  wall_face_row<kThreeD, kKind>(a);
}

// The wall rule of `count` wall cells side by side from cell 1 = n1 (consecutive flat positions)
// of direction d, at the low or the high block face: cell 1's state on the face towards cell 2
// into out[v][0 ..] (blocks of two cells across and more; out[2] is not written in two
// dimensions) and the wall pressures into pw[0 ..]. Cells 1, 2, 3 are counted inward from the
// wall face; blocks of fewer than three cells across take the rule cell by cell.
template <bool kThreeD>
void wall_rule_cells(int d, bool at_high, int kind, Index n1, int count, const LevelBox& box,
                     const FlowState& flow, const FaceMetrics& fm,
                     const ReconstructionSettings& s, double* const out[5], double* pw) {
  const Index st = box.stride(d);
  const int cells = std::min(box.cells(d), 3);
  const Index inward = at_high ? -st : st;
  if (cells >= 3) {
    const Index wall_face = at_high ? n1 + st : n1;
    WallRuleRow r;
    r.count = count;
    r.wall_kind = kind;
    r.inward = inward;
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
    for (int v = 0; v < 5; ++v) r.out[v] = kThreeD || v != 2 ? out[v] : nullptr;
    reconstruct_wall_face_row(r, kThreeD, s);
    return;
  }
  for (int c = 0; c < count; ++c) {
    const Index m = n1 + c, wall_face = at_high ? m + st : m;
    WallFaceInputs in;
    in.wall_kind = kind;
    in.nx = fm.normal_x[wall_face];
    in.ny = kThreeD ? fm.normal_y[wall_face] : 0.0;
    in.nz = fm.normal_z[wall_face];
    in.cells = cells;
    for (int k = 0; k < cells; ++k) {
      const Index nc = m + k * inward;
      in.q[k] = {flow.rho[nc], flow.rho_u[nc], kThreeD ? flow.rho_v[nc] : 0.0, flow.rho_w[nc],
                 flow.rho_e[nc]};
      in.p[k] = flow.p[nc];
    }
    in.d = at_high ? fm.high_face_distance[m] : fm.low_face_distance[m];
    in.n_dist = at_high ? fm.low_face_distance[m] : fm.high_face_distance[m];
    if (cells >= 2) in.g12 = fm.inverse_spacing[at_high ? m : m + st];
    if (cells >= 3) in.g23 = fm.inverse_spacing[at_high ? m - st : m + 2 * st];
    const WallFaceResult r = reconstruct_wall_face(in, s);
    if (cells >= 2) {
      out[0][c] = r.q.rho;
      out[1][c] = r.q.mx;
      if (kThreeD) out[2][c] = r.q.my;
      out[3][c] = r.q.mz;
      out[4][c] = r.q.e;
    }
    pw[c] = r.pw;
  }
}

// The net outflow of one row of interior cells for equation e, plus the rotating-frame source
// on the momentum rows (kRotating); without rotation the source is a zero added to the outflow.
// Last comes the zero artificial dissipation of the upwind schemes (it turns a negative zero into
// a positive one): the residual leaves here as the assembly of a run that holds a dissipation
// array of zeros would leave it, so that a steady run has nothing left to add.
struct ResidualRow {
  int count;
  const double* fi;                   // the row's i faces from its first low face
  const double *fjl, *fjh, *fkl, *fkh;  // the j and k faces below and above the row's cells
  const double *vol, *mx, *my, *mz;   // the row's first cell
  double* out;
  double wx, wy, wz;
};

// kE: the equation (0 mass, 1-3 momentum, 4 energy), a compile-time choice so that the loop
// vectorises (a select on a run-time equation number does not).
template <bool kThreeD, bool kRotating, int kE>
KES_UPWIND_INLINE void residual_row(const ResidualRow& a) {
  const double *fi = a.fi, *fjl = a.fjl, *fjh = a.fjh, *fkl = a.fkl, *fkh = a.fkh;
  const double wx = a.wx, wy = a.wy, wz = a.wz;
  double* r = a.out;
#pragma omp simd
  for (int i = 0; i < a.count; ++i) {
    double sum = fi[i + 1] - fi[i];
    sum = sum + (fjh[i] - fjl[i]);
    if (kThreeD) sum = sum + (fkh[i] - fkl[i]);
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
KES_ROW_KERNEL
void residual_row_wide(const ResidualRow& a) {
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

// Van Leer rows of faces at rest take the still copy (two products less per face); Roe's
// splitting has no work terms of the grid speed and takes one copy.
template <bool kThreeD, UpwindFlux kKind>
void face_row(const FaceRow& a, bool wide) {
  if constexpr (kKind == UpwindFlux::VanLeer) {
    if (a.gamma > 0.0 &&
        (wide ? all_at_rest_wide(a.vg, a.count) : all_at_rest_base(a.vg, a.count))) {
      if (wide)
        face_row_wide<kThreeD, kKind, true>(a);
      else
        face_row_base<kThreeD, kKind, true>(a);
      return;
    }
  }
  if (wide)
    face_row_wide<kThreeD, kKind, false>(a);
  else
    face_row_base<kThreeD, kKind, false>(a);
}
template <bool kThreeD, UpwindFlux kKind>
void wall_face_row(const WallFaceRow& a, bool wide) {
  if (wide)
    wall_face_row_wide<kThreeD, kKind>(a);
  else
    wall_face_row_base<kThreeD, kKind>(a);
}

// A row of `count` faces of the face family m from face n: the left and right states l, r and the
// flux rows o, each five rows (mass, x-, y-, z-momentum, energy) read from their entries la, ra
// and oa on. Two-dimensional rows have no y members.
// The kept tangents of the row of faces of family d from face n (two dimensions).
template <bool kThreeD>
void frame_rows(const FrameView& fv, int d, Index n, const double* t[2]) {
  t[0] = kThreeD ? nullptr : fv.at(d, 0, n);
  t[1] = kThreeD ? nullptr : fv.at(d, 1, n);
}

template <bool kThreeD>
FaceRow face_row_at(int count, double gamma, const FaceMetrics& m, const FrameView& fv, int d,
                    Index n, const double* const* l, Index la, const double* const* r, Index ra,
                    double* const* o, Index oa) {
  FaceRow row{count,
          gamma,
          m.normal_x.data() + n,
          kThreeD ? m.normal_y.data() + n : nullptr,
          m.normal_z.data() + n,
          m.face_grid_speed.data() + n,
          m.area.data() + n,
          {},
          l[0] + la,
          l[1] + la,
          kThreeD ? l[2] + la : nullptr,
          l[3] + la,
          l[4] + la,
          r[0] + ra,
          r[1] + ra,
          kThreeD ? r[2] + ra : nullptr,
          r[3] + ra,
          r[4] + ra,
          o[0] + oa,
          o[1] + oa,
          kThreeD ? o[2] + oa : nullptr,
          o[3] + oa,
          o[4] + oa};
  frame_rows<kThreeD>(fv, d, n, row.t);
  return row;
}

// A row of `count` wall faces of the family m from face n, beside the wall cells from `cell` on
// (at_high: the wall lies on their high side), with the wall pressures pw; fluxes into the five
// rows o from entry oa on.
template <bool kThreeD>
WallFaceRow wall_face_row_at(int count, double gamma, bool at_high, const FlowState& flow,
                             Index cell, const double* pw, const FaceMetrics& m,
                             const FrameView& fv, int d, Index n, double* const* o, Index oa) {
  WallFaceRow row{count,
          gamma,
          at_high ? 10.0 : -10.0,
          flow.rho.data() + cell,
          flow.rho_e.data() + cell,
          pw,
          m.normal_x.data() + n,
          kThreeD ? m.normal_y.data() + n : nullptr,
          m.normal_z.data() + n,
          m.face_grid_speed.data() + n,
          m.area.data() + n,
          {},
          o[0] + oa,
          o[1] + oa,
          kThreeD ? o[2] + oa : nullptr,
          o[3] + oa,
          o[4] + oa};
  frame_rows<kThreeD>(fv, d, n, row.t);
  return row;
}

// The fluxes of the i faces 1 .. ni + 1 of the row of cells whose cell 0 is c0 into fi (entries
// 0 .. ni): the states of cells 0 .. ni + 1 reconstructed into il and ir (with the limiter gates
// from `gate` in three dimensions), the wall rule at closed ends (low, high: the wall kinds of
// the block's i faces), then the faces between interior states.
template <bool kThreeD, UpwindFlux kKind>
void i_face_fluxes(const LevelBox& box, Index c0, int low, int high, const FlowState& flow,
                   const FaceMetrics& mi, const FrameView& fv, const ReconstructionSettings& rs,
                   const double* gate,
                   double* const* il, double* const* ir, double* const* fi, bool wide) {
  const int ni = box.ni;
  reconstruct_stretch(c0, ni + 2, 1, kThreeD, flow, mi, rs, gate, il, ir);
  int f_lo = 1, f_hi = ni + 1;  // the faces between interior states
  for (int side = 0; side < 2; ++side) {
    const int kind = side == 0 ? low : high;
    if (kind <= 0) continue;
    const bool at_high = side == 1;
    const Index cell = at_high ? c0 + ni : c0 + 1, face = at_high ? cell + 1 : cell;
    const int at = at_high ? ni : 1;  // cell 1's buffer entry
    double* const* st = at_high ? ir : il;
    double* const o[5] = {st[0] + at, st[1] + at, kThreeD ? st[2] + at : nullptr, st[3] + at,
                          st[4] + at};
    double pw = 0.0;
    wall_rule_cells<kThreeD>(0, at_high, kind, cell, 1, box, flow, mi, rs, o, &pw);
    // The wall face's flux entry: 0 or ni.
    wall_face_row<kThreeD, kKind>(
        wall_face_row_at<kThreeD>(1, rs.gamma, at_high, flow, cell, &pw, mi, fv, 0, face, fi,
                                  at_high ? ni : 0),
        wide);
    (at_high ? f_hi : f_lo) += at_high ? -1 : 1;
  }
  const int count = f_hi - f_lo + 1;
  if (count > 0)
    face_row<kThreeD, kKind>(face_row_at<kThreeD>(count, rs.gamma, mi, fv, 0, c0 + f_lo, il,
                                                  f_lo - 1,
                                                  ir, f_lo, fi, f_lo - 1),
                             wide);
}

// Row buffers of a two-dimensional strip: ten sets of four (rho, rho_u, rho_w, rho_e; no rho_v)
// and the wall pressures of the two j walls.
constexpr int kStripRows2d = 10 * 4 + 2;

// The residual of a two-dimensional block by strips of rows (one strip per thread). Along each
// row of cells the i face states are reconstructed into row buffers and the i face fluxes formed
// from them; the j face states of a row of faces pair the high-face states of the row of cells
// below (carried from the row before) with the low-face states of the row above, and the j face
// fluxes above a row are those below the next. Each cell's balance is formed as soon as its
// four faces are known: neither face states nor face fluxes pass through block-sized arrays.
// Every face's flux is formed by the same operations as face by face through such arrays (the
// wall rule, where a block face is a wall, in place of the interior states next to it); a strip
// forms its first row of j faces afresh (the strip below forms it too).
template <UpwindFlux kKind>
void residual_by_strips_2d(const LevelBox& box, const FlowState& flow, const CellMetrics& metrics,
                           const FrameView& fv, const ReconstructionSettings& rs,
                           const int low[2], const int high[2],
                           double wy, bool wide, ConservedArrays& residual, UpwindWorkspace& ws) {
  const int ni = box.ni, nj = box.nj;
  const Index sj = box.stride_j(), base = local_base(box);
  const FaceMetrics &mi = metrics.family(0), &mj = metrics.family(1);
  const double gamma = rs.gamma;
  const bool rotating = wy != 0.0;
  const bool keep = ws.keep_face_fluxes;
  const Index row_work = kResidualCellWeight * ni;
  const int strips = parallel::strip_count(1, nj, row_work);
  ws.reserve_strips(strips, kStripRows2d, ni + 2);
  double* const out[5] = {residual.rho.data(), residual.rho_u.data(), nullptr,
                          residual.rho_w.data(), residual.rho_e.data()};
  parallel::for_strips(1, nj, row_work, strips, [&](int strip, int first, int last) {
    int next = 0;
    auto take = [&](double* (&p)[5]) {
      for (int v = 0; v < 5; ++v) p[v] = v == 2 ? nullptr : ws.strip_row(strip, next++);
    };
    // il, ir: the high- and low-face states of a row's cells 0 .. ni + 1 along i; fi: the
    // fluxes of its i faces 1 .. ni + 1; jl_prev, jl_cur: the high-face states along j of two
    // rows of cells, jr the low-face states of the row above; below, above: the j face fluxes
    // below and above a row of cells; wlo, whi: the wall rule's states next to the j walls.
    double *il[5], *ir[5], *fi[5], *jl_prev[5], *jl_cur[5], *jr[5], *below[5], *above[5],
        *wlo[5], *whi[5];
    take(il);
    take(ir);
    take(fi);
    take(jl_prev);
    take(jl_cur);
    take(jr);
    take(below);
    take(above);
    take(wlo);
    take(whi);
    double* const pw_lo = ws.strip_row(strip, next++);
    double* const pw_hi = ws.strip_row(strip, next++);

    // The j walls' rule where the strip forms the wall face or the face next to it.
    if (low[1] > 0 && first <= 2)
      wall_rule_cells<false>(1, false, low[1], box.index(1, 1, 1), ni, box, flow, mj, rs, wlo,
                             pw_lo);
    if (high[1] > 0 && last + 1 >= nj)
      wall_rule_cells<false>(1, true, high[1], box.index(1, nj, 1), ni, box, flow, mj, rs, whi,
                             pw_hi);

    auto reconstruct_j = [&](int m, double* const* l, double* const* r) {
      reconstruct_stretch(box.index(1, m, 1), ni, sj, false, flow, mj, rs, nullptr, l, r);
    };
    // The fluxes of the j faces of row f (face f between the rows of cells f - 1 and f) into o.
    auto j_faces = [&](int f, double* const* l, double* const* r, double* const* o) {
      const Index n = box.index(1, f, 1);
      if ((f == 1 && low[1] > 0) || (f == nj + 1 && high[1] > 0)) {
        const bool at_low = f == 1;
        const Index cell = at_low ? n : n - sj;
        wall_face_row<false, kKind>(wall_face_row_at<false>(ni, gamma, !at_low, flow, cell,
                                                            at_low ? pw_lo : pw_hi, mj, fv, 1,
                                                            n, o, 0),
                                    wide);
      } else {
        double* const* lf = f == 2 && low[1] > 0 && nj >= 2 ? wlo : l;
        double* const* rf = f == nj && high[1] > 0 && nj >= 2 ? whi : r;
        face_row<false, kKind>(face_row_at<false>(ni, gamma, mj, fv, 1, n, lf, 0, rf, 0, o, 0),
                               wide);
      }
      if (keep && (f > first || first == 1))
        for (int e = 0; e < 5; ++e)
          if (e != 2) std::copy_n(o[e], ni, ws.flux[1][e].data() + (n - base));
    };
    // The fluxes of the i faces of row j into fi.
    auto i_faces = [&](int j) {
      const Index c0 = box.index(0, j, 1);
      i_face_fluxes<false, kKind>(box, c0, low[0], high[0], flow, mi, fv, rs, nullptr, il, ir, fi,
                                  wide);
      if (keep)
        for (int e = 0; e < 5; ++e)
          if (e != 2) std::copy_n(fi[e], ni + 1, ws.flux[0][e].data() + (c0 + 1 - base));
    };

    reconstruct_j(first - 1, jl_prev, jr);
    reconstruct_j(first, jl_cur, jr);
    j_faces(first, jl_prev, jr, below);
    std::swap(jl_prev, jl_cur);
    for (int j = first; j <= last; ++j) {
      i_faces(j);
      reconstruct_j(j + 1, jl_cur, jr);
      j_faces(j + 1, jl_prev, jr, above);
      std::swap(jl_prev, jl_cur);
      const Index row = box.index(1, j, 1);
      for (int e = 0; e < 5; ++e) {
        if (e == 2) continue;
        const ResidualRow a{ni,
                            fi[e],
                            below[e],
                            above[e],
                            nullptr,
                            nullptr,
                            metrics.cell_volume.data() + row,
                            flow.rho_u.data() + row,
                            nullptr,
                            flow.rho_w.data() + row,
                            out[e] + row,
                            0.0,
                            wy,
                            0.0};
        if (rotating)
          residual_row<false, true>(a, e, wide);
        else
          residual_row<false, false>(a, e, wide);
      }
      std::swap(below, above);
    }
  });
}


// Row buffers of a three-dimensional strip: fifteen sets of five rows and four rows of wall
// pressures, and two sets for each row of cells of a plane (the k face fluxes below the row and
// the high-face states along k of its cells, passed on from plane to plane). A set is named by its
// first row; its rows v = rho, rho_u, rho_v, rho_w, rho_e follow one buffer width apart.
constexpr int kStripSets3d = 15;

// The row buffers of one three-dimensional strip, taken from the strip's buffers in order.
//   il, ir      the high- and low-face states of a row's cells 0 .. ni + 1 along i; fi: the
//               fluxes of its i faces;
//   jl_prev, jl_cur  the high-face states along j of two rows of a plane, jr the low-face states
//               of the row above; j_below, j_above: the j face fluxes below and above a row;
//   kl_new, kr  the high- and low-face states along k of the row in the next plane; k_above: the
//               k face fluxes above a row;
//   wall        the wall rule of the j and k walls (wall[d - 1][side], side 0 low, 1 high): the
//               states next to the wall, the wall pressures, and the row of wall cells they were
//               formed for. A wall's face and the face next to it take the rule of the same row of
//               wall cells; the second takes it from here when nothing has overwritten it in
//               between (the low walls' faces are formed in the same step of a row, the high j
//               wall's in consecutive rows);
//   slot        slot[j - 1]: the k face fluxes below row j of the next plane; slot[nj + j - 1]:
//               the high-face states along k of its cells below.
struct StripRows3d {
  using Rows = std::array<double*, 5>;
  struct WallRule {
    Rows states;
    double* pw;
    Index cell = -1;
  };
  Rows il, ir, fi;
  double *jl_prev, *jl_cur, *j_below, *j_above, *kl_new, *k_above;
  Rows jr, kr;
  WallRule wall[2][2];
  double** slot;

  StripRows3d(UpwindWorkspace& ws, int strip, int nj) {
    const Index width = ws.row_width;
    int next = 0;
    auto take = [&] {
      double* set = ws.strip_row(strip, next);
      next += 5;
      return set;
    };
    auto take_rows = [&] {
      double* set = take();
      return Rows{set, set + width, set + 2 * width, set + 3 * width, set + 4 * width};
    };
    il = take_rows(), ir = take_rows(), fi = take_rows();
    jl_prev = take(), jl_cur = take(), j_below = take(), j_above = take();
    kl_new = take(), k_above = take();
    jr = take_rows(), kr = take_rows();
    for (auto& dir : wall)
      for (WallRule& side : dir) side.states = take_rows();
    for (auto& dir : wall)
      for (WallRule& side : dir) side.pw = ws.strip_row(strip, next++);
    slot = ws.strip_slot(strip);
    for (int n = 0; n < 2 * nj; ++n) slot[n] = take();
  }
};

// The residual of a three-dimensional block by strips of rows (rows of cells along i, j fastest;
// one strip per thread). Along each row the i face states are reconstructed into row buffers
// and the i face fluxes formed from them. The j faces above a row pair the high-face states along
// j of its cells with the low-face states of the row above, and are the faces below the next
// row of the plane; the k faces above a row pair its high-face states along k with the low-face
// states of the row in the next plane, and are passed on to that row with its high-face states.
// Each cell's balance is formed as soon as its six faces are known. Every face's flux is formed
// by the same operations as through block-sized face arrays; the wall rule of a wall's faces is
// formed where they are (a strip forms the first faces of its rows afresh). The limiter gates of
// the cells are formed first, for the whole box.
template <UpwindFlux kKind>
void residual_by_strips_3d(const LevelBox& box, const FlowState& flow, const CellMetrics& metrics,
                           const FrameView& fv, const ReconstructionSettings& rs,
                           const int low[3], const int high[3],
                           double wx, double wy, double wz, bool wide, ConservedArrays& residual,
                           UpwindWorkspace& ws) {
  const int ni = box.ni, nj = box.nj;
  const Index sj = box.stride_j(), sk = box.stride_k(), base = local_base(box);
  const FaceMetrics* const fam[3] = {&metrics.i, &metrics.j, &metrics.k};
  const FaceMetrics& mi = metrics.i;
  const double gamma = rs.gamma;
  const bool rotating = wx != 0.0 || wy != 0.0 || wz != 0.0;
  const bool keep = ws.keep_face_fluxes;
  const Index row_work = kResidualCellWeight * ni;
  const int strips = parallel::block_strip_count(nj, box.nk, row_work);
  ws.reserve_strips(strips, 5 * (kStripSets3d + 2 * nj) + 4, ni + 2, 2 * nj);
  double* const out[5] = {residual.rho.data(), residual.rho_u.data(), residual.rho_v.data(),
                          residual.rho_w.data(), residual.rho_e.data()};
  const Index width = ws.row_width;
  using Rows = std::array<double*, 5>;
  auto rows_of = [width](double* set) {
    return Rows{set, set + width, set + 2 * width, set + 3 * width, set + 4 * width};
  };
  parallel::for_block_strips(nj, box.nk, row_work, strips, [&](int strip, const parallel::RowBlock& rb) {
    StripRows3d sr(ws, strip, nj);
    using WallRule = StripRows3d::WallRule;
    const Rows &il = sr.il, &ir = sr.ir, &fi = sr.fi, &jr = sr.jr, &kr = sr.kr;
    double *&jl_prev = sr.jl_prev, *&jl_cur = sr.jl_cur, *&j_below = sr.j_below;
    double *&j_above = sr.j_above, *&kl_new = sr.kl_new, *&k_above = sr.k_above;
    WallRule(&w)[2][2] = sr.wall;
    double** const slot = sr.slot;

    auto reconstruct = [&](int d, Index n0, const Rows& l, const Rows& r) {
      reconstruct_stretch(n0, ni, box.stride(d), true, flow, *fam[d], rs,
                          ws.gate.data() + (n0 - base), l.data(), r.data());
    };
    // The wall rule of the wall of direction d (j or k) on the side at_high for the row of wall
    // cells from `cell`.
    auto wall_rule = [&](int d, bool at_high, Index cell) -> const WallRule& {
      WallRule& rule = w[d - 1][at_high ? 1 : 0];
      if (rule.cell != cell) {
        wall_rule_cells<true>(d, at_high, at_high ? high[d] : low[d], cell, ni, box, flow,
                              *fam[d], rs, rule.states.data(), rule.pw);
        rule.cell = cell;
      }
      return rule;
    };
    // The fluxes of the row of faces f of direction d (j or k) whose high cells start at n:
    // between interior states l (of the cells below) and r (above), or by the wall rule.
    auto cross_faces = [&](int d, Index n, int f, const Rows& l, const Rows& r, const Rows& o) {
      const FaceMetrics& m = *fam[d];
      const Index st = box.stride(d);
      const int cells = box.cells(d);
      const int lo = low[d], hi = high[d];
      if ((f == 1 && lo > 0) || (f == cells + 1 && hi > 0)) {
        const bool at_low = f == 1;
        const Index cell = at_low ? n : n - st;
        const WallRule& rule = wall_rule(d, !at_low, cell);
        wall_face_row<true, kKind>(wall_face_row_at<true>(ni, gamma, !at_low, flow, cell, rule.pw,
                                                          m, fv, d, n, o.data(), 0),
                                   wide);
      } else {
        const double* const* lf = l.data();
        const double* const* rf = r.data();
        if (f == 2 && lo > 0 && cells >= 2) lf = wall_rule(d, false, n - st).states.data();
        if (f == cells && hi > 0 && cells >= 2) rf = wall_rule(d, true, n).states.data();
        face_row<true, kKind>(
            face_row_at<true>(ni, gamma, m, fv, d, n, lf, 0, rf, 0, o.data(), 0), wide);
      }
    };
    auto kept = [&](int d, Index n, int count, const Rows& o) {
      if (keep)
        for (int e = 0; e < 5; ++e) std::copy_n(o[e], count, ws.flux[d][e].data() + (n - base));
    };
    // The fluxes of the i faces of the row from cell n (cell 1) into fi.
    auto i_faces = [&](Index n) {
      const Index c0 = n - 1;
      i_face_fluxes<true, kKind>(box, c0, low[0], high[0], flow, mi, fv, rs,
                                 ws.gate.data() + (c0 - base), il.data(), ir.data(), fi.data(),
                                 wide);
      kept(0, n, ni + 1, fi);
    };

    for (int k = rb.k0; k <= rb.k1; ++k) {
      for (int j = rb.j0; j <= rb.j1; ++j) {
        const Index row = box.index(1, j, k);
        double*& k_below = slot[j - 1];
        double*& kl = slot[nj + j - 1];
        // The j faces below the row: formed afresh at the strip's first row of each plane (kept
        // once: where no row below forms them).
        if (j == rb.j0) {
          reconstruct(1, row - sj, rows_of(jl_prev), jr);
          reconstruct(1, row, rows_of(jl_cur), jr);
          cross_faces(1, row, j, rows_of(jl_prev), jr, rows_of(j_below));
          if (j == 1) kept(1, row, ni, rows_of(j_below));
          std::swap(jl_prev, jl_cur);
        }
        // The k faces below the row: formed afresh in the strip's first plane.
        if (k == rb.k0) {
          reconstruct(2, row - sk, rows_of(kl), kr);
          reconstruct(2, row, rows_of(kl_new), kr);
          cross_faces(2, row, k, rows_of(kl), kr, rows_of(k_below));
          if (k == 1) kept(2, row, ni, rows_of(k_below));
          std::swap(kl, kl_new);
        }
        i_faces(row);
        reconstruct(1, row + sj, rows_of(jl_cur), jr);
        cross_faces(1, row + sj, j + 1, rows_of(jl_prev), jr, rows_of(j_above));
        kept(1, row + sj, ni, rows_of(j_above));
        std::swap(jl_prev, jl_cur);
        reconstruct(2, row + sk, rows_of(kl_new), kr);
        cross_faces(2, row + sk, k + 1, rows_of(kl), kr, rows_of(k_above));
        kept(2, row + sk, ni, rows_of(k_above));

        const Rows jb = rows_of(j_below), ja = rows_of(j_above);
        const Rows kb = rows_of(k_below), ka = rows_of(k_above);
        for (int e = 0; e < 5; ++e) {
          const ResidualRow a{ni,
                              fi[e],
                              jb[e],
                              ja[e],
                              kb[e],
                              ka[e],
                              metrics.cell_volume.data() + row,
                              flow.rho_u.data() + row,
                              flow.rho_v.data() + row,
                              flow.rho_w.data() + row,
                              out[e] + row,
                              wx,
                              wy,
                              wz};
          if (rotating)
            residual_row<true, true>(a, e, wide);
          else
            residual_row<true, false>(a, e, wide);
        }
        std::swap(j_below, j_above);
        // The row in the next plane finds its k faces below and the high-face states along k of
        // the cells below it in the row's slots.
        std::swap(k_below, k_above);
        std::swap(kl, kl_new);
      }
    }
  });
}

}  // namespace

void upwind_residual(UpwindFlux kind, const BlockTable& blocks, int b, int level,
                     const FlowState& flow, const CellMetrics& metrics, const UpwindSettings& s,
                     ConservedArrays& residual, UpwindWorkspace& ws) {
  const LevelBox& box = blocks.level_box(b, level);
  if (box.ni < 1 || box.nj < 1 || box.nk < 1) return;
  const bool three_d = !box.two_d();
  ws.reserve(box.local_size(), three_d);
  const FrameView fv = three_d ? FrameView{} : ws.frames.of(blocks, b, level, metrics);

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
  if (!three_d) {
    int low[2], high[2];
    for (int d = 0; d < 2; ++d) {
      low[d] = wall_kind(blocks.face(b, 2 * d + 1).code, s.euler);
      high[d] = wall_kind(blocks.face(b, 2 * d + 2).code, s.euler);
    }
    // Two-dimensional frames turn about y only (set-up refuses any other axis with a non-zero
    // rate).
    const double wy = s.rotation_axis == 2 ? s.frame_rotation_rate : 0.0;
    const bool wide = s.wide_vectors;
    if (kind == UpwindFlux::Roe)
      residual_by_strips_2d<UpwindFlux::Roe>(box, flow, metrics, fv, rs, low, high, wy, wide,
                                             residual, ws);
    else
      residual_by_strips_2d<UpwindFlux::VanLeer>(box, flow, metrics, fv, rs, low, high, wy, wide,
                                                 residual, ws);
    return;
  }
  limiter_gates(box, flow, rs, ws.gate);
  int low[3], high[3];
  for (int d = 0; d < 3; ++d) {
    low[d] = wall_kind(blocks.face(b, 2 * d + 1).code, s.euler);
    high[d] = wall_kind(blocks.face(b, 2 * d + 2).code, s.euler);
  }
  // Rotation vector of the frame.
  double wx = 0.0, wy = 0.0, wz = 0.0;
  const double rate = s.frame_rotation_rate;
  if (s.rotation_axis == 1) wx = rate;
  if (s.rotation_axis == 2) wy = rate;
  if (s.rotation_axis == 3) wz = rate;
  const bool wide = s.wide_vectors;
  if (kind == UpwindFlux::Roe)
    residual_by_strips_3d<UpwindFlux::Roe>(box, flow, metrics, fv, rs, low, high, wx, wy, wz, wide,
                                           residual, ws);
  else
    residual_by_strips_3d<UpwindFlux::VanLeer>(box, flow, metrics, fv, rs, low, high, wx, wy, wz,
                                               wide, residual, ws);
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
