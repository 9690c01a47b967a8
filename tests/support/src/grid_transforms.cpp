#include "support/grid_transforms.hpp"

#include <stdexcept>
#include <string>

namespace kes::testing {

using kes::grid::GridBlock;
using kes::grid::MultiblockGrid;
using kes::grid::Patch;

MultiblockGrid extrude_grid(const MultiblockGrid& grid, int cells, double width) {
  if (cells < 1) throw std::invalid_argument("extrude_grid: at least one cell in span");
  MultiblockGrid out;
  out.header = grid.header;
  for (std::size_t nb = 0; nb < grid.blocks.size(); ++nb) {
    const GridBlock& b = grid.blocks[nb];
    if (b.dims.kmax != 1)
      throw std::invalid_argument("extrude_grid: block " + std::to_string(nb + 1) +
                                  " is not two-dimensional");
    GridBlock e;
    e.dims = {b.dims.imax, b.dims.jmax, cells + 1};
    const std::size_t plane = static_cast<std::size_t>(b.dims.imax) * b.dims.jmax;
    e.x.resize(plane * (cells + 1));
    e.y.resize(plane * (cells + 1));
    e.z.resize(plane * (cells + 1));
    for (int k = 1; k <= cells + 1; ++k) {
      const double y = width * (k - 1) / cells;
      for (int j = 1; j <= b.dims.jmax; ++j)
        for (int i = 1; i <= b.dims.imax; ++i) {
          const std::size_t from = b.node_index(i, j, 1), to = e.node_index(i, j, k);
          e.x[to] = b.x[from];
          e.y[to] = y;
          e.z[to] = b.z[from];
        }
    }
    e.faces = b.faces;
    e.faces[kes::grid::KMin] = {Patch{-2, 0, 0}};
    e.faces[kes::grid::KMax] = {Patch{-2, 0, 0}};
    out.blocks.push_back(std::move(e));
  }
  return out;
}

MultiblockGrid mirror_grid(const MultiblockGrid& grid) {
  MultiblockGrid out;
  out.header = grid.header;
  for (std::size_t nb = 0; nb < grid.blocks.size(); ++nb) {
    const GridBlock& b = grid.blocks[nb];
    for (int f : {kes::grid::JMin, kes::grid::JMax, kes::grid::KMin, kes::grid::KMax})
      if (b.faces[f].size() > 1)
        throw std::invalid_argument("mirror_grid: block " + std::to_string(nb + 1) +
                                    " has a face of several patches");
    GridBlock m;
    m.dims = b.dims;
    m.x.resize(b.x.size());
    m.y.resize(b.y.size());
    m.z.resize(b.z.size());
    for (int k = 1; k <= b.dims.kmax; ++k)
      for (int j = 1; j <= b.dims.jmax; ++j)
        for (int i = 1; i <= b.dims.imax; ++i) {
          const std::size_t from = b.node_index(b.dims.imax + 1 - i, j, k), to = m.node_index(i, j, k);
          m.x[to] = b.x[from];
          m.y[to] = b.y[from];
          m.z[to] = -b.z[from];
        }
    m.faces = b.faces;
    std::swap(m.faces[kes::grid::IMin], m.faces[kes::grid::IMax]);
    for (auto& face : m.faces)
      for (Patch& p : face)
        if (p.code >= 2 && p.code <= 4 && (p.face == 1 || p.face == 2)) p.face = 3 - p.face;
    out.blocks.push_back(std::move(m));
  }
  return out;
}

}  // namespace kes::testing
