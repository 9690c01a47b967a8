#pragma once
// Small hand-built block tables for the exchange tests.
#include <array>
#include <vector>

#include "solver/core/blocks.hpp"

namespace kes::solver::testing {

// Blocks with the given cell counts on level 1 (and, when `levels` > 1, coarser levels halving
// each count, the third staying 1 in 2D), boxes back to back from offset 0.
inline BlockTable make_blocks(const std::vector<std::array<int, 3>>& dims, bool two_d, int levels = 1) {
  BlockTable t;
  t.nblock = static_cast<int>(dims.size());
  t.nmesh = levels;
  t.two_d = two_d;
  t.faces.resize(dims.size());
  t.levels.resize(dims.size());
  t.dump_flag.assign(dims.size(), 0);
  t.load_surface.resize(dims.size());
  Index offset = 0;
  for (std::size_t b = 0; b < dims.size(); ++b) {
    std::array<int, 3> n = dims[b];
    for (int l = 0; l < levels; ++l) {
      LevelBox box{n[0], n[1], two_d ? 1 : n[2], offset, two_d ? -1 : 0};
      t.levels[b][static_cast<std::size_t>(l)] = box;
      offset += box.size();
      n = {n[0] / 2, n[1] / 2, two_d ? 1 : n[2] / 2};
    }
    t.block_order.push_back(static_cast<int>(b) + 1);
  }
  return t;
}

// Total flat size (NIJKNB + 1) of a table made by make_blocks.
inline Index flat_size(const BlockTable& t) {
  Index end = 0;
  for (const auto& lv : t.levels)
    for (const auto& box : lv)
      if (box.end() > end) end = box.end();
  return end;
}

inline void link(BlockTable& t, int b, int f, int nb, int nf, int code = 2, int back_code = 2) {
  t.face(b, f) = {code, nb, nf};
  t.face(nb, nf) = {back_code, b, f};
}

}  // namespace kes::solver::testing
