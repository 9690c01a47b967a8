#pragma once
// Grid lines followed across block links: the measure of a multiblock grid that does not depend on
// where its blocks were cut.
#include <array>
#include <vector>

#include "solver/core/blocks.hpp"

namespace kes::solver {

// One block as the grid lines see it: its cell counts along i, j and k on one level, and its six
// faces (FaceLink, faces 1..6 at 0..5).
struct LineBlock {
  std::array<int, 3> cells{};
  std::array<FaceLink, 6> faces{};
};

// The smallest number of cells along a grid line of the whole grid: every family of lines of a
// block (its lines along i, j or k) is followed through the block links at both of its ends, from
// block to block, until it ends at a face that is not a block link; a family that comes back to a
// block it has passed (a line closed on itself, as round an O-mesh) counts that block once. So a
// block boundary inside a line, a cut that splits one block into linked blocks, leaves the count
// as it was. Two-dimensional grids leave out k. Blocks without links give the smallest cell count
// of any block in any direction.
int fewest_line_cells(const std::vector<LineBlock>& blocks, bool two_d);

// The same for the blocks of a block table on one multigrid level.
int fewest_line_cells(const BlockTable& blocks, int level);

}  // namespace kes::solver
