/*
 * Rotates a point about a coordinate axis, with one function per result coordinate, and uses them
 * to turn the grid nodes to a dump's angle. Axis 1, 2 or 3 means a right-handed turn about x, y or
 * z, and 0 leaves the point as it is. The three functions must be given the same old x, y, z and
 * the same sine and cosine, or their results do not form one rotation.
 */
#include "post/rotation.hpp"

#include <cmath>

#include "common/format.hpp"

namespace kes::post {

double rotate_point_x(int axis, double x, double y, double z, double s, double c) {
  switch (axis) {
    case 0: return x;
    case 1: return x;
    case 2: return c * x + s * z;
    // A quarter turn has s = 1 and c = 0: point (1, 0, 0) gets x = 0 here and y = 1 from
    // rotate_point_y, so x turns towards y.
    case 3: return c * x - s * y;
    default: return 0.0;
  }
}

double rotate_point_y(int axis, double x, double y, double z, double s, double c) {
  switch (axis) {
    case 0: return y;
    case 1: return c * y - s * z;
    case 2: return y;
    case 3: return s * x + c * y;
    default: return 0.0;
  }
}

double rotate_point_z(int axis, double x, double y, double z, double s, double c) {
  switch (axis) {
    case 0: return z;
    case 1: return s * y + c * z;
    case 2: return c * z - s * x;
    case 3: return z;
    default: return 0.0;
  }
}

bool grid_turn_applies(const PostSettings& settings) {
  return settings.run_type == 2 && settings.rotation_omega > 1e-4;
}

double dump_angle_degrees(int dump_number, double soln_period) {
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
          // Read before the writes below: storing n.x first would feed an already turned x into
          // the new y or z.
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
