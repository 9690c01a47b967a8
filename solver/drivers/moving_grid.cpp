// The mesh motion of a coupling iteration and the geometry update that follows it.
#include <ostream>

#include "solver/drivers/solution_driver.hpp"
#include "solver/exchange/import.hpp"
#include "solver/geometry/cell_volumes.hpp"
#include "solver/geometry/face_metrics.hpp"
#include "solver/geometry/ghost_layers.hpp"
#include "solver/geometry/link_imports.hpp"
#include "solver/motion/grid_motion.hpp"

namespace kes::solver {

void SolutionDriver::move_grid(double time, const TimeLevelCoefficients& coefficients) {
  const int run_type = ctx_.run_type();
  const BlockTable& blocks = ctx_.blocks;
  const ControlSettings& s = ctx_.settings;
  // A fixed grid (run types 0 and 1) is the reference grid at every step: its start-up geometry
  // stands (recomputing it would give the same values).
  if (run_type <= 1) return;
  std::ostream& out = console_.out();
  if (run_type == 2) {
    motion::rotate_grid_rigid(blocks, ctx_.grid, ctx_.case_values.grid_rotation_rate, time,
                              s.rotation_axis, run_type);
  } else if (run_type == 3) {
    if (grid_velocity_.x.empty()) grid_velocity_.allocate(ctx_.sizes.nijknb);
    motion::PrescribedStep step;
    step.time = time;
    step.motion_period = ctx_.motion.motion_period;
    step.grid_rotation_rate = ctx_.case_values.grid_rotation_rate;
    step.axis = s.rotation_axis;
    step.coefficients = coefficients;
    step.span = s.span;
    motion::deform_mesh_prescribed(blocks, step, ctx_.grid, grid_velocity_, out);
  }
}

// Metrics, centres, ghost centres, face grid speeds and volumes of the moved grid, in that order:
// each step reads what the previous ones wrote.
void SolutionDriver::update_geometry(const TimeLevelCoefficients& coefficients) {
  const BlockTable& blocks = ctx_.blocks;
  const ControlSettings& s = ctx_.settings;
  const int run_type = ctx_.run_type();
  if (run_type <= 1) {
    for (int d = 0; d < 3; ++d)
      ctx_.metrics.family(d).face_grid_speed = ctx_.metrics.family(d).rotation_face_speed;
    return;
  }
  const NodeCoordinates* velocity = run_type >= 3 ? &grid_velocity_ : nullptr;
  std::ostream& out = console_.out();
  Centres centres;
  centres.allocate(ctx_.sizes.nijknb);
  geometry::compute_face_metrics(blocks, ctx_.grid.current, centres, ctx_.metrics,
                                 s.rotation_axis, s.rotation_omega, out);
  geometry::compute_cell_centres(blocks, ctx_.grid.current, centres, ctx_.metrics);
  const geometry::CentreImport import_centres =
      geometry::centre_import(blocks, ctx_.case_values.nsym, s.rotation_axis);
  if (two_d_)
    geometry::build_ghost_centres_2d(blocks, centres, ctx_.metrics, import_centres);
  else
    geometry::build_ghost_centres_3d(blocks, centres, ctx_.metrics, import_centres);
  for (int d = 0; d < 3; ++d) {
    FaceMetrics& f = ctx_.metrics.family(d);
    if (velocity == nullptr) f.face_grid_speed = f.rotation_face_speed;
  }
  if (velocity != nullptr) {
    geometry::compute_face_grid_speeds(blocks, *velocity, ctx_.metrics);
    for (int d = 0; d < 3; ++d) {
      FaceMetrics& f = ctx_.metrics.family(d);
      for (std::size_t n = 0; n < f.face_grid_speed.size(); ++n)
        f.face_grid_speed[n] += f.rotation_face_speed[n];
    }
  }
  // Rigidly moving grids keep their volumes; deforming grids advance them by the geometric
  // conservation law, so that a uniform flow stays uniform; static aeroelastic steps recompute.
  if (run_type == 3 || run_type == 5) {
    if (two_d_)
      geometry::update_cell_volumes_gcl_2d(blocks, ctx_.metrics, ctx_.time_levels,
                                           coefficients, out);
    else
      geometry::update_cell_volumes_gcl_3d(blocks, ctx_.metrics, ctx_.time_levels,
                                           coefficients, out);
  } else if (run_type == 4) {
    if (two_d_)
      geometry::compute_cell_volumes_2d(blocks, centres, ctx_.metrics, s.span, out);
    else
      geometry::compute_cell_volumes_3d(blocks, centres, ctx_.metrics, out);
  }
}

}  // namespace kes::solver
