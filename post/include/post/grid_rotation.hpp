#pragma once
// Turning points and vectors about a coordinate axis, and the turn of the grid to the angle of a
// dump of a rigidly rotating run.
#include <vector>

#include "common/axis_rotation.hpp"

#include "common/console.hpp"
#include "post/fields.hpp"
#include "post/settings.hpp"

namespace kes::post {

// One component of the point (x, y, z) turned about the axis of `axis` (1 x, 2 y, 3 z; 0 leaves
// it, any other code gives 0) by the angle whose sine is s and cosine c (right-hand rule).
inline double rotate_point_x(int axis, double x, double y, double z, double s, double c) {
  return kes::rotate_x_component(axis, x, y, z, s, c);
}
inline double rotate_point_y(int axis, double x, double y, double z, double s, double c) {
  return kes::rotate_y_component(axis, x, y, z, s, c);
}
inline double rotate_point_z(int axis, double x, double y, double z, double s, double c) {
  return kes::rotate_z_component(axis, x, y, z, s, c);
}

// True when the grid of a dump is turned: an unsteady run on a rigidly rotating grid (run
// type 2) with a rotation speed above 1e-4. A fixed grid (run type 1) is never turned.
bool grid_turn_applies(const PostSettings& settings);

// The dump angle in degrees: (n * 360) * OUTPUT.UNSTEADY.SOLN_PERIOD.
double dump_angle_degrees(int dump_number, double soln_period);

// Turns every node of every block to the dump's angle when grid_turn_applies(), writing
// "THETA= " and the angle; otherwise does nothing.
void rotate_grid_to_dump_angle(int dump_number, const PostSettings& settings,
                               const std::vector<BlockDims>& dims, std::vector<BlockNodes>& nodes,
                               Console& console);

}  // namespace kes::post
