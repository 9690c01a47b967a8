#pragma once
// The checks of a finished mesh before any grid file is written: every coordinate finite, and no
// block of the grid file folded or with a cell of zero area (the fold check the solver applies
// to the split grid, on the blocks as they will be written).
#include "tarvel/mesh.hpp"
#include "tarvel/settings.hpp"

namespace kes::tarvel {

// `nwake` is the reduced wake count of the C-mesh (ignored for the other types). FatalError naming
// the block, the cell and the mesh node (i, j as the generator counts them, and its x, y); at the
// surface (j = 0, 1) of an aerofoil the nearest point of the surface-point file and its line.
void check_mesh_before_writing(const Mesh& mesh, const TarvelSettings& settings, int nwake);

}  // namespace kes::tarvel
