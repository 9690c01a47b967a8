#include "solver/central/central_flux.hpp"

#include <algorithm>
#include <array>

#include "solver/central/dissipation.hpp"
#include "solver/central/loops.hpp"
#include "solver/core/row_kernel.hpp"
#include "solver/core/rows.hpp"
#include "solver/core/strips.hpp"

namespace kes::solver::central {

Index largest_box(const BlockTable& blocks) {
  Index largest = 0;
  for (const auto& levels : blocks.levels)
    for (const LevelBox& box : levels) largest = std::max(largest, box.local_size());
  return largest;
}

void CentralFluxWorkspace::allocate(const BlockTable& blocks) {
  capacity = 0;
  directions = 0;
  reserve(largest_box(blocks), blocks.two_d ? 2 : 3);
}

void CentralFluxWorkspace::reserve(Index box_entries, int dirs) {
  if (box_entries <= capacity && dirs <= directions && capacity > 0) return;
  capacity = std::max({box_entries, capacity, Index(1)});
  directions = std::max(directions, dirs);
  for (int d = 0; d < directions; ++d) face_state[static_cast<std::size_t>(d)].allocate(capacity);
}

namespace {

// Row kernels: restrict parameters and named rows (rows.hpp), so that the loops over i
// vectorise. Face arrays are indexed by the flat position of the face's high cell.

// 2D flux of every face of a row in place of its state: mass, x- and z-momentum, energy.
KES_ROW_KERNEL
void face_flux_row_2d(Index n0, Index count, ConservedRows2d<double> f,
                      const double* __restrict pf, NormalRows2d m) {
  for (Index n = n0; n < n0 + count; ++n) {
    const double a = m.area[n], nx = m.normal_x[n], nz = m.normal_z[n];
    const double q = (f.rho_u[n] * nx + f.rho_w[n] * nz) * a / f.rho[n];
    const double p = pf[n];
    const double mass = f.rho[n] * q, mom_x = f.rho_u[n] * q + p * nx * a;
    const double mom_z = f.rho_w[n] * q + p * nz * a, energy = (f.rho_e[n] + p) * q;
    f.rho[n] = mass;
    f.rho_u[n] = mom_x;
    f.rho_w[n] = mom_z;
    f.rho_e[n] = energy;
  }
}

// 2D balance of one variable over a row of cells from the row's buffers: high less low face of i
// (fi holds the row's count + 1 faces), then of j (fl the faces below the row, fh above); with
// `add`, the cell's value of add follows. r and add are indexed from the row's first cell n0.
KES_ROW_KERNEL
void row_balance_2d(Index count, const double* __restrict fi, const double* __restrict fl,
                    const double* __restrict fh, double* __restrict r) {
  for (Index i = 0; i < count; ++i) r[i] = fi[i + 1] - fi[i] + fh[i] - fl[i];
}
KES_ROW_KERNEL
void row_balance_add_2d(Index count, const double* __restrict fi, const double* __restrict fl,
                        const double* __restrict fh, const double* __restrict add,
                        double* __restrict r) {
  for (Index i = 0; i < count; ++i) r[i] = fi[i + 1] - fi[i] + fh[i] - fl[i] + add[i];
}

// 3D convective flux of every face of a row in place of its state (the pressure stays).
KES_ROW_KERNEL
void face_flux_row_3d(Index n0, Index count, ConservedRows3d<double> f,
                      const double* __restrict pf, NormalRows3d m) {
  for (Index n = n0; n < n0 + count; ++n) {
    const double a = m.area[n], nx = m.normal_x[n], ny = m.normal_y[n], nz = m.normal_z[n];
    const double u = (f.rho_u[n] * nx + f.rho_v[n] * ny + f.rho_w[n] * nz) * a / f.rho[n];
    const double mass = f.rho[n] * u, cx = f.rho_u[n] * u, cy = f.rho_v[n] * u;
    const double cz = f.rho_w[n] * u, energy = (f.rho_e[n] + pf[n]) * u;
    f.rho[n] = mass;
    f.rho_u[n] = cx;
    f.rho_v[n] = cy;
    f.rho_w[n] = cz;
    f.rho_e[n] = energy;
  }
}

// 3D balance of a scalar (mass, energy) over a row of cells from the row's buffers: the face
// differences of i, j, k in order (fi holds the row's count + 1 i faces; jl, jh the j faces below
// and above the row, kl, kh the k faces). With Add (the dissipation of a steady inviscid run), the
// cell's value of add follows as the residual assembly would add it: straight after the mass
// balance, after a zero (the missing viscous balance) for the energy (ZeroFirst).
template <bool Add, bool ZeroFirst>
KES_ROW_KERNEL void scalar_balance_row_3d(Index count, const double* __restrict fi,
                                          const double* __restrict jl,
                                          const double* __restrict jh,
                                          const double* __restrict kl,
                                          const double* __restrict kh,
                                          const double* __restrict add, double* __restrict r) {
  for (Index i = 0; i < count; ++i) {
    double b = fi[i + 1] - fi[i];
    b = b + jh[i] - jl[i];
    b = b + kh[i] - kl[i];
    if constexpr (Add && ZeroFirst) b = b + 0.0 + add[i];
    if constexpr (Add && !ZeroFirst) b = b + add[i];
    r[i] = b;
  }
}

// The faces of one direction around a row of cells: the three convective momentum fluxes and the
// pressure of the faces below (l) and above (h) each cell, and the unit normal and area of those
// faces.
struct MomentumFaces {
  const double *xl, *xh, *yl, *yh, *zl, *zh, *pl, *ph;
  const double *nxl, *nxh, *nyl, *nyh, *nzl, *nzh, *al, *ah;
};

// The pressure terms p n S of one direction, high face less low face, added to the momentum sums;
// and the face pointers of one direction as restrict locals, so that the loop below vectorises
// without run-time alias checks.
#define KES_PRESSURE_TERMS(f)                                                  \
  {                                                                            \
    const double ph = f##ph[i], pl = f##pl[i], ah = f##ah[i], al = f##al[i];   \
    mx = mx + ph * f##nxh[i] * ah - pl * f##nxl[i] * al;                       \
    my = my + ph * f##nyh[i] * ah - pl * f##nyl[i] * al;                       \
    mz = mz + ph * f##nzh[i] * ah - pl * f##nzl[i] * al;                       \
  }
#define KES_FACE_POINTERS(f, faces)                                                            \
  const double *__restrict f##xl = faces.xl, *__restrict f##xh = faces.xh,                     \
               *__restrict f##yl = faces.yl, *__restrict f##yh = faces.yh,                     \
               *__restrict f##zl = faces.zl, *__restrict f##zh = faces.zh,                     \
               *__restrict f##pl = faces.pl, *__restrict f##ph = faces.ph,                     \
               *__restrict f##nxl = faces.nxl, *__restrict f##nxh = faces.nxh,                 \
               *__restrict f##nyl = faces.nyl, *__restrict f##nyh = faces.nyh,                 \
               *__restrict f##nzl = faces.nzl, *__restrict f##nzh = faces.nzh,                 \
               *__restrict f##al = faces.al, *__restrict f##ah = faces.ah

// 3D balance of the three momentum components over a row: per component the three convective
// face differences, then the pressure terms p n S of the high less the low face of i, j, k. With
// Add, a zero (the missing viscous balance) and then the cell's value of add follow, as the
// residual assembly would add them.
template <bool Add>
KES_ROW_KERNEL void momentum_balance_row_3d(Index count, const MomentumFaces& faces_i,
                                            const MomentumFaces& faces_j,
                                            const MomentumFaces& faces_k,
                                            const double* __restrict ax,
                                            const double* __restrict ay,
                                            const double* __restrict az, double* __restrict rx,
                                            double* __restrict ry, double* __restrict rz) {
  KES_FACE_POINTERS(i_, faces_i);
  KES_FACE_POINTERS(j_, faces_j);
  KES_FACE_POINTERS(k_, faces_k);
  for (Index i = 0; i < count; ++i) {
    double mx = i_xh[i] - i_xl[i], my = i_yh[i] - i_yl[i], mz = i_zh[i] - i_zl[i];
    mx = mx + j_xh[i] - j_xl[i];
    my = my + j_yh[i] - j_yl[i];
    mz = mz + j_zh[i] - j_zl[i];
    mx = mx + k_xh[i] - k_xl[i];
    my = my + k_yh[i] - k_yl[i];
    mz = mz + k_zh[i] - k_zl[i];
    KES_PRESSURE_TERMS(i_)
    KES_PRESSURE_TERMS(j_)
    KES_PRESSURE_TERMS(k_)
    if constexpr (Add) {
      mx = mx + 0.0 + ax[i];
      my = my + 0.0 + ay[i];
      mz = mz + 0.0 + az[i];
    }
    rx[i] = mx;
    ry[i] = my;
    rz[i] = mz;
  }
}
#undef KES_PRESSURE_TERMS
#undef KES_FACE_POINTERS

// The face state (as central_face_states_2d forms it on an open face) and its flux in one pass:
// mass, x- and z-momentum, energy.
KES_ROW_KERNEL
void state_flux_row_2d(Index n0, Index count, Index s, double gamma,
                       ConservedRows2d<const double> w, NormalRows2d m,
                       ConservedRows2d<double> out) {
  for (Index n = n0; n < n0 + count; ++n) {
    const FaceState f =
        mean_face_state<2>(w.rho, w.rho_u, nullptr, w.rho_w, w.rho_e, n, n - s, gamma);
    const double rf = f.rho, mxf = f.mx, mzf = f.mz, ef = f.e, p = f.p;
    const double a = m.area[n], nx = m.normal_x[n], nz = m.normal_z[n];
    const double q = (mxf * nx + mzf * nz) * a / rf;
    out.rho[n] = rf * q;
    out.rho_u[n] = mxf * q + p * nx * a;
    out.rho_w[n] = mzf * q + p * nz * a;
    out.rho_e[n] = (ef + p) * q;
  }
}

// The face state (the plain mean, as central_face_states_3d forms it on an open face), its
// convective flux and its pressure in one pass.
KES_ROW_KERNEL
void state_flux_row_3d(Index n0, Index count, Index s, double gamma,
                       ConservedRows3d<const double> w, NormalRows3d m, FlowRows3d<double> out) {
  for (Index n = n0; n < n0 + count; ++n) {
    const FaceState f = mean_face_state<3>(w.rho, w.rho_u, w.rho_v, w.rho_w, w.rho_e, n, n - s,
                                           gamma);
    const double rf = f.rho, mxf = f.mx, myf = f.my, mzf = f.mz, ef = f.e, p = f.p;
    const double a = m.area[n], nx = m.normal_x[n], ny = m.normal_y[n], nz = m.normal_z[n];
    const double u = (mxf * nx + myf * ny + mzf * nz) * a / rf;
    out.rho[n] = rf * u;
    out.rho_u[n] = mxf * u;
    out.rho_v[n] = myf * u;
    out.rho_w[n] = mzf * u;
    out.rho_e[n] = (ef + p) * u;
    out.p[n] = p;
  }
}

// One row of faces of the closed layer of direction d (face 1, or face N + 1 when `high`): the
// cells n0 .. n0 + count - 1 beside it, their face states into the face-state slots, then their
// flux over them.
template <int D>
void closed_layer_row(const LevelBox& box, int d, bool high, const FlowState& flow,
                      const FaceMetrics& m, const CentralSettings& settings, int order,
                      const FaceStateRow& out, Index n0, Index count) {
  const Index f0 = high ? n0 + box.stride(d) : n0;
  if constexpr (D == 2) {
    central_wall_face_row_2d(d, flow, m, settings.gamma, box, high, n0, count, order, out);
    face_flux_row_2d(f0, count, {out.rho, out.rho_u, out.rho_w, out.rho_e}, out.p,
                     normal_rows_2d(m));
  } else {
    central_wall_face_row_3d(d, flow, m, settings.gamma, box, high, n0, count, order, out);
    face_flux_row_3d(f0, count, {out.rho, out.rho_u, out.rho_v, out.rho_w, out.rho_e}, out.p,
                     normal_rows_3d(m));
  }
}

FaceStateRow slot_row(const LevelBox& box, FaceStates& st) {
  const Index base = local_base(box);
  return {st.rho.data() - base,   st.rho_u.data() - base, st.rho_v.data() - base,
          st.rho_w.data() - base, st.rho_e.data() - base, st.p.data() - base};
}

// The closed layer of direction d a row at a time, the rows spread over the threads. The three
// passes over the layer (face states, wall values, flux) were three parallel loops, and on a wall
// of a few thousand faces starting and ending the loops cost more than the faces.
template <int D>
void closed_layer_fluxes(const LevelBox& box, int d, bool high, const FlowState& flow,
                         const FaceMetrics& m, const CentralSettings& settings, int order,
                         FaceStates& st) {
  const FaceStateRow out = slot_row(box, st);
  for_layer_rows(box, d, high ? box.cells(d) : 1, [&](Index n0, Index count) {
    closed_layer_row<D>(box, d, high, flow, m, settings, order, out, n0, count);
  });
}

// Share s of `shares` of every closed layer of a three-dimensional block, for a loop whose items
// form the block's closed layers together: each layer's faces, taken row by row (layer_rows),
// split into `shares` runs of equal length, as strip_rows splits rows. One loop forms all the
// layers of the block instead of one loop each, and every thread takes an equal part of every
// layer.
void closed_layers_share_3d(const LevelBox& box, const ClosedFaces& closed,
                            const FlowState& flow, const CellMetrics& metrics,
                            const CentralSettings& settings, CentralFluxWorkspace& ws, int shares,
                            int s) {
  for (int d = 0; d < 3; ++d)
    for (int side = 0; side < 2; ++side) {
      const bool high = side == 1;
      if (!(high ? closed.high[d] : closed.low[d])) continue;
      const int order = high ? closed.order_high[d] : closed.order_low[d];
      const LayerRows lr = layer_rows(box, d, high ? box.cells(d) : 1);
      int first = 0, last = 0;
      parallel::strip_rows(0, lr.rows * lr.count - 1, shares, s, first, last);
      const FaceStateRow out = slot_row(box, ws.face_state[static_cast<std::size_t>(d)]);
      const FaceMetrics& m = metrics.family(d);
      for (int f = first; f <= last;) {
        const int r = f / lr.count, i0 = f % lr.count;
        const int count = std::min(lr.count - i0, last - f + 1);
        closed_layer_row<3>(box, d, high, flow, m, settings, order, out, lr.first(box, r) + i0,
                            count);
        f += count;
      }
    }
}

}  // namespace

void central_flux_2d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                     const CellMetrics& metrics, const CentralSettings& settings,
                     FlowResidual& residual, CentralFluxWorkspace& ws,
                     const ConservedArrays* add, const RowSink* sink,
                     DissipationRows2d* rows) {
  const LevelBox& box = blocks.level_box(b, level);
  if (!box_has_cells(box)) return;
  ws.reserve(box.local_size(), 2);

  // The closed end faces (walls, symmetry planes) first: their states in the face-state slots,
  // replaced there by their flux (mass, x- and z-momentum, energy in the rho, rho_u, rho_w, rho_e
  // slots).
  const Index base = local_base(box), sj = box.stride_j();
  const ClosedFaces closed(blocks, b, 2, settings.wall_pressure_type);
  const bool* wall_min = closed.low;
  const bool* wall_max = closed.high;
  for (int d = 0; d < 2; ++d) {
    if (!wall_min[d] && !wall_max[d]) continue;
    FaceStates& st = ws.face_state[static_cast<std::size_t>(d)];
    const FaceMetrics& m = metrics.family(d);
    if (wall_min[d])
      closed_layer_fluxes<2>(box, d, false, flow, m, settings, closed.order_low[d], st);
    if (wall_max[d])
      closed_layer_fluxes<2>(box, d, true, flow, m, settings, closed.order_high[d], st);
  }

  // Then the rows of cells, strip by strip: the fluxes of a row's i faces and of the j faces
  // above it into the strip's row buffers (the open faces straight from the cells beside them,
  // the closed ones from the face states), and each cell's balance of its four faces at once.
  // The j faces above a row are those below the next: each flux is formed once per strip, and
  // no face flux passes through memory.
  //
  // With a sink, a row's state may change once its balance is handed over. The rows of a strip
  // are read only before that (the faces above a row are formed before its balance, and passed
  // on as those below the next row), but the faces at a strip's two ends read a row of the
  // strips beside it: they are formed first, in a loop of their own over the strips, while
  // every row still holds the state the call began with.
  const int ni = box.ni, nj = box.nj;
  const int strips = parallel::strip_count(1, nj, ni);
  // Per strip: the i faces, the j faces below and above the row in hand, the j faces above the
  // strip's last row and the row's balance, four values each.
  ws.reserve_strips(strips, 20, ni + 1);
  if (rows) {
    rows->reserve_strips(strips);
    add = &rows->output();
  }
  const FaceMetrics &mi = metrics.family(0), &mj = metrics.family(1);
  FlatArray* const r[4] = {&residual.rho, &residual.rho_u, &residual.rho_w, &residual.rho_e};
  const FlatArray* const plus[4] = {add ? &add->rho : nullptr, add ? &add->rho_u : nullptr,
                                    add ? &add->rho_w : nullptr, add ? &add->rho_e : nullptr};
  const double gamma = settings.gamma;
  // The flux slots of the face states of each direction (the closed faces).
  const FlatArray* const slot[2][4] = {
      {&ws.face_state[0].rho, &ws.face_state[0].rho_u, &ws.face_state[0].rho_w,
       &ws.face_state[0].rho_e},
      {&ws.face_state[1].rho, &ws.face_state[1].rho_u, &ws.face_state[1].rho_w,
       &ws.face_state[1].rho_e}};
  // The fluxes of the faces n0 .. n0 + count - 1 of direction d into out[v][0 ..]; a closed j
  // layer from the face states (the closed i faces are put in place by the caller).
  auto fluxes = [&](int d, Index n0, Index count, bool closed_layer, double* const* out) {
    const FaceMetrics& m = d == 0 ? mi : mj;
    if (closed_layer) {
      for (int v = 0; v < 4; ++v) std::copy_n(slot[d][v]->data() + (n0 - base), count, out[v]);
      return;
    }
    state_flux_row_2d(n0, count, d == 0 ? 1 : sj, gamma, conserved_rows_2d(flow),
                      normal_rows_2d(m), {out[0] - n0, out[1] - n0, out[2] - n0, out[3] - n0});
  };
  // Row buffer sets of strip s: 0 the i faces, 1 and 2 the j faces below and above the row in
  // hand, 3 the j faces above the strip's last row, 4 the balance.
  auto buffers = [&](int strip, int set, double* out[4]) {
    for (int v = 0; v < 4; ++v) out[v] = ws.strip_row(strip, 4 * set + v);
  };
  // The j faces below the first row and above the last row of each strip.
  auto strip_ends = [&](int strip, int first, int last) {
    double* below[4];
    double* past_last[4];
    buffers(strip, 1, below);
    buffers(strip, 3, past_last);
    fluxes(1, box.index(1, first, 1), ni, first == 1 && wall_min[1], below);
    if (sink) fluxes(1, box.index(1, last + 1, 1), ni, last == nj && wall_max[1], past_last);
    if (rows) rows->strip_ends(strip, first, last);
  };
  if (sink) parallel::for_strips(1, nj, ni, strips, strip_ends);
  parallel::for_strips(1, nj, ni, strips, [&](int strip, int first, int last) {
    double* fi[4];
    double* below[4];
    double* above[4];
    double* past_last[4];
    double* balance[4];
    buffers(strip, 0, fi);
    buffers(strip, 1, below);
    buffers(strip, 2, above);
    buffers(strip, 3, past_last);
    buffers(strip, 4, balance);
    if (!sink) strip_ends(strip, first, last);
    for (int j = first; j <= last; ++j) {
      const Index row = box.index(1, j, 1);
      fluxes(0, row, ni + 1, false, fi);
      for (int v = 0; v < 4; ++v) {
        if (wall_min[0]) fi[v][0] = (*slot[0][v])[static_cast<std::size_t>(row - base)];
        if (wall_max[0]) fi[v][ni] = (*slot[0][v])[static_cast<std::size_t>(row + ni - base)];
      }
      if (sink && j == last)
        std::copy_n(past_last, 4, above);
      else
        fluxes(1, row + sj, ni, j == nj && wall_max[1], above);
      if (rows) rows->row(strip, j, last);
      for (int v = 0; v < 4; ++v) {
        double* out = sink ? balance[v] : r[v]->data() + row;
        if (add)
          row_balance_add_2d(ni, fi[v], below[v], above[v], plus[v]->data() + row, out);
        else
          row_balance_2d(ni, fi[v], below[v], above[v], out);
      }
      if (sink) (*sink)(row, ni, balance);
      std::swap(below, above);
    }
  });
}

