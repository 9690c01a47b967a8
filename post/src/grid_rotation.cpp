/*
 * Turns the grid nodes in place to the angle that belongs to the chosen solution dump, for
 * unsteady rigid runs with rotation. The angle comes from the dump number and the solution period,
 * and one sine, cosine and axis serve all blocks, so the blocks turn together as one body.
 */
#include "post/grid_rotation.hpp"

#include <cmath>

#include "common/format.hpp"

namespace kes::post {

bool grid_turn_applies(const PostSettings& settings) {
  // An omega of 1e-4 or less, negative values included, leaves the grid as it was read.
  return settings.run_type == RunType::UnsteadyRigid && settings.rotation_omega > 1e-4;
}

double dump_angle_degrees(int dump_number, double soln_period) {
  // Dump 3 with a period of 0.25 gives 3 * 360 * 0.25 = 270 degrees; whole turns are not taken
  // off.
  return (static_cast<double>(dump_number) * 360.0) * soln_period;
}

void rotate_grid_to_dump_angle(int dump_number, const PostSettings& settings,
                               const std::vector<BlockDims>& dims, std::vector<BlockNodes>& nodes,
                               Console& console) {
  if (!grid_turn_applies(settings)) return;
  const double theta_deg = dump_angle_degrees(dump_number, settings.soln_period);
  fmt::FreeLine line;
  line << "THETA= " << theta_deg;
  console.progress(line.str());
  const double theta = (theta_deg * 3.141592653589793) / 180.0;
  const double s = std::sin(theta), c = std::cos(theta);
  const int axis = settings.rotation_axis;
  for (std::size_t b = 0; b < nodes.size(); ++b) {
    BlockNodes& n = nodes[b];
    for (int k = 0; k < dims[b].kmax; ++k)
      for (int j = 0; j < dims[b].jmax; ++j)
        for (int i = 0; i < dims[b].imax; ++i) {
          const double x = n.x(i, j, k), y = n.y(i, j, k), z = n.z(i, j, k);
          const double xr = rotate_point_x(axis, x, y, z, s, c);
          const double yr = rotate_point_y(axis, x, y, z, s, c);
          const double zr = rotate_point_z(axis, x, y, z, s, c);
          n.x(i, j, k) = xr;
          n.y(i, j, k) = yr;
          n.z(i, j, k) = zr;
        }
  }
}

}  // namespace kes::post
