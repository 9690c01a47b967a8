#pragma once
// The ghost layer around each block: face ghost cells of the flow state from the connectivity
// tags, face ghost cells of the two vortex measures, and edge and corner ghost cells.
#include <vector>

#include "post/fields.hpp"
#include "post/tags.hpp"

namespace kes::post {

// Sine and cosine of the sector angle 2*pi/NSYM.
struct SectorTurn {
  double s = 0.0;
  double c = 1.0;
  int axis = 0;
};
SectorTurn sector_turn(int nsym, int axis);

// Face ghost cells of the seven flow-state arrays of block b (1-based): copy of the first
// interior cell at physical boundaries, the partner cell across links (momentum turned across
// periodic links by the code of the face it comes from), linear extrapolation at non-matching
// interfaces. `cells` and `dims` hold every block; `nodes` is block b's grid.
void fill_flow_ghost_cells(int b, const std::vector<BlockDims>& dims, const BlockNodes& nodes,
                           const ConnectivityTags& tags, const SectorTurn& turn,
                           std::vector<BlockCells>& cells);

// Face ghost cells of vorticity magnitude and Lambda2 of block b: the partner cell across links,
// the own cell at physical boundaries and at non-matching interfaces of either side.
void fill_derived_face_ghosts(int b, const std::vector<BlockDims>& dims,
                              const ConnectivityTags& tags, std::vector<BlockCells>& cells);

// Edge ghost cells (mean of the two face ghosts beside them) and corner ghost cells
// (0.3333333 times the sum of the three edge ends) of one cell array.
void fill_edge_corner_ghosts(const BlockDims& dims, BlockArray& a);

}  // namespace kes::post
