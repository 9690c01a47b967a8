/*
 * Lays the blocks' multigrid boxes end to end in the flat arrays and copies finest-level nodes to
 * the coarse levels. Cell counts must be set before assign_box_offsets, and its offsets and plane
 * shifts before inject_coarse_nodes.
 */
#include "solver/core/layout.hpp"

#include "solver/core/parallel.hpp"

namespace kes::solver {

std::array<LevelBox, kMaxLevels> level_slots(int imax, int jmax, int kmax, bool two_d) {
  std::array<LevelBox, kMaxLevels> slots{};
  for (int l = 1; l <= kMaxLevels; ++l) {
    const int f = 1 << (l - 1);
    LevelBox& s = slots[l - 1];
    // Rounds down to 0 once f exceeds the cell count: imax = 257 gives 32 cells on level 4, none
    // on level 10.
    s.ni = (imax - 1) / f;
    s.nj = (jmax - 1) / f;
    s.nk = two_d ? 1 : (kmax - 1) / f;
    s.plane_shift = two_d ? -1 : 0;
  }
  return slots;
}

Index assign_box_offsets(BlockTable& blocks) {
  Index sum = 0;
  for (int b : blocks.block_order)
    for (int l = 1; l <= blocks.nmesh; ++l) {
      LevelBox& box = blocks.level_box(b, l);
      box.plane_shift = blocks.two_d ? -1 : 0;
      // The box's first entry is offset + 1, so entry 0 stays outside every box.
      box.offset = sum;
      sum += box_size(box.ni, box.nj, box.nk, blocks.two_d);
    }
  return sum;
}

void inject_coarse_nodes(const BlockTable& blocks, NodeCoordinates& nodes) {
  for (int b : blocks.block_order) {
    const LevelBox& fine = blocks.level_box(b, 1);
    for (int l = 2; l <= blocks.nmesh; ++l) {
      const LevelBox& box = blocks.level_box(b, l);
      const int f = 1 << (l - 1);
      // With stride f, node plane 2 on level 2 would read plane 3, which a two-plane box lacks.
      const int fk = blocks.two_d ? 1 : f;
      // The coarse nodes copy fine ones (another box): rows of coarse nodes are independent.
      parallel::for_rows(1, box.nj + 1, 1, box.nk + 1, box.ni + 1, [&](int j, int k) {
        for (int i = 1; i <= box.ni + 1; ++i) {
          const Index from = fine.node_index(1 + (i - 1) * f, 1 + (j - 1) * f, 1 + (k - 1) * fk);
          const Index to = box.node_index(i, j, k);
          nodes.x[to] = nodes.x[from];
          nodes.y[to] = nodes.y[from];
          nodes.z[to] = nodes.z[from];
        }
      });
    }
  }
}

}  // namespace kes::solver
