#include "solver/central/central_settings.hpp"

#include <string>

#include "common/error.hpp"

namespace kes::solver::central {

void check_convective_settings(SchemeKey scheme, int wall_pressure_type, RunType run_type,
                               double rotation_omega) {
  // The same checks refuse these settings in the post-processor: they live with the reader.
  check_convective_scheme(scheme, wall_pressure_type, run_type, rotation_omega);
}

void check_convective_settings(const ControlSettings& settings) {
  check_convective_settings(settings.scheme, settings.wall_pressure_type, settings.run_type,
                            settings.rotation_omega);
}

}  // namespace kes::solver::central