namespace {

// The rows of cells of a three-dimensional block, block strip by block strip (a range of j
// across the planes of the strip, parallel.hpp), plane by plane: the six values of the faces
// around a row (mass, three momenta, energy, pressure) into the strip's row buffers (the open
// faces straight from the cells beside them, the closed ones from the face states), and each
// cell's balance at once. The j faces above a row are those below the next row of its plane, the
// k faces above it those below the same row of the next plane: both are carried on within a
// strip, and no face value passes through the block's face arrays. The momentum sums of a cell
// take the six convective terms before the six pressure terms p n S.
//
// Per strip: the i faces, the j faces below and above, the k faces above, and the k faces below
// every row of a plane (nj rows), six values each. With a sink, a row's state may change once
// its balance is handed over. The rows of a strip are read only before that (the faces above a
// row are formed before its balance, and passed on), but the faces at a strip's ends read the
// rows of the strips beside it: the open j faces below the strip's first row in each plane (and,
// where a strip holds a range of planes, the open k faces below its first plane) are formed
// first, in the loop that forms the closed layers, while every row still holds the state the
// call began with. The faces above a strip's last row are those below the first row of the strip
// above it, which that strip has formed; the last strip forms those above the block's last row
// (or plane) as well. Those sets follow, then the balance.
struct StripSweep3d {
  static constexpr int kValues = 6;

