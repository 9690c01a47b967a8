#pragma once
// The extrusion tool gridextrude: a two-dimensional multiblock grid file (one node plane per block, in the x-z plane)
// extruded along y into a three-dimensional one between two symmetry planes.
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/gridfile.hpp"

namespace kes::tarvel {

// The grid extruded over `cells` equal cells of total width `width` along y (y from 0 to width);
// the new k-min and k-max faces are symmetry planes, every other face keeps its patches. A block
// that is not one node plane, a cell count below 1 or a width that is not positive is refused.
kes::grid::MultiblockGrid extrude_grid(const kes::grid::MultiblockGrid& grid, int cells,
                                       double width);

// The program: arguments <2D grid file> <span cells> <span width> <3D grid file>. Reads the first
// file, writes the second (which must not be the first) and says what it wrote.
void extrude_main(const std::vector<std::string>& args, Console& console);

}  // namespace kes::tarvel
