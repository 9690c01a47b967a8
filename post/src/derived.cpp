/*
 * Turns node values into Cp, Mach number and the entropy measure. A PostFrame carries the
 * reference values: make_post_frame sets the speeds and dynamic pressures, set_entropy_reference
 * sets sinf and set_block_rotation the angular velocity vector. derive_node_quantities reads them
 * all, so those three must run first.
 */
#include "post/derived.hpp"

#include <algorithm>
#include <cmath>

namespace kes::post {

PostFrame make_post_frame(const PostSettings& s) {
  PostFrame f;
  f.rotating = s.rotation_omega >= 1e-4;
  f.U = s.mach;
  f.omega = s.rotation_omega;
  f.axis = s.rotation_axis;
  f.qinf = f.rotating ? 0.0 : 0.5 * f.U * f.U;
  // Dynamic pressure at radius 1, used for every radius up to 1: U = 0.2 and omega = 0.3 give 0.5
  // * 0.5 * 0.5 = 0.125.
  f.q1 = 0.5 * (f.U + f.omega) * (f.U + f.omega);
  f.r = 0.0;
  return f;
}

void set_entropy_reference(PostFrame& f) { f.sinf = (1.0 / 1.4) / std::pow(1.0, 1.4); }

void set_block_rotation(PostFrame& f) {
  f.wx = f.wy = f.wz = 0.0;
  switch (f.axis) {
    case 1: f.wx = f.omega; break;
    case 2: f.wy = f.omega; break;
    case 3: f.wz = f.omega; break;
    default: break;
  }
}

NodeQuantities derive_node_quantities(PostFrame& f, double x, double y, double z, double rho,
                                      double mx, double my, double mz, double p, double& vort,
                                      double& lambda2) {
  // Both measures are references, so the limits also change the caller's values.
  if (lambda2 < -9.0) lambda2 = -9.0;
  if (lambda2 > 9.0) lambda2 = 9.0;
  if (vort > 9.0) vort = 9.0;
  NodeQuantities out;
  if (!f.rotating) {
    out.cp = (p - kFreeStreamPressure) / f.qinf;
    out.mach = std::sqrt(((mx * mx + my * my) + mz * mz) / ((rho * 1.4) * p));
  } else {
    switch (f.axis) {
      case 1: f.r = std::sqrt(y * y + z * z); break;
      case 2: f.r = std::sqrt(x * x + z * z); break;
      case 3: f.r = std::sqrt(x * x + y * y); break;
      default: break;
    }
    const double q = f.r > 1.0 ? 0.5 * (f.U + f.omega * f.r) * (f.U + f.omega * f.r) : f.q1;
    // Referred to the free-stream pressure 1/gamma, so that a free stream has Cp = 0.
    out.cp = std::max(-3.0, (p - kFreeStreamPressure) / q);
    // Velocity of the grid point turning with the frame; the free stream is already part of
    // the dump's (absolute) momentum.
    const double gx = f.wy * z - f.wz * y;
    // For axis 3 the grid velocity comes out as (-omega * y, omega * x, 0).
    const double gy = f.wz * x - f.wx * z;
    const double gz = f.wx * y - f.wy * x;
    const double rx = mx - rho * gx, ry = my - rho * gy, rz = mz - rho * gz;
    out.mach = std::sqrt(((rx * rx + ry * ry) + rz * rz) / ((rho * 1.4) * p));
  }
  // Zero where p / rho^1.4 equals sinf, as for rho = 1 and p = 1 / 1.4.
  out.ent = (p / std::pow(rho, 1.4)) / f.sinf - 1.0;
  return out;
}

}  // namespace kes::post
