#pragma once
// The sweep machinery of the fused kernels that run by strips of rows (the central flux and
// dissipation, the upwind residual, the time step, the prolongation): a kernel of this kind walks
// the rows of a block one strip per thread and carries the face values of a row on to the next
// row (and plane) of its strip instead of storing them in the block's face arrays.
//   - The strips: which rows each thread takes (strip_count, strip_rows; block_strip_count,
//     block_strip for the rows of three-dimensional blocks) and the loops over them (for_strips,
//     for_block_strips).
//   - StripBuffers: the row buffers of every strip, and the row pointers that a strip passes on
//     from one plane of cells to the next. Workspaces of such kernels hold them.
//   - RowSink: where a kernel that forms a per-cell result row by row hands each row over instead
//     of storing it (the stage update that takes the residual of the central flux row by row).
// The point physics that the rows apply (face states, fluxes, radii) stands in small headers of
// its scheme; the named row pointers that the row kernels take are in rows.hpp.
#include <algorithm>
#include <vector>

#include "solver/core/flat_array.hpp"
#include "solver/core/index.hpp"
#include "solver/core/parallel.hpp"

namespace kes::solver {

namespace parallel {

// The strips of rows jb..je (rows of row_cells cells) that a strip loop hands to its threads: one
// strip per thread of loop_threads(), contiguous, the first (rows % strips) strips one row longer,
// as the static schedule of for_rows splits the same rows, so that a strip's thread finds the rows
// that it had in the loops before.
inline int strip_count(int jb, int je, Index row_cells) {
  const Index rows = je - jb + 1;
  return rows < 1 ? 0 : loop_threads(rows, row_cells);
}
// First and last row of strip s of `strips`.
inline void strip_rows(int jb, int je, int strips, int s, int& first, int& last) {
  const int rows = je - jb + 1, q = rows / strips, r = rows % strips;
  first = jb + s * q + (s < r ? s : r);
  last = first + q + (s < r ? 1 : 0) - 1;
}

// Calls fn(s, first, last) for the strips s = 0 .. strips - 1 of rows jb..je, each strip on a
// thread of its own: for kernels that carry values from one row to the next (a strip starts its
// carried values afresh). `strips` comes from strip_count with the same rows; fn must write only
// what belongs to the rows of its strip and to the strip's own scratch.
template <class Fn>
void for_strips(int jb, int je, Index row_cells, int strips, Fn&& fn) {
  if (strips < 1) return;
  const Index rows = je - jb + 1;
  const Index strip_cells = ((rows + strips - 1) / strips) * row_cells;
  for_each(strips, strip_cells, [&](Index s) {
    int first = 0, last = 0;
    strip_rows(jb, je, strips, static_cast<int>(s), first, last);
    if (first <= last) fn(static_cast<int>(s), first, last);
  });
}

// The rows j = j0 .. j1 of the planes k = k0 .. k1 of a block: one strip of a block-strip loop.
struct RowBlock {
  int j0, j1, k0, k1;
};

// The block strips of the rows j = 1 .. nj, k = 1 .. nk of a three-dimensional block (rows of
// row_cells cells), for kernels that carry face values from row to row and from plane to plane:
// the j faces above a row are those below the next row of its plane, the k faces above it those
// below the same row of the next plane. A strip of whole planes would form the k faces below its
// first plane again, which the strip below formed as those above its last: with sixteen threads on
// sixteen planes every k face was formed twice, and the flux and dissipation passes did half as
// much work again as on one thread. A strip is a range of j across every plane instead (a range
// of planes as well only where there are fewer j than threads): it forms again only the j faces
// below its first row, once in each plane. block_strip_count gives the strips (at most one per
// thread of loop_threads(); 0 for no rows), block_strip the rows of strip s of that many.
inline int block_strip_count(int nj, int nk, Index row_cells) {
  if (nj < 1 || nk < 1) return 0;
  const int threads = loop_threads(Index(nj) * nk, row_cells);
  const int in_j = threads < nj ? threads : nj;
  const int in_k = threads / in_j < nk ? threads / in_j : nk;
  return in_j * in_k;
}
inline RowBlock block_strip(int nj, int nk, int strips, int s) {
  const int in_j = strips < nj ? strips : nj, in_k = strips / in_j;
  RowBlock r{};
  strip_rows(1, nj, in_j, s % in_j, r.j0, r.j1);
  strip_rows(1, nk, in_k, s / in_j, r.k0, r.k1);
  return r;
}

// Calls fn(s, rows) for the block strips s = 0 .. strips - 1 (strips from block_strip_count with
// the same rows), each strip on a thread of its own; a strip starts its carried values afresh. fn
// must write only what belongs to the rows of its strip and to the strip's own scratch.
template <class Fn>
void for_block_strips(int nj, int nk, Index row_cells, int strips, Fn&& fn) {
  if (strips < 1) return;
  const Index strip_cells = ((Index(nj) * nk + strips - 1) / strips) * row_cells;
  for_each(strips, strip_cells, [&](Index s) {
    const RowBlock r = block_strip(nj, nk, strips, static_cast<int>(s));
    if (r.j0 <= r.j1 && r.k0 <= r.k1) fn(static_cast<int>(s), r);
  });
}

}  // namespace parallel

// The row buffers of the strips: `strip_rows` rows of `row_width` entries per strip, and
// `strip_slots` row pointers per strip for the rows that a strip passes on from one plane of cells
// to the next.
struct StripBuffers {
  FlatArray strip_buffers;
  std::vector<double*> strip_pointers;
  Index row_width = 0;
  int strip_rows = 0, strip_slots = 0;

  // Grows the buffers to `strips` strips of `rows` rows `width` entries long and `slots` row
  // pointers (never shrinks).
  void reserve_strips(int strips, int rows, Index width, int slots = 0) {
    const Index held = row_width > 0 && strip_rows > 0
                           ? Index(strip_buffers.size()) / (Index(strip_rows) * row_width)
                           : 0;
    if (strips <= held && rows <= strip_rows && width <= row_width && slots <= strip_slots) return;
    const Index count = std::max<Index>(strips, held);
    row_width = std::max(width, row_width);
    strip_rows = std::max(rows, strip_rows);
    strip_slots = std::max(slots, strip_slots);
    strip_buffers.assign(static_cast<std::size_t>(count * strip_rows * row_width), 0.0);
    strip_pointers.assign(static_cast<std::size_t>(count * strip_slots), nullptr);
  }
  // Row n of strip s, and the strip's row pointers.
  double* strip_row(int s, int n) {
    return strip_buffers.data() + (Index(s) * strip_rows + n) * row_width;
  }
  double** strip_slot(int s) { return strip_pointers.data() + std::size_t(s) * strip_slots; }
};

// Where a kernel that forms a per-cell result row by row can hand each row over instead of
// storing it: fn(context, n0, count, values) for the cells n0 .. n0 + count - 1 of a row (flat
// positions), values[v][0 .. count - 1] the row's values of variable v, valid for the call only.
// A plain function and its context: the call is made once per row, outside the loops over i.
struct RowSink {
  void (*fn)(const void* context, Index n0, Index count, const double* const* values) = nullptr;
  const void* context = nullptr;
  void operator()(Index n0, Index count, const double* const* values) const {
    fn(context, n0, count, values);
  }
};

}  // namespace kes::solver
