#pragma once
// One Cartesian component of a vector (or of a point about the origin) after a right-handed
// rotation about a coordinate axis: axis code 1 x, 2 y, 3 z, 0 no rotation; any other code gives
// 0. The rotation is given by its sine and cosine, or by its angle in radians. The functions never
// change their arguments: a caller turning a vector in place calls all three on the unrotated
// components and stores the results afterwards.
#include <cmath>

namespace kes {

inline double rotate_x_component(int axis, double x, double y, double z, double s, double c) {
  switch (axis) {
    case 0: return x;
    case 1: return x;
    case 2: return c * x + s * z;
    case 3: return c * x - s * y;
    default: return 0.0;
  }
}

inline double rotate_y_component(int axis, double x, double y, double z, double s, double c) {
  switch (axis) {
    case 0: return y;
    case 1: return c * y - s * z;
    case 2: return y;
    case 3: return s * x + c * y;
    default: return 0.0;
  }
}

inline double rotate_z_component(int axis, double x, double y, double z, double s, double c) {
  switch (axis) {
    case 0: return z;
    case 1: return s * y + c * z;
    case 2: return c * z - s * x;
    case 3: return z;
    default: return 0.0;
  }
}

inline double rotate_x_component(int axis, double x, double y, double z, double angle) {
  return rotate_x_component(axis, x, y, z, std::sin(angle), std::cos(angle));
}
inline double rotate_y_component(int axis, double x, double y, double z, double angle) {
  return rotate_y_component(axis, x, y, z, std::sin(angle), std::cos(angle));
}
inline double rotate_z_component(int axis, double x, double y, double z, double angle) {
  return rotate_z_component(axis, x, y, z, std::sin(angle), std::cos(angle));
}

}  // namespace kes
