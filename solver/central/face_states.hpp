#pragma once
// Face states of the central scheme: one state (density, momenta, total energy, pressure) per
// face of one direction of one block, read by the central flux and by the dissipation.
//
// Interior and open boundary faces take an interpolation between the two cells beside the face
// (the ghost cell at a block face): distance-weighted in two dimensions, the plain mean in three.
// A face closed by a wall or symmetry plane gets zero momentum, the interpolated energy, and a
// density and pressure extrapolated from the first three interior cells by the wall-pressure
// order (settings.hpp).
#include "solver/core/box.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver::central {

// The states of the faces of one direction of one block, in block-local positions: face f of the
// direction at the position of cell f (see local_base in loops.hpp). Two-dimensional states leave
// rho_v unused.
struct FaceStates {
  FlatArray rho, rho_u, rho_v, rho_w, rho_e, p;
  void allocate(Index n);
};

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
// q_f = q_R - (q_R - q_L) w with w = (distance from R's centre to the face) x (inverse centre
// spacing), and the face pressure from the face's own conserved values.
void central_face_states_2d(int d, const FlowState& flow, const FaceMetrics& metrics,
                            double gamma, const LevelBox& box, bool wall_min, bool wall_max,
                            int wall_pressure_type, FaceStates& out);

// States of every face of direction d (0 = i, 1 = j, 2 = k) of one block of a three-dimensional
// grid: the plain mean q_f = q_R - 0.5 (q_R - q_L), pressure from the face values.
void central_face_states_3d(int d, const FlowState& flow, const FaceMetrics& metrics,
                            double gamma, const LevelBox& box, bool wall_min, bool wall_max,
                            int wall_pressure_type, FaceStates& out);

// The states of the closed end faces of direction d only (wall_min: face 1, wall_max: face N + 1),
// as central_face_states_2d and _3d give them there; every other entry of `out` is left alone.
void central_wall_face_states_2d(int d, const FlowState& flow, const FaceMetrics& metrics,
                                 double gamma, const LevelBox& box, bool wall_min, bool wall_max,
                                 int wall_pressure_type, FaceStates& out);
void central_wall_face_states_3d(int d, const FlowState& flow, const FaceMetrics& metrics,
                                 double gamma, const LevelBox& box, bool wall_min, bool wall_max,
                                 int wall_pressure_type, FaceStates& out);

}  // namespace kes::solver::central
