#include "solver/central/central_settings.hpp"

#include <string>

#include "common/error.hpp"

namespace kes::solver::central {

void check_convective_settings(SchemeKey scheme, int wall_pressure_type, RunType run_type,
                               double rotation_omega) {
  if (scheme != SchemeKey::JAM && scheme != SchemeKey::VAN && scheme != SchemeKey::ROE)
    fatal("ERROR: SOLVER.CONVECTIVE_SCHEME NOT RECOGNISED: USE JAMESON, VANLEER OR ROE");
  if (wall_pressure_type == kWallPGrad)
    fatal("ERROR: SOLVER.WALL_PRESSURE_TYPE PGRAD IS NOT DEFINED FOR ANY CONVECTIVE SCHEME:"
          " USE 1ST, 2ND2, 2ND3 OR 3RD");
  if (wall_pressure_type < kWallFirst || wall_pressure_type > kWallThird)
    fatal("ERROR: SOLVER.WALL_PRESSURE_TYPE " + std::to_string(wall_pressure_type) +
          " NOT RECOGNISED: USE 1ST, 2ND2, 2ND3 OR 3RD");
  if (scheme == SchemeKey::JAM) {
    const bool moving = run_type == RunType::UnsteadyRigid ||
                        run_type == RunType::UnsteadyDeforming ||
                        run_type == RunType::AeroelasticDynamic || rotation_omega != 0.0;
    if (moving)
      fatal("ERROR: THE JAMESON CENTRAL SCHEME HAS NO GRID-SPEED OR ROTATING-FRAME TERMS:"
            " MOVING OR ROTATING GRIDS NEED AN UPWIND SCHEME (VANLEER OR ROE)");
  }
}

void check_convective_settings(const ControlSettings& settings) {
  check_convective_settings(settings.scheme, settings.wall_pressure_type, settings.run_type,
                            settings.rotation_omega);
}

}  // namespace kes::solver::central
