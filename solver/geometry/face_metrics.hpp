#pragma once
// Face metrics and cell centres of every block on every multigrid level: the first two steps of
// every geometry update (at start-up and after every mesh motion).
//
// Orientation: with cell edge vectors a (along i), b (along j), c (along k) satisfying
// (a x b) . c < 0 -- for example i along x, j along z, k along y, as on two-dimensional grids
// in the x-z plane whose second node plane lies at y = +span -- every face normal points toward
// increasing index. The volumes rely on it.
#include <iosfwd>

#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver::geometry {

// The rotation vector: axis code 1 x, 2 y, 3 z, 0 none.
struct RotationVector {
  double x = 0.0, y = 0.0, z = 0.0;
};
RotationVector rotation_vector(int axis_code, double rate);

// Area, unit normal, centre and rotating-frame normal speed of every face of every block and
// level: i faces 1..I+1, j faces 1..J+1, k faces 1..K+1 (2D: the k face of the plane y = 0 only).
// A face with two or more edges shorter than 1e-9 -- or whose diagonals are parallel -- gets
// area 0, normal (1, 0, 0) and speed 0; every face whose area is not positive is reported on
// `console` as a list-directed record "west "/"south "/"lower " with the indices of the cell
// whose low face it is (and, for i faces, the box offset). Face centres go to centres.face. The
// speeds go to rotation_face_speed, or to face_grid_speed where rotation_face_speed is empty (the
// metrics of a grid that does not move). The metrics get a new revision (CellMetrics::revision).
void compute_face_metrics(const BlockTable& blocks, const NodeCoordinates& nodes,
                          Centres& centres, CellMetrics& metrics, int axis_code, double rate,
                          std::ostream& console);

// Cell centres (mean of the eight corners) of every interior cell and the inverse centre
// spacings of the interior faces (2..N of each direction; k only in 3D). Two cells with the same
// centre give their face an inverse spacing of 0 instead of a division by zero.
void compute_cell_centres(const BlockTable& blocks, const NodeCoordinates& nodes,
                          Centres& centres, CellMetrics& metrics);

}  // namespace kes::solver::geometry
