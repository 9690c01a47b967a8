#pragma once
// The per-block integer tables of a run: face codes and links, the block order of the process,
// dump flags, load-surface numbers and the level boxes of every block on every multigrid level.
#include <array>
#include <vector>

#include "solver/core/level_box.hpp"

namespace kes::solver {

// Face order of every block: i-min, i-max, j-min, j-max, k-min, k-max (faces 1..6).
enum Face : int { IMin = 1, IMax = 2, JMin = 3, JMax = 4, KMin = 5, KMax = 6 };

// Face codes: 0 and -1 solid wall (-1 also a load surface), 1 far field, -2 symmetry plane,
// 2 link to the neighbour face, 3 and 4 the same link with vectors turned by +2pi/NSYM and
// -2pi/NSYM, |code| > 99 a non-matching interface (number |code|, side the sign),
// -3..-98 boundary-data faces (no action in the solver).
struct FaceLink {
  int code = 0;
  int neighbour_block = 0;  // 1-based
  int neighbour_face = 0;   // 1..6
};

inline bool is_block_link(int code) { return code >= 2 && code <= 4; }
// A block link whose neighbour face is a face of the grid's dimension (1 .. nfaces): the ghost-cell
// import fills its ghost layers from the neighbour's cells.
inline bool is_imported_link(const FaceLink& link, int nfaces) {
  return is_block_link(link.code) && link.neighbour_face >= 1 && link.neighbour_face <= nfaces;
}
inline bool is_interface(int code) { return code > 99 || code < -99; }
inline bool is_wall(int code) { return code == 0 || code == -1; }
inline bool is_boundary_data(int code) { return code <= -3 && code >= -98; }

constexpr int kMaxLevels = 10;  // level slots per block

struct BlockTable {
  int nblock = 0;  // blocks of the grid
  int nmesh = 1;   // multigrid levels used
  bool two_d = false;

  // Per block (index b - 1):
  std::vector<std::array<FaceLink, 6>> faces;
  std::vector<std::array<LevelBox, kMaxLevels>> levels;
  std::vector<int> dump_flag;                   // blocksout.dat
  std::vector<std::array<int, 6>> load_surface;  // load-surface number of each face, 0 if none
  // For a face coded as a non-matching interface whose cells meet, one for one, the cells of the
  // one face on the interface's other side (a conforming interface), that face as a block link
  // (code 2, in the orientation the two face numbers give); code 0 for every other face. Set at
  // start-up from the grid; empty where nothing set it.
  std::vector<std::array<FaceLink, 6>> interface_links;

  // The blocks of the (only) process in their processor order: the order of the boxes.
  std::vector<int> block_order;

  const FaceLink& face(int b, int f) const { return faces[b - 1][f - 1]; }
  FaceLink& face(int b, int f) { return faces[b - 1][f - 1]; }
  const LevelBox& level_box(int b, int level) const { return levels[b - 1][level - 1]; }
  LevelBox& level_box(int b, int level) { return levels[b - 1][level - 1]; }
  int plane_shift() const { return two_d ? -1 : 0; }
};

}  // namespace kes::solver
