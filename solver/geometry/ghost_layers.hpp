#pragma once
// Geometry beyond each block face: the cell centres of both ghost layers, the inverse centre
// spacings across the block face and the first ghost face, a neutral metric on the first ghost
// face, and every cell's centre-to-face distances.
//
// Ghost centres by face code:
//   2, 3, 4 (block links)          the linked block's centres, brought in by `import_centres`
//   0, -1, -2 (walls, symmetry)    straight-line extrapolation from the first two interior centres
//   1 and |code| > 99 (far field,  extrapolation along the ray from the first interior centre
//     non-matching interfaces)     through the boundary-face centre, keeping the ratio of the
//                                  first two interior spacings
//   any other code                 left as they are (inverse spacings 0)
// Only the strips across each face over its interior cells are written; halo edges and corners
// are not. Degenerate grids (coincident centres) get inverse spacings of 0 and a straight-line
// extrapolation instead of a division by zero.
#include <functional>

#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver::geometry {

// Fills both ghost layers of every face with code 2, 3 or 4 of every block on one level with the
// linked block's cell centres, turned across periodic sectors (the vector ghost-cell import,
// without interface files). The 2D member uses the x and z components only.
using CentreImport = std::function<void(NodeCoordinates& centres, int level)>;

void build_ghost_centres_3d(const BlockTable& blocks, Centres& centres, CellMetrics& metrics,
                            const CentreImport& import_centres);

// Two-dimensional grids: faces 1 to 4, x and z components, the single cell layer of each box.
void build_ghost_centres_2d(const BlockTable& blocks, Centres& centres, CellMetrics& metrics,
                            const CentreImport& import_centres);

}  // namespace kes::solver::geometry
