#include "solver/core/grid_lines.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

namespace kes::solver {

namespace {

// The face across the block from face f (1..6): i-min and i-max, j-min and j-max, k-min and k-max.
int opposite_face(int f) { return f % 2 == 1 ? f + 1 : f - 1; }

}  // namespace

int fewest_line_cells(const std::vector<LineBlock>& blocks, bool two_d) {
  const int nblock = static_cast<int>(blocks.size());
  const int axes = two_d ? 2 : 3;
  const int nfaces = 2 * axes;
  int fewest = std::numeric_limits<int>::max();
  for (int b = 1; b <= nblock; ++b)
    for (int a = 0; a < axes; ++a) {
      // The blocks (and their axes) the lines of axis a of block b pass through.
      std::set<std::pair<int, int>> passed{{b, a}};
      long long cells = blocks[static_cast<std::size_t>(b - 1)].cells[static_cast<std::size_t>(a)];
      for (int start : {2 * a + 1, 2 * a + 2}) {
        int block = b, face = start;
        for (;;) {
          const FaceLink& link =
              blocks[static_cast<std::size_t>(block - 1)].faces[static_cast<std::size_t>(face - 1)];
          if (!is_imported_link(link, nfaces) || link.neighbour_block < 1 ||
              link.neighbour_block > nblock)
            break;
          block = link.neighbour_block;
          const int axis = (link.neighbour_face - 1) / 2;
          if (!passed.insert({block, axis}).second) break;
          cells += blocks[static_cast<std::size_t>(block - 1)].cells[static_cast<std::size_t>(axis)];
          face = opposite_face(link.neighbour_face);
        }
      }
      fewest = static_cast<int>(std::min<long long>(fewest, cells));
    }
  return fewest;
}

int fewest_line_cells(const BlockTable& blocks, int level) {
  std::vector<LineBlock> lines(static_cast<std::size_t>(blocks.nblock));
  for (int b = 1; b <= blocks.nblock; ++b) {
    const LevelBox& box = blocks.level_box(b, level);
    LineBlock& l = lines[static_cast<std::size_t>(b - 1)];
    l.cells = {box.ni, box.nj, box.nk};
    l.faces = blocks.faces[static_cast<std::size_t>(b - 1)];
  }
  return fewest_line_cells(lines, blocks.two_d);
}

}  // namespace kes::solver
