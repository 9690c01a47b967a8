#pragma once
// Cell volumes of every interior cell of every block and level: computed from the face geometry
// by the divergence theorem, or advanced in physical time by the geometric conservation law.
// A volume that is not positive is reported on the console with a list-directed record
// "volume", i, j, k, " = ", V and kept.
#include <iosfwd>

#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/time_levels.hpp"

namespace kes::solver::geometry {

// Counts of the volume check of one computation.
struct VolumeCheck {
  long long cells = 0;       // cells computed
  long long non_positive = 0;  // of them with V <= 0 (each reported)
};

// V = (1/3) [sum over the high faces of (c . n) A - the same over the low faces].
VolumeCheck compute_cell_volumes_3d(const BlockTable& blocks, const Centres& centres,
                                    CellMetrics& metrics, std::ostream& console);

// Two-dimensional grids: the i and j faces with x and z components, plus span times the area of
// the cell's k face; the result is the cell's x-z area times the span.
VolumeCheck compute_cell_volumes_2d(const BlockTable& blocks, const Centres& centres,
                                    CellMetrics& metrics, double span, std::ostream& console);


// Geometric-conservation update: V = [sum_high s A - sum_low s A - c(n) V(n) - c(n-1) V(n-1)]
// / c(n+1), with s the face grid speeds. The 2D member uses the i and j faces only.
VolumeCheck update_cell_volumes_gcl_3d(const BlockTable& blocks, CellMetrics& metrics,
                                       const TimeLevelState& levels,
                                       const TimeLevelCoefficients& c, std::ostream& console);
VolumeCheck update_cell_volumes_gcl_2d(const BlockTable& blocks, CellMetrics& metrics,
                                       const TimeLevelState& levels,
                                       const TimeLevelCoefficients& c, std::ostream& console);

// Node grid velocities of one geometry update (work arrays of the driver).
using NodeVelocities = NodeCoordinates;

// Face-normal grid speed of every face from the mean velocity of its four nodes. On 2D grids the
// k-face speeds are all set to 0 instead.
void compute_face_grid_speeds(const BlockTable& blocks, const NodeVelocities& velocity,
                              CellMetrics& metrics);

}  // namespace kes::solver::geometry
