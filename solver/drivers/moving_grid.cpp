// The mesh motion of a coupling iteration and the geometry update that follows it.
#include <ostream>

#include "solver/drivers/solution_driver.hpp"
#include "solver/geometry/grid_update.hpp"
#include "solver/motion/grid_motion.hpp"

namespace kes::solver {

void SolutionDriver::move_grid(double time, const TimeLevelCoefficients& coefficients) {
  const RunType run_type = ctx_.run_type();
  const BlockTable& blocks = ctx_.blocks;
  const ControlSettings& s = ctx_.settings;
  // A fixed grid (run types 0 and 1) is the reference grid at every step: its start-up geometry
  // stands (recomputing it would give the same values).
  if (!moves_grid(run_type)) return;
  std::ostream& out = console_.out();
  if (run_type == RunType::UnsteadyRigid) {
    motion::rotate_grid_rigid(blocks, ctx_.grid, ctx_.case_values.grid_rotation_rate, time,
                              s.rotation_axis, run_type);
  } else if (run_type == RunType::UnsteadyDeforming) {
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

// Metrics, centres, ghost centres, face grid speeds and volumes of the moved grid, in that order
// (each step reads what the previous ones wrote).
void SolutionDriver::update_geometry(const TimeLevelCoefficients& coefficients) {
  const ControlSettings& s = ctx_.settings;
  const RunType run_type = ctx_.run_type();
  if (!moves_grid(run_type)) {
    // Their rotating-frame speeds are their face grid speeds (the face metrics wrote them there
    // when the run holds no separate copy).
    for (int d = 0; d < 3; ++d) {
      FaceMetrics& f = ctx_.metrics.family(d);
      if (!f.rotation_face_speed.empty()) f.face_grid_speed = f.rotation_face_speed;
    }
    return;
  }
  // A context set up as for a grid that does not move holds no rotating-frame speeds of their own:
  // a moving grid needs them apart from its face grid speeds.
  for (int d = 0; d < 3; ++d) {
    FaceMetrics& f = ctx_.metrics.family(d);
    if (f.rotation_face_speed.empty()) f.rotation_face_speed = FlatArray(f.face_grid_speed.size());
  }
  // Rigidly moving grids keep their volumes and take the rotation speeds as face speeds;
  // deforming grids add their node speeds and advance the volumes by the geometric conservation
  // law, so that a uniform flow stays uniform; static aeroelastic steps recompute the volumes.
  geometry::MovedGridSettings g;
  g.nsym = ctx_.case_values.nsym;
  g.rotation_axis = s.rotation_axis;
  g.frame_rate = s.rotation_omega;
  g.span = s.span;
  g.volumes = run_type == RunType::UnsteadyDeforming || run_type == RunType::AeroelasticDynamic
                  ? geometry::VolumeUpdate::ConservationLaw
              : run_type == RunType::AeroelasticStatic ? geometry::VolumeUpdate::Recompute
                                                       : geometry::VolumeUpdate::Keep;
  const NodeCoordinates* velocity = deforms_grid(run_type) ? &grid_velocity_ : nullptr;
  geometry::update_moved_geometry(ctx_.blocks, ctx_.grid.current, velocity, g,
                                  &ctx_.time_levels, &coefficients, ctx_.metrics,
                                  console_.out(), &geometry_centres_);
  if (velocity == nullptr)
    for (int d = 0; d < 3; ++d)
      ctx_.metrics.family(d).face_grid_speed = ctx_.metrics.family(d).rotation_face_speed;
}

}  // namespace kes::solver
