#pragma once
// Small hand-built block tables for the multigrid kernels: blocks of given finest cell counts,
// every level box laid out block by block and level by level.
#include <vector>

#include "solver/core/blocks.hpp"

namespace kes::solver::testing {

struct BlockSize {
  int ni, nj, nk;
};

inline BlockTable make_blocks(const std::vector<BlockSize>& sizes, int nmesh, bool two_d,
                              Index* total = nullptr) {
  BlockTable t;
  t.nblock = static_cast<int>(sizes.size());
  t.nmesh = nmesh;
  t.two_d = two_d;
  t.faces.resize(sizes.size());
  t.levels.resize(sizes.size());
  t.dump_flag.assign(sizes.size(), 0);
  t.load_surface.resize(sizes.size());
  Index offset = 0;
  for (int b = 1; b <= t.nblock; ++b) {
    t.block_order.push_back(b);
    for (int f = 1; f <= 6; ++f) t.face(b, f).code = 1;
    int ni = sizes[b - 1].ni, nj = sizes[b - 1].nj, nk = two_d ? 1 : sizes[b - 1].nk;
    for (int l = 1; l <= nmesh; ++l) {
      LevelBox& box = t.level_box(b, l);
      box = LevelBox{ni, nj, nk, offset, two_d ? -1 : 0};
      offset += box.size();
      ni /= 2;
      nj /= 2;
      if (!two_d) nk /= 2;
    }
  }
  if (total) *total = offset;
  return t;
}

}  // namespace kes::solver::testing
