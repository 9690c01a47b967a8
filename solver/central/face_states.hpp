#pragma once
// Face states of the central scheme: one state (density, momenta, total energy, pressure) per
// face of one direction of one block, read by the central flux and by the dissipation.
//
// Interior and open boundary faces take the mean of the two cells beside the face (the ghost cell
// at a block face), in two dimensions as in three. (A distance-weighted interpolation leans each
// state towards the thinner cell; on thin wall cells stretched outward that lean is a negative
// viscosity for the waves running to the wall, and the flow settles into a limit cycle there:
// bench/settings_study.md, "Why the grids with thin wall cells stall".)
// A face closed by a wall or symmetry plane gets zero momentum, the mean energy, and a
// density and pressure extrapolated from the first three interior cells by the wall-pressure
// order (central_settings.hpp).
#include "solver/core/fields.hpp"
#include "solver/core/flat_array.hpp"
#include "solver/core/level_box.hpp"

namespace kes::solver::central {

// The states of the faces of one direction of one block, in block-local positions: face f of the
// direction at the position of cell f (see local_base in loops.hpp). Two-dimensional states leave
// rho_v unused.
struct FaceStates {
  FlatArray rho, rho_u, rho_v, rho_w, rho_e, p;
  void allocate(Index n);
};

// The state of one open face: the mean of its low cell l and high cell n, and the pressure from
// the face's own conserved values. The one formula of the row kernels that form face states,
// fluxes and face radii. Two-dimensional states leave my at 0.
struct FaceState {
  double rho, mx, my, mz, e, p;
};
// D = 2: my is not read (it may be nullptr), and the face's y-momentum is 0.
template <int D>
inline FaceState mean_face_state(const double* rho, const double* mx, const double* my,
                                 const double* mz, const double* e, Index n, Index l,
                                 double gamma) {
  FaceState f;
  f.rho = rho[n] - 0.5 * (rho[n] - rho[l]);
  f.mx = mx[n] - 0.5 * (mx[n] - mx[l]);
  f.my = D == 3 ? my[n] - 0.5 * (my[n] - my[l]) : 0.0;
  f.mz = mz[n] - 0.5 * (mz[n] - mz[l]);
  f.e = e[n] - 0.5 * (e[n] - e[l]);
  if constexpr (D == 3)
    f.p = (gamma - 1.0) * (f.e - 0.5 * (f.mx * f.mx + f.my * f.my + f.mz * f.mz) / f.rho);
  else
    f.p = (gamma - 1.0) * (f.e - 0.5 * (f.mx * f.mx + f.mz * f.mz) / f.rho);
  return f;
}

// The wall value of q from the values q1, q2, q3 of the first three cells counted from the wall,
// d the distance from cell 1's centre to the wall, g2 and g3 the inverse centre spacings between
// cells 1 and 2 and between cells 2 and 3. Orders (WallPressureOrder) 0..3; any other order
// throws kes::FatalError (set-up refuses it first).
double wall_extrapolation(int order, double q1, double q2, double q3, double d, double g2,
                          double g3);

// The same for a quantity that must stay positive (density, pressure): where the extrapolation
// does not give a positive finite value, the first cell's value q1 is used instead. (Blocks
// thinner than three cells extrapolate through ghost cells, whose inverse spacing may be 0.)
double positive_wall_extrapolation(int order, double q1, double q2, double q3, double d,
                                   double g2, double g3);

// States of every face of direction d (0 = i, 1 = j) of one block of a two-dimensional grid:
// the mean q_f = q_R - 0.5 (q_R - q_L), and the face pressure from the face's own conserved
// values.
void central_face_states_2d(int d, const FlowState& flow, const FaceMetrics& metrics,
                            double gamma, const LevelBox& box, bool wall_min, bool wall_max,
                            int wall_pressure_type, FaceStates& out);

// States of every face of direction d (0 = i, 1 = j, 2 = k) of one block of a three-dimensional
// grid: the plain mean q_f = q_R - 0.5 (q_R - q_L), pressure from the face values.
void central_face_states_3d(int d, const FlowState& flow, const FaceMetrics& metrics,
                            double gamma, const LevelBox& box, bool wall_min, bool wall_max,
                            int wall_pressure_type, FaceStates& out);

// The states of the faces of one row of a closed layer of direction d (the min face 1 or the
// max face N + 1), as central_face_states_2d and _3d give them there, for a kernel that works
// row by row without the block's face arrays: the cells n0 .. n0 + count - 1 beside the wall
// (the layer's first cells along d, or its last ones when `high`), their faces f = n (or
// n + stride) written to out.x[f].
struct FaceStateRow {
  double *rho, *rho_u, *rho_v, *rho_w, *rho_e, *p;
};
void central_wall_face_row_2d(int d, const FlowState& flow, const FaceMetrics& metrics,
                              double gamma, const LevelBox& box, bool high, Index n0, Index count,
                              int wall_pressure_type, const FaceStateRow& out);
void central_wall_face_row_3d(int d, const FlowState& flow, const FaceMetrics& metrics,
                              double gamma, const LevelBox& box, bool high, Index n0, Index count,
                              int wall_pressure_type, const FaceStateRow& out);

}  // namespace kes::solver::central
