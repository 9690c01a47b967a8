#include "solver/exchange/faces.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace kes::solver::exchange {

namespace {

// kLinkTerms[F - 1][F' - 1] = the neighbour cell's (i', j', k') in the code of link_term().
constexpr int kLinkTerms[6][6][3] = {
    // receiving face 1: ghost (1 - d, j, k)
    {{+4, -2, +3}, {-4, +2, +3}, {+2, +4, +3}, {-2, -4, +3}, {+3, +2, +4}, {-3, +2, -4}},
    // receiving face 2: ghost (NI + d, j, k)
    {{+4, +2, +3}, {-4, -2, +3}, {-2, +4, +3}, {+2, -4, +3}, {-3, +2, +4}, {+3, +2, -4}},
    // receiving face 3: ghost (i, 1 - d, k)
    {{+4, +1, +3}, {-4, -1, +3}, {-1, +4, +3}, {+1, -4, +3}, {-1, -3, +4}, {+1, -3, -4}},
    // receiving face 4: ghost (i, NJ + d, k)
    {{+4, -1, +3}, {-4, +1, +3}, {+1, +4, +3}, {-1, -4, +3}, {+1, -3, +4}, {-1, -3, -4}},
    // receiving face 5: ghost (i, j, 1 - d)
    {{+4, +2, +1}, {-4, +2, -1}, {-1, +4, -2}, {+1, -4, -2}, {-1, +2, +4}, {+1, +2, -4}},
    // receiving face 6: ghost (i, j, NK + d)
    {{+4, +2, -1}, {-4, +2, +1}, {+1, +4, -2}, {-1, -4, -2}, {+1, +2, +4}, {-1, +2, -4}},
};

}  // namespace

int link_term(int face, int neighbour_face, int neighbour_axis) {
  return kLinkTerms[face - 1][neighbour_face - 1][neighbour_axis];
}

std::array<int, 3> link_source_cell(int face, int neighbour_face, const std::array<int, 3>& ghost,
                                    int d, const std::array<int, 3>& neighbour_counts) {
  std::array<int, 3> c{};
  for (int a = 0; a < 3; ++a) {
    const int term = kLinkTerms[face - 1][neighbour_face - 1][a];
    const int src = term < 0 ? -term : term;
    const int value = src == 4 ? d : ghost[src - 1];
    c[a] = term < 0 ? neighbour_counts[a] + 1 - value : value;
  }
  return c;
}

namespace {

struct Point {
  double x, y, z;
};

// The centre of the face of cell c on block face f (the mean of its four corner nodes; in two
// dimensions the grid's two node planes), and the length of its first edge.
std::pair<Point, double> face_centre(const LevelBox& box, const NodeCoordinates& nodes, int f,
                                     const std::array<int, 3>& c) {
  const FaceFrame fr = face_frame(f);
  Point sum{0.0, 0.0, 0.0};
  Point corner[4];
  for (int q = 0; q < 4; ++q) {
    std::array<int, 3> n = c;
    n[fr.normal] += fr.high ? 1 : 0;
    n[fr.t1] += q % 2;
    n[fr.t2] += q / 2;
    const Index at = box.node_index(n[0], n[1], n[2]);
    corner[q] = {nodes.x[at], nodes.y[at], nodes.z[at]};
    sum = {sum.x + corner[q].x, sum.y + corner[q].y, sum.z + corner[q].z};
  }
  const double edge = std::hypot(corner[1].x - corner[0].x, corner[1].y - corner[0].y,
                                 corner[1].z - corner[0].z);
  return {{0.25 * sum.x, 0.25 * sum.y, 0.25 * sum.z}, edge};
}

std::array<int, 3> counts_of(const BlockTable& blocks, int b) {
  const LevelBox& box = blocks.level_box(b, 1);
  return {box.ni, box.nj, box.nk};
}

// Whether face f of block b meets face g of block c cell for cell as a link would join them.
bool faces_meet(const BlockTable& blocks, const NodeCoordinates& nodes, int b, int f, int c,
                int g) {
  const FaceFrame fr = face_frame(f), gr = face_frame(g);
  const std::array<int, 3> nb = counts_of(blocks, b), nc = counts_of(blocks, c);
  if (nb[fr.t1] * nb[fr.t2] != nc[gr.t1] * nc[gr.t2]) return false;
  const LevelBox& box_b = blocks.level_box(b, 1);
  const LevelBox& box_c = blocks.level_box(c, 1);
  for (int t2 = 1; t2 <= nb[fr.t2]; ++t2)
    for (int t1 = 1; t1 <= nb[fr.t1]; ++t1) {
      const std::array<int, 3> ghost = face_cell(fr, ghost_layer(fr, nb[fr.normal], 1), t1, t2);
      const std::array<int, 3> facing = link_source_cell(f, g, ghost, 1, nc);
      for (int a = 0; a < 3; ++a)
        if (facing[a] < 1 || facing[a] > nc[a]) return false;
      if (facing[gr.normal] != interior_layer(gr, nc[gr.normal], 1)) return false;
      const auto [p, size] = face_centre(box_b, nodes, f,
                                         face_cell(fr, interior_layer(fr, nb[fr.normal], 1), t1, t2));
      const Point q = face_centre(box_c, nodes, g, facing).first;
      if (!(std::hypot(p.x - q.x, p.y - q.y, p.z - q.z) <= 1e-6 * size)) return false;
    }
  return true;
}

}  // namespace

std::vector<std::array<FaceLink, 6>> conforming_interface_links(const BlockTable& blocks,
                                                                const NodeCoordinates& nodes) {
  std::vector<std::array<FaceLink, 6>> out(static_cast<std::size_t>(blocks.nblock));
  const int nfaces = blocks.two_d ? 4 : 6;
  // The faces of each interface number, by side.
  std::map<int, std::array<std::vector<std::pair<int, int>>, 2>> sides;
  for (int b = 1; b <= blocks.nblock; ++b)
    for (int f = 1; f <= nfaces; ++f) {
      const int code = blocks.face(b, f).code;
      if (is_interface(code)) sides[std::abs(code)][code < 0 ? 0 : 1].push_back({b, f});
    }
  for (const auto& [number, side] : sides) {
    if (side[0].size() != 1 || side[1].size() != 1) continue;
    const auto [b, f] = side[0].front();
    const auto [c, g] = side[1].front();
    if (!faces_meet(blocks, nodes, b, f, c, g) || !faces_meet(blocks, nodes, c, g, b, f)) continue;
    out[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(f - 1)] = FaceLink{2, c, g};
    out[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(g - 1)] = FaceLink{2, b, f};
  }
  return out;
}

}  // namespace kes::solver::exchange
