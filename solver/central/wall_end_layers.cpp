#include "solver/central/wall_end_layers.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <tuple>

#include "solver/central/central_settings.hpp"
#include "solver/exchange/faces.hpp"

namespace kes::solver::central {

namespace {

using Cell = std::array<int, 3>;

// A direction along a grid axis of a block: +1 towards the max face, -1 towards the min face.
struct Direction {
  int axis;
  int sign;
};

// A cell of a walk along the grid lines, with the two directions of the walk as they point in
// the cell's block: along the wall's row, and away from the wall across it.
struct Position {
  int block;
  Cell cell;
  Direction along, outward;
};

class Grid {
 public:
  explicit Grid(const BlockTable& blocks)
      : blocks_(blocks), nfaces_(blocks.two_d ? 4 : 6) {
    for (int b = 1; b <= blocks.nblock; ++b) {
      const Cell n = counts(b);
      cells_ += n[0] * n[1] * n[2];
    }
  }

  Cell counts(int b) const {
    const LevelBox& box = blocks_.level_box(b, 1);
    return {box.ni, box.nj, blocks_.two_d ? 1 : box.nk};
  }
  int axes() const { return blocks_.two_d ? 2 : 3; }
  int cells() const { return cells_; }

  // The link across face f of block b whose cells meet those of b one for one (a block link, or
  // an interface the start-up found conforming), or null.
  const FaceLink* followed(int b, int f) const {
    const FaceLink& l = blocks_.face(b, f);
    auto valid = [&](const FaceLink& k) {
      return k.neighbour_block >= 1 && k.neighbour_block <= blocks_.nblock &&
             k.neighbour_face >= 1 && k.neighbour_face <= nfaces_;
    };
    if (is_block_link(l.code)) return valid(l) ? &l : nullptr;
    if (is_interface(l.code) && static_cast<std::size_t>(b) <= blocks_.interface_links.size()) {
      const FaceLink& m = blocks_.interface_links[b - 1][f - 1];
      if (is_block_link(m.code) && valid(m)) return &m;
    }
    return nullptr;
  }

  // One step of p in direction `go` (its along or its outward direction), across a followed link
  // where the step leaves the block; the other direction is carried along. False (p unchanged)
  // where the step would leave the block across any other face.
  bool step(Position& p, bool along) const {
    const Direction go = along ? p.along : p.outward;
    const Direction carried = along ? p.outward : p.along;
    Cell c = p.cell;
    c[go.axis] += go.sign;
    const Cell n = counts(p.block);
    if (c[go.axis] >= 1 && c[go.axis] <= n[go.axis]) {
      p.cell = c;
      return true;
    }
    const int face = 2 * go.axis + 1 + (go.sign > 0 ? 1 : 0);
    const FaceLink* link = followed(p.block, face);
    if (!link) return false;
    const Cell counts_beyond = counts(link->neighbour_block);
    const Cell beyond =
        exchange::link_source_cell(face, link->neighbour_face, c, 1, counts_beyond);
    for (int a = 0; a < 3; ++a)
      if (beyond[a] < 1 || beyond[a] > counts_beyond[a]) return false;
    // The step goes on into the neighbour, away from its face; the carried direction is the axis
    // of the neighbour that the link maps the carried axis onto, turned where the map reverses it.
    const exchange::FaceFrame into = exchange::face_frame(link->neighbour_face);
    Direction mapped = carried;
    for (int a = 0; a < 3; ++a) {
      const int term = exchange::link_term(face, link->neighbour_face, a);
      if (term == carried.axis + 1 || term == -(carried.axis + 1))
        mapped = {a, term > 0 ? carried.sign : -carried.sign};
    }
    const Direction onwards{into.normal, into.high ? -1 : 1};
    p.block = link->neighbour_block;
    p.cell = beyond;
    p.along = along ? onwards : mapped;
    p.outward = along ? mapped : onwards;
    return true;
  }

  // The code of the face behind p's cell against its outward direction (the wall of a wall row,
  // the cut of a wake's row); a far-field code where the cell does not touch that block face.
  int inward_code(const Position& p) const {
    const Cell n = counts(p.block);
    const int at = p.outward.sign > 0 ? 1 : n[p.outward.axis];
    if (p.cell[p.outward.axis] != at) return 1;
    return blocks_.face(p.block, 2 * p.outward.axis + 1 + (p.outward.sign > 0 ? 0 : 1)).code;
  }

 private:
  const BlockTable& blocks_;
  int nfaces_;
  int cells_ = 0;
};

using Marks = std::set<std::tuple<int, int, int>>;  // block, axis, cell index along the axis

// The cells of the row from p on (p counted) along its along direction: on the wall's side while
// a wall bounds them, on the wake's side until the row meets a wall or a symmetry plane; both
// until the grid line leaves the grid.
int line_length(const Grid& g, Position p, bool wall_side) {
  int length = 1;
  while (length < g.cells() && g.step(p, true)) {
    const int code = g.inward_code(p);
    if (wall_side ? !is_wall(code) : is_closed_face(code)) break;
    ++length;
  }
  return length;
}

// The layers 2..depth of the row from p on, each the whole grid line across from the row's cell
// outwards.
void mark_layers(const Grid& g, Position p, int depth, Marks& marks) {
  for (int layer = 2; layer <= depth; ++layer) {
    g.step(p, true);
    Position q = p;
    for (int blocks = 0; blocks <= g.cells(); ++blocks) {
      marks.insert({q.block, q.along.axis, q.cell[q.along.axis]});
      // To the block's far side across, then over the link beyond it.
      q.cell[q.outward.axis] = q.outward.sign > 0 ? g.counts(q.block)[q.outward.axis] : 1;
      if (!g.step(q, false)) break;
    }
  }
}

}  // namespace

std::vector<WallEndLayers> wall_end_layers(const BlockTable& blocks) {
  const Grid g(blocks);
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
          c[wall.normal] = wall.high ? n[wall.normal] : 1;
          c[t] = e == 1 ? n[t] : 1;
          const Direction outward{wall.normal, wall.high ? -1 : 1};
          const Position end{b, c, {t, e == 1 ? -1 : 1}, outward};
          Position beyond{b, c, {t, e == 1 ? 1 : -1}, outward};
          if (!g.step(beyond, true)) continue;
          if (is_closed_face(g.inward_code(beyond))) continue;  // the wall runs on
          const int wall_cells = line_length(g, end, true);
          const int wake_cells = line_length(g, beyond, false);
          mark_layers(g, end, std::min(kWallEndLayers, wall_cells / 2), marks);
          mark_layers(g, beyond, std::min(kWallEndLayers, wake_cells / 2), marks);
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
