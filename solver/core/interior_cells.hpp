#pragma once
// The serial loop over the interior cells of a box (parallel.hpp spreads the same loop over the
// threads).
#include "solver/core/index.hpp"
#include "solver/core/level_box.hpp"

namespace kes::solver {

// Calls fn(i, j, k, n) for every interior cell of the box, k outermost and i fastest, n being the
// cell's flat index (a two-dimensional box has its one cell layer, nk = 1).
template <class Fn>
void for_interior_cells(const LevelBox& box, Fn&& fn) {
  for (int k = 1; k <= box.nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) fn(i, j, k, box.index(i, j, k));
}

}  // namespace kes::solver
