#pragma once
// Grids made from other grids for end-to-end runs:
//  - the extrusion of a two-dimensional grid (one node plane in the x-z plane, y = 0) along +y
//    into a three-dimensional grid between two symmetry planes;
//  - the split of every block along i into linked blocks, and the cut of one block at an i node;
//  - the mirror image of a grid in the plane z = 0, with the i order reversed so that every
//    block keeps its handedness (and the solver its sign of the cell volumes).
#include "common/gridfile.hpp"

namespace kes::testing {

// Every block of `grid` (KMAX 1) becomes `cells` + 1 node planes at y = (k-1) width / cells; its
// i and j faces keep their patches and both k faces become symmetry planes (code -2). Throws
// std::invalid_argument when a block is not two-dimensional or `cells` < 1.
kes::grid::MultiblockGrid extrude_grid(const kes::grid::MultiblockGrid& grid, int cells,
                                       double width);

// z -> -z and i -> IMAX + 1 - i in every block. The i-min and i-max faces change places, and the
// neighbour face of every block link (codes 2, 3, 4) follows: face 1 <-> 2. Throws
// std::invalid_argument when a j or k face holds more than one patch (their order along i would
// have to be reversed too).
kes::grid::MultiblockGrid mirror_grid(const kes::grid::MultiblockGrid& grid);

// Every block becomes `parts` blocks of equal cell counts along i, numbered on (block b's parts are
// (b-1) parts + 1 .. b parts), each linked to the next by code 2 across the cut. The i faces of a
// block keep their patches on its first and last part; links between i faces (an O-mesh's cut,
// say) are renumbered to the parts that now hold those faces. Throws std::invalid_argument when
// a block's cells along i do not divide by `parts`, a face holds several patches, or a j or k
// face, or an i face linked to a j or k face, is a block link.
kes::grid::MultiblockGrid split_grid_i(const kes::grid::MultiblockGrid& grid, int parts);

// Block `block` (1-based) cut at its i node `node` (1 < node < IMAX): the block keeps nodes
// 1..node, nodes node..IMAX become a new last block, the two linked by code 2 across the cut. The
// new block takes the i-max face's patch, and every link to the old i-max face now leads to the
// new block's. The j and k faces keep their patches on both parts. Throws std::invalid_argument
// when the node is out of range, a face of the block holds several patches, or a j or k face of
// the block is a block link or the neighbour of one.
kes::grid::MultiblockGrid cut_block_i(const kes::grid::MultiblockGrid& grid, int block, int node);

}  // namespace kes::testing
