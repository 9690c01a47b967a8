#include "solver/central/dissipation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "common/error.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/central/loops.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/core/row_kernel.hpp"
#include "solver/core/rows.hpp"
#include "solver/core/strips.hpp"
#include "solver/exchange/faces.hpp"
#include "solver/exchange/ghost_rows.hpp"

namespace kes::solver::central {

void DissipationWorkspace::allocate(const BlockTable&, Index nijknb, int n_dims) {
  dims = 0;
  flat_entries = 0;
  reserve(n_dims, nijknb + 1);
}

void DissipationWorkspace::reserve(int n_dims, Index flat) {
  if (n_dims <= dims && flat <= flat_entries) return;
  dims = std::max(dims, n_dims);
  flat_entries = std::max(flat_entries, flat);
  const int nvar = dims + 2;
  // New entries are zeros that take no memory until a pass writes them (FlatArray).
  auto size = [](FlatArray& a, Index n) { a.resize(static_cast<std::size_t>(n)); };
  for (int v = 0; v < nvar; ++v) size(laplacian[v], flat_entries);
  for (int d = 0; d < dims; ++d) size(direction_radius[d], flat_entries);
  size(pressure_sensor, flat_entries);
}

namespace {

// What depends on the dimension; everything else below is shared by both members.
template <int D>
struct Dim;
template <>
struct Dim<2> {
  static constexpr int nvar = 4;
  static constexpr JstConstants k = kJst2d;
  static std::array<const FlatArray*, 4> variables(const FlowState& f) {
    return {&f.rho, &f.rho_u, &f.rho_w, &f.rho_e};
  }
  static FlatArray& output(DissipationArrays& out, int v) { return out.eq2d(v); }
  static void wall_face_row(int d, const FlowState& flow, const FaceMetrics& m, double gamma,
                            const LevelBox& box, bool high, Index n0, Index count, int order,
                            const FaceStateRow& st) {
    central_wall_face_row_2d(d, flow, m, gamma, box, high, n0, count, order, st);
  }
};
template <>
struct Dim<3> {
  static constexpr int nvar = 5;
  static constexpr JstConstants k = kJst3d;
  static std::array<const FlatArray*, 5> variables(const FlowState& f) {
    return {&f.rho, &f.rho_u, &f.rho_v, &f.rho_w, &f.rho_e};
  }
  static FlatArray& output(DissipationArrays& out, int v) { return out.eq3d(v); }
  static void wall_face_row(int d, const FlowState& flow, const FaceMetrics& m, double gamma,
                            const LevelBox& box, bool high, Index n0, Index count, int order,
                            const FaceStateRow& st) {
    central_wall_face_row_3d(d, flow, m, gamma, box, high, n0, count, order, st);
  }
};

template <int D>
void check_workspace(Index flat_entries, DissipationWorkspace& ws) {
  ws.reserve(D, flat_entries);
}

// The block strips of a block's rows of cells (parallel.hpp), one strip per thread. The buffers of a strip come in sets of `per_set` rows, one set for the
// faces of each kind around the row in hand: [0] its i faces (ni + 1 of them), [1] and [2] the
// j faces below and above it, and in three dimensions [3] the k faces above it and [4 + j - 1]
// the k faces below row j of the plane (kept from the plane before). `extra` rows follow the
// sets.
struct StripSets {
  double* i_faces;
  double* j_below;
  double* j_above;
  double* k_above;
  double** k_below;  // per row j of a plane (3D)
  double* extra;
};
template <int D>
int strip_sets(int nj) {
  return D == 3 ? 4 + nj : 3;
}
template <int D>
StripSets take_sets(DissipationWorkspace& ws, int strip, int per_set, int nj) {
  auto set = [&](int n) { return ws.strip_row(strip, per_set * n); };
  StripSets s{set(0), set(1), set(2), nullptr, nullptr, set(strip_sets<D>(nj))};
  if constexpr (D == 3) {
    s.k_above = set(3);
    s.k_below = ws.strip_slot(strip);
    for (int j = 1; j <= nj; ++j) s.k_below[j - 1] = set(3 + j);
  }
  return s;
}

// The rows of a block strip (parallel.hpp; 2D: a range of j), plane by plane, each with the faces
// around it: the j faces below a row formed where no earlier row of the strip formed them (the
// strip's first row of each plane), the k faces below in the strip's first plane, then the i faces
// (the closed ends again from their own states), the j and k faces above. faces(d, n0, count,
// closed, high, set, pos) forms a row of faces into a set; row(j, k, n, j_below, j_above, k_low,
// k_high) then works on row j, k whose cell 1 is n (2D: k_low and k_high stand in for the absent k
// faces, unread). The faces above a row are passed on as those below the next row of the plane,
// and below the same row of the next plane.
template <int D, class Faces, class Row>
void walk_strip_rows(const LevelBox& box, const parallel::RowBlock& rb, const bool closed_low[3],
                     const bool closed_high[3], StripSets& sets, Faces&& faces, Row&& row_fn) {
  const int ni = box.ni, nj = box.nj, nk = D == 3 ? box.nk : 1;
  const Index sj = box.stride_j(), sk = D == 3 ? box.stride_k() : 0;
  double* j_below = sets.j_below;
  double* j_above = sets.j_above;
  double* k_above = sets.k_above;
  for (int k = rb.k0; k <= rb.k1; ++k) {
    for (int j = rb.j0; j <= rb.j1; ++j) {
      const Index row = box.index(1, j, k);
      if (j == rb.j0) faces(1, row, ni, j == 1 && closed_low[1], false, j_below, 0);
      double* k_below = nullptr;
      if constexpr (D == 3) {
        k_below = sets.k_below[j - 1];
        if (k == rb.k0) faces(2, row, ni, k == 1 && closed_low[2], false, k_below, 0);
      }
      faces(0, row, ni + 1, false, false, sets.i_faces, 0);
      if (closed_low[0]) faces(0, row, 1, true, false, sets.i_faces, 0);
      if (closed_high[0]) faces(0, row + ni, 1, true, true, sets.i_faces, ni);
      faces(1, row + sj, ni, j == nj && closed_high[1], true, j_above, 0);
      if constexpr (D == 3) faces(2, row + sk, ni, k == nk && closed_high[2], true, k_above, 0);
      row_fn(j, k, row, j_below, j_above, D == 3 ? k_below : j_below, D == 3 ? k_above : j_above);
      std::swap(j_below, j_above);
      if constexpr (D == 3) std::swap(sets.k_below[j - 1], k_above);
    }
  }
}

// Row kernels of the first pass, on restrict parameters and named rows (rows.hpp) so that the
// loops over i vectorise. The face kernels write the values of the faces n0 .. n0 + count - 1
// (flat positions of their high cells n, low cells n - s) to out[n]: the callers shift the row
// buffers by n0.

// The difference low less high cell of one variable across every face of a row.
KES_ROW_KERNEL
void face_difference_row(Index n0, Index count, Index s, const double* __restrict w,
                         double* __restrict out) {
  for (Index n = n0; n < n0 + count; ++n) out[n] = w[n - s] - w[n];
}

// The pressure difference and sum across every face of a row.
KES_ROW_KERNEL
void pressure_faces_row(Index n0, Index count, Index s, const double* __restrict p,
                        double* __restrict pd, double* __restrict ps) {
  for (Index n = n0; n < n0 + count; ++n) {
    const Index l = n - s;
    pd[n] = p[l] - p[n];
    ps[n] = p[l] + p[n];
  }
}

// Convective spectral radius (|u.n| + c) S of every face of a row from its face state.
template <int D>
KES_ROW_KERNEL
void face_radius_row(Index n0, Index count, double gamma, const double* __restrict rho,
                     const double* __restrict ru, const double* __restrict rv,
                     const double* __restrict rw, const double* __restrict pf, NormalRows3d m,
                     double* __restrict out) {
  for (Index n = n0; n < n0 + count; ++n) {
    double vn;
    if constexpr (D == 2)
      vn = ru[n] * m.normal_x[n] + rw[n] * m.normal_z[n];
    else
      vn = ru[n] * m.normal_x[n] + rv[n] * m.normal_y[n] + rw[n] * m.normal_z[n];
    out[n] = (std::abs(vn / rho[n]) + std::sqrt(gamma * pf[n] / rho[n])) * m.area[n];
  }
}

// The same straight from the cells beside each open face: its state (as the face states form it)
// and radius in one pass.
template <int D>
KES_ROW_KERNEL
void state_radius_row(Index n0, Index count, Index s, double gamma,
                      ConservedRows3d<const double> w, NormalRows3d m,
                      double* __restrict out) {
  for (Index n = n0; n < n0 + count; ++n) {
    const FaceState f = mean_face_state<D>(w.rho, w.rho_u, w.rho_v, w.rho_w, w.rho_e, n, n - s,
                                           gamma);
    double vn;
    if constexpr (D == 2)
      vn = f.mx * m.normal_x[n] + f.mz * m.normal_z[n];
    else
      vn = f.mx * m.normal_x[n] + f.my * m.normal_y[n] + f.mz * m.normal_z[n];
    out[n] = (std::abs(vn / f.rho) + std::sqrt(gamma * f.p / f.rho)) * m.area[n];
  }
}

// The denominator of a cell's pressure sensor: the pressure sums of its faces, i, j, k in turn.
template <int D>
inline double sensor_denominator(Index i, const double* psi, const double* psjl,
                                 const double* psjh, const double* pskl, const double* pskh) {
  double den = psi[i] + psi[i + 1];
  den = den + psjl[i] + psjh[i];
  if constexpr (D == 3) den = den + pskl[i] + pskh[i];
  return den;
}

// The first-pass values of the faces of one kind around a row in the row buffers: the spectral
// radius, the pressure difference and the pressure sum.
struct RadiusFaceRows {
  const double* __restrict radius;
  const double* __restrict pd;
  const double* __restrict ps;
};

// Cell values of a row from its row buffers: the direction radii (direction_radii, from the sums
// of each direction's high and low face radius) and the pressure sensor. The i buffers hold the
// row's count + 1 faces; the others (l below, h above) one face per cell. radius_i, _j, _k and
// sensor are indexed from the row's first cell.
template <int D>
KES_ROW_KERNEL
void radius_and_sensor_row(Index count, RadiusFaceRows i_, RadiusFaceRows jl, RadiusFaceRows jh,
                           RadiusFaceRows kl, RadiusFaceRows kh, double* __restrict radius_i,
                           double* __restrict radius_j, double* __restrict radius_k,
                           double* __restrict sensor) {
  for (Index i = 0; i < count; ++i) {
    double r[3], out[3];
    r[0] = i_.radius[i + 1] + i_.radius[i];
    r[1] = jh.radius[i] + jl.radius[i];
    if constexpr (D == 3) r[2] = kh.radius[i] + kl.radius[i];
    direction_radii<D>(r, out);
    radius_i[i] = out[0];
    radius_j[i] = out[1];
    if constexpr (D == 3) radius_k[i] = out[2];
    double num = i_.pd[i + 1] - i_.pd[i];
    num = num - jl.pd[i] + jh.pd[i];
    if constexpr (D == 3) num = num - kl.pd[i] + kh.pd[i];
    sensor[i] = (num < 0.0 ? -num : num) /
                sensor_denominator<D>(i, i_.ps, jl.ps, jh.ps, kl.ps, kh.ps);
  }
  // The sensor of a cell closed on every side (den = 0) is 0, as dissipation_sensor has it: the
  // choice in a loop of its own, so that the quotients above are formed in vectors too.
  for (Index i = 0; i < count; ++i) {
    const double den = sensor_denominator<D>(i, i_.ps, jl.ps, jh.ps, kl.ps, kh.ps);
    sensor[i] = den != 0.0 ? sensor[i] : 0.0;
  }
}

// The undivided Laplacian (sign reversed) of one variable over a row of cells from the face
// differences in its row buffers (as radius_and_sensor_row reads them).
template <int D>
KES_ROW_KERNEL
void laplacian_row(Index count, const double* __restrict fi, const double* __restrict fjl,
                   const double* __restrict fjh, const double* __restrict fkl,
                   const double* __restrict fkh, double* __restrict out) {
  for (Index i = 0; i < count; ++i) {
    double lap = fi[i + 1] - fi[i];
    lap = lap - fjl[i];
    if constexpr (D == 3) lap = lap - fkl[i];
    lap = lap + fjh[i];
    if constexpr (D == 3) lap = lap + fkh[i];
    out[i] = lap;
  }
}

// The whole radius sum ((R(i+1) + R(i)) + R(j)) + R(j+1) (in three dimensions + R(k) + R(k+1)) in
// the radius of direction `axis` (the layer's axis, across the edge's face) of the cells
// first..last of a row (indices from the row's first cell, 0-based), from the row's face radii.
// The other directions keep their radii scaled by direction.
template <int D>
void whole_radius_cells(int axis, int first, int last, const double* ri, const double* rjl,
                        const double* rjh, const double* rkl, const double* rkh,
                        double* const* radius) {
  double* across = radius[axis];
  for (int n = first; n <= last; ++n) {
    double whole = ((ri[n + 1] + ri[n]) + rjl[n]) + rjh[n];
    if constexpr (D == 3) whole = (whole + rkl[n]) + rkh[n];
    across[n] = whole;
  }
}

template <int D>
void first_pass_block(const BlockTable& blocks, int b, int level, const FlowState& flow,
                      const CellMetrics& metrics, const CentralSettings& settings,
                      const std::vector<WallEndLayers>& wall_ends, DissipationWorkspace& ws) {
  constexpr int NV = Dim<D>::nvar;
  const LevelBox& box = blocks.level_box(b, level);
  if (!box_has_cells(box)) return;
  const auto w = Dim<D>::variables(flow);
  const double* p = flow.p.data();
  const double gamma = settings.gamma;
  const ClosedFaces block_faces(blocks, b, D, settings.wall_pressure_type);
  const bool* closed_low = block_faces.low;
  const bool* closed_high = block_faces.high;

  // The rows of cells strip by strip. A set of row buffers per kind of face: [0] the spectral
  // radius, [1] the pressure difference, [2] the pressure sum, [3 + v] the difference of
  // variable v; six more rows per strip take the states of closed faces.
  constexpr int per_set = 3 + NV;
  const int ni = box.ni, nj = box.nj, nk = D == 3 ? box.nk : 1;
  const int strips = parallel::block_strip_count(nj, nk, ni);
  ws.reserve_strips(strips, per_set * strip_sets<D>(nj) + 6, ni + 1, D == 3 ? nj : 0);
  parallel::for_block_strips(nj, nk, ni, strips, [&](int strip, const parallel::RowBlock& rb) {
    StripSets sets = take_sets<D>(ws, strip, per_set, nj);
    const Index width = ws.row_width;
    auto at = [&](double* set, int v) { return set + v * width; };
    // The values of the faces n0 .. n0 + count - 1 of direction d into `set` from its entry
    // `pos` on: pressure difference and sum, spectral radius, and the variables' differences.
    // A closed layer carries no pressure or flow difference; its radius is that of the wall
    // faces' own states (zero normal momentum, the wall density and pressure). A wall face adds
    // nothing to the sensor's pressure sum either, so a wall cell's sensor is one-sided. A
    // symmetry plane is a mirror: the cell's image beyond it has the cell's pressure, and the
    // face's pressure sum is twice that. (Left at zero, the cells beside the plane took a larger
    // sensor than those further in: a two-dimensional flow between two symmetry planes got a
    // dissipation, and so a flow, that varied along the span.)
    auto faces = [&](int d, Index n0, Index count, bool closed, bool high, double* set,
                     Index pos) {
      const FaceMetrics& m = metrics.family(d);
      const Index s = box.stride(d);
      auto out = [&](int v) { return at(set, v) + pos - n0; };
      if (closed) {
        double* st[6];
        for (int q = 0; q < 6; ++q) st[q] = sets.extra + q * width - n0;
        const bool mirror = high ? block_faces.mirror_high[d] : block_faces.mirror_low[d];
        Dim<D>::wall_face_row(d, flow, m, gamma, box, high, high ? n0 - s : n0, count,
                              high ? block_faces.order_high[d] : block_faces.order_low[d],
                              FaceStateRow{st[0], st[1], st[2], st[3], st[4], st[5]});
        face_radius_row<D>(n0, count, gamma, st[0], st[1], st[2], st[3], st[5],
                           normal_rows_3d(m), out(0));
        for (int v = 1; v < per_set; ++v) std::fill_n(out(v) + n0, count, 0.0);
        if (mirror) {
          const Index cell = high ? -s : 0;  // the face's high cell, or its low one at a high face
          double* sum = out(2);
          for (Index n = n0; n < n0 + count; ++n) sum[n] = 2.0 * p[n + cell];
        }
        return;
      }
      pressure_faces_row(n0, count, s, p, out(1), out(2));
      state_radius_row<D>(n0, count, s, gamma, conserved_rows_3d(flow), normal_rows_3d(m),
                          out(0));
      for (int v = 0; v < NV; ++v) face_difference_row(n0, count, s, w[v]->data(), out(3 + v));
    };

    walk_strip_rows<D>(box, rb, closed_low, closed_high, sets, faces,
                       [&](int j, int k, Index row, double* j_below, double* j_above,
                           const double* kl, const double* kh) {
      // The radius, pressure difference and pressure sum rows of a set.
      auto radius_rows = [&](const double* set) -> RadiusFaceRows {
        return {set, set + width, set + 2 * width};
      };
      double* radius[3] = {ws.direction_radius[0].data() + row,
                           ws.direction_radius[1].data() + row, nullptr};
      if constexpr (D == 3) radius[2] = ws.direction_radius[2].data() + row;
      radius_and_sensor_row<D>(ni, radius_rows(sets.i_faces), radius_rows(j_below),
                               radius_rows(j_above), radius_rows(kl), radius_rows(kh), radius[0],
                               radius[1], radius[2], ws.pressure_sensor.data() + row);
      for (const WallEndLayers& layer : wall_ends) {
        if (layer.block != b) continue;
        const int at = layer.axis == 1 ? j : k;
        if (layer.axis == 0)
          whole_radius_cells<D>(0, layer.first - 1, layer.last - 1, sets.i_faces, j_below,
                                j_above, kl, kh, radius);
        else if (at >= layer.first && at <= layer.last)
          whole_radius_cells<D>(layer.axis, 0, ni - 1, sets.i_faces, j_below, j_above, kl, kh,
                                radius);
      }
      for (int v = 0; v < NV; ++v)
        laplacian_row<D>(ni, at(sets.i_faces, 3 + v), at(j_below, 3 + v), at(j_above, 3 + v),
                         kl + (3 + v) * width, kh + (3 + v) * width,
                         ws.laplacian[v].data() + row);
    });
  });
}

template <int D>
void first_pass(const BlockTable& blocks, int level, const FlowState& flow,
                const CellMetrics& metrics, const CentralSettings& settings,
                DissipationWorkspace& ws) {
  check_workspace<D>(Index(flow.rho.size()), ws);
  // (The layers enter the finest level only: the coarse levels carry corrections, and their
  // dissipation does not enter the converged flow.)
  const std::vector<WallEndLayers> wall_ends =
      level == 1 ? wall_end_layers(blocks) : std::vector<WallEndLayers>{};
  for (int b : blocks.block_order)
    first_pass_block<D>(blocks, b, level, flow, metrics, settings, wall_ends, ws);
}

// The cell arrays that the second pass reads beside a block face, in the order of the exchange's
// records: the Laplacians (density, momenta, energy), the direction radii (i, j, k), the sensor.
template <int D>
std::array<FlatArray*, Dim<D>::nvar + D + 1> ghost_arrays(DissipationWorkspace& ws) {
  constexpr int NV = Dim<D>::nvar;
  std::array<FlatArray*, NV + D + 1> arrays;
  for (int v = 0; v < NV; ++v) arrays[v] = &ws.laplacian[v];
  for (int d = 0; d < D; ++d) arrays[NV + d] = &ws.direction_radius[d];
  arrays[NV + D] = &ws.pressure_sensor;
  return arrays;
}

template <int D>
void fill_ghosts(const BlockTable& blocks, int level, const HaloSettings* exchange_after,
                 DissipationWorkspace& ws) {
  constexpr int NV = Dim<D>::nvar;
  constexpr int nfaces = 2 * D;
  const auto arrays = ghost_arrays<D>(ws);
  // Every face's ghost layer, the rows of all the faces in one loop. When the exchange follows
  // (exchange_after, its settings), it writes the whole layer of an imported block link again and
  // reads none of it, unless interface donors are written first: without interfaces those faces
  // are left to it. On sixteen threads the copies beside the i faces of an O-mesh's cut took half
  // of the loop's time.
  const bool leave_links = exchange_after && exchange_after->interfaces.mode <= 0;
  solver::exchange::for_ghost_layer_rows(
      blocks, level, D == 3, NV + D + 1,
      [&](const FaceLink& link) { return !(leave_links && is_imported_link(link, nfaces)); },
      [&](Index ghost, Index inner, Index step, int count) {
        for (FlatArray* a : arrays) {
          double* const v = a->data();
          for (Index q = 0, end = Index(count) * step; q < end; q += step)
            v[ghost + q] = v[inner + q];
        }
      });
}

template <int D>
void exchange(const BlockTable& blocks, int level, const HaloSettings& halo,
              DissipationWorkspace& ws) {
  constexpr int NV = Dim<D>::nvar;
  const auto columns = ghost_arrays<D>(ws);
  // The Laplacians of the momenta are a vector; the radii are taken by direction.
  if constexpr (D == 2) {
    constexpr std::array<std::array<int, 2>, 1> momentum{{{1, 2}}};
    boundary::exchange_arrays_one_layer_2d(blocks, level, columns, momentum, halo, NV);
  } else {
    constexpr std::array<std::array<int, 3>, 1> momentum{{{1, 2, 3}}};
    boundary::exchange_arrays_one_layer_3d(blocks, level, columns, momentum, halo, NV);
  }
}
// The second-pass values of the faces of one kind around a row in the row buffers: eps2, eps4
// and the flow difference of one variable.
struct JstFaceRows {
  const double* __restrict eps2;
  const double* __restrict eps4;
  const double* __restrict difference;
};

// One variable's dissipation on the cells of a row none of whose faces is closed along i, from
// the row buffers: the i faces' eps2, eps4 and flow difference with count + 1 entries (the low
// face of the first cell first), those of the j (and k) faces below (l) and above (h) with one
// entry per cell; lv and out from the row's first cell. Faces along j (and k) closed on the row's
// low or high side give a zero Laplacian jump there. kShut = false: no face of the row is closed
// (the loop then has no selects and vectorises).
template <int D, bool kShut>
KES_ROW_KERNEL
void dissipation_row(Index count, Index sj, Index sk, JstFaceRows fi, JstFaceRows jl,
                     JstFaceRows jh, JstFaceRows kl, JstFaceRows kh, const double* __restrict lv,
                     bool lo_j, bool hi_j, bool lo_k, bool hi_k, double* __restrict out) {
  if constexpr (!kShut) lo_j = hi_j = lo_k = hi_k = false;
  for (Index i = 0; i < count; ++i) {
    const double jhj = hi_j ? 0.0 : lv[i] - lv[i + sj];
    const double jlj = lo_j ? 0.0 : lv[i - sj] - lv[i];
    double acc = fi.eps2[i + 1] * fi.difference[i + 1];
    acc = acc + fi.eps4[i + 1] * (lv[i] - lv[i + 1]);
    acc = acc + jh.eps4[i] * jhj;
    if constexpr (D == 3) {
      const double jhk = hi_k ? 0.0 : lv[i] - lv[i + sk];
      acc = acc + kh.eps4[i] * jhk;
    }
    acc = acc - fi.eps4[i] * (lv[i - 1] - lv[i]);
    acc = acc - jl.eps4[i] * jlj;
    if constexpr (D == 3) {
      const double jlk = lo_k ? 0.0 : lv[i - sk] - lv[i];
      acc = acc - kl.eps4[i] * jlk;
    }
    acc = acc + jh.eps2[i] * jh.difference[i];
    if constexpr (D == 3) acc = acc + kh.eps2[i] * kh.difference[i];
    acc = acc - fi.eps2[i] * fi.difference[i];
    acc = acc - jl.eps2[i] * jl.difference[i];
    if constexpr (D == 3) acc = acc - kl.eps2[i] * kl.difference[i];
    out[i] = acc;
  }
}

// The coefficients eps2, eps4 of every face of a row from its sensor (the mean of the two cells')
// and its scale, from the two cells' direction radii rs of the faces' direction.
template <int D>
KES_ROW_KERNEL
void face_coefficients_row(Index n0, Index count, Index s, const double* __restrict nu,
                           const double* __restrict rs, double* __restrict eps2,
                           double* __restrict eps4) {
  // The scale as dissipation_face_scale forms it, in loops of their own so that each is formed
  // in vectors (eps2 holds it meanwhile): the quotient, then its choice (0 where the sums add up
  // to 0); then the coefficients.
  for (Index n = n0; n < n0 + count; ++n) {
    const Index l = n - s;
    eps2[n] = rs[l] * rs[n] / (rs[l] + rs[n]);
  }
  for (Index n = n0; n < n0 + count; ++n) {
    const Index l = n - s;
    const double quotient = eps2[n];
    eps2[n] = rs[l] + rs[n] != 0.0 ? quotient : 0.0;
  }
  for (Index n = n0; n < n0 + count; ++n) {
    const Index l = n - s;
    const double sn = 0.5 * (nu[l] + nu[n]);
    const double sc = eps2[n];
    const JstCoefficients c = jst_coefficients(Dim<D>::k, sn, sc);
    eps2[n] = c.eps2;
    eps4[n] = c.eps4;
  }
}

// The second pass over one block: the coefficients and flow differences of the faces around a
// row of cells, into the row buffer sets of a strip (faces), and the row's balance of every
// variable from them (row). A set of row buffers per kind of face: [0] eps2, [1] eps4, [2 + v] the
// difference of variable v (formed again, as the first pass formed it).
template <int D>
struct SecondPass {
  static constexpr int NV = Dim<D>::nvar;
  static constexpr int per_set = 2 + NV;
  LevelBox box;
  const double* nu;
  std::array<const double*, 3> rs;  // the direction radii, i, j, k
  std::array<const FlatArray*, NV> w;
  bool closed_low[3], closed_high[3];
  DissipationWorkspace& ws;
  DissipationArrays& out;

