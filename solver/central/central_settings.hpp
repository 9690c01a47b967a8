#pragma once
// Settings of the convective scheme and the checks that refuse, at set-up, the combinations that
// no scheme of this version computes.
#include "common/control.hpp"
#include "solver/core/blocks.hpp"

namespace kes::solver::central {

// SOLVER.WALL_PRESSURE_TYPE: the order of the wall-face density and pressure extrapolation.
enum WallPressureOrder : int {
  kWallFirst = 0,    // "1ST": the first cell's value
  kWallSecond2 = 1,  // "2ND2": linear, from the first two cells
  kWallSecond3 = 2,  // "2ND3": along the slope at the first cell of the parabola through three
  kWallThird = 3,    // "3RD": the value of that parabola at the wall
  kWallPGrad = 4,    // "PGRAD": accepted by the reader, defined for no scheme
};

// What the central flux and the dissipation read besides the arrays.
struct CentralSettings {
  double gamma = 1.4;          // SCALE.GAMMA
  int wall_pressure_type = 0;  // 0..3
};

// A block face is closed to the central flux and the dissipation when it is a solid wall
// (codes 0, -1) or a symmetry plane (-2); slip and no-slip walls are alike here.
inline bool is_closed_face(int code) { return code == 0 || code == -1 || code == -2; }

// The order of the density and pressure of a closed face: at a wall the run's wall-pressure type;
// at a symmetry plane the first cell's values, the mean of the cell and its mirror image. (An
// extrapolation through the cells beside the plane, which a mirror image does not see, drove the
// flow at the plane: on grids extruded between symmetry planes a disturbance along the span grew
// there until the run stalled.)
inline int closed_face_order(int code, int wall_pressure_type) {
  return code == -2 ? kWallFirst : wall_pressure_type;
}

// The closed faces of block b (walls, symmetry planes), the symmetry planes among them (`mirror`)
// and the order of their density and pressure, low and high side of each of the first `dims`
// directions.
struct ClosedFaces {
  bool low[3] = {false, false, false}, high[3] = {false, false, false};
  bool mirror_low[3] = {false, false, false}, mirror_high[3] = {false, false, false};
  int order_low[3] = {0, 0, 0}, order_high[3] = {0, 0, 0};
  bool any = false;
  ClosedFaces(const BlockTable& blocks, int b, int dims, int wall_pressure_type) {
    for (int d = 0; d < dims; ++d) {
      const int lo = blocks.face(b, 2 * d + 1).code, hi = blocks.face(b, 2 * d + 2).code;
      low[d] = is_closed_face(lo);
      high[d] = is_closed_face(hi);
      mirror_low[d] = lo == -2;
      mirror_high[d] = hi == -2;
      order_low[d] = closed_face_order(lo, wall_pressure_type);
      order_high[d] = closed_face_order(hi, wall_pressure_type);
      any = any || low[d] || high[d];
    }
  }
};

// Set-up checks of the convective settings; each refusal is a kes::FatalError:
//   - a scheme key other than "JAM", "VAN", "ROE";
//   - a wall-pressure type outside 0..3 ("PGRAD" gives wall loads of zero in every scheme);
//   - the central scheme on moving faces (run types 2, 3, 5, or a non-zero rotation rate): its
//     flux carries no grid speed and no rotating-frame term.
void check_convective_settings(SchemeKey scheme, int wall_pressure_type, RunType run_type,
                               double rotation_omega);
void check_convective_settings(const ControlSettings& settings);

}  // namespace kes::solver::central
