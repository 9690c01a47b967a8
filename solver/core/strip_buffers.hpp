#pragma once
// The row buffers of kernels that run by strips of rows (parallel::for_strips): one strip per
// thread, `strip_rows` rows of `row_width` entries per strip, and `strip_slots` row pointers per
// strip for the rows that a strip passes on from one plane of cells to the next. Workspaces of
// such kernels hold them.
#include <algorithm>
#include <vector>

#include "solver/core/flat_array.hpp"
#include "solver/core/index.hpp"

namespace kes::solver {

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

}  // namespace kes::solver
