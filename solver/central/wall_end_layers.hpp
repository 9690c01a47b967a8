#pragma once
// The cells near the end of a wall, where the central scheme's dissipation takes the sum of all a
// cell's face radii as its radius along the wall's rows instead of the radius by direction.
//
// Where a wall's row of cells runs on at both of its ends into rows that the grid's cut joins to
// each other (the trailing edge of a C-mesh: the wall's rows round the section run on into the two
// rows of the wake, which face each other across the wake cut at every distance from the edge), the
// pressure of the two cells beside the edge jumps (in every scheme: the grid lines turn at the
// edge), and with the radii by direction the weakly damped fourth difference along the thin wall
// and wake cells lets an odd-even wave ring from the jump for some eight cells each way, the same
// in every row of the layer. The layers from the second to the kWallEndLayers-th counted from the
// edge's face, on both sides of it, take the whole sum in the radius of the layer's axis (the
// direction across the edge's face, along the rows), which damps the wave; their other radii keep
// their scale by direction. The whole sum in every radius damps the wave no better (on the thin
// cells the radius across the rows is nearly the whole sum already) but adds dissipation along
// the columns where the layers' cells are long across the rows, far from the wall, and moves a
// coarse C-mesh's transonic lift away from that of finer grids. The cells beside the face keep
// their radii by direction, since the whole sum there deepens the jump (the wall cell's pressure
// falls, the pressure drag rises).
//
// The layers follow the grid, not its blocks, so that a block boundary never changes the flow:
//  - counted along the grid line of the wall's row from the edge's face, on the wall's side and on
//    the wake's, across as many block links as the depth needs;
//  - each layer takes every cell across the grid, from the wall (or the wake's row) outwards
//    through the links of the blocks beyond, to the far side of the grid;
//  - the depth is capped by the line itself: on the wall's side at half the wall's row from this
//    end to its other end, on the wake's side at half the row from the edge to the face where
//    the grid line ends, so that the layers of one end never reach the cells beside the other.
// The lines are followed as the grid's lines (solver/core/grid_lines): across block links (turned
// or not) and interfaces that the start-up found conforming (BlockTable::interface_links). A wall
// row that runs on into another wall or a symmetry plane across a link (the cut of an O-mesh, a
// plate's floor ahead of it) does not end. A wall row whose other end meets a face no line
// crosses, or runs on into a row that the cut does not join to this end's row, takes no layers:
// so a wall that ends along the span (at a symmetry plane, or at a wing's tip, beyond which the
// tip block's sheet joins the rows of different chord stations to each other) keeps the scale by
// direction. Walls are codes 0 and -1.
#include <vector>

#include "solver/core/blocks.hpp"

namespace kes::solver::central {

inline constexpr int kWallEndLayers = 8;

// A layer: the cells first..last along `axis` (0 = i, 1 = j, 2 = k) of block b on the finest
// level, every cell across (all indices of the other axes).
struct WallEndLayers {
  int block;        // 1-based
  int axis;         // 0 = i, 1 = j, 2 = k
  int first, last;  // cell indices along axis, first <= last
};

// The layers of the grid (two- or three-dimensional by blocks.two_d), in ranges as long as the
// cells allow, ordered by block, axis and first cell.
std::vector<WallEndLayers> wall_end_layers(const BlockTable& blocks);

}  // namespace kes::solver::central
