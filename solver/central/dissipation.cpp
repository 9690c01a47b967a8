#include "solver/central/dissipation.hpp"

#include <array>
#include <cmath>
#include <string>

#include "common/error.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/central/loops.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/core/row_kernel.hpp"

namespace kes::solver::central {

void DissipationWorkspace::allocate(const BlockTable& blocks, Index nijknb, int n_dims) {
  dims = 0;
  flat_entries = local_entries = 0;
  reserve(n_dims, nijknb + 1, largest_box(blocks));
}

void DissipationWorkspace::reserve(int n_dims, Index flat, Index local) {
  if (n_dims <= dims && flat <= flat_entries && local <= local_entries) return;
  dims = std::max(dims, n_dims);
  flat_entries = std::max(flat_entries, flat);
  local_entries = std::max(local_entries, local);
  const int nvar = dims + 2;
  auto size = [](FlatArray& a, Index n) { a.resize(static_cast<std::size_t>(n), 0.0); };
  for (int v = 0; v < nvar; ++v) size(laplacian[v], flat_entries);
  size(spectral_radius_sum, flat_entries);
  size(pressure_sensor, flat_entries);
  face_state.allocate(local_entries);
  for (int d = 0; d < dims; ++d)
    for (FlatArray* a : {&face_difference[d], &face_radius[d], &pressure_difference[d],
                         &pressure_sum[d], &face_sensor[d], &face_scale[d], &face_eps2[d],
                         &face_eps4[d]})
      size(*a, local_entries);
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
  static void face_states(int d, const FlowState& flow, const FaceMetrics& m, double gamma,
                          const LevelBox& box, bool wmin, bool wmax, int order,
                          FaceStates& st) {
    central_face_states_2d(d, flow, m, gamma, box, wmin, wmax, order, st);
  }
  static void wall_face_states(int d, const FlowState& flow, const FaceMetrics& m, double gamma,
                               const LevelBox& box, bool wmin, bool wmax, int order,
                               FaceStates& st) {
    central_wall_face_states_2d(d, flow, m, gamma, box, wmin, wmax, order, st);
  }
  // Convective spectral radius of a face: (|u.n| + c) S.
  static double radius(const FaceStates& st, Index f, const FaceMetrics& m, Index n,
                       double gamma) {
    const double vn = st.rho_u[f] * m.normal_x[n] + st.rho_w[f] * m.normal_z[n];
    return (std::abs(vn / st.rho[f]) + std::sqrt(gamma * st.p[f] / st.rho[f])) * m.area[n];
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
  static void face_states(int d, const FlowState& flow, const FaceMetrics& m, double gamma,
                          const LevelBox& box, bool wmin, bool wmax, int order,
                          FaceStates& st) {
    central_face_states_3d(d, flow, m, gamma, box, wmin, wmax, order, st);
  }
  static void wall_face_states(int d, const FlowState& flow, const FaceMetrics& m, double gamma,
                               const LevelBox& box, bool wmin, bool wmax, int order,
                               FaceStates& st) {
    central_wall_face_states_3d(d, flow, m, gamma, box, wmin, wmax, order, st);
  }
  static double radius(const FaceStates& st, Index f, const FaceMetrics& m, Index n,
                       double gamma) {
    const double vn = st.rho_u[f] * m.normal_x[n] + st.rho_v[f] * m.normal_y[n] +
                      st.rho_w[f] * m.normal_z[n];
    return (std::abs(vn / st.rho[f]) + std::sqrt(gamma * st.p[f] / st.rho[f])) * m.area[n];
  }
};

template <int D>
void check_workspace(const BlockTable& blocks, Index flat_entries, DissipationWorkspace& ws) {
  ws.reserve(D, flat_entries, largest_box(blocks));
}

// Row kernels of the first pass, on restrict parameters so that the loops over i vectorise. Face
// values sit at the flat position of the face's high cell n (low cell n - s).

// The difference low less high cell of one variable across every face of a row.
KES_ROW_KERNEL
void face_difference_row(Index n0, Index count, Index s, const double* __restrict w,
                         double* __restrict out) {
  for (Index n = n0; n < n0 + count; ++n) out[n] = w[n - s] - w[n];
}

// The differences (low less high cell) of one variable across every face of block b in the
// directions 0 .. D-1, into the block-local arrays fd; zero on closed faces. Both passes form
// them, one variable at a time, where they are used.
template <int D>
void variable_face_differences(const BlockTable& blocks, int b, const LevelBox& box,
                               const double* w, std::array<FlatArray, 3>& fd) {
  const Index base = local_base(box);
  for (int d = 0; d < D; ++d) {
    const Index s = box.stride(d);
    double* out = fd[d].data() - base;
    parallel_face_rows(box, d,
                       [&](Index n0, Index count) { face_difference_row(n0, count, s, w, out); });
    auto close = [&](Index n) { out[n] = 0.0; };
    if (is_closed_face(blocks.face(b, 2 * d + 1).code)) for_layer(box, d, 1, close);
    if (is_closed_face(blocks.face(b, 2 * d + 2).code)) for_layer(box, d, box.cells(d) + 1, close);
  }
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
                     const double* __restrict rw, const double* __restrict pf,
                     const double* __restrict nx, const double* __restrict ny,
                     const double* __restrict nz, const double* __restrict area,
                     double* __restrict out) {
  for (Index n = n0; n < n0 + count; ++n) {
    double vn;
    if constexpr (D == 2)
      vn = ru[n] * nx[n] + rw[n] * nz[n];
    else
      vn = ru[n] * nx[n] + rv[n] * ny[n] + rw[n] * nz[n];
    out[n] = (std::abs(vn / rho[n]) + std::sqrt(gamma * pf[n] / rho[n])) * area[n];
  }
}

// The same straight from the cells beside each open face: its state (as the face states form it)
// and radius in one pass.
template <int D>
KES_ROW_KERNEL
void state_radius_row(Index n0, Index count, Index s, double gamma, const double* __restrict rho,
                      const double* __restrict mx, const double* __restrict my,
                      const double* __restrict mz, const double* __restrict e,
                      const double* __restrict dlo, const double* __restrict r,
                      const double* __restrict nx, const double* __restrict ny,
                      const double* __restrict nz, const double* __restrict area,
                      double* __restrict out) {
  for (Index n = n0; n < n0 + count; ++n) {
    double vn;
    FaceState f;
    if constexpr (D == 2) {
      f = interpolated_face_state_2d(rho, mx, mz, e, n, n - s, dlo[n] * r[n], gamma);
      vn = f.mx * nx[n] + f.mz * nz[n];
    } else {
      f = mean_face_state_3d(rho, mx, my, mz, e, n, n - s, gamma);
      vn = f.mx * nx[n] + f.my * ny[n] + f.mz * nz[n];
    }
    out[n] = (std::abs(vn / f.rho) + std::sqrt(gamma * f.p / f.rho)) * area[n];
  }
}

// Cell sums of a row: the radius sum (high and low face of i, then the low faces, then the high
// faces of the other directions) and the pressure sensor.
template <int D>
KES_ROW_KERNEL
void radius_and_sensor_row(Index n0, Index count, Index sj, Index sk,
                           const double* __restrict ri, const double* __restrict rj,
                           const double* __restrict rk, const double* __restrict pdi,
                           const double* __restrict pdj, const double* __restrict pdk,
                           const double* __restrict psi, const double* __restrict psj,
                           const double* __restrict psk, double* __restrict radius_sum,
                           double* __restrict sensor) {
  for (Index n = n0; n < n0 + count; ++n) {
    double r = ri[n + 1] + ri[n];
    r = r + rj[n];
    if constexpr (D == 3) r = r + rk[n];
    r = r + rj[n + sj];
    if constexpr (D == 3) r = r + rk[n + sk];
    radius_sum[n] = r;
    double num = pdi[n + 1] - pdi[n];
    double den = psi[n] + psi[n + 1];
    num = num - pdj[n] + pdj[n + sj];
    den = den + psj[n] + psj[n + sj];
    if constexpr (D == 3) {
      num = num - pdk[n] + pdk[n + sk];
      den = den + psk[n] + psk[n + sk];
    }
    sensor[n] = dissipation_sensor(num, den);
  }
}

// The undivided Laplacian (sign reversed) of one variable over a row of cells.
template <int D>
KES_ROW_KERNEL
void laplacian_row(Index n0, Index count, Index sj, Index sk, const double* __restrict fi,
                   const double* __restrict fj, const double* __restrict fk,
                   double* __restrict out) {
  for (Index n = n0; n < n0 + count; ++n) {
    double lap = fi[n + 1] - fi[n];
    lap = lap - fj[n];
    if constexpr (D == 3) lap = lap - fk[n];
    lap = lap + fj[n + sj];
    if constexpr (D == 3) lap = lap + fk[n + sk];
    out[n] = lap;
  }
}

template <int D>
void first_pass_block(const BlockTable& blocks, int b, int level, const FlowState& flow,
                      const CellMetrics& metrics, const CentralSettings& settings,
                      DissipationWorkspace& ws) {
  constexpr int NV = Dim<D>::nvar;
  const LevelBox& box = blocks.level_box(b, level);
  if (!box_has_cells(box)) return;
  const auto w = Dim<D>::variables(flow);
  const double* p = flow.p.data();
  const Index base = local_base(box);
  Index s[3];
  for (int d = 0; d < 3; ++d) s[d] = box.stride(d);

  // Pressure differences and sums; zero on closed faces.
  for (int d = 0; d < D; ++d) {
    double* pd = ws.pressure_difference[d].data();
    double* ps = ws.pressure_sum[d].data();
    parallel_face_rows(box, d, [&](Index n0, Index count) {
      pressure_faces_row(n0, count, s[d], p, pd - base, ps - base);
    });
    auto close = [&](Index n) {
      pd[n - base] = 0.0;
      ps[n - base] = 0.0;
    };
    if (is_closed_face(blocks.face(b, 2 * d + 1).code)) for_layer(box, d, 1, close);
    if (is_closed_face(blocks.face(b, 2 * d + 2).code)) for_layer(box, d, box.cells(d) + 1, close);
  }
  // Spectral radius of every face, once per face, from the face states of its direction (one
  // direction's states at a time share the workspace).
  const double gamma = settings.gamma;
  for (int d = 0; d < D; ++d) {
    const FaceMetrics& m = metrics.family(d);
    const Index sd = s[d];
    double* radius = ws.face_radius[d].data() - base;
    parallel_face_rows(box, d, [&](Index n0, Index count) {
      state_radius_row<D>(n0, count, sd, gamma, flow.rho.data(), flow.rho_u.data(),
                          flow.rho_v.data(), flow.rho_w.data(), flow.rho_e.data(),
                          m.low_face_distance.data(), m.inverse_spacing.data(),
                          m.normal_x.data(), m.normal_y.data(), m.normal_z.data(), m.area.data(),
                          radius);
    });
    // The closed end faces (walls, symmetry planes) from their own states.
    const bool wall_min = is_closed_face(blocks.face(b, 2 * d + 1).code);
    const bool wall_max = is_closed_face(blocks.face(b, 2 * d + 2).code);
    if (!wall_min && !wall_max) continue;
    Dim<D>::wall_face_states(d, flow, m, gamma, box, wall_min, wall_max,
                             settings.wall_pressure_type, ws.face_state);
    const FaceStates& st = ws.face_state;
    auto radii = [&](Index n0, Index count) {
      face_radius_row<D>(n0, count, gamma, st.rho.data() - base, st.rho_u.data() - base,
                         st.rho_v.data() - base, st.rho_w.data() - base, st.p.data() - base,
                         m.normal_x.data(), m.normal_y.data(), m.normal_z.data(),
                         m.area.data(), radius);
    };
    if (wall_min) for_layer_rows(box, d, 1, radii);
    if (wall_max)
      for_layer_rows(box, d, box.cells(d), [&](Index n0, Index c) { radii(n0 + sd, c); });
  }

  // Cell pass: spectral-radius sum and pressure sensor; then the Laplacians, one variable at a
  // time from its face differences.
  const int kd = D - 1;  // the k direction in 3D (not read in 2D)
  const Index sj = s[1], sk = s[kd];
  auto local = [&](FlatArray& a) -> const double* { return a.data() - base; };
  parallel_cell_rows(box, [&](Index n0, Index count) {
    radius_and_sensor_row<D>(n0, count, sj, sk, local(ws.face_radius[0]),
                             local(ws.face_radius[1]), local(ws.face_radius[kd]),
                             local(ws.pressure_difference[0]), local(ws.pressure_difference[1]),
                             local(ws.pressure_difference[kd]), local(ws.pressure_sum[0]),
                             local(ws.pressure_sum[1]), local(ws.pressure_sum[kd]),
                             ws.spectral_radius_sum.data(), ws.pressure_sensor.data());
  });
  for (int v = 0; v < NV; ++v) {
    variable_face_differences<D>(blocks, b, box, w[v]->data(), ws.face_difference);
    parallel_cell_rows(box, [&](Index n0, Index count) {
      laplacian_row<D>(n0, count, sj, sk, local(ws.face_difference[0]),
                       local(ws.face_difference[1]), local(ws.face_difference[kd]),
                       ws.laplacian[v].data());
    });
  }
}

template <int D>
void first_pass(const BlockTable& blocks, int level, const FlowState& flow,
                const CellMetrics& metrics, const CentralSettings& settings,
                DissipationWorkspace& ws) {
  check_workspace<D>(blocks, Index(flow.rho.size()), ws);
  for (int b : blocks.block_order)
    first_pass_block<D>(blocks, b, level, flow, metrics, settings, ws);
}

template <int D>
void fill_ghosts(const BlockTable& blocks, int level, DissipationWorkspace& ws) {
  constexpr int NV = Dim<D>::nvar;
  FlatArray* arrays[NV + 2];
  for (int v = 0; v < NV; ++v) arrays[v] = &ws.laplacian[v];
  arrays[NV] = &ws.spectral_radius_sum;
  arrays[NV + 1] = &ws.pressure_sensor;
  // One item per block face: a face's ghost layer (interior tangential range) is its own.
  const Index nitems = static_cast<Index>(blocks.block_order.size()) * 2 * D;
  if (nitems == 0) return;
  // The cells of a face layer, on average over the faces of the first block.
  const LevelBox& first = blocks.level_box(blocks.block_order[0], level);
  const Index layer = D == 2 ? (Index(first.ni) + first.nj) / 2
                             : (Index(first.nj) * first.nk + Index(first.ni) * first.nk +
                                Index(first.ni) * first.nj) / 3;
  parallel::for_each(nitems, Index(NV + 2) * layer, [&](Index item) {
    const int b = blocks.block_order[static_cast<std::size_t>(item / (2 * D))];
    const int d = static_cast<int>(item % (2 * D)) / 2;
    const bool high = item % 2 == 1;
    const LevelBox& box = blocks.level_box(b, level);
    if (!box_has_cells(box)) return;
    const Index s = box.stride(d);
    if (!high)
      for_layer(box, d, 1, [&](Index n) {
        for (FlatArray* a : arrays) (*a)[n - s] = (*a)[n];
      });
    else
      for_layer(box, d, box.cells(d), [&](Index n) {
        for (FlatArray* a : arrays) (*a)[n + s] = (*a)[n];
      });
  });
}

template <int D>
void exchange(const BlockTable& blocks, int level, const HaloSettings& halo,
              DissipationWorkspace& ws) {
  // Records: the Laplacians (density, momenta, energy), the radius sum and the sensor.
  constexpr int NV = Dim<D>::nvar;
  constexpr int nvalues = NV + 2;
  std::array<FlatArray*, nvalues> columns;
  for (int v = 0; v < NV; ++v) columns[v] = &ws.laplacian[v];
  columns[NV] = &ws.spectral_radius_sum;
  columns[NV + 1] = &ws.pressure_sensor;
  // The Laplacians of the momenta are a vector.
  if constexpr (D == 2) {
    constexpr std::array<std::array<int, 2>, 1> momentum{{{1, 2}}};
    boundary::exchange_arrays_one_layer_2d(blocks, level, columns, momentum, halo);
  } else {
    constexpr std::array<std::array<int, 3>, 1> momentum{{{1, 2, 3}}};
    boundary::exchange_arrays_one_layer_3d(blocks, level, columns, momentum, halo);
  }
}

// One variable's dissipation on the cells n0 .. n0 + count - 1 of a row none of whose faces is
// closed along i; faces along j (and k) closed on the row's low or high side give a zero
// Laplacian jump there. e2, e4, fd: per direction, indexed by the flat position of the face's
// high cell. kShut = false: no face of the row is closed (the loop then has no selects and
// vectorises).
template <int D, bool kShut>
KES_ROW_KERNEL
void dissipation_row(Index n0, Index count, Index sj, Index sk,
                     const double* __restrict e2i, const double* __restrict e4i,
                     const double* __restrict fdi, const double* __restrict e2j,
                     const double* __restrict e4j, const double* __restrict fdj,
                     const double* __restrict e2k, const double* __restrict e4k,
                     const double* __restrict fdk, const double* __restrict lv,
                     bool lo_j, bool hi_j, bool lo_k, bool hi_k,
                     double* __restrict out) {
  if constexpr (!kShut) lo_j = hi_j = lo_k = hi_k = false;
  for (Index n = n0; n < n0 + count; ++n) {
    const double jhj = hi_j ? 0.0 : lv[n] - lv[n + sj];
    const double jlj = lo_j ? 0.0 : lv[n - sj] - lv[n];
    double acc = e2i[n + 1] * fdi[n + 1];
    acc = acc + e4i[n + 1] * (lv[n] - lv[n + 1]);
    acc = acc + e4j[n + sj] * jhj;
    if constexpr (D == 3) {
      const double jhk = hi_k ? 0.0 : lv[n] - lv[n + sk];
      acc = acc + e4k[n + sk] * jhk;
    }
    acc = acc - e4i[n] * (lv[n - 1] - lv[n]);
    acc = acc - e4j[n] * jlj;
    if constexpr (D == 3) {
      const double jlk = lo_k ? 0.0 : lv[n - sk] - lv[n];
      acc = acc - e4k[n] * jlk;
    }
    acc = acc + e2j[n + sj] * fdj[n + sj];
    if constexpr (D == 3) acc = acc + e2k[n + sk] * fdk[n + sk];
    acc = acc - e2i[n] * fdi[n];
    acc = acc - e2j[n] * fdj[n];
    if constexpr (D == 3) acc = acc - e2k[n] * fdk[n];
    out[n] = acc;
  }
}

// The sensor (the mean of the two cells'), the scale and the coefficients eps2, eps4 of every
// face of a row.
template <int D>
KES_ROW_KERNEL
void face_coefficients_row(Index n0, Index count, Index s, const double* __restrict nu,
                           const double* __restrict rs, double* __restrict sensor,
                           double* __restrict scale, double* __restrict eps2,
                           double* __restrict eps4) {
  for (Index n = n0; n < n0 + count; ++n) {
    const Index l = n - s;
    const double sn = 0.5 * (nu[l] + nu[n]);
    const double sc = dissipation_face_scale(rs[l], rs[n]);
    const JstCoefficients c = jst_coefficients(Dim<D>::k, sn, sc);
    sensor[n] = sn;
    scale[n] = sc;
    eps2[n] = c.eps2;
    eps4[n] = c.eps4;
  }
}

template <int D>
void second_pass_block(const BlockTable& blocks, int b, int level, const FlowState& flow,
                       DissipationWorkspace& ws, DissipationArrays& out) {
  constexpr int NV = Dim<D>::nvar;
  const LevelBox& box = blocks.level_box(b, level);
  if (!box_has_cells(box)) return;
  const Index base = local_base(box);
  Index s[3];
  for (int d = 0; d < 3; ++d) s[d] = box.stride(d);
  const double* nu = ws.pressure_sensor.data();
  const double* rs = ws.spectral_radius_sum.data();

  // The coefficients eps2, eps4 of every face, from its sensor (the mean of its two cells') and
  // its scale. A closed face carries no dissipative flux (scale 0); its sensor is the wall cell's.
  bool closed_low[3] = {false, false, false}, closed_high[3] = {false, false, false};
  const double* e2[3];
  const double* e4[3];
  for (int d = 0; d < D; ++d) {
    closed_low[d] = is_closed_face(blocks.face(b, 2 * d + 1).code);
    closed_high[d] = is_closed_face(blocks.face(b, 2 * d + 2).code);
    double* sensor = ws.face_sensor[d].data();
    double* scale = ws.face_scale[d].data();
    double* eps2 = ws.face_eps2[d].data();
    double* eps4 = ws.face_eps4[d].data();
    parallel_face_rows(box, d, [&](Index n0, Index count) {
      face_coefficients_row<D>(n0, count, s[d], nu, rs, sensor - base, scale - base, eps2 - base,
                               eps4 - base);
    });
    auto close = [&](Index face, Index cell) {
      const Index f = face - base;
      sensor[f] = nu[cell];
      scale[f] = 0.0;
      const JstCoefficients c = jst_coefficients(Dim<D>::k, sensor[f], scale[f]);
      eps2[f] = c.eps2;
      eps4[f] = c.eps4;
    };
    if (closed_low[d]) for_layer(box, d, 1, [&](Index n) { close(n, n); });
    if (closed_high[d]) for_layer(box, d, box.cells(d), [&](Index n) { close(n + s[d], n); });
    e2[d] = eps2 - base;
    e4[d] = eps4 - base;
  }
  if constexpr (D == 2) e2[2] = e4[2] = nullptr;

  // The jump of the Laplacians across a face (low cell less high cell; 0 on a closed face), formed
  // where it is used: face `n` lies between cells n - s[d] and n. The sums run: eps2 times the
  // high i-face difference, eps4 times the high-face jumps, less eps4 times the low-face jumps,
  // eps2 times the other high-face differences, less eps2 times the low-face differences. One
  // variable at a time, from its face differences formed again here (as the first pass formed
  // them).
  const auto w = Dim<D>::variables(flow);
  const double* fd[3];
  for (int d = 0; d < 3; ++d) fd[d] = d < D ? ws.face_difference[d].data() - base : nullptr;
  const int cells[3] = {box.ni, box.nj, box.nk};
  for (int v = 0; v < NV; ++v) {
    variable_face_differences<D>(blocks, b, box, w[v]->data(), ws.face_difference);
    const double* lv = ws.laplacian[v].data();
    double* result = Dim<D>::output(out, v).data();
    // The cells of a closed i-face, one at each end of a row: the general form.
    auto end_cell = [&](int i, int j, int k, Index n) {
      const int at[3] = {i, j, k};
      bool shut_low[D], shut_high[D];
      for (int d = 0; d < D; ++d) {
        shut_low[d] = closed_low[d] && at[d] == 1;
        shut_high[d] = closed_high[d] && at[d] == cells[d];
      }
      const auto jump_high = [&](int d) { return shut_high[d] ? 0.0 : lv[n] - lv[n + s[d]]; };
      const auto jump_low = [&](int d) { return shut_low[d] ? 0.0 : lv[n - s[d]] - lv[n]; };
      double acc = e2[0][n + 1] * fd[0][n + 1];
      acc = acc + e4[0][n + 1] * jump_high(0);
      for (int d = 1; d < D; ++d) acc = acc + e4[d][n + s[d]] * jump_high(d);
      acc = acc - e4[0][n] * jump_low(0);
      for (int d = 1; d < D; ++d) acc = acc - e4[d][n] * jump_low(d);
      for (int d = 1; d < D; ++d) acc = acc + e2[d][n + s[d]] * fd[d][n + s[d]];
      acc = acc - e2[0][n] * fd[0][n];
      for (int d = 1; d < D; ++d) acc = acc - e2[d][n] * fd[d][n];
      result[n] = acc;
    };
    parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
      const Index row = box.index(1, j, k);
      const int at[3] = {1, j, k};
      bool shut_low[3] = {false, false, false}, shut_high[3] = {false, false, false};
      for (int d = 1; d < D; ++d) {
        shut_low[d] = closed_low[d] && at[d] == 1;
        shut_high[d] = closed_high[d] && at[d] == cells[d];
      }
      const int ib = closed_low[0] ? 2 : 1;
      const int ie = closed_high[0] ? box.ni - 1 : box.ni;
      if (closed_low[0]) end_cell(1, j, k, row);
      const bool shut = shut_low[1] || shut_high[1] || shut_low[2] || shut_high[2];
      if (ie >= ib) {
        const int kd = D - 1;  // the k direction in 3D (unused in 2D)
        if (shut)
          dissipation_row<D, true>(row + (ib - 1), ie - ib + 1, s[1], s[kd], e2[0], e4[0], fd[0],
                                   e2[1], e4[1], fd[1], e2[kd], e4[kd], fd[kd], lv,
                                   shut_low[1], shut_high[1], shut_low[kd], shut_high[kd],
                                   result);
        else
          dissipation_row<D, false>(row + (ib - 1), ie - ib + 1, s[1], s[kd], e2[0], e4[0],
                                    fd[0], e2[1], e4[1], fd[1], e2[kd], e4[kd], fd[kd], lv,
                                    false, false, false, false, result);
      }
      if (closed_high[0] && box.ni >= 2) end_cell(box.ni, j, k, row + (box.ni - 1));
    });
  }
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
  fill_ghosts<D>(blocks, level, ws);
  exchange<D>(blocks, level, halo, ws);
  second_pass<D>(blocks, level, flow, ws, out);
}

}  // namespace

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
  fill_ghosts<2>(blocks, level, ws);
}
void fill_dissipation_ghosts_3d(const BlockTable& blocks, int level, DissipationWorkspace& ws) {
  fill_ghosts<3>(blocks, level, ws);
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