  const LevelBox& box;
  const FlowState& flow;
  const CellMetrics& metrics;
  const CentralSettings& settings;
  CentralFluxWorkspace& ws;
  FlowResidual& residual;
  const ConservedArrays* add;
  const RowSink* sink;
  const ClosedFaces& closed;
  const bool* wall_min;
  const bool* wall_max;
  int ni, nj, nk;
  Index sj, sk, base;
  int strips;
  bool split_k;  // the strips hold ranges of planes
  int end_sets;
  // The strips run through the ranges of j first (parallel::block_strip): the rows beyond a
  // strip's last row (j1 + 1) belong to the next strip, those beyond its last plane (k1 + 1) to
  // the strip in_j further on.
  int in_j;
  const FaceMetrics* m[3];
  double gamma;
  Index width = 0;
  // The six slots of the face states of each direction (the closed faces).
  std::array<const FlatArray*, kValues> slot[3];

  StripSweep3d(const LevelBox& box_, const FlowState& flow_, const CellMetrics& metrics_,
               const CentralSettings& settings_, CentralFluxWorkspace& ws_,
               FlowResidual& residual_, const ConservedArrays* add_, const RowSink* sink_,
               const ClosedFaces& closed_)
      : box(box_), flow(flow_), metrics(metrics_), settings(settings_), ws(ws_),
        residual(residual_), add(add_), sink(sink_), closed(closed_), wall_min(closed_.low),
        wall_max(closed_.high),
        ni(box_.ni), nj(box_.nj), nk(box_.nk), sj(box_.stride_j()), sk(box_.stride_k()),
        base(local_base(box_)), strips(parallel::block_strip_count(nj, nk, ni)),
        split_k(strips > nj), end_sets(sink ? 2 * nk + (split_k ? 2 * nj : 0) : 0),
        in_j(strips < nj ? strips : nj), m{&metrics_.i, &metrics_.j, &metrics_.k},
        gamma(settings_.gamma) {
    const int per_strip = kValues * (4 + nj + end_sets + (sink ? 1 : 0));
    ws.reserve_strips(strips, per_strip, ni + 1, nj);
    width = ws.row_width;
    for (int d = 0; d < 3; ++d) {
      const FaceStates& st = ws.face_state[static_cast<std::size_t>(d)];
      slot[d] = {&st.rho, &st.rho_u, &st.rho_v, &st.rho_w, &st.rho_e, &st.p};
    }
  }