  SecondPass(const BlockTable& blocks, int b, int level, const FlowState& flow,
             DissipationWorkspace& workspace, DissipationArrays& result)
      : box(blocks.level_box(b, level)),
        nu(workspace.pressure_sensor.data()),
        rs{workspace.direction_radius[0].data(), workspace.direction_radius[1].data(),
           D == 3 ? workspace.direction_radius[2].data() : nullptr},
        w(Dim<D>::variables(flow)),
        ws(workspace),
        out(result) {
    const ClosedFaces closed(blocks, b, D, 0);
    for (int d = 0; d < 3; ++d) {
      closed_low[d] = closed.low[d];
      closed_high[d] = closed.high[d];
    }
  }
  double* at(double* set, int v) const { return set + v * ws.row_width; }

  // The coefficients and differences of the faces n0 .. n0 + count - 1 of direction d into `set`
  // from its entry `pos` on. A closed face carries no dissipative flux (scale 0) and no flow
  // difference; its sensor is the wall cell's.
  void faces(int d, Index n0, Index count, bool closed, bool high, double* set, Index pos) const {
    const Index s = box.stride(d);
    auto at_face = [&](int v) { return at(set, v) + pos - n0; };
    if (closed) {
      double* eps2 = at_face(0);
      double* eps4 = at_face(1);
      for (Index f = n0; f < n0 + count; ++f) {
        const double sensor = nu[high ? f - s : f];
        const double scale = 0.0;
        const JstCoefficients c = jst_coefficients(Dim<D>::k, sensor, scale);
        eps2[f] = c.eps2;
        eps4[f] = c.eps4;
      }
      for (int v = 0; v < NV; ++v) std::fill_n(at_face(2 + v) + n0, count, 0.0);
      return;
    }
    face_coefficients_row<D>(n0, count, s, nu, rs[d], at_face(0), at_face(1));
    for (int v = 0; v < NV; ++v) face_difference_row(n0, count, s, w[v]->data(), at_face(2 + v));
  }

