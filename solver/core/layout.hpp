#pragma once
// How blocks and multigrid levels are laid out in the flat arrays, and the coarse-level node
// coordinates that go with the layout.
#include <array>

#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver {

// Cell counts of the ten level slots of a block with IMAX x JMAX x KMAX nodes: level l has
// (N - 1) / 2^(l-1) cells per direction (integer division); on two-dimensional grids the k count
// is 1 on every slot.
std::array<LevelBox, kMaxLevels> level_slots(int imax, int jmax, int kmax, bool two_d);

// Gives every block of the block order its box offsets on levels 1..nmesh: boxes one after
// another in block order, levels one after another within a block, starting at 0. Sets every
// box's plane shift from blocks.two_d. Returns NIJKNB, the total of the box sizes.
Index assign_box_offsets(BlockTable& blocks);

// Node (i, j, k) of level l takes finest-level node (1 + (i-1) 2^(l-1), ...) for levels
// 2..nmesh of every block; on two-dimensional grids only i and j are strided and both node
// planes are filled.
void inject_coarse_nodes(const BlockTable& blocks, NodeCoordinates& nodes);

}  // namespace kes::solver
