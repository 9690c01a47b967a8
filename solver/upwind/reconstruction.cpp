#include "solver/upwind/reconstruction.hpp"

#include <algorithm>
#include <cmath>

#include "solver/core/parallel.hpp"
#include "solver/core/wall_extrapolation.hpp"
#include "solver/core/row_kernel.hpp"

namespace kes::solver::upwind {

int wall_kind(int face_code, bool euler) {
  if (face_code == 0 || face_code == -1) return euler ? 1 : 2;
  if (face_code == -2) return 1;
  return 0;
}

namespace {

// Slope S and second derivative C at cell 1 of the parabola through three cell values, on a line
// pointing away from the wall (cells at 0, h12, h12 + h23).
struct Parabola {
  double slope, curvature;
};
KES_UPWIND_INLINE Parabola parabola(double q1, double q2, double q3, double g12, double g23) {
  const double h12 = 1.0 / g12, h23 = 1.0 / g23;
  const double den = h12 * h23 * (h12 + h23);
  const double slope = (((2.0 * h12 + h23) * h23 + h12 * h12) * q2 -
                        (2.0 * h12 + h23) * h23 * q1 - h12 * h12 * q3) /
                       den;
  const double curvature = 2.0 * (h12 * q3 + h23 * q1 - (h12 + h23) * q2) / den;
  return {slope, curvature};
}

double& component(Conserved& q, int v) {
  return v == 0 ? q.rho : v == 1 ? q.mx : v == 2 ? q.my : v == 3 ? q.mz : q.e;
}
double component(const Conserved& q, int v) {
  return v == 0 ? q.rho : v == 1 ? q.mx : v == 2 ? q.my : v == 3 ? q.mz : q.e;
}

}  // namespace

WallFaceResult reconstruct_wall_face(const WallFaceInputs& in, const ReconstructionSettings& s) {
  WallFaceResult out;
  const double w = s.weight;
  const Conserved& c1 = in.q[0];
  const double p1 = in.p[0];
  // The pressure order and face type that the cells across the block allow.
  const int pressure_order =
      in.cells >= 3 ? s.wall_pressure_type : std::min(s.wall_pressure_type, in.cells - 1);
  const double pe =
      extrapolate_wall_pressure(in.p[0], in.p[1], in.p[2], in.d, in.g12, in.g23, pressure_order);
  out.pw = p1 + w * (pe - p1);
  if (in.cells < 2) {  // the near-wall face is the block's other face
    out.q = c1;
    return out;
  }
  int face_type = s.wall_face_type;
  if (in.cells < 3 && (face_type == kFaceThird || face_type == kFaceCombined))
    face_type = kFaceLinear;

  // "UPWIND": the isentropic wall state, its momentum tangential (slip) or zero (no slip).
  Conserved wall;
  double s_gate = 1.0;
  bool gated = false;
  if (face_type == kFaceUpwind) {
    const double rho_w = c1.rho * std::pow(out.pw / p1, 1.0 / s.gamma);
    const double ux = c1.mx / c1.rho, uy = c1.my / c1.rho, uz = c1.mz / c1.rho;
    const double un = (in.nx * ux + in.ny * uy) + in.nz * uz;
    double mx = 0.0, my = 0.0, mz = 0.0;
    if (in.wall_kind != 2) {
      const double g = std::sqrt(c1.rho * rho_w);
      mx = g * (ux - in.nx * un);
      my = g * (uy - in.ny * un);
      mz = g * (uz - in.nz * un);
    }
    wall = {rho_w, mx, my, mz,
            out.pw / (s.gamma - 1.0) + 0.5 * ((mx * mx + my * my) + mz * mz) / rho_w};
    if (s.mach_gate) {
      const double ma = std::sqrt(c1.rho * ((ux * ux + uy * uy) + uz * uz) / (s.gamma * p1));
      if (ma > s.mach_threshold) {
        gated = true;
        s_gate = 1.0 - std::min(ma - s.mach_threshold, 1.0);
      }
    }
  }
  for (int v = 0; v < 5; ++v) {
    const double q1 = component(in.q[0], v), q2 = component(in.q[1], v);
    const double lin = q1 + in.n_dist * in.g12 * (q2 - q1);
    double qt = lin;
    switch (face_type) {
      case kFaceThird: {
        const Parabola pb = parabola(q1, q2, component(in.q[2], v), in.g12, in.g23);
        qt = q1 + in.n_dist * pb.slope + 0.5 * in.n_dist * in.n_dist * pb.curvature;
        break;
      }
      case kFaceCombined: {
        const Parabola pb = parabola(q1, q2, component(in.q[2], v), in.g12, in.g23);
        qt = q1 + 0.75 * in.n_dist * in.g12 * (q2 - q1) +
             0.25 * (in.n_dist * pb.slope + 0.5 * in.n_dist * in.n_dist * pb.curvature);
        break;
      }
      case kFaceUpwind: {
        const double qw = component(wall, v);
        const double dm = (q1 - qw) / in.d, dp = in.g12 * (q2 - q1);
        const double lim = (2.0 * dm * dp + s.epsilon) / (dm * dm + dp * dp + s.epsilon);
        const double sl = gated ? gated_limiter(lim, s_gate) : std::max(0.0, lim);
        const double dm_abs = (q1 - qw) / std::abs(in.d);
        qt = q1 + 0.5 * in.n_dist * sl * ((1.0 - s.kappa) * dm_abs + (1.0 + s.kappa) * dp);
        break;
      }
      default:
        break;
    }
    component(out.q, v) = lin + w * (qt - lin);
  }
  return out;
}

namespace {

// The face-state part of the wall rule for one row, after the wall pressures (and, for
// "UPWIND", the density ratios (pw / p1)^(1 / gamma)) are known. Each cell forms the same
// operations in the same order as reconstruct_wall_face; where that routine branches (no-slip
// walls, the limiter gate, the limiter's sign) every part is formed and the value chosen, so that
// the loop vectorises. kGate: the "UPWIND" limiter gate is on (three-dimensional runs); kSlip:
// the "UPWIND" wall state keeps the tangential momentum (slip walls) or none (no-slip walls).
// (Both are compile-time choices: a select on a run-time flag does not vectorise.)
struct WallRuleKernel {
  WallRuleRow row;
  const double* ratio;  // (pw / p1)^(1 / gamma), "UPWIND" only
  double gamma, kappa, epsilon, weight, mach_threshold;
};

template <int kType, bool kThreeD, bool kGate, bool kSlip>
KES_UPWIND_INLINE void wall_rule_row(const WallRuleKernel& k) {
  const WallRuleRow& r = k.row;
  const Index in1 = r.inward, in2 = 2 * r.inward;
  const double gamma = k.gamma, w = k.weight, mt = k.mach_threshold;
#pragma omp simd
  for (int c = 0; c < r.count; ++c) {
    const double d = r.d[c], n_dist = r.n_dist[c], g12 = r.g12[c];
    // "UPWIND": the isentropic wall state, its momentum tangential (slip) or zero (no slip),
    // and the limiter gate of cell 1.
    // (Five scalars, not an array: an array declared inside a simd loop is kept in memory, one
    // copy per vector lane.)
    double wall_rho = 0.0, wall_mx = 0.0, wall_my = 0.0, wall_mz = 0.0, wall_e = 0.0;
    bool gated = false;
    double s_gate = 1.0;
    if (kType == kFaceUpwind) {
      const double rho1 = r.q[0][c], p1 = r.p[c], pw = r.pw[c];
      const double rho_w = rho1 * k.ratio[c];
      const double ux = r.q[1][c] / rho1, uy = (kThreeD ? r.q[2][c] : 0.0) / rho1,
                   uz = r.q[3][c] / rho1;
      const double nx = r.nx[c], ny = kThreeD ? r.ny[c] : 0.0, nz = r.nz[c];
      const double un = (nx * ux + ny * uy) + nz * uz;
      const double g = std::sqrt(rho1 * rho_w);
      const double mx = kSlip ? g * (ux - nx * un) : 0.0;
      const double my = kSlip ? g * (uy - ny * un) : 0.0;
      const double mz = kSlip ? g * (uz - nz * un) : 0.0;
      wall_rho = rho_w;
      wall_mx = mx;
      wall_my = my;
      wall_mz = mz;
      wall_e = pw / (gamma - 1.0) + 0.5 * ((mx * mx + my * my) + mz * mz) / rho_w;
      if (kGate) {
        const double ma = std::sqrt(rho1 * ((ux * ux + uy * uy) + uz * uz) / (gamma * p1));
        const double excess = ma - mt;
        gated = ma > mt;
        s_gate = 1.0 - (1.0 < excess ? 1.0 : excess);  // 1 - std::min(excess, 1.0)
      }
    }
#pragma GCC unroll 5
    for (int v = 0; v < 5; ++v) {
      if (!kThreeD && v == 2) continue;  // two-dimensional sets hold no y-momentum
      const double* qv = r.q[v];
      const double q1 = qv[c], q2 = qv[c + in1];
      const double lin = q1 + n_dist * g12 * (q2 - q1);
      double qt = lin;
      if (kType == kFaceThird) {
        const Parabola pb = parabola(q1, q2, qv[c + in2], g12, r.g23[c]);
        qt = q1 + n_dist * pb.slope + 0.5 * n_dist * n_dist * pb.curvature;
      } else if (kType == kFaceCombined) {
        const Parabola pb = parabola(q1, q2, qv[c + in2], g12, r.g23[c]);
        qt = q1 + 0.75 * n_dist * g12 * (q2 - q1) +
             0.25 * (n_dist * pb.slope + 0.5 * n_dist * n_dist * pb.curvature);
      } else if (kType == kFaceUpwind) {
        const double qw = v == 0   ? wall_rho
                          : v == 1 ? wall_mx
                          : v == 2 ? wall_my
                          : v == 3 ? wall_mz
                                   : wall_e;
        const double dm = (q1 - qw) / d, dp = g12 * (q2 - q1);
        const double lim = (2.0 * dm * dp + k.epsilon) / (dm * dm + dp * dp + k.epsilon);
        double sl = 0.0 < lim ? lim : 0.0;  // std::max(0.0, lim)
        if (kGate) {
          // gated_limiter(lim, s_gate), formed in every cell and chosen in the gated ones
          const double sc = lim < 1.0 ? lim : 1.0;
          const double reduced = (2.0 - std::sqrt(4.0 - 4.0 * sc * sc)) * s_gate / (2.0 * sc);
          sl = gated ? (lim > 0.0 ? reduced : 0.0) : sl;
        }
        const double dm_abs = (q1 - qw) / std::abs(d);
        qt = q1 + 0.5 * n_dist * sl * ((1.0 - k.kappa) * dm_abs + (1.0 + k.kappa) * dp);
      }
      r.out[v][c] = lin + w * (qt - lin);
    }
  }
}
template <int kType, bool kThreeD, bool kGate, bool kSlip>
KES_ROW_KERNEL
void wall_rule_row_wide(const WallRuleKernel& k) {
  wall_rule_row<kType, kThreeD, kGate, kSlip>(k);
}
template <int kType, bool kThreeD, bool kGate, bool kSlip>
void wall_rule_row_base(const WallRuleKernel& k) {
  wall_rule_row<kType, kThreeD, kGate, kSlip>(k);
}
template <int kType, bool kThreeD, bool kGate = false, bool kSlip = true>
void wall_rule_row(const WallRuleKernel& k, bool wide) {
  if (wide)
    wall_rule_row_wide<kType, kThreeD, kGate, kSlip>(k);
  else
    wall_rule_row_base<kType, kThreeD, kGate, kSlip>(k);
}
template <bool kThreeD>
void wall_rule_row(int type, bool gate, bool slip, const WallRuleKernel& k, bool wide) {
  switch (type) {
    case kFaceThird:
      return wall_rule_row<kFaceThird, kThreeD>(k, wide);
    case kFaceCombined:
      return wall_rule_row<kFaceCombined, kThreeD>(k, wide);
    case kFaceUpwind:
      if (gate && slip) return wall_rule_row<kFaceUpwind, kThreeD, true, true>(k, wide);
      if (gate) return wall_rule_row<kFaceUpwind, kThreeD, true, false>(k, wide);
      if (slip) return wall_rule_row<kFaceUpwind, kThreeD, false, true>(k, wide);
      return wall_rule_row<kFaceUpwind, kThreeD, false, false>(k, wide);
    default:
      return wall_rule_row<kFaceLinear, kThreeD>(k, wide);
  }
}

// The wall pressure of each cell of a row: extrapolated by the wall-pressure order (a
// compile-time choice, so that the loop vectorises) and blended towards cell 1's pressure by W.
template <int kOrder>
KES_UPWIND_INLINE void wall_pressure_row(const WallRuleRow& r, double w) {
  const Index in1 = r.inward, in2 = 2 * r.inward;
#pragma omp simd
  for (int c = 0; c < r.count; ++c) {
    const double p1 = r.p[c];
    const double pe =
        extrapolate_wall_pressure(p1, r.p[c + in1], r.p[c + in2], r.d[c], r.g12[c], r.g23[c], kOrder);
    r.pw[c] = p1 + w * (pe - p1);
  }
}
template <int kOrder>
KES_ROW_KERNEL
void wall_pressure_row_wide(const WallRuleRow& r, double w) {
  wall_pressure_row<kOrder>(r, w);
}
template <int kOrder>
void wall_pressure_row_base(const WallRuleRow& r, double w) {
  wall_pressure_row<kOrder>(r, w);
}
template <int kOrder>
void wall_pressure_row(const WallRuleRow& r, double w, bool wide) {
  if (wide)
    wall_pressure_row_wide<kOrder>(r, w);
  else
    wall_pressure_row_base<kOrder>(r, w);
}
void wall_pressure_row(int order, const WallRuleRow& r, double w, bool wide) {
  switch (order) {
    case 0:
      return wall_pressure_row<0>(r, w, wide);
    case 1:
      return wall_pressure_row<1>(r, w, wide);
    case 2:
      return wall_pressure_row<2>(r, w, wide);
    case 3:
      return wall_pressure_row<3>(r, w, wide);
    default:  // no extrapolation formula: 0
      return wall_pressure_row<4>(r, w, wide);
  }
}

}  // namespace

void reconstruct_wall_face_row(const WallRuleRow& row, bool three_d,
                               const ReconstructionSettings& s) {
  constexpr int kChunk = 64;
  double ratio[kChunk];
  const bool upwind = s.wall_face_type == kFaceUpwind;
  const bool wide = s.wide_vectors;
  for (int c0 = 0; c0 < row.count; c0 += kChunk) {
    WallRuleRow r = row;
    r.count = std::min(kChunk, row.count - c0);
    for (int v = 0; v < 5; ++v)
      if (r.q[v]) r.q[v] += c0;
    r.p += c0;
    r.nx += c0;
    if (r.ny) r.ny += c0;
    r.nz += c0;
    r.d += c0;
    r.n_dist += c0;
    r.g12 += c0;
    r.g23 += c0;
    r.pw += c0;
    for (int v = 0; v < 5; ++v)
      if (r.out[v]) r.out[v] += c0;
    // The wall pressures of the row, then the isentropic density ratios cell by cell.
    wall_pressure_row(s.wall_pressure_type, r, s.weight, wide);
    if (upwind)
      for (int c = 0; c < r.count; ++c) ratio[c] = std::pow(r.pw[c] / r.p[c], 1.0 / s.gamma);
    const WallRuleKernel k{r, ratio, s.gamma, s.kappa, s.epsilon, s.weight, s.mach_threshold};
    const bool slip = row.wall_kind != 2;
    if (three_d)
      wall_rule_row<true>(s.wall_face_type, s.mach_gate, slip, k, wide);
    else
      wall_rule_row<false>(s.wall_face_type, s.mach_gate, slip, k, wide);
  }
}

namespace {

// The interior rule along one row of cells (unit stride in the flat arrays): limited
// kappa-MUSCL slopes of each conserved variable from the spacings of the cell's two faces, into
// the high-face (wl) and low-face (wr) states of the row's cells. The variables of a cell share
// the loads of its spacings; rows with a gated cell (three dimensions) reduce the limiter by the
// cell's gate (-1 where the cell is not gated).
struct LimitedRow {
  Index n0, count, st;
  const double *sigma, *dl, *dh;
  const double* w[5];
  double* wl[5];
  double* wr[5];
  const double* gate;  // the gates of the row's cells (kGated)
  double km, kp, eps;
};

template <bool kThreeD, bool kGated>
KES_UPWIND_INLINE void limited_row(const LimitedRow& r) {
  const double* sigma = r.sigma;
  const double* dl = r.dl;
  const double* dh = r.dh;
  const Index n0 = r.n0, st = r.st;
  const double km = r.km, kp = r.kp, eps = r.eps;
#pragma omp simd
  for (Index i = 0; i < r.count; ++i) {
    const Index n = n0 + i;
    const double sg = sigma[n], sh = sigma[n + st], hl = dl[n], hh = dh[n];
    const double g = kGated ? r.gate[i] : -1.0;
#pragma GCC unroll 5
    for (int v = 0; v < 5; ++v) {
      if (!kThreeD && v == 2) continue;
      const double* w = r.w[v];
      const double q = w[n], qm = w[n - st], qp = w[n + st];
      const double a = sg * (q - qm);
      const double b = sh * (qp - q);
      const double lim = (2.0 * a * b + eps) / (a * a + b * b + eps);
      double sl = 0.0 < lim ? lim : 0.0;  // std::max(0.0, lim), as a select
      if (kGated) {
        // gated_limiter(lim, g), every part formed and the value chosen
        const double sc = lim < 1.0 ? lim : 1.0;
        const double reduced = (2.0 - std::sqrt(4.0 - 4.0 * sc * sc)) * g / (2.0 * sc);
        sl = g >= 0.0 ? (lim > 0.0 ? reduced : 0.0) : sl;
      }
      r.wl[v][i] = q + 0.5 * sl * hh * (km * a + kp * b);
      r.wr[v][i] = q - 0.5 * sl * hl * (km * b + kp * a);
    }
  }
}
template <bool kThreeD, bool kGated>
KES_ROW_KERNEL
void limited_row_wide(const LimitedRow& r) {
  limited_row<kThreeD, kGated>(r);
}
template <bool kThreeD, bool kGated>
void limited_row_base(const LimitedRow& r) {
  limited_row<kThreeD, kGated>(r);
}

template <bool kThreeD, bool kGated>
void limited_row(const LimitedRow& r, bool wide) {
  if (wide)
    limited_row_wide<kThreeD, kGated>(r);
  else
    limited_row_base<kThreeD, kGated>(r);
}

// The Mach gate of one row of cells.
struct GateRow {
  Index n0, count;
  const double *rho, *mx, *my, *mz, *p;
  double* gate;
  double gamma, mt;
};

KES_UPWIND_INLINE void gate_row(const GateRow& r) {
  double* g = r.gate;
#pragma omp simd
  for (Index i = 0; i < r.count; ++i) {
    const Index n = r.n0 + i;
    const double mx = r.mx[n], my = r.my[n], mz = r.mz[n];
    const double ma = std::sqrt(((mx * mx + my * my) + mz * mz) / (r.p[n] * r.gamma * r.rho[n]));
    const double excess = ma - r.mt;
    const double w = std::sqrt(1.0 - (1.0 < excess ? 1.0 : excess));
    g[i] = ma > r.mt ? w : -1.0;
  }
}
KES_ROW_KERNEL
void gate_row_wide(const GateRow& r) { gate_row(r); }
void gate_row_base(const GateRow& r) { gate_row(r); }

// The number of gated cells of a stretch: a count (an integer, exact in any order) without an
// early exit, so that it vectorises.
KES_UPWIND_INLINE long gated_cells(const double* gate, Index count) {
  long gated = 0;
#pragma omp simd reduction(+ : gated)
  for (Index i = 0; i < count; ++i) gated += gate[i] >= 0.0 ? 1 : 0;
  return gated;
}
KES_ROW_KERNEL
long gated_cells_wide(const double* gate, Index count) {
  return gated_cells(gate, count);
}
long gated_cells_base(const double* gate, Index count) { return gated_cells(gate, count); }

}  // namespace

void limiter_gates(const LevelBox& box, const FlowState& flow, const ReconstructionSettings& s,
                   FlatArray& gate) {
  const Index base = local_base(box);
  const bool wide = s.wide_vectors;
  parallel::for_rows(0, box.nj + 1, 0, box.nk + 1, box.ni + 2, [&](int j, int k) {
    const Index row = box.index(0, j, k);
    const GateRow r{row,          box.ni + 2,        flow.rho.data(), flow.rho_u.data(),
                    flow.rho_v.data(), flow.rho_w.data(), flow.p.data(),
                    gate.data() + (row - base), s.gamma, s.mach_threshold};
    if (wide)
      gate_row_wide(r);
    else
      gate_row_base(r);
  });
}

void reconstruct_stretch(Index n0, Index count, Index st, bool three_d, const FlowState& flow,
                         const FaceMetrics& metrics, const ReconstructionSettings& s,
                         const double* gate, double* const left[5], double* const right[5]) {
  const bool wide = s.wide_vectors;
  const bool any = gate && (wide ? gated_cells_wide(gate, count) : gated_cells_base(gate, count)) > 0;
  const double* const q[5] = {flow.rho.data(), flow.rho_u.data(), flow.rho_v.data(),
                              flow.rho_w.data(), flow.rho_e.data()};
  LimitedRow r{n0,
               count,
               st,
               metrics.inverse_spacing.data(),
               metrics.low_face_distance.data(),
               metrics.high_face_distance.data(),
               {},
               {},
               {},
               gate,
               1.0 - s.kappa,
               1.0 + s.kappa,
               s.epsilon};
  for (int v = 0; v < 5; ++v) {
    if (!three_d && v == 2) continue;
    r.w[v] = q[v];
    r.wl[v] = left[v];
    r.wr[v] = right[v];
  }
  if (!three_d)
    limited_row<false, false>(r, wide);
  else if (any)
    limited_row<true, true>(r, wide);
  else
    limited_row<true, false>(r, wide);
}

}  // namespace kes::solver::upwind
