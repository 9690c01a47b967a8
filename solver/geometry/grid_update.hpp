#pragma once
// The geometry of a grid that has moved: face metrics, cell centres and ghost centres from the
// current node coordinates, then the cell volumes either recomputed from the new grid or
// advanced by the geometric conservation law, and the face grid speeds from the node velocities.
#include <iosfwd>

#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/time_levels.hpp"

namespace kes::solver::geometry {

// What becomes of the cell volumes: kept (rigid motion), advanced by the geometric conservation
// law (deforming grids), or recomputed from the new grid.
enum class VolumeUpdate { Keep, ConservationLaw, Recompute };

struct MovedGridSettings {
  int nsym = 1;                 // periodic sectors (ghost-centre import across sector links)
  int rotation_axis = 0;        // FLOW.ROTATION.AXIS
  double frame_rate = 0.0;      // rotating-frame rate of the face metrics
  double span = 0.1;            // two-dimensional cell width
  VolumeUpdate volumes = VolumeUpdate::Recompute;
};

// With `velocity` the face grid speeds become the node speeds plus the rotation speeds of the
// face metrics; without it they are left as they are. The conservation-law update needs `levels`
// and `coefficients`. Non-positive volumes are reported on `console`. The cell and face centres
// are scratch: in `centres` when the caller keeps them from call to call (cleared on every call,
// allocated only when their size changes), else in arrays of the call's own.
void update_moved_geometry(const BlockTable& blocks, const NodeCoordinates& nodes,
                           const NodeCoordinates* velocity, const MovedGridSettings& settings,
                           const TimeLevelState* levels, const TimeLevelCoefficients* coefficients,
                           CellMetrics& metrics, std::ostream& console,
                           Centres* centres = nullptr);

}  // namespace kes::solver::geometry