  // The balance of row j, k (cell 1 at flat position `row`) from the faces around it: the i faces
  // in i_faces, the j faces below and above in j_below and j_above, the k faces in kl and kh (3D).
  void row(int j, int k, Index row, double* i_faces, double* j_below, double* j_above,
           const double* kl, const double* kh) const {
    const int ni = box.ni;
    const Index sj = box.stride_j(), sk = D == 3 ? box.stride_k() : 0;
    const Index width = ws.row_width;
    const int cells[3] = {box.ni, box.nj, box.nk};
    const int at_cell[3] = {1, j, k};
    bool shut_low[3] = {false, false, false}, shut_high[3] = {false, false, false};
    for (int d = 1; d < D; ++d) {
      shut_low[d] = closed_low[d] && at_cell[d] == 1;
      shut_high[d] = closed_high[d] && at_cell[d] == cells[d];
    }
    const bool shut = shut_low[1] || shut_high[1] || shut_low[2] || shut_high[2];
    const int ib = closed_low[0] ? 2 : 1;
    const int ie = closed_high[0] ? ni - 1 : ni;
    // The jump of the Laplacians across a face (low cell less high cell; 0 on a closed face),
    // formed where it is used. The sums run: eps2 times the high i-face difference, eps4 times
    // the high-face jumps, less eps4 times the low-face jumps, eps2 times the other high-face
    // differences, less eps2 times the low-face differences.
    for (int v = 0; v < NV; ++v) {
      const double* lv = ws.laplacian[v].data();
      double* result = Dim<D>::output(out, v).data();
      const double* e2i = at(i_faces, 0);
      const double* e4i = at(i_faces, 1);
      const double* fdi = at(i_faces, 2 + v);
      const double* e2l[3] = {e2i, at(j_below, 0), kl};
      const double* e4l[3] = {e4i, at(j_below, 1), kl + width};
      const double* fdl[3] = {fdi, at(j_below, 2 + v), kl + (2 + v) * width};
      const double* e2h[3] = {e2i + 1, at(j_above, 0), kh};
      const double* e4h[3] = {e4i + 1, at(j_above, 1), kh + width};
      const double* fdh[3] = {fdi + 1, at(j_above, 2 + v), kh + (2 + v) * width};
      const Index s[3] = {1, sj, sk};
      // The cells of a closed i-face, one at each end of a row: the general form.
      auto end_cell = [&](int i) {
        const Index n = row + (i - 1), c = i - 1;
        bool low[3], high[3];
        for (int d = 0; d < D; ++d) {
          low[d] = d == 0 ? closed_low[0] && i == 1 : shut_low[d];
          high[d] = d == 0 ? closed_high[0] && i == ni : shut_high[d];
        }
        const auto jump_high = [&](int d) { return high[d] ? 0.0 : lv[n] - lv[n + s[d]]; };
        const auto jump_low = [&](int d) { return low[d] ? 0.0 : lv[n - s[d]] - lv[n]; };
        double acc = e2h[0][c] * fdh[0][c];
        acc = acc + e4h[0][c] * jump_high(0);
        for (int d = 1; d < D; ++d) acc = acc + e4h[d][c] * jump_high(d);
        acc = acc - e4l[0][c] * jump_low(0);
        for (int d = 1; d < D; ++d) acc = acc - e4l[d][c] * jump_low(d);
        for (int d = 1; d < D; ++d) acc = acc + e2h[d][c] * fdh[d][c];
        acc = acc - e2l[0][c] * fdl[0][c];
        for (int d = 1; d < D; ++d) acc = acc - e2l[d][c] * fdl[d][c];
        result[n] = acc;
      };
      if (closed_low[0]) end_cell(1);
      if (ie >= ib) {
        const int c = ib - 1;
        const Index n = row + c;
        const JstFaceRows fi{e2i + c, e4i + c, fdi + c};
        const JstFaceRows jl{e2l[1] + c, e4l[1] + c, fdl[1] + c};
        const JstFaceRows jh{e2h[1] + c, e4h[1] + c, fdh[1] + c};
        const JstFaceRows kl{e2l[2] + c, e4l[2] + c, fdl[2] + c};
        const JstFaceRows kh{e2h[2] + c, e4h[2] + c, fdh[2] + c};
        if (shut)
          dissipation_row<D, true>(ie - ib + 1, sj, sk, fi, jl, jh, kl, kh, lv + n, shut_low[1],
                                   shut_high[1], shut_low[2], shut_high[2], result + n);
        else
          dissipation_row<D, false>(ie - ib + 1, sj, sk, fi, jl, jh, kl, kh, lv + n, false,
                                    false, false, false, result + n);
      }
      // (A row of one cell closed on both sides was done above.)
      if (closed_high[0] && (ni >= 2 || !closed_low[0])) end_cell(ni);
    }
  }
};

template <int D>
void second_pass_block(const BlockTable& blocks, int b, int level, const FlowState& flow,
                       DissipationWorkspace& ws, DissipationArrays& out) {
  const SecondPass<D> pass(blocks, b, level, flow, ws, out);
  const LevelBox& box = pass.box;
  if (!box_has_cells(box)) return;
  // The rows of cells block strip by block strip.
  const int nj = box.nj, nk = D == 3 ? box.nk : 1;
  const int strips = parallel::block_strip_count(nj, nk, box.ni);
  ws.reserve_strips(strips, SecondPass<D>::per_set * strip_sets<D>(nj), box.ni + 1,
                    D == 3 ? nj : 0);
  parallel::for_block_strips(nj, nk, box.ni, strips, [&](int strip, const parallel::RowBlock& rb) {
    StripSets sets = take_sets<D>(ws, strip, SecondPass<D>::per_set, nj);
    auto faces = [&](int d, Index n0, Index count, bool closed, bool high, double* set,
                     Index pos) { pass.faces(d, n0, count, closed, high, set, pos); };
    walk_strip_rows<D>(box, rb, pass.closed_low, pass.closed_high, sets, faces,
                       [&](int j, int k, Index row, double* j_below, double* j_above,
                           const double* kl, const double* kh) {
                         pass.row(j, k, row, sets.i_faces, j_below, j_above, kl, kh);
                       });
  });
}

template <int D>
void second_pass(const BlockTable& blocks, int level, const FlowState& flow,
                 DissipationWorkspace& ws, DissipationArrays& out) {
  for (int b : blocks.block_order) second_pass_block<D>(blocks, b, level, flow, ws, out);
}

template <int D>
void dissipation(SchemeKey scheme, const BlockTable& blocks, int level, const FlowState& flow,
                 const CellMetrics& metrics, const CentralSettings& settings,
                 const HaloSettings& halo, DissipationArrays& out, DissipationWorkspace& ws) {
  if (scheme != SchemeKey::JAM) return;
  first_pass<D>(blocks, level, flow, metrics, settings, ws);
  fill_ghosts<D>(blocks, level, &halo, ws);
  exchange<D>(blocks, level, halo, ws);
  second_pass<D>(blocks, level, flow, ws, out);
}

}  // namespace

void artificial_dissipation_by_rows_2d(SchemeKey scheme, const BlockTable& blocks, int level,
                                       const FlowState& flow, const CellMetrics& metrics,
                                       const CentralSettings& settings, const HaloSettings& halo,
                                       DissipationWorkspace& ws) {
  if (scheme != SchemeKey::JAM) return;
  first_pass<2>(blocks, level, flow, metrics, settings, ws);
  fill_ghosts<2>(blocks, level, &halo, ws);
  exchange<2>(blocks, level, halo, ws);
}

struct DissipationRows2d::Pass : SecondPass<2> {
  using SecondPass<2>::SecondPass;
};

DissipationRows2d::DissipationRows2d(const BlockTable& blocks, int b, int level,
                                     const FlowState& flow, DissipationWorkspace& ws,
                                     DissipationArrays& out)
    : pass_(std::make_unique<Pass>(blocks, b, level, flow, ws, out)), ws_(ws), out_(out) {}

DissipationRows2d::~DissipationRows2d() = default;

// Buffer sets of a strip, six rows each: [0] the i faces of the row in hand, [1] and [2] the j
// faces below and above it, [3] the j faces above the strip's last row; two row pointers per
// strip for the sets below and above the row in hand, which swap from row to row.
void DissipationRows2d::reserve_strips(int strips) {
  ws_.reserve_strips(strips, 4 * Pass::per_set, pass_->box.ni + 1, 2);
}

void DissipationRows2d::strip_ends(int strip, int first, int last) const {
  const Pass& p = *pass_;
  const LevelBox& box = p.box;
  double** slot = ws_.strip_slot(strip);
  slot[0] = ws_.strip_row(strip, Pass::per_set);
  slot[1] = ws_.strip_row(strip, 2 * Pass::per_set);
  p.faces(1, box.index(1, first, 1), box.ni, first == 1 && p.closed_low[1], false, slot[0], 0);
  p.faces(1, box.index(1, last + 1, 1), box.ni, last == box.nj && p.closed_high[1], true,
          ws_.strip_row(strip, 3 * Pass::per_set), 0);
}

void DissipationRows2d::row(int strip, int j, int last) const {
  const Pass& p = *pass_;
  const LevelBox& box = p.box;
  const int ni = box.ni;
  double** slot = ws_.strip_slot(strip);
  double* i_faces = ws_.strip_row(strip, 0);
  const Index row = box.index(1, j, 1);
  p.faces(0, row, ni + 1, false, false, i_faces, 0);
  if (p.closed_low[0]) p.faces(0, row, 1, true, false, i_faces, 0);
  if (p.closed_high[0]) p.faces(0, row + ni, 1, true, true, i_faces, ni);
  double* above = slot[1];
  if (j == last)
    above = ws_.strip_row(strip, 3 * Pass::per_set);
  else
    p.faces(1, row + box.stride_j(), ni, j == box.nj && p.closed_high[1], true, above, 0);
  // (The k faces of a two-dimensional row stand in unread.)
  p.row(j, 1, row, i_faces, slot[0], above, slot[0], above);
  std::swap(slot[0], slot[1]);
}

void artificial_dissipation_2d(SchemeKey scheme, const BlockTable& blocks, int level,
                               const FlowState& flow, const CellMetrics& metrics,
                               const CentralSettings& settings, const HaloSettings& halo,
                               DissipationArrays& out, DissipationWorkspace& ws) {
  dissipation<2>(scheme, blocks, level, flow, metrics, settings, halo, out, ws);
}
void artificial_dissipation_3d(SchemeKey scheme, const BlockTable& blocks, int level,
                               const FlowState& flow, const CellMetrics& metrics,
                               const CentralSettings& settings, const HaloSettings& halo,
                               DissipationArrays& out, DissipationWorkspace& ws) {
  dissipation<3>(scheme, blocks, level, flow, metrics, settings, halo, out, ws);
}

void dissipation_first_pass_2d(const BlockTable& blocks, int level, const FlowState& flow,
                               const CellMetrics& metrics, const CentralSettings& settings,
                               DissipationWorkspace& ws) {
  first_pass<2>(blocks, level, flow, metrics, settings, ws);
}
void dissipation_first_pass_3d(const BlockTable& blocks, int level, const FlowState& flow,
                               const CellMetrics& metrics, const CentralSettings& settings,
                               DissipationWorkspace& ws) {
  first_pass<3>(blocks, level, flow, metrics, settings, ws);
}
void fill_dissipation_ghosts_2d(const BlockTable& blocks, int level, DissipationWorkspace& ws) {
  fill_ghosts<2>(blocks, level, nullptr, ws);
}
void fill_dissipation_ghosts_3d(const BlockTable& blocks, int level, DissipationWorkspace& ws) {
  fill_ghosts<3>(blocks, level, nullptr, ws);
}
void exchange_dissipation_2d(const BlockTable& blocks, int level, const HaloSettings& halo,
                             DissipationWorkspace& ws) {
  exchange<2>(blocks, level, halo, ws);
}
void exchange_dissipation_3d(const BlockTable& blocks, int level, const HaloSettings& halo,
                             DissipationWorkspace& ws) {
  exchange<3>(blocks, level, halo, ws);
}
void dissipation_second_pass_2d(const BlockTable& blocks, int level, const FlowState& flow,
                                DissipationWorkspace& ws, DissipationArrays& out) {
  second_pass<2>(blocks, level, flow, ws, out);
}
void dissipation_second_pass_3d(const BlockTable& blocks, int level, const FlowState& flow,
                                DissipationWorkspace& ws, DissipationArrays& out) {
  second_pass<3>(blocks, level, flow, ws, out);
}

}  // namespace kes::solver::central
