#pragma once
// Small multiblock grids for tests: Cartesian blocks with chosen face records, and writers of
// raw grid files of both layouts (version 2.5, one patch record per face; version 2.6, a patch
// count before each face's patch records).
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "common/gridfile.hpp"

namespace kes::testing {

// A block of imax x jmax x kmax nodes at x = x0 + (i-1) dx, y = y0 + (j-1) dy, z = z0 + (k-1) dz,
// i fastest. Every face gets one patch: code 1 (far field), 0, 0.
kes::grid::GridBlock cartesian_block(int imax, int jmax, int kmax, double x0 = 0.0,
                                     double y0 = 0.0, double z0 = 0.0, double dx = 1.0,
                                     double dy = 1.0, double dz = 1.0);

// Sets one patch per face, in the order i-min, i-max, j-min, j-max, k-min, k-max.
void set_faces(kes::grid::GridBlock& block, const std::array<kes::grid::Patch, 6>& patches);

// A two-dimensional block of imax x jmax nodes in the x-z plane, sheared so that no cell is a
// rectangle: node (i, j) at x = i + 0.1 j^2, y = 0, z = j + 0.2 i. Face codes: i-min and i-max
// linked to each other (2), j-min -1, j-max 1 (far field), k-min and k-max -2 (symmetry planes).
kes::grid::GridBlock section_block(int imax, int jmax);

// A grid of the given blocks, NSYM and version.
kes::grid::MultiblockGrid make_grid(std::vector<kes::grid::GridBlock> blocks, float version = 2.5f,
                                    int nsym = 1);

// Writes the raw grid file (kes::grid::write_raw_grid) and returns its path.
std::filesystem::path write_grid(const std::filesystem::path& path,
                                 const kes::grid::MultiblockGrid& grid);

}  // namespace kes::testing
