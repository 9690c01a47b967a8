#pragma once
// The box of one block on one multigrid level inside the flat per-cell arrays.
//
// Every per-cell (and per-node, per-face) field is one flat array of NIJKNB + 1 reals over all
// blocks and levels; entry 0 belongs to no box. A block with ni x nj x nk cells on a level owns
// a contiguous box: cell indices run from -1 to n + 2 in each direction (interior 1..n, two ghost
// layers each side), i fastest, then j, then k. Cell (i, j, k) sits at
//
//   offset + (i + 2) + (ni + 4)(j + 1) + (ni + 4)(nj + 4)(k + 1 + plane_shift).
//
// Two-dimensional boxes hold only two planes of (ni + 4)(nj + 4) values and have nk = 1 with a
// plane shift of -1: the single cell layer k = 1 lies in the second plane, node planes k = 1, 2
// (stored at the positions of cells k - 1 = 0, 1) are the two planes of the box.
//
// Nodes: node (i, j, k) is stored at the position of cell (i - 1, j - 1, k - 1). Faces: face n of a
// direction separates cells n - 1 and n and is stored at the position of cell n.
#include "solver/core/index.hpp"

namespace kes::solver {

struct LevelBox {
  int ni = 0, nj = 0, nk = 0;  // cell counts on the level
  Index offset = 0;            // box offset in the flat arrays
  int plane_shift = 0;         // -1 on two-dimensional grids, else 0

  Index stride_j() const { return ni + 4; }
  Index stride_k() const { return Index(ni + 4) * (nj + 4); }
  // Stride of direction d (0 = i, 1 = j, 2 = k).
  Index stride(int d) const { return d == 0 ? 1 : d == 1 ? stride_j() : stride_k(); }
  // Cell count of direction d.
  int cells(int d) const { return d == 0 ? ni : d == 1 ? nj : nk; }

  Index index(int i, int j, int k) const {
    return offset + (i + 2) + stride_j() * (j + 1) + stride_k() * (k + 1 + plane_shift);
  }
  Index node_index(int i, int j, int k) const { return index(i - 1, j - 1, k - 1); }

  bool two_d() const { return plane_shift != 0; }
  // Entries of the box: (ni+4)(nj+4)(nk+4) in 3D, 2(ni+4)(nj+4) in 2D.
  Index size() const { return two_d() ? 2 * stride_k() : stride_k() * (nk + 4); }
  // First and one-past-last flat entry of the box.
  Index begin() const { return offset + 1; }
  Index end() const { return offset + 1 + size(); }

  // Block-local work arrays (the face states, face fluxes and face coefficients of one block at a
  // time, sized to the largest box of the run) hold a value of the box at its flat position less
  // local_base(). They hold cell and face values only, never node values: a two-dimensional box
  // keeps only its cell plane there (the plane of k = 1), and its local arrays are half as long.
  Index local_base() const { return two_d() ? offset + 1 + stride_k() : offset + 1; }
  // Entries of the box's block-local arrays.
  Index local_size() const { return two_d() ? stride_k() : size(); }
};

// Box size for cell counts (ni, nj, nk); two_d gives the two-plane box.
inline Index box_size(int ni, int nj, int nk, bool two_d) {
  const Index plane = Index(ni + 4) * (nj + 4);
  return two_d ? 2 * plane : plane * (nk + 4);
}

}  // namespace kes::solver
