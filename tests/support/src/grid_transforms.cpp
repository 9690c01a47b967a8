/*
 * Builds new grids by copying node planes and then repairing the block links, leaving the input
 * grid unchanged. The difficulty lies in the links: a patch names its neighbour by block number
 * and face, so reversing, splitting or cutting blocks makes those names stale. Mirroring changes
 * the face numbers, while splitting and cutting change block numbers and add links across the new
 * cuts. Arrangements that one patch per face could not describe afterwards are refused with an
 * exception.
 */
#include "support/grid_transforms.hpp"

#include <stdexcept>
#include <string>

#include "common/error.hpp"
#include "tarvel/extrude.hpp"

namespace kes::testing {

using kes::grid::GridBlock;
using kes::grid::MultiblockGrid;
using kes::grid::Patch;

// The extrusion of the gridextrude program; its refusals come as invalid_argument here.
MultiblockGrid extrude_grid(const MultiblockGrid& grid, int cells, double width) {
  try {
    return kes::tarvel::extrude_grid(grid, cells, width);
  } catch (const kes::FatalError& e) {
    throw std::invalid_argument(e.what());
  }
}

MultiblockGrid mirror_grid(const MultiblockGrid& grid) {
  MultiblockGrid out;
  out.header = grid.header;
  for (std::size_t nb = 0; nb < grid.blocks.size(); ++nb) {
    const GridBlock& b = grid.blocks[nb];
    // i faces are not checked: their patches lie along j and k, which keep their direction, so
    // several may stay as they are.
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
    // Swapping the faces is not enough, since every neighbour was mirrored too. An O-mesh's i-min
    // patch {2, 1, 2} has just moved to i-max and must become {2, 1, 1} to lead to the opposite
    // face again.
    for (auto& face : m.faces)
      for (Patch& p : face)
        if (p.code >= 2 && p.code <= 4 && (p.face == 1 || p.face == 2)) p.face = 3 - p.face;
    out.blocks.push_back(std::move(m));
  }
  return out;
}

namespace {

// Node planes first..last along i of block b, every node in j and k, with no faces set.
GridBlock i_slab(const GridBlock& b, int first, int last) {
  // Both end planes are included, so the slabs first..m and m..last each hold plane m, as two
  // linked blocks need.
  GridBlock e;
  e.dims = {last - first + 1, b.dims.jmax, b.dims.kmax};
  const std::size_t n = static_cast<std::size_t>(e.dims.imax) * b.dims.jmax * b.dims.kmax;
  e.x.resize(n);
  e.y.resize(n);
  e.z.resize(n);
  for (int k = 1; k <= b.dims.kmax; ++k)
    for (int j = 1; j <= b.dims.jmax; ++j)
      for (int i = first; i <= last; ++i) {
        const std::size_t from = b.node_index(i, j, k), to = e.node_index(i - first + 1, j, k);
        e.x[to] = b.x[from];
        e.y[to] = b.y[from];
        e.z[to] = b.z[from];
      }
  return e;
}

}  // namespace

MultiblockGrid split_grid_i(const MultiblockGrid& grid, int parts) {
  if (parts < 1) throw std::invalid_argument("split_grid_i: at least one part");
  auto is_link = [](const Patch& p) { return p.code >= 2 && p.code <= 4; };
  MultiblockGrid out;
  out.header = grid.header;
  out.header.nblock = static_cast<int>(grid.blocks.size()) * parts;
  for (std::size_t nb = 0; nb < grid.blocks.size(); ++nb) {
    const GridBlock& b = grid.blocks[nb];
    const std::string name = "split_grid_i: block " + std::to_string(nb + 1);
    if ((b.dims.imax - 1) % parts != 0)
      throw std::invalid_argument(name + ": cells along i do not divide into the parts");
    for (int f = 0; f < kes::grid::kFaceCount; ++f) {
      if (b.faces[f].size() != 1) throw std::invalid_argument(name + ": a face of several patches");
      const Patch& p = b.faces[f][0];
      if (is_link(p) && (f > kes::grid::IMax || p.face < 1 || p.face > 2))
        throw std::invalid_argument(name + ": a link that does not join two i faces");
    }
    // With IMAX = 9 and two parts, `cells` is 4 and the parts take nodes 1..5 and 5..9.
    const int cells = (b.dims.imax - 1) / parts;
    // The block number of the part that holds face F (1 or 2) of original block B (1-based).
    auto holder = [&](int block, int face) { return (block - 1) * parts + (face == 1 ? 1 : parts); };
    for (int q = 0; q < parts; ++q) {
      GridBlock e = i_slab(b, q * cells + 1, (q + 1) * cells + 1);
      e.faces = b.faces;
      const int self = static_cast<int>(nb) * parts + q + 1;
      for (int f : {kes::grid::IMin, kes::grid::IMax}) {
        Patch& p = e.faces[f][0];
        // The patches were copied from the whole block, so a side made by a cut must have its
        // patch replaced, while an original side only has its link renumbered. With three parts, a
        // link to face 1 of block 2 now leads to block 4, and one to face 2 leads to block 6.
        const bool cut = f == kes::grid::IMin ? q > 0 : q < parts - 1;
        if (cut)
          p = Patch{2, f == kes::grid::IMin ? self - 1 : self + 1, f == kes::grid::IMin ? 2 : 1};
        else if (is_link(p))
          p.block = holder(p.block, p.face);
      }
      out.blocks.push_back(std::move(e));
    }
  }
  return out;
}

MultiblockGrid cut_block_i(const MultiblockGrid& grid, int block, int node) {
  const std::string name = "cut_block_i: block " + std::to_string(block);
  if (block < 1 || block > static_cast<int>(grid.blocks.size()))
    throw std::invalid_argument(name + ": no such block");
  const GridBlock& b = grid.blocks[static_cast<std::size_t>(block - 1)];
  if (node <= 1 || node >= b.dims.imax) throw std::invalid_argument(name + ": node out of range");
  auto is_link = [](const Patch& p) { return p.code >= 2 && p.code <= 4; };
  for (int f = 0; f < kes::grid::kFaceCount; ++f)
    if (b.faces[f].size() != 1) throw std::invalid_argument(name + ": a face of several patches");
  for (int f = kes::grid::JMin; f < kes::grid::kFaceCount; ++f)
    if (is_link(b.faces[f][0])) throw std::invalid_argument(name + ": a j or k face is a link");
  // A link to a j or k face would meet both parts after the cut, but a patch names only one block.
  // Such links can start from any block, so the whole grid is searched.
  for (const GridBlock& other : grid.blocks)
    for (const auto& patches : other.faces)
      for (const Patch& p : patches)
        if (is_link(p) && p.block == block && p.face > 2)
          throw std::invalid_argument(name + ": a link leads to a j or k face");
  MultiblockGrid out = grid;
  const int added = static_cast<int>(grid.blocks.size()) + 1;
  out.header.nblock = added;
  // This must run before the cut's own patches are set: the new block's i-min patch {2, block, 2}
  // is meant for the old block's new i-max face and would otherwise be sent to `added`. Since
  // low.faces is taken afterwards, a block linked to itself gets its renumbered links as well.
  for (GridBlock& other : out.blocks)
    for (auto& patches : other.faces)
      for (Patch& p : patches)
        if (is_link(p) && p.block == block && p.face == 2) p.block = added;
  GridBlock low = i_slab(b, 1, node), high = i_slab(b, node, b.dims.imax);
  low.faces = out.blocks[static_cast<std::size_t>(block - 1)].faces;
  // Copied before low's i-max patch is replaced, so that the new block inherits the old one.
  high.faces = low.faces;
  low.faces[kes::grid::IMax] = {Patch{2, added, 1}};
  high.faces[kes::grid::IMin] = {Patch{2, block, 2}};
  out.blocks[static_cast<std::size_t>(block - 1)] = std::move(low);
  out.blocks.push_back(std::move(high));
  return out;
}

}  // namespace kes::testing