  double* row_of(double* set_start, int v) const { return set_start + v * width; }

  // The six values of the faces n0 .. n0 + count - 1 of direction d into `out`, from the face
  // states where the faces are a closed layer.
  void fluxes(int d, Index n0, Index count, bool closed_layer, double* out) const {
    if (closed_layer) {
      for (int v = 0; v < kValues; ++v)
        std::copy_n(slot[d][v]->data() + (n0 - base), count, row_of(out, v));
      return;
    }
    const FaceMetrics& f = *m[d];
    state_flux_row_3d(n0, count, box.stride(d), gamma, conserved_rows_3d(flow), normal_rows_3d(f),
                      {row_of(out, 0) - n0, row_of(out, 1) - n0, row_of(out, 2) - n0,
                       row_of(out, 3) - n0, row_of(out, 4) - n0, row_of(out, 5) - n0});
  }

  // The end sets of strip s: the j faces below (0) and above (1) the strip's rows in plane k, the
  // k faces below (0) and above (1) row j of the strip's planes.
  double* j_end(int strip, const parallel::RowBlock& rb, int k, int above) const {
    return ws.strip_row(strip, kValues * (4 + nj + 2 * (k - rb.k0) + above));
  }
  double* k_end(int strip, const parallel::RowBlock& rb, int j, int above) const {
    return ws.strip_row(strip, kValues * (4 + nj + 2 * nk + 2 * (j - rb.j0) + above));
  }

