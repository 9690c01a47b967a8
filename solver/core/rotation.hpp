#pragma once
// The rotation of vector components about a coordinate axis, as the periodic block links and the
// mesh motion use it (one definition for the whole suite, in common/).
#include "common/rotation.hpp"

namespace kes::solver {

using kes::rotate_x_component;
using kes::rotate_y_component;
using kes::rotate_z_component;

}  // namespace kes::solver
