#pragma once
// Face states of the upwind schemes: limited kappa-MUSCL reconstruction of the conserved
// variables to both faces of every cell of one direction, with a Mach-number gate on the limiter
// (three dimensions), and the wall-face rule at walls and symmetry planes.
//
// One routine serves the i, j and k directions (d = 0, 1, 2) and both dimensions: a
// two-dimensional box reconstructs rho, rho_u, rho_w, rho_e (rho_v held at zero) with one tangent
// and no Mach gate.
//
// The states are formed a row of cells at a time into the caller's row buffers: the left state of
// a cell is the one on its high face m + 1/2, the right state the one on its low face m - 1/2, and
// the flux of face m - 1/2 pairs the left state of cell m - 1 with the right state of cell m. The
// states are conserved variables; pressure, sound speed and the velocities in the face frame
// (derive_states) are formed where the flux of the face is, once per face side.
#include "solver/core/fields.hpp"
#include "solver/core/flat_array.hpp"
#include "solver/core/level_box.hpp"
#include "solver/upwind/face_flux.hpp"

namespace kes::solver::upwind {

// Block-local work arrays start at the box's first entry (of its cell plane in two dimensions).
inline Index local_base(const LevelBox& box) { return box.local_base(); }

// The orthonormal frame of a face: unit normal n and tangents t1, t2.
struct FaceFrame {
  double nx, ny, nz, t1x, t1y, t1z, t2x, t2y, t2z;
};

// Three dimensions: t1 is horizontal (no z part) unless the normal is nearly along x (|nx| <
// 0.0001), where t1 lies in the y-z plane; t2 = t1 x n in both cases, so the frame is exactly
// orthonormal (up to rounding) for every unit normal. The six components are products of
// numerators with one reciprocal root 1 / r, r^2 = ny^2 + nx^2 (horizontal) or ny^2 + nz^2; the
// component of t2 that is r itself is r^2 / r. The operands and numerators are chosen without a
// branch, and all before the root: a choice after it would let the compiler form the root and
// the reciprocal once for each frame (two of each per face in a vectorised loop).
KES_UPWIND_INLINE FaceFrame face_frame_3d(double nx, double ny, double nz) {
  const bool horizontal = std::abs(nx) >= 0.0001;
  const double a = horizontal ? nx : nz;
  const double r2 = ny * ny + a * a;
  const double t1x = horizontal ? ny : 0.0, t1y = horizontal ? -nx : nz;
  const double t1z = horizontal ? 0.0 : -ny;
  const double t2x = horizontal ? -nx * nz : r2, t2y = horizontal ? -ny * nz : -nx * ny;
  const double t2z = horizontal ? r2 : -nx * nz;
  const double ir = 1.0 / std::sqrt(r2);
  return {nx, ny, nz, t1x * ir, t1y * ir, t1z * ir, t2x * ir, t2y * ir, t2z * ir};
}

// Two dimensions (x-z plane): the one tangent (-nz, nx) / |n|, no second tangent.
KES_UPWIND_INLINE FaceFrame face_frame_2d(double nx, double nz) {
  const double r = std::sqrt(nx * nx + nz * nz);
  return {nx, 0.0, nz, -nz / r, 0.0, nx / r, 0.0, 0.0, 0.0};
}

struct Conserved {
  double rho = 0.0, mx = 0.0, my = 0.0, mz = 0.0, e = 0.0;
};

// Pressure, sound speed and velocities in the face frame of a face state from its conserved
// variables and the reciprocal of its density: the quotients by the density are products with
// that reciprocal. The normal Mach number is left to the callers below.
KES_UPWIND_INLINE FaceState state_in_frame(const Conserved& q, double inv_rho, const FaceFrame& f,
                                           double vg, double gamma) {
  FaceState s;
  s.rho = q.rho;
  s.e = q.e;
  s.p = (gamma - 1.0) * (q.e - (0.5 * ((q.mx * q.mx + q.my * q.my) + q.mz * q.mz)) * inv_rho);
  s.c = std::sqrt((s.p * gamma) * inv_rho);
  s.v = ((f.nx * q.mx + f.ny * q.my) + f.nz * q.mz) * inv_rho - vg;
  s.t1 = ((f.t1x * q.mx + f.t1y * q.my) + f.t1z * q.mz) * inv_rho;
  s.t2 = ((f.t2x * q.mx + f.t2y * q.my) + f.t2z * q.mz) * inv_rho;
  return s;
}

// One face state alone, with its normal Mach number V / c.
KES_UPWIND_INLINE FaceState derive_state(const Conserved& q, const FaceFrame& f, double vg,
                                         double gamma) {
  FaceState s = state_in_frame(q, 1.0 / q.rho, f, vg, gamma);
  s.m = s.v / s.c;
  return s;
}

// The two states of a face: the reciprocals of both densities from one division (1 / (rhoL rhoR)
// times the other density), and both Mach numbers from one more (1 / (cL cR) times the other
// sound speed). Roe's splitting reads neither Mach number nor sound speed; a loop that inlines it
// drops that second division. Each side's arithmetic is the other's with the sides exchanged, so
// a face seen from the other side gives the same bits.
struct FaceStates {
  FaceState l, r;
};
KES_UPWIND_INLINE FaceStates derive_states(const Conserved& ql, const Conserved& qr,
                                           const FaceFrame& f, double vg, double gamma) {
  const double d = 1.0 / (ql.rho * qr.rho);
  FaceStates s{state_in_frame(ql, qr.rho * d, f, vg, gamma),
               state_in_frame(qr, ql.rho * d, f, vg, gamma)};
  const double e = 1.0 / (s.l.c * s.r.c);
  s.l.m = s.l.v * (s.r.c * e);
  s.r.m = s.r.v * (s.l.c * e);
  return s;
}

// SOLVER.WALL_FACE_TYPE codes.
enum WallFaceType : int { kFaceLinear = 1, kFaceThird = 2, kFaceCombined = 3, kFaceUpwind = 4 };

// Wall kind of a block face: 0 none, 1 slip wall (walls of Euler runs, symmetry planes), 2 no-slip
// wall (walls of viscous runs).
int wall_kind(int face_code, bool euler);

// What the reconstruction reads besides the arrays.
struct ReconstructionSettings {
  double gamma = 1.4;
  double kappa = 0.333333333333;
  double epsilon = 1e-11;
  int wall_pressure_type = 0;  // 0..3
  int wall_face_type = 1;      // 1..4
  double weight = 1.0;         // higher-order weight W, used only at walls
  double mach_threshold = 0.0; // Mt of the limiter gate (three dimensions only)
  bool mach_gate = true;       // false in two dimensions
  bool wide_vectors = true;    // the widest copies of the row loops the processor runs
};

// The limiter value s' of a cell whose Mach number is `mach`: max(0, s) up to the threshold,
// reduced above it by the weight w (the square root of 1 - min(Ma - Mt, 1) for interior faces,
// that value itself at wall-adjacent faces) and zero from Mt + 1 on. s is clamped to at most 1
// first: rounding can push it one ulp above, where the square root of 4 - 4 s^2 would be NaN.
inline double gated_limiter(double s, double w) {
  if (!(s > 0.0)) return 0.0;
  const double sc = s < 1.0 ? s : 1.0;
  return (2.0 - std::sqrt(4.0 - 4.0 * sc * sc)) * w / (2.0 * sc);
}

// One row of the wall-face rule: cells 1, 2, 3 counted inward from the wall face.
struct WallFaceInputs {
  int wall_kind = 1;                  // 1 slip, 2 no slip
  double nx = 0, ny = 0, nz = 0;      // unit normal of the wall face
  Conserved q[3];                     // cells 1, 2, 3
  double p[3] = {0, 0, 0};            // their pressures
  double n_dist = 0;                  // centre of cell 1 to the face between cells 1 and 2
  double d = 0;                       // centre of cell 1 to the wall face
  double g12 = 0, g23 = 0;            // inverse centre spacings 1-2 and 2-3
  int cells = 3;                      // cells across the block (the rule uses at most 3)
};

struct WallFaceResult {
  double pw = 0;  // wall pressure
  Conserved q;    // cell 1's state on the face between cells 1 and 2
};

// The wall pressure (extrapolated by the wall-pressure order, blended towards cell 1's pressure
// by W) and the near-wall face state (by the wall-face type, blended towards the linear value by
// W). Blocks of fewer than three cells across fall back to the highest orders their cells allow:
// two cells take the linear pressure and the "LINEAR" face value in place of the parabolic ones;
// one cell takes cell 1's pressure (its near-wall face is the block's other face, which this rule
// leaves alone).
WallFaceResult reconstruct_wall_face(const WallFaceInputs& in, const ReconstructionSettings& s);

// The wall rule for `count` wall cells side by side in one row (consecutive flat positions), for
// blocks of at least three cells across the wall: for each cell the same operations in the same
// order as reconstruct_wall_face, computed for the whole row at once. The pressures and the
// isentropic density ratios (whose power has no vector form that rounds as the scalar one does)
// come first, cell by cell; the face states then follow in a loop that runs without branches.
// Every pointer points at the row's first entry; cell c's neighbours inward are at c + inward and
// c + 2 inward. Two-dimensional rows (three_d false) read no y-momentum and write no y-momentum
// state (q[2], ny and out[2] are not read); their wall rule works with a y-momentum of zero.
struct WallRuleRow {
  int count = 0;
  int wall_kind = 1;          // 1 slip, 2 no slip
  Index inward = 0;           // flat step from cell 1 to cell 2
  const double* q[5] = {};    // rho, rho_u, rho_v, rho_w, rho_e of cell 1
  const double* p = nullptr;  // pressure of cell 1
  const double *nx = nullptr, *ny = nullptr, *nz = nullptr;  // unit normal of the wall face
  const double* d = nullptr;       // centre of cell 1 to the wall face
  const double* n_dist = nullptr;  // centre of cell 1 to the face between cells 1 and 2
  const double* g12 = nullptr;     // inverse centre spacing 1-2
  const double* g23 = nullptr;     // inverse centre spacing 2-3
  double* pw = nullptr;            // out: wall pressures
  double* out[5] = {};             // out: cell 1's state on the face towards cell 2
};
void reconstruct_wall_face_row(const WallRuleRow& row, bool three_d,
                               const ReconstructionSettings& s);

// The limiter gate of every cell of the box and its first ghost layer (three dimensions): -1 where
// the cell's Mach number is at most the threshold, else the weight sqrt(1 - min(Ma - Mt, 1)).
// The gate belongs to the cell, the same for each direction and for both of its faces.
void limiter_gates(const LevelBox& box, const FlowState& flow, const ReconstructionSettings& s,
                   FlatArray& gate);

// The interior rule for `count` cells of one row along i from flat cell n0, the slopes along the
// direction of stride st, into caller-given rows of face states: left[v][c] (high face) and
// right[v][c] (low face) of cell n0 + c, v = rho, rho_u, rho_v, rho_w, rho_e (rho_v left out in
// two dimensions). `gate`: the limiter gates of those cells, or null (two dimensions).
void reconstruct_stretch(Index n0, Index count, Index st, bool three_d, const FlowState& flow,
                         const FaceMetrics& metrics, const ReconstructionSettings& s,
                         const double* gate, double* const left[5], double* const right[5]);

}  // namespace kes::solver::upwind