  // Strip s's share of the closed layers, then, with a sink, the open faces below its first row
  // of each plane (and below its first plane), and those above the block's last row (and plane)
  // where it holds them.
  void strip_ends(int strip, const parallel::RowBlock& rb, bool any_closed) const {
    if (any_closed)
      closed_layers_share_3d(box, closed, flow, metrics, settings, ws, strips, strip);
    if (!sink) return;
    for (int k = rb.k0; k <= rb.k1; ++k) {
      if (!(rb.j0 == 1 && wall_min[1]))
        fluxes(1, box.index(1, rb.j0, k), ni, false, j_end(strip, rb, k, 0));
      if (rb.j1 == nj && !wall_max[1])
        fluxes(1, box.index(1, nj + 1, k), ni, false, j_end(strip, rb, k, 1));
    }
    if (split_k)
      for (int j = rb.j0; j <= rb.j1; ++j) {
        if (!(rb.k0 == 1 && wall_min[2]))
          fluxes(2, box.index(1, j, rb.k0), ni, false, k_end(strip, rb, j, 0));
        if (rb.k1 == nk && !wall_max[2])
          fluxes(2, box.index(1, j, nk + 1), ni, false, k_end(strip, rb, j, 1));
      }
  }

  // The faces of direction d below and above the cells of a row: their values from the buffer
  // sets `low` and `high` (from `high` + shift: the i faces of a row lie in one set, the face
  // above a cell one further on), their metrics at the row and `offset` (the stride) beyond.
  MomentumFaces faces_of(int d, const double* low, const double* high, Index shift, Index row,
                         Index offset) const {
    const FaceMetrics& f = *m[d];
    high += shift;
    MomentumFaces mf{};
    mf.xl = low + 1 * width;
    mf.xh = high + 1 * width;
    mf.yl = low + 2 * width;
    mf.yh = high + 2 * width;
    mf.zl = low + 3 * width;
    mf.zh = high + 3 * width;
    mf.pl = low + 5 * width;
    mf.ph = high + 5 * width;
    mf.nxl = f.normal_x.data() + row;
    mf.nxh = f.normal_x.data() + row + offset;
    mf.nyl = f.normal_y.data() + row;
    mf.nyh = f.normal_y.data() + row + offset;
    mf.nzl = f.normal_z.data() + row;
    mf.nzh = f.normal_z.data() + row + offset;
    mf.al = f.area.data() + row;
    mf.ah = f.area.data() + row + offset;
    return mf;
  }

