/*
 * Copies the control values that post-processing needs into one PostSettings, reducing the
 * solver's method key to a plain turbulent flag.
 */
#include "post/settings.hpp"

namespace kes::post {

PostSettings post_settings(const ControlSettings& control) {
  PostSettings s;
  s.mach = control.mach;
  s.rotation_axis = control.rotation_axis;
  s.rotation_omega = control.rotation_omega;
  s.turbulent = control.method == MethodKey::TURB;
  s.span = control.span;
  s.run_type = control.run_type;
  s.soln_period = control.unsteady_soln_period;
  s.mesh_filename = control.mesh_filename;
  return s;
}

}  // namespace kes::post
