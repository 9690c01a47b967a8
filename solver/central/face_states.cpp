#include "solver/central/face_states.hpp"

#include <cmath>
#include <string>

#include "common/error.hpp"
#include "solver/central/loops.hpp"
#include "solver/central/central_settings.hpp"
#include "solver/core/wall_extrapolation.hpp"
#include "solver/core/row_kernel.hpp"
#include "solver/core/rows.hpp"

namespace kes::solver::central {

void FaceStates::allocate(Index n) {
  for (FlatArray* a : {&rho, &rho_u, &rho_v, &rho_w, &rho_e, &p})
    *a = FlatArray(static_cast<std::size_t>(n));
}

double wall_extrapolation(int order, double q1, double q2, double q3, double d, double g2,
                          double g3) {
  if (order < kWallFirst || order > kWallThird)
    fatal("ERROR: WALL PRESSURE TYPE " + std::to_string(order) +
          " HAS NO WALL EXTRAPOLATION IN THE CENTRAL SCHEME");
  return extrapolate_wall_pressure(q1, q2, q3, d, g2, g3, order);
}

double positive_wall_extrapolation(int order, double q1, double q2, double q3, double d,
                                   double g2, double g3) {
  const double q = wall_extrapolation(order, q1, q2, q3, d, g2, g3);
  return q > 0.0 && std::isfinite(q) ? q : q1;
}

namespace {

// The wall faces of one row of a closed layer, extrapolation order kOrder: cell c1 = n (n0 ..
// n0 + count - 1) beside the face, c2 = n + t and c3 = n + 2 t inward; the distance from c1's
// centre to the face, the inverse spacings g[n + g2] (cells 1-2) and g[n + g3] (cells 2-3); the
// face at n + face in the outputs. A density or pressure that does not come out positive and
// finite takes the first cell's value.
template <int kOrder>
KES_ROW_KERNEL
void wall_faces_row(Index n0, Index count, Index t, Index g2, Index g3, Index face,
                    const double* __restrict rho, const double* __restrict p,
                    const double* __restrict dist, const double* __restrict g,
                    double* __restrict o_rho, double* __restrict o_mx, double* __restrict o_my,
                    double* __restrict o_mz, double* __restrict o_p) {
  auto positive = [](double q1, double q2, double q3, double d, double g12, double g23) {
    const double q = extrapolate_wall_pressure(q1, q2, q3, d, g12, g23, kOrder);
    return q > 0.0 && std::isfinite(q) ? q : q1;
  };
  for (Index n = n0; n < n0 + count; ++n) {
    const Index f = n + face;
    o_mx[f] = 0.0;
    o_my[f] = 0.0;
    o_mz[f] = 0.0;
    o_rho[f] = positive(rho[n], rho[n + t], rho[n + 2 * t], dist[n], g[n + g2], g[n + g3]);
    o_p[f] = positive(p[n], p[n + t], p[n + 2 * t], dist[n], g[n + g2], g[n + g3]);
  }
}

// The wall faces of direction d: zero momentum, extrapolated density and pressure, the energy
// of the mean kept. The min face runs first, then the max face.
void close_wall_faces(int d, const FlowState& flow, const FaceMetrics& metrics,
                      const LevelBox& box, bool wall_min, bool wall_max, int order,
                      FaceStates& out) {
  if (!wall_min && !wall_max) return;
  // An order without an extrapolation ends the run at the first wall face (set-up refuses it
  // first); checked once here, so that the faces below call the formula directly.
  if (order < kWallFirst || order > kWallThird) wall_extrapolation(order, 0, 0, 0, 0, 0, 0);
  const Index s = box.stride(d), base = local_base(box);
  const int n_cells = box.cells(d);
  auto row = [&](Index n0, Index count, Index t, Index g2, Index g3, Index face,
                 const FlatArray& dist) {
    decltype(&wall_faces_row<0>) kernel = order == 0   ? wall_faces_row<0>
                                          : order == 1 ? wall_faces_row<1>
                                          : order == 2 ? wall_faces_row<2>
                                                       : wall_faces_row<3>;
    kernel(n0, count, t, g2, g3, face, flow.rho.data(), flow.p.data(), dist.data(),
           metrics.inverse_spacing.data(), out.rho.data() - base, out.rho_u.data() - base,
           out.rho_v.data() - base, out.rho_w.data() - base, out.p.data() - base);
  };
  if (wall_min)
    for_layer_rows(box, d, 1, [&](Index n0, Index count) {
      row(n0, count, s, s, 2 * s, 0, metrics.low_face_distance);
    });
  if (wall_max)
    for_layer_rows(box, d, n_cells, [&](Index n0, Index count) {
      row(n0, count, -s, 0, -s, s, metrics.high_face_distance);
    });
}

}  // namespace

namespace {

// The faces n0 .. n0 + count - 1 of one row (flat positions of their high cells; l = n - s the
// low cells); outputs at the same positions. Named rows of restrict pointers (rows.hpp): the loop
// vectorises.
KES_ROW_KERNEL
void mean_row_2d(Index n0, Index count, Index s, double gamma, ConservedRows2d<const double> w,
                 FlowRows2d<double> out) {
  for (Index n = n0; n < n0 + count; ++n) {
    const FaceState f =
        mean_face_state<2>(w.rho, w.rho_u, nullptr, w.rho_w, w.rho_e, n, n - s, gamma);
    out.rho[n] = f.rho;
    out.rho_u[n] = f.mx;
    out.rho_w[n] = f.mz;
    out.rho_e[n] = f.e;
    out.p[n] = f.p;
  }
}

KES_ROW_KERNEL
void mean_row_3d(Index n0, Index count, Index s, double gamma, ConservedRows3d<const double> w,
                 FlowRows3d<double> out) {
  for (Index n = n0; n < n0 + count; ++n) {
    const FaceState f = mean_face_state<3>(w.rho, w.rho_u, w.rho_v, w.rho_w, w.rho_e, n, n - s,
                                           gamma);
    out.rho[n] = f.rho;
    out.rho_u[n] = f.mx;
    out.rho_v[n] = f.my;
    out.rho_w[n] = f.mz;
    out.rho_e[n] = f.e;
    out.p[n] = f.p;
  }
}

// The face states of one direction as rows at their flat positions (base: local_base).
FlowRows2d<double> state_rows_2d(FaceStates& st, Index base) {
  return {st.rho.data() - base, st.rho_u.data() - base, st.rho_w.data() - base,
          st.rho_e.data() - base, st.p.data() - base};
}
FlowRows3d<double> state_rows_3d(FaceStates& st, Index base) {
  return {st.rho.data() - base,   st.rho_u.data() - base, st.rho_v.data() - base,
          st.rho_w.data() - base, st.rho_e.data() - base, st.p.data() - base};
}

}  // namespace

void central_face_states_2d(int d, const FlowState& flow, const FaceMetrics& metrics,
                            double gamma, const LevelBox& box, bool wall_min, bool wall_max,
                            int wall_pressure_type, FaceStates& out) {
  const Index s = box.stride(d), base = local_base(box);
  parallel_face_rows(box, d, [&](Index n0, Index count) {
    mean_row_2d(n0, count, s, gamma, conserved_rows_2d(flow), state_rows_2d(out, base));
  });
  close_wall_faces(d, flow, metrics, box, wall_min, wall_max, wall_pressure_type, out);
}

void central_face_states_3d(int d, const FlowState& flow, const FaceMetrics& metrics,
                            double gamma, const LevelBox& box, bool wall_min, bool wall_max,
                            int wall_pressure_type, FaceStates& out) {
  const Index s = box.stride(d), base = local_base(box);
  parallel_face_rows(box, d, [&](Index n0, Index count) {
    mean_row_3d(n0, count, s, gamma, conserved_rows_3d(flow), state_rows_3d(out, base));
  });
  close_wall_faces(d, flow, metrics, box, wall_min, wall_max, wall_pressure_type, out);
}

namespace {

// One row of wall faces: the mean state, then the wall values over it,
// as close_wall_faces puts them on the whole layer.
template <bool kTwoD>
void wall_face_row(int d, const FlowState& flow, const FaceMetrics& metrics, double gamma,
                   const LevelBox& box, bool high, Index n0, Index count, int order,
                   const FaceStateRow& out) {
  if (order < kWallFirst || order > kWallThird) wall_extrapolation(order, 0, 0, 0, 0, 0, 0);
  const Index s = box.stride(d);
  const Index f0 = high ? n0 + s : n0;
  if constexpr (kTwoD)
    mean_row_2d(f0, count, s, gamma, conserved_rows_2d(flow),
                {out.rho, out.rho_u, out.rho_w, out.rho_e, out.p});
  else
    mean_row_3d(f0, count, s, gamma, conserved_rows_3d(flow),
                {out.rho, out.rho_u, out.rho_v, out.rho_w, out.rho_e, out.p});
  decltype(&wall_faces_row<0>) kernel = order == 0   ? wall_faces_row<0>
                                        : order == 1 ? wall_faces_row<1>
                                        : order == 2 ? wall_faces_row<2>
                                                     : wall_faces_row<3>;
  const FlatArray& dist = high ? metrics.high_face_distance : metrics.low_face_distance;
  if (high)
    kernel(n0, count, -s, 0, -s, s, flow.rho.data(), flow.p.data(), dist.data(),
           metrics.inverse_spacing.data(), out.rho, out.rho_u, out.rho_v, out.rho_w, out.p);
  else
    kernel(n0, count, s, s, 2 * s, 0, flow.rho.data(), flow.p.data(), dist.data(),
           metrics.inverse_spacing.data(), out.rho, out.rho_u, out.rho_v, out.rho_w, out.p);
}

}  // namespace

void central_wall_face_row_2d(int d, const FlowState& flow, const FaceMetrics& metrics,
                              double gamma, const LevelBox& box, bool high, Index n0, Index count,
                              int wall_pressure_type, const FaceStateRow& out) {
  wall_face_row<true>(d, flow, metrics, gamma, box, high, n0, count, wall_pressure_type, out);
}
void central_wall_face_row_3d(int d, const FlowState& flow, const FaceMetrics& metrics,
                              double gamma, const LevelBox& box, bool high, Index n0, Index count,
                              int wall_pressure_type, const FaceStateRow& out) {
  wall_face_row<false>(d, flow, metrics, gamma, box, high, n0, count, wall_pressure_type, out);
}

}  // namespace kes::solver::central