  // The balance of the row at `row` from the six buffer sets of faces around it, into `out` (the
  // residual arrays at the row, or the balance rows for the sink).
  void row_balance(Index row, double* i_faces, double* j_below, double* j_above, double* k_low,
                   double* k_above, double* const out[5]) const {
    const MomentumFaces fi = faces_of(0, i_faces, i_faces, 1, row, 1);
    const MomentumFaces fj = faces_of(1, j_below, j_above, 0, row, sj);
    const MomentumFaces fk = faces_of(2, k_low, k_above, 0, row, sk);
    if (add) {
      scalar_balance_row_3d<true, false>(ni, row_of(i_faces, 0), row_of(j_below, 0),
                                         row_of(j_above, 0), row_of(k_low, 0),
                                         row_of(k_above, 0), add->rho.data() + row, out[0]);
      momentum_balance_row_3d<true>(ni, fi, fj, fk, add->rho_u.data() + row,
                                    add->rho_v.data() + row, add->rho_w.data() + row, out[1],
                                    out[2], out[3]);
      scalar_balance_row_3d<true, true>(ni, row_of(i_faces, 4), row_of(j_below, 4),
                                        row_of(j_above, 4), row_of(k_low, 4),
                                        row_of(k_above, 4), add->rho_e.data() + row, out[4]);
    } else {
      scalar_balance_row_3d<false, false>(ni, row_of(i_faces, 0), row_of(j_below, 0),
                                          row_of(j_above, 0), row_of(k_low, 0),
                                          row_of(k_above, 0), nullptr, out[0]);
      momentum_balance_row_3d<false>(ni, fi, fj, fk, nullptr, nullptr, nullptr, out[1], out[2],
                                     out[3]);
      scalar_balance_row_3d<false, false>(ni, row_of(i_faces, 4), row_of(j_below, 4),
                                          row_of(j_above, 4), row_of(k_low, 4),
                                          row_of(k_above, 4), nullptr, out[4]);
    }
  }

