/*
 * Fills small grids node by node with i fastest, then j, then k, and gives each face a single
 * patch, so that tests can build a grid in memory and write it out with one call.
 */
#include "support/grids.hpp"

namespace kes::testing {

using kes::grid::GridBlock;
using kes::grid::Patch;

GridBlock cartesian_block(int imax, int jmax, int kmax, double x0, double y0, double z0, double dx,
                          double dy, double dz) {
  GridBlock b;
  b.dims = {imax, jmax, kmax};
  for (int k = 1; k <= kmax; ++k)
    for (int j = 1; j <= jmax; ++j)
      for (int i = 1; i <= imax; ++i) {
        b.x.push_back(x0 + (i - 1) * dx);
        b.y.push_back(y0 + (j - 1) * dy);
        b.z.push_back(z0 + (k - 1) * dz);
      }
  for (auto& f : b.faces) f = {Patch{1, 0, 0}};
  return b;
}

void set_faces(GridBlock& block, const std::array<Patch, 6>& patches) {
  for (int f = 0; f < 6; ++f) block.faces[f] = {patches[f]};
}

kes::grid::MultiblockGrid make_grid(std::vector<GridBlock> blocks, float version, int nsym) {
  kes::grid::MultiblockGrid g;
  // The block count must be read before `blocks` is moved from in the next statement.
  g.header = {static_cast<int>(blocks.size()), nsym, version};
  g.blocks = std::move(blocks);
  return g;
}

std::filesystem::path write_grid(const std::filesystem::path& path,
                                 const kes::grid::MultiblockGrid& grid) {
  kes::grid::write_raw_grid(path, grid);
  return path;
}

GridBlock section_block(int imax, int jmax) {
  GridBlock b;
  b.dims = {imax, jmax, 1};
  for (int j = 1; j <= jmax; ++j)
    for (int i = 1; i <= imax; ++i) {
      b.x.push_back(i + 0.1 * j * j);
      b.y.push_back(0.0);
      b.z.push_back(j + 0.2 * i);
    }
  // The two i faces name block 1 as their neighbour, so the links close on this block only when it
  // is the first in its grid.
  set_faces(b, {Patch{2, 1, 2}, Patch{2, 1, 1}, Patch{-1, 0, 0}, Patch{1, 0, 0}, Patch{-2, 0, 0},
                Patch{-2, 0, 0}});
  return b;
}

}  // namespace kes::testing
