#pragma once
// The values of `kestran.conf` that the post-processor uses.
#include <string>

#include "common/control.hpp"

namespace kes::post {

struct PostSettings {
  double mach = 0.0;            // FLOW.MACH, also the free-stream speed
  int rotation_axis = 0;        // FLOW.ROTATION.AXIS: 1 x, 2 y, 3 z
  double rotation_omega = 0.0;  // FLOW.ROTATION.OMEGA
  bool turbulent = false;       // SOLVER.METHOD gives "TURB": the dumps carry the eddy viscosity
  double span = 0.0;            // SOLVER.SPAN
  RunType run_type = RunType::Steady;  // the run type the control file gives
  double soln_period = 0.0;     // OUTPUT.UNSTEADY.SOLN_PERIOD
  std::string mesh_filename;    // SIM.MESH_FILENAME
};

PostSettings post_settings(const ControlSettings& control);

}  // namespace kes::post