  // The rows of strip s, plane by plane: the faces around each row, then its balance.
  void strip_balance(int strip, const parallel::RowBlock& rb) const {
    // Buffer sets of six rows: [0] the i faces, [1] and [2] the j faces below and above, [3]
    // the k faces above, [4 + j - 1] the k faces below row j of the plane.
    auto set = [&](int n) { return ws.strip_row(strip, kValues * n); };
    double* i_faces = set(0);
    double* j_below = set(1);
    double* j_above = set(2);
    double* k_above = set(3);
    double** k_below = ws.strip_slot(strip);
    for (int j = 1; j <= nj; ++j) k_below[j - 1] = set(3 + j);
    // The balance of the row in hand, for the sink.
    double* const balance = set(4 + nj + end_sets);
    double* const balance_rows[5] = {row_of(balance, 0), row_of(balance, 1), row_of(balance, 2),
                                     row_of(balance, 3), row_of(balance, 4)};
    // A set of faces formed before the strips, copied into a working set.
    auto take = [&](const double* from, double* to) {
      std::copy_n(from, kValues * width, to);
    };

    for (int k = rb.k0; k <= rb.k1; ++k) {
      for (int j = rb.j0; j <= rb.j1; ++j) {
        const Index row = box.index(1, j, k);
        double*& k_low = k_below[j - 1];
        // The faces below the row that no earlier row of the strip has formed: the j faces at the
        // strip's first row of each plane, the k faces in the strip's first plane.
        if (j == rb.j0) {
          const bool closed = j == 1 && wall_min[1];
          if (sink && !closed)
            take(j_end(strip, rb, k, 0), j_below);
          else
            fluxes(1, row, ni, closed, j_below);
        }
        if (k == rb.k0) {
          const bool closed = k == 1 && wall_min[2];
          if (sink && split_k && !closed)
            take(k_end(strip, rb, j, 0), k_low);
          else
            fluxes(2, row, ni, closed, k_low);
        }
        fluxes(0, row, ni + 1, false, i_faces);
        for (int v = 0; v < kValues; ++v) {
          if (wall_min[0])
            row_of(i_faces, v)[0] = (*slot[0][v])[static_cast<std::size_t>(row - base)];
          if (wall_max[0])
            row_of(i_faces, v)[ni] = (*slot[0][v])[static_cast<std::size_t>(row + ni - base)];
        }
        const bool j_closed = j == nj && wall_max[1], k_closed = k == nk && wall_max[2];
        if (sink && j == rb.j1 && !j_closed)
          take(j == nj ? j_end(strip, rb, k, 1) : j_end(strip + 1, rb, k, 0), j_above);
        else
          fluxes(1, row + sj, ni, j_closed, j_above);
        if (sink && split_k && k == rb.k1 && !k_closed)
          take(k == nk ? k_end(strip, rb, j, 1) : k_end(strip + in_j, rb, j, 0), k_above);
        else
          fluxes(2, row + sk, ni, k_closed, k_above);

        // The row's balance into the residual arrays, or into the balance rows for the sink.
        double* const out[5] = {
            sink ? balance_rows[0] : residual.rho.data() + row,
            sink ? balance_rows[1] : residual.rho_u.data() + row,
            sink ? balance_rows[2] : residual.rho_v.data() + row,
            sink ? balance_rows[3] : residual.rho_w.data() + row,
            sink ? balance_rows[4] : residual.rho_e.data() + row};
        row_balance(row, i_faces, j_below, j_above, k_low, k_above, out);
        if (sink) (*sink)(row, ni, balance_rows);
        // The faces above this row are those below the next row of the plane, and below the same
        // row of the next plane.
        std::swap(j_below, j_above);
        std::swap(k_low, k_above);
      }
    }
  }
};

}  // namespace

