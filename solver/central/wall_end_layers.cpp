#include "solver/central/wall_end_layers.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <tuple>

#include "solver/central/central_settings.hpp"
#include "solver/core/grid_lines.hpp"
#include "solver/exchange/faces.hpp"

namespace kes::solver::central {

namespace {

using Cell = std::array<int, 3>;

// The code of the face behind p's cell against its across direction (the wall of a wall row,
// the cut of a wake's row); a far-field code where the cell does not touch that block face.
int inward_code(const GridLines& g, const LinePosition& p) {
  const Cell n = g.counts(p.block);
  const int at = p.across.sign > 0 ? 1 : n[static_cast<std::size_t>(p.across.axis)];
  if (p.cell[static_cast<std::size_t>(p.across.axis)] != at) return 1;
  return g.blocks().face(p.block, 2 * p.across.axis + 1 + (p.across.sign > 0 ? 0 : 1)).code;
}

// The cell across the face behind p (against its across direction), where a followed link joins
// that face to another block face: the row a cut joins p's row to.
std::optional<LinePosition> across_the_cut(const GridLines& g, LinePosition p) {
  p.across.sign = -p.across.sign;
  const Cell n = g.counts(p.block);
  const int at = p.across.sign < 0 ? 1 : n[static_cast<std::size_t>(p.across.axis)];
  if (p.cell[static_cast<std::size_t>(p.across.axis)] != at) return std::nullopt;
  if (!g.step(p, false)) return std::nullopt;
  return p;
}

using Marks = std::set<std::tuple<int, int, int>>;  // block, axis, cell index along the axis

// The cells of the wake's row from p on (p counted) along its along direction, until the row
// meets a wall or a symmetry plane or the grid line leaves the grid.
int wake_length(const GridLines& g, LinePosition p) {
  int length = 1;
  while (length < g.cells() && g.step(p, true)) {
    if (is_closed_face(inward_code(g, p))) break;
    ++length;
  }
  return length;
}

// A wall's row from one end to the other: its last cell along p's along direction, and its
// cells (p counted).
struct WallRow {
  LinePosition last;
  int cells;
};

// The wall row from p on along its along direction, to where the wall ends. None where the row
// never ends (a wall closed on itself).
std::optional<WallRow> wall_row(const GridLines& g, LinePosition p) {
  for (long long n = 1; n < g.cells(); ++n) {
    LinePosition next = p;
    if (!g.step(next, true) || !is_wall(inward_code(g, next))) return WallRow{p, static_cast<int>(n)};
    p = next;
  }
  return std::nullopt;
}

// Whether the rows that run on from the two ends of a wall row (a and b, the first cells beyond
// each end, along pointing away from the wall) are joined to each other by the grid's cut at
// every distance from the wall: the two wake rows behind a trailing edge. Beyond a wing tip, the
// cut of the tip's sheet joins a row to the row of another chord station, or the far end of the
// wall's line runs into no row at all.
bool joined_by_the_cut(const GridLines& g, LinePosition a, LinePosition b) {
  for (long long n = 0; n < g.cells(); ++n) {
    const std::optional<LinePosition> facing = across_the_cut(g, a);
    if (!facing || facing->block != b.block || facing->cell != b.cell) return false;
    const bool more_a = g.step(a, true) && !is_closed_face(inward_code(g, a));
    const bool more_b = g.step(b, true) && !is_closed_face(inward_code(g, b));
    if (more_a != more_b) return false;
    if (!more_a) return true;
  }
  return false;
}

// The layers 2..depth of the row from p on, each the whole grid line across from the row's cell
// outwards.
void mark_layers(const GridLines& g, LinePosition p, int depth, Marks& marks) {
  for (int layer = 2; layer <= depth; ++layer) {
    g.step(p, true);
    LinePosition q = p;
    for (long long blocks = 0; blocks <= g.cells(); ++blocks) {
      marks.insert({q.block, q.along.axis, q.cell[static_cast<std::size_t>(q.along.axis)]});
      // To the block's far side across, then over the link beyond it.
      q.cell[static_cast<std::size_t>(q.across.axis)] =
          q.across.sign > 0 ? g.counts(q.block)[static_cast<std::size_t>(q.across.axis)] : 1;
      if (!g.step(q, false)) break;
    }
  }
}

}  // namespace

std::vector<WallEndLayers> wall_end_layers(const BlockTable& blocks) {
  const GridLines g(blocks, 1);
  Marks marks;
  for (int b = 1; b <= blocks.nblock; ++b) {
    const Cell n = g.counts(b);
    if (n[0] < 1 || n[1] < 1 || n[2] < 1) continue;
    for (int w = 1; w <= 2 * g.axes(); ++w) {
      if (!is_wall(blocks.face(b, w).code)) continue;
      const exchange::FaceFrame wall = exchange::face_frame(w);
      for (int t : {wall.t1, wall.t2}) {
        if (t >= g.axes()) continue;
        for (int e = 0; e < 2; ++e) {
          // The wall's cell at this end (the first of the other axis along the wall in three
          // dimensions), and the cell beyond the end face.
          Cell c{1, 1, 1};
          c[static_cast<std::size_t>(wall.normal)] = wall.high ? n[static_cast<std::size_t>(wall.normal)] : 1;
          c[static_cast<std::size_t>(t)] = e == 1 ? n[static_cast<std::size_t>(t)] : 1;
          const LineDirection outward{wall.normal, wall.high ? -1 : 1};
          const LinePosition end{b, c, {t, e == 1 ? -1 : 1}, outward};
          LinePosition beyond{b, c, {t, e == 1 ? 1 : -1}, outward};
          if (!g.step(beyond, true)) continue;
          if (is_closed_face(inward_code(g, beyond))) continue;  // the wall runs on
          // The wall's other end, and the row that runs on from it.
          const std::optional<WallRow> row = wall_row(g, end);
          if (!row) continue;
          LinePosition other_beyond = row->last;
          if (!g.step(other_beyond, true) || is_closed_face(inward_code(g, other_beyond)))
            continue;
          if (!joined_by_the_cut(g, beyond, other_beyond)) continue;
          mark_layers(g, end, std::min(kWallEndLayers, row->cells / 2), marks);
          mark_layers(g, beyond, std::min(kWallEndLayers, wake_length(g, beyond) / 2), marks);
        }
      }
    }
  }
  std::vector<WallEndLayers> out;
  for (const auto& [b, axis, index] : marks) {
    if (!out.empty() && out.back().block == b && out.back().axis == axis &&
        out.back().last + 1 == index)
      out.back().last = index;
    else
      out.push_back({b, axis, index, index});
  }
  return out;
}

}  // namespace kes::solver::central
