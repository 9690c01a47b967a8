#pragma once
// Geometry of block faces and of the cell correspondence across a block link.
//
// Faces 1 i-min, 2 i-max, 3 j-min, 4 j-max, 5 k-min, 6 k-max. The tangential directions of a face,
// in storage order, are (j, k) for faces 1 and 2, (i, k) for 3 and 4, (i, j) for 5 and 6. Depth d
// counts away from the face on either side: d = 1 is the interior layer touching the face
// (index 1 at a min face, N at a max face) and the ghost layer touching it (0, or N + 1).
#include <array>
#include <vector>

#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/level_box.hpp"

namespace kes::solver::exchange {

// Axes are numbered 0 = i, 1 = j, 2 = k.
struct FaceFrame {
  int normal;    // axis normal to the face
  bool high;     // a max face (2, 4, 6)
  int t1, t2;    // first and second tangential axes, in storage order
};

inline FaceFrame face_frame(int face) {
  const int n = (face - 1) / 2;
  const int t1 = n == 0 ? 1 : 0;
  const int t2 = n == 2 ? 1 : 2;
  return {n, face % 2 == 0, t1, t2};
}

// Index along the normal of the interior layer at depth d, and of the ghost layer at depth d.
inline int interior_layer(const FaceFrame& f, int cells, int d) { return f.high ? cells + 1 - d : d; }
inline int ghost_layer(const FaceFrame& f, int cells, int d) { return f.high ? cells + d : 1 - d; }

// Cell (i, j, k) from a normal-axis index and the two tangential indices of a face.
inline std::array<int, 3> face_cell(const FaceFrame& f, int normal_index, int a, int b) {
  std::array<int, 3> c{};
  c[f.normal] = normal_index;
  c[f.t1] = a;
  c[f.t2] = b;
  return c;
}

inline int cell_count(const LevelBox& box, int axis) { return box.cells(axis); }

// The correspondence of a link between receiving face F of block b and face F' of block b':
// the ghost cell of b at depth d with indices (i, j, k) takes the interior cell of b' whose
// index along axis a' is given by link_term(F, F', a'): +1..+3 the receiving cell's i, j or k,
// +4 the depth d, and the negatives N' + 1 minus that value (N' the count of b' along a').
// Every entry is an orientation-preserving map, and the entries for (F, F') and (F', F) are
// inverse to each other, so a link glues both of its sides the same way. Faces 1 to 4 with
// k kept are the two-dimensional pairs.
int link_term(int face, int neighbour_face, int neighbour_axis);

// The interior cell of the neighbour that feeds ghost cell `ghost` (its depth d) of the receiving
// face; `neighbour` holds the neighbour's cell counts.
std::array<int, 3> link_source_cell(int face, int neighbour_face, const std::array<int, 3>& ghost,
                                    int d, const std::array<int, 3>& neighbour_counts);

// The conforming interfaces of a grid (BlockTable::interface_links): a face coded as non-matching
// interface number N whose partner, the one face coded -N (or N), has cells that meet its own one
// for one where a block link between the two faces would put them (the face centres of every
// pair of facing cells, the means of their corner nodes, within a millionth of the cells' size):
// that face as a block link (code 2). Every other entry has code 0. `nodes` holds the nodes of
// the finest level.
std::vector<std::array<FaceLink, 6>> conforming_interface_links(const BlockTable& blocks,
                                                                const NodeCoordinates& nodes);

}  // namespace kes::solver::exchange