void central_flux_3d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                     const CellMetrics& metrics, const CentralSettings& settings,
                     FlowResidual& residual, CentralFluxWorkspace& ws,
                     const ConservedArrays* add, const RowSink* sink) {
  const LevelBox& box = blocks.level_box(b, level);
  if (!box_has_cells(box)) return;
  ws.reserve(box.local_size(), 3);

  // The closed end faces (walls, symmetry planes) are formed first, in a loop of their own over
  // the strips below: their states in the face-state slots, replaced there by the convective part
  // of their flux (mass, momenta, energy in the rho, rho_u, rho_v, rho_w, rho_e slots; the face
  // pressure stays in the p slot).
  const ClosedFaces closed(blocks, b, 3, settings.wall_pressure_type);
  const bool any_closed = closed.any;

  // Then the rows of cells, strip by strip (StripSweep3d).
  const StripSweep3d sweep(box, flow, metrics, settings, ws, residual, add, sink, closed);
  if (sink || any_closed)
    parallel::for_block_strips(box.nj, box.nk, box.ni, sweep.strips,
                               [&](int strip, const parallel::RowBlock& rb) {
                                 sweep.strip_ends(strip, rb, any_closed);
                               });
  parallel::for_block_strips(box.nj, box.nk, box.ni, sweep.strips,
                             [&](int strip, const parallel::RowBlock& rb) {
                               sweep.strip_balance(strip, rb);
                             });
}

}  // namespace kes::solver::central
