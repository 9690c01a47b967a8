/*
 * Walks grid lines from block to block and finds the fewest cells along a line on one level.
 * followed_link decides whether a face can be crossed, GridLines::step moves one cell and turns
 * the directions into the neighbour's axes, and fewest_line_cells adds up the blocks passed. A
 * list of LineBlocks takes the same walk once it has been turned into a small BlockTable.
 */
#include "solver/core/grid_lines.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "solver/exchange/faces.hpp"

namespace kes::solver {

const FaceLink* followed_link(const BlockTable& blocks, int b, int f) {
  const int nfaces = blocks.two_d ? 4 : 6;
  auto joins = [&](const FaceLink& l) {
    return is_imported_link(l, nfaces) && l.neighbour_block >= 1 &&
           l.neighbour_block <= blocks.nblock;
  };
  const FaceLink& l = blocks.face(b, f);
  if (is_block_link(l.code)) return joins(l) ? &l : nullptr;
  // A block past the end of interface_links has no entry to read; its interface faces end the
  // line.
  if (is_interface(l.code) && static_cast<std::size_t>(b) <= blocks.interface_links.size()) {
    const FaceLink& m = blocks.interface_links[static_cast<std::size_t>(b - 1)]
                                              [static_cast<std::size_t>(f - 1)];
    if (joins(m)) return &m;
  }
  return nullptr;
}

GridLines::GridLines(const BlockTable& blocks, int level) : blocks_(blocks), level_(level) {
  for (int b = 1; b <= blocks.nblock; ++b) {
    const std::array<int, 3> n = counts(b);
    cells_ += static_cast<long long>(n[0]) * n[1] * n[2];
  }
}

std::array<int, 3> GridLines::counts(int b) const {
  const LevelBox& box = blocks_.level_box(b, level_);
  return {box.ni, box.nj, blocks_.two_d ? 1 : box.nk};
}

bool GridLines::step(LinePosition& p, bool along) const {
  const LineDirection go = along ? p.along : p.across;
  const LineDirection carried = along ? p.across : p.along;
  std::array<int, 3> c = p.cell;
  c[static_cast<std::size_t>(go.axis)] += go.sign;
  const std::array<int, 3> n = counts(p.block);
  if (c[go.axis] >= 1 && c[go.axis] <= n[go.axis]) {
    p.cell = c;
    return true;
  }
  // Faces count from 1, low before high on each axis: leaving forwards along axis 1 gives 2 * 1 +
  // 1 + 1 = 4.
  const int face = 2 * go.axis + 1 + (go.sign > 0 ? 1 : 0);
  const FaceLink* link = followed_link(blocks_, p.block, face);
  if (!link) return false;
  const std::array<int, 3> beyond_counts = counts(link->neighbour_block);
  const std::array<int, 3> beyond =
      exchange::link_source_cell(face, link->neighbour_face, c, 1, beyond_counts);
  // p has not been changed up to here, so a false return leaves the position where the line ended.
  for (int a = 0; a < 3; ++a)
    if (beyond[a] < 1 || beyond[a] > beyond_counts[a]) return false;
  // The step goes on into the neighbour, away from its face; the carried direction is the axis
  // of the neighbour that the link maps the carried axis onto, turned where the map reverses it.
  const exchange::FaceFrame into = exchange::face_frame(link->neighbour_face);
  LineDirection mapped = carried;
  for (int a = 0; a < 3; ++a) {
    // Terms are signed axis numbers counted from 1: with carried axis 1, a term of -2 at a = 0
    // gives axis 0 with the sign turned.
    const int term = exchange::link_term(face, link->neighbour_face, a);
    if (term == carried.axis + 1 || term == -(carried.axis + 1))
      mapped = {a, term > 0 ? carried.sign : -carried.sign};
  }
  const LineDirection onwards{into.normal, into.high ? -1 : 1};
  p.block = link->neighbour_block;
  p.cell = beyond;
  p.along = along ? onwards : mapped;
  p.across = along ? mapped : onwards;
  return true;
}

int fewest_line_cells(const BlockTable& blocks, int level) {
  const GridLines g(blocks, level);
  int fewest = std::numeric_limits<int>::max();
  for (int b = 1; b <= g.nblock(); ++b)
    for (int a = 0; a < g.axes(); ++a) {
      // The blocks (and their axes) the lines of axis a of block b pass through.
      std::set<std::pair<int, int>> passed{{b, a}};
      long long cells = g.counts(b)[static_cast<std::size_t>(a)];
      for (int sign : {1, -1}) {
        // The first line of the family, from the block's last cell towards its face.
        LinePosition p{b, {1, 1, 1}, {a, sign}, {a == 0 ? 1 : 0, 1}};
        // Starting on the last cell in the walking direction makes the first step leave the block.
        p.cell[static_cast<std::size_t>(a)] = sign > 0 ? g.counts(b)[static_cast<std::size_t>(a)] : 1;
        while (g.step(p, true)) {
          const int axis = p.along.axis;
          // The set serves both directions, so a closed ring is counted once: linked blocks of 8
          // and 16 cells give 24, and the backward walk stops at its first step.
          if (!passed.insert({p.block, axis}).second) break;
          const int n = g.counts(p.block)[static_cast<std::size_t>(axis)];
          cells += n;
          p.cell[static_cast<std::size_t>(axis)] = p.along.sign > 0 ? n : 1;
        }
      }
      // The sum is compared as long long; the minimum with an int fits an int again. A table
      // without blocks returns the largest int.
      fewest = static_cast<int>(std::min<long long>(fewest, cells));
    }
  return fewest;
}

// Fills just the faces and the first level's cell counts, which is what a walk on level 1 reads;
// interface links are not set.
BlockTable line_block_table(const std::vector<LineBlock>& blocks, bool two_d) {
  BlockTable t;
  t.nblock = static_cast<int>(blocks.size());
  t.two_d = two_d;
  t.faces.resize(blocks.size());
  t.levels.resize(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    t.faces[b] = blocks[b].faces;
    LevelBox& box = t.levels[b][0];
    box.ni = blocks[b].cells[0];
    box.nj = blocks[b].cells[1];
    box.nk = two_d ? 1 : blocks[b].cells[2];
  }
  return t;
}

int fewest_line_cells(const std::vector<LineBlock>& blocks, bool two_d) {
  return fewest_line_cells(line_block_table(blocks, two_d), 1);
}

}  // namespace kes::solver
