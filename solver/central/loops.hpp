#pragma once
// Loop helpers of the central scheme: one routine serves the i, j and k directions by taking the
// direction d (0 = i, 1 = j, 2 = k) and its stride. All loops run k outermost and i innermost.
#include "solver/core/level_box.hpp"
#include "solver/core/parallel.hpp"

namespace kes::solver::central {

// Block-local work arrays (sized to the largest box of the run) hold the values of one block at
// the flat position minus local_base(box) (see LevelBox::local_base: the first entry of the box,
// of its cell plane in two dimensions, is their element 0).
inline Index local_base(const LevelBox& box) { return box.local_base(); }

// Every face of direction d that bounds an interior cell: faces 1..N+1 along d, interior cells
// across. fn(n) gets the flat position of the cell on the face's high side.
template <class Fn>
inline void for_faces(const LevelBox& box, int d, Fn&& fn) {
  const int ie = box.ni + (d == 0), je = box.nj + (d == 1), ke = box.nk + (d == 2);
  for (int k = 1; k <= ke; ++k)
    for (int j = 1; j <= je; ++j) {
      const Index row = box.index(1, j, k);
      for (int i = 0; i < ie; ++i) fn(row + i);
    }
}

// for_faces with the rows of faces spread over the threads: fn(n) must write only what belongs to
// its own face.
template <class Fn>
inline void parallel_faces(const LevelBox& box, int d, Fn&& fn) {
  const int ie = box.ni + (d == 0), je = box.nj + (d == 1), ke = box.nk + (d == 2);
  if (ie < 1) return;
  parallel::for_rows(1, je, 1, ke, ie, [&](int j, int k) {
    const Index row = box.index(1, j, k);
    for (int i = 0; i < ie; ++i) fn(row + i);
  });
}

// for_cells with the rows of the box spread over the threads: fn(n) must write only what belongs
// to its own cell.
template <class Fn>
inline void parallel_cells(const LevelBox& box, Fn&& fn) {
  if (box.ni < 1) return;
  parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
    const Index row = box.index(1, j, k);
    for (int i = 0; i < box.ni; ++i) fn(row + i);
  });
}

// The same by whole rows: fn(first, count) with the flat position of a row's first face (cell)
// and the row's length, so that the inner loop over i is the kernel's own.
template <class Fn>
inline void parallel_face_rows(const LevelBox& box, int d, Fn&& fn) {
  const int ie = box.ni + (d == 0), je = box.nj + (d == 1), ke = box.nk + (d == 2);
  if (ie < 1) return;
  parallel::for_rows(1, je, 1, ke, ie,
                     [&](int j, int k) { fn(box.index(1, j, k), static_cast<Index>(ie)); });
}
template <class Fn>
inline void parallel_cell_rows(const LevelBox& box, Fn&& fn) {
  if (box.ni < 1) return;
  parallel::for_rows(1, box.nj, 1, box.nk, box.ni,
                     [&](int j, int k) { fn(box.index(1, j, k), static_cast<Index>(box.ni)); });
}

// Every interior cell of the box: fn(n) with the flat position.
template <class Fn>
inline void for_cells(const LevelBox& box, Fn&& fn) {
  for (int k = 1; k <= box.nk; ++k)
    for (int j = 1; j <= box.nj; ++j) {
      const Index row = box.index(1, j, k);
      for (int i = 0; i < box.ni; ++i) fn(row + i);
    }
}

// The cells of layer `layer` along direction d (e.g. 1 or N+1), over the interior cells of the
// two other directions: fn(n).
template <class Fn>
inline void for_layer(const LevelBox& box, int d, int layer, Fn&& fn) {
  const int ib = d == 0 ? layer : 1, ie = d == 0 ? layer : box.ni;
  const int jb = d == 1 ? layer : 1, je = d == 1 ? layer : box.nj;
  const int kb = d == 2 ? layer : 1, ke = d == 2 ? layer : box.nk;
  for (int k = kb; k <= ke; ++k)
    for (int j = jb; j <= je; ++j)
      for (int i = ib; i <= ie; ++i) fn(box.index(i, j, k));
}

// The same layer by rows along i: `rows` rows of `count` cells (one cell per row when d = 0),
// row r = 0 .. rows - 1 from cell first(box, r), j fastest.
struct LayerRows {
  int ib, jb, kb, nj;
  int rows, count;
  Index first(const LevelBox& box, Index r) const {
    return box.index(ib, jb + static_cast<int>(r % nj), kb + static_cast<int>(r / nj));
  }
};
inline LayerRows layer_rows(const LevelBox& box, int d, int layer) {
  const int nj = d == 1 ? 1 : box.nj, nk = d == 2 ? 1 : box.nk;
  return {d == 0 ? layer : 1, d == 1 ? layer : 1, d == 2 ? layer : 1, nj,
          nj * nk,            d == 0 ? 1 : box.ni};
}

// The rows of the layer spread over the threads (a k layer of a 3D block is a whole plane of
// faces): fn(first, count) with the flat position of a row's first cell and its length; fn must
// write only what belongs to the faces or cells of its row.
template <class Fn>
inline void for_layer_rows(const LevelBox& box, int d, int layer, Fn&& fn) {
  const LayerRows lr = layer_rows(box, d, layer);
  if (lr.rows < 1 || lr.count < 1) return;
  parallel::for_each(lr.rows, lr.count, [&](Index r) { fn(lr.first(box, r), Index(lr.count)); });
}

inline bool box_has_cells(const LevelBox& box) { return box.ni > 0 && box.nj > 0 && box.nk > 0; }

}  // namespace kes::solver::central
