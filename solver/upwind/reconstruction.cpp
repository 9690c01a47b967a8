#include "solver/upwind/reconstruction.hpp"

#include <algorithm>
#include <cmath>

#include "solver/core/parallel.hpp"
#include "solver/core/wall_extrapolation.hpp"

namespace kes::solver::upwind {

void FaceStateArrays::allocate(Index n) {
  for (FlatArray* a : {&rho, &v, &t1, &t2, &e, &p, &c, &m})
    a->assign(static_cast<std::size_t>(n), 0.0);
}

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
Parabola parabola(double q1, double q2, double q3, double g12, double g23) {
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

FaceFrame frame_at(const FaceMetrics& m, Index f, bool three_d) {
  return three_d ? face_frame_3d(m.normal_x[f], m.normal_y[f], m.normal_z[f])
                 : face_frame_2d(m.normal_x[f], m.normal_z[f]);
}

Conserved cell_state(const FlowState& flow, Index n, bool three_d) {
  return {flow.rho[n], flow.rho_u[n], three_d ? flow.rho_v[n] : 0.0, flow.rho_w[n],
          flow.rho_e[n]};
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

// The interior pass: cells 0..N+1 along d, interior cells across.
template <bool kThreeD>
void interior_pass(int d, const LevelBox& box, const FlowState& flow, const FaceMetrics& fm,
                   const ReconstructionSettings& s, FaceStateArrays& left,
                   FaceStateArrays& right) {
  const Index st = box.stride(d), base = local_base(box);
  const int n_cells = box.cells(d);
  int lo[3] = {1, 1, 1}, hi[3] = {box.ni, box.nj, box.nk};
  lo[d] = 0;
  hi[d] = n_cells + 1;
  const double* q[5] = {flow.rho.data(), flow.rho_u.data(), flow.rho_v.data(),
                        flow.rho_w.data(), flow.rho_e.data()};
  const double* sigma = fm.inverse_spacing.data();
  const double* dl = fm.low_face_distance.data();
  const double* dh = fm.high_face_distance.data();
  const double* vg = fm.face_grid_speed.data();
  const double km = 1.0 - s.kappa, kp = 1.0 + s.kappa;
  // Rows of cells along i are independent: each writes the face states of its own cells.
  parallel::for_rows(lo[1], hi[1], lo[2], hi[2], hi[0] - lo[0] + 1, [&](int j, int k) {
      const Index row = box.index(lo[0], j, k);
      for (int i = lo[0]; i <= hi[0]; ++i) {
        const Index n = row + (i - lo[0]);
        const int m = d == 0 ? i : d == 1 ? j : k;
        double a[5], b[5], lim[5];
        for (int v = 0; v < 5; ++v) {
          if (!kThreeD && v == 2) continue;
          a[v] = sigma[n] * (q[v][n] - q[v][n - st]);
          b[v] = sigma[n + st] * (q[v][n + st] - q[v][n]);
          lim[v] = (2.0 * a[v] * b[v] + s.epsilon) / (a[v] * a[v] + b[v] * b[v] + s.epsilon);
        }
        double gate = -1.0;  // no reduction
        if (kThreeD && s.mach_gate) {
          const double mx = q[1][n], my = q[2][n], mz = q[3][n];
          const double ma =
              std::sqrt(((mx * mx + my * my) + mz * mz) / (flow.p[n] * s.gamma * q[0][n]));
          if (ma > s.mach_threshold) gate = std::sqrt(1.0 - std::min(ma - s.mach_threshold, 1.0));
        }
        Conserved ql, qr;
        for (int v = 0; v < 5; ++v) {
          if (!kThreeD && v == 2) continue;
          const double sl = gate >= 0.0 ? gated_limiter(lim[v], gate) : std::max(0.0, lim[v]);
          component(ql, v) = q[v][n] + 0.5 * sl * dh[n] * (km * a[v] + kp * b[v]);
          component(qr, v) = q[v][n] - 0.5 * sl * dl[n] * (km * b[v] + kp * a[v]);
        }
        // The left state of cell N+1 and the right state of cell 0 belong to faces outside the
        // block and are not formed.
        if (m <= n_cells)
          left.set(n - base, derive_state(ql, frame_at(fm, n + st, kThreeD), vg[n + st], s.gamma));
        if (m >= 1)
          right.set(n - base, derive_state(qr, frame_at(fm, n, kThreeD), vg[n], s.gamma));
      }
  });
}

// The wall pass of one side: high = false for the low face (cells 1, 2, 3), true for the high
// face (cells N, N-1, N-2).
void wall_pass(int d, bool high, int kind, const LevelBox& box, const FlowState& flow,
               const FaceMetrics& fm, const ReconstructionSettings& s, FaceStateArrays& left,
               FaceStateArrays& right) {
  const bool three_d = !box.two_d();
  const Index st = box.stride(d), base = local_base(box);
  const int n_cells = box.cells(d);
  const Index inward = high ? -st : st;
  int lo[3] = {1, 1, 1}, hi[3] = {box.ni, box.nj, box.nk};
  lo[d] = hi[d] = high ? n_cells : 1;
  // Each wall cell writes the states of its own line of faces along d: the rows of the wall run
  // on the threads.
  parallel::for_rows(lo[1], hi[1], lo[2], hi[2], hi[0] - lo[0] + 1, [&](int j, int k) {
      for (int i = lo[0]; i <= hi[0]; ++i) {
        const Index n1 = box.index(i, j, k);
        const Index wall_face = high ? n1 + st : n1;   // metric entry of the wall face
        const Index near_face = high ? n1 : n1 + st;   // entry of the face between cells 1, 2
        WallFaceInputs in;
        in.wall_kind = kind;
        in.nx = fm.normal_x[wall_face];
        in.ny = three_d ? fm.normal_y[wall_face] : 0.0;
        in.nz = fm.normal_z[wall_face];
        in.cells = std::min(n_cells, 3);
        for (int c = 0; c < in.cells; ++c) {
          const Index nc = n1 + c * inward;
          in.q[c] = cell_state(flow, nc, three_d);
          in.p[c] = flow.p[nc];
        }
        in.d = high ? fm.high_face_distance[n1] : fm.low_face_distance[n1];
        in.n_dist = high ? fm.low_face_distance[n1] : fm.high_face_distance[n1];
        if (in.cells >= 2) in.g12 = fm.inverse_spacing[high ? n1 : n1 + st];
        if (in.cells >= 3) in.g23 = fm.inverse_spacing[high ? n1 - st : n1 + 2 * st];
        const WallFaceResult r = reconstruct_wall_face(in, s);

        // Cell 1's state on the face towards cell 2 (a one-cell block keeps the interior pass's
        // state of its other boundary face, so that both wall states survive).
        if (in.cells >= 2) {
          const FaceState near = derive_state(r.q, frame_at(fm, near_face, three_d),
                                              fm.face_grid_speed[near_face], s.gamma);
          if (high)
            right.set(n1 - base, near);
          else
            left.set(n1 - base, near);
        }
        // Both states of the wall face: at rest relative to the face, the wall pressure, the
        // density and energy of cell 1; their sound speed stays the interior pass's.
        auto wall_state = [&](FaceStateArrays& set, Index f) {
          set.rho[f] = flow.rho[n1];
          set.v[f] = 0.0;
          set.t1[f] = 0.0;
          set.t2[f] = 0.0;
          set.e[f] = flow.rho_e[n1];
          set.p[f] = r.pw;
          set.m[f] = high ? 10.0 : -10.0;
        };
        if (high) {
          wall_state(left, n1 - base);
          wall_state(right, n1 + st - base);
        } else {
          wall_state(right, n1 - base);
          wall_state(left, n1 - st - base);
        }
      }
  });
}

}  // namespace

void reconstruct_faces(int d, const LevelBox& box, const FlowState& flow,
                       const FaceMetrics& metrics, const ReconstructionSettings& s,
                       int wall_low, int wall_high, FaceStateArrays& left,
                       FaceStateArrays& right) {
  if (box.ni < 1 || box.nj < 1 || box.nk < 1) return;
  if (box.two_d())
    interior_pass<false>(d, box, flow, metrics, s, left, right);
  else
    interior_pass<true>(d, box, flow, metrics, s, left, right);
  if (wall_low > 0) wall_pass(d, false, wall_low, box, flow, metrics, s, left, right);
  if (wall_high > 0) wall_pass(d, true, wall_high, box, flow, metrics, s, left, right);
}

}  // namespace kes::solver::upwind
