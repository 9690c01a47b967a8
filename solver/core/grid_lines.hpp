#pragma once
// The grid's lines followed across the faces that join blocks cell for cell: the one walk behind
// every measure of a multiblock grid that must not depend on where its blocks were cut (the
// coarsest level's sweep count, the trailing-edge layers of the central scheme).
#include <array>
#include <vector>

#include "solver/core/blocks.hpp"

namespace kes::solver {

// The link a grid line follows across face f (1..6) of block b: a block link (turned or not)
// whose neighbour is a block and face of the grid, or, for a face coded as a non-matching
// interface, the link that the start-up found it equal to (BlockTable::interface_links: an
// interface whose two faces meet cell for cell). Null across every other face.
const FaceLink* followed_link(const BlockTable& blocks, int b, int f);

// A direction along a grid axis of a block: +1 towards the max face, -1 towards the min face.
struct LineDirection {
  int axis;  // 0 = i, 1 = j, 2 = k
  int sign;
};

// A cell on a walk along the grid's lines, with two directions of the walk as they point in the
// cell's block: the one it goes along, and one across it that it carries with it (away from a
// wall, say).
struct LinePosition {
  int block;
  std::array<int, 3> cell;
  LineDirection along, across;
};

// The grid's blocks on one multigrid level as its lines see them.
class GridLines {
 public:
  GridLines(const BlockTable& blocks, int level);

  // Cell counts of block b along i, j, k (1 along k on a two-dimensional grid).
  std::array<int, 3> counts(int b) const;
  int axes() const { return blocks_.two_d ? 2 : 3; }
  int nblock() const { return blocks_.nblock; }
  const BlockTable& blocks() const { return blocks_; }
  // Every cell of the grid: a bound on the length of any walk.
  long long cells() const { return cells_; }

  // One step of p along its `along` direction (or its `across` one): to the next cell of the
  // block, or across the followed link where the step leaves the block, the other direction
  // mapped into the neighbour. False, p unchanged, where the step would leave the block across
  // any other face or land outside the neighbour.
  bool step(LinePosition& p, bool along) const;

 private:
  const BlockTable& blocks_;
  int level_;
  long long cells_ = 0;
};

// The smallest number of cells along a grid line of the whole grid on the level: the lines of
// each family of a block (its lines along i, j or k) are followed across the followed links at
// both of their ends, from block to block, until they end at a face that no link is followed
// across; a line that comes back into a block along the axis it passed (a line closed on itself,
// as round an O-mesh) counts that block once. So a block boundary inside a line, a cut that splits
// one block into linked blocks or into blocks joined by a conforming interface, leaves the count
// as it was. Two-dimensional grids leave out k. Blocks without links give the smallest cell count
// of any block in any direction.
int fewest_line_cells(const BlockTable& blocks, int level);

// The same for blocks given by their finest cell counts and faces alone (k ignored where two_d).
struct LineBlock {
  std::array<int, 3> cells{};
  std::array<FaceLink, 6> faces{};
};
int fewest_line_cells(const std::vector<LineBlock>& blocks, bool two_d);
// The block table of such blocks: their faces, and their cell counts on the finest level.
BlockTable line_block_table(const std::vector<LineBlock>& blocks, bool two_d);

}  // namespace kes::solver
