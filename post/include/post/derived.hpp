#pragma once
// Pressure coefficient, Mach number and entropy measure at the nodes, in the fixed frame or in
// the frame of a rotating grid, and the limits of Vort and Lambda2 for output.
#include "post/settings.hpp"

namespace kes::post {

inline constexpr double kGamma = 1.4;
inline constexpr double kFreeStreamPressure = 0.7142857142857143;  // 1/1.4

struct PostFrame {
  bool rotating = false;  // FLOW.ROTATION.OMEGA >= 1e-4
  double U = 0.0;         // free-stream speed (FLOW.MACH)
  double omega = 0.0;
  int axis = 0;
  double qinf = 0.0;      // 0.5 U^2 (fixed frame)
  double sinf = 0.0;      // p/rho^gamma of the free stream
  double wx = 0.0, wy = 0.0, wz = 0.0;  // rotation vector of the block in hand
  double r = 0.0;         // distance of the last node from the axis
  double q1 = 0.0;        // 0.5 (U + omega)^2
};

PostFrame make_post_frame(const PostSettings& settings);
void set_entropy_reference(PostFrame& frame);
void set_block_rotation(PostFrame& frame);

struct NodeQuantities {
  double cp = 0.0;
  double mach = 0.0;
  double ent = 0.0;
};

// Limits lambda2 to [-9, 9] and vort to at most 9 in place, and returns Cp, M and Ent.
NodeQuantities derive_node_quantities(PostFrame& frame, double x, double y, double z, double rho,
                                      double mx, double my, double mz, double p, double& vort,
                                      double& lambda2);

}  // namespace kes::post
