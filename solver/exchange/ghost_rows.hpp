#pragma once
// The rows of the first ghost layer of block faces as the items of one parallel loop. A loop with
// one item per face gives each thread at most a face or two, and the planes of a 3D block (a
// 256 x 96 k face beside 96 x 16 i faces) leave most threads waiting for the two largest; rows
// of every face of every block in one loop share the copying out evenly.
#include <algorithm>
#include <memory_resource>

#include "solver/core/blocks.hpp"
#include "solver/core/parallel.hpp"
#include "solver/core/stack_arena.hpp"
#include "solver/exchange/faces.hpp"

namespace kes::solver::exchange {

// Calls copy(ghost, inner, step, count) once for every row of the first ghost layer of each face
// of each block at `level` that take(link) selects (link: the face's entry of the block table;
// faces 1 .. 4 of a two-dimensional grid, 1 .. 6 otherwise): `ghost` is the flat position of the
// row's first ghost cell, `inner` that of the interior cell beside it, `step` the stride along
// the row and `count` its cells (the face's interior tangential range; rows along the face's
// first tangent, i, or j on an i face). copy must write only the ghost cells of its row.
// `values_per_cell`: the values a ghost cell takes; four count as a cell of a sweep's kernels
// for the thread threshold.
template <class Take, class Copy>
void for_ghost_layer_rows(const BlockTable& blocks, int level, bool three_d, Index values_per_cell,
                          Take&& take, Copy&& copy) {
  struct Face {
    int b, f;
    Index first;  // the face's first item
  };
  const int nfaces = three_d ? 6 : 4;
  StackArena<2048> arena;
  std::pmr::vector<Face> faces(arena.resource());
  faces.reserve(blocks.block_order.size() * static_cast<std::size_t>(nfaces));
  Index rows = 0, cells = 0;
  for (int b : blocks.block_order)
    for (int f = 1; f <= nfaces; ++f) {
      if (!take(blocks.face(b, f))) continue;
      const LevelBox& box = blocks.level_box(b, level);
      const FaceFrame fr = face_frame(f);
      const int n1 = box.cells(fr.t1);
      const int n2 = fr.t2 == 2 ? (three_d ? box.nk : 1) : box.cells(fr.t2);
      if (n1 < 1 || n2 < 1 || box.cells(fr.normal) < 1) continue;
      faces.push_back({b, f, rows});
      rows += n2;
      cells += Index(n1) * n2;
    }
  if (rows == 0) return;
  const Index row_work = std::max<Index>(1, cells * values_per_cell / (4 * rows));
  parallel::for_each(rows, row_work, [&](Index item) {
    const Face& at = parallel::run_of(faces, item);
    const LevelBox& box = blocks.level_box(at.b, level);
    const FaceFrame fr = face_frame(at.f);
    const int n = box.cells(fr.normal), r = static_cast<int>(item - at.first) + 1;
    const auto g = face_cell(fr, ghost_layer(fr, n, 1), 1, r);
    const auto c = face_cell(fr, fr.high ? n : 1, 1, r);
    copy(box.index(g[0], g[1], g[2]), box.index(c[0], c[1], c[2]), box.stride(fr.t1),
         box.cells(fr.t1));
  });
}

}  // namespace kes::solver::exchange
