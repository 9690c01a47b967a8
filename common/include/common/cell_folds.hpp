#pragma once
// The fold check of a structured grid block, shared by the solver's start-up (which refuses a
// folded block file) and the grid generator (which refuses to write a folded mesh).
#include <optional>

#include "common/gridfile.hpp"

namespace kes::grid {

// The first corner, in cell order (i fastest, then j, then k; corners in a fixed order), at which
// a cell's edges turn the other way round from the rest of the block.
struct FoldedCorner {
  int i = 0, j = 0, k = 0;     // the cell, 1-based (k = 1 on a two-dimensional block)
  int ni = 0, nj = 0, nk = 0;  // the corner node: the cell's node (i + 0/1, j + 0/1, k + 0/1)
  bool zero = false;           // the corner does not turn at all (zero area or volume there)
};

// A folded cell -- two nodes swapped, a node pulled through the opposite face -- has a corner at
// which its edges turn the other way round than in the rest of the block: its volume comes out
// non-positive or one of its faces turns its normal back. Each corner's turn (the cross product of
// its two edges in the x-z plane in 2D, the triple product of its three in 3D, signed so that
// every corner of a sound cell agrees) is compared with the block's own sense, the sign of their
// sum; a block turned the other way as a whole is not folded (the handedness is another check).
// With `zero_turn_folds` a corner that does not turn at all (two nodes of the cell coincide, or
// three lie on a line) is reported too, with `zero` set. No corner is reported when the block's
// sense is zero or not finite.
std::optional<FoldedCorner> find_folded_corner(const GridBlock& block, bool two_d,
                                               bool zero_turn_folds = false);

}  // namespace kes::grid
