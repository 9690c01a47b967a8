#pragma once
// The tangents of the face frames of two-dimensional blocks, kept from call to call of the upwind
// residual. A face's frame depends on its unit normal alone, so on a grid at rest it is the same
// in every stage of every cycle: the residual reads the tangent from here instead of forming it
// (a square root and two quotients per face) again for every face in every call.
//
// The tangent of a face is formed by face_frame_2d from its normal, the same operations that form
// it on the fly, so it is the same bits either way. It is formed again whenever the face metrics
// are formed anew (the metrics carry a new revision after every geometry update of a moving or
// deforming grid), and on every call for metrics made otherwise (revision 0).
//
// Three-dimensional blocks keep no tangents: six components per face would add about 190 bytes
// per cell to a run for a few per cent of the residual's time (their face loops wait on memory
// more than on their divisions).
#include <array>
#include <cstdint>
#include <vector>

#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver::upwind {

// The kept tangents of one box: component c (0 tx, 1 tz) of face family d (0 i, 1 j) at flat
// position n is t[d][c][n - base].
struct FrameView {
  const double* t[2][2] = {};
  Index base = 0;  // flat position of the box's first block-local entry
  // The row of component c of family d from flat position n.
  const double* at(int d, int c, Index n) const { return t[d][c] + (n - base); }
};

struct FaceFrames {
  // One entry per block-local entry of every two-dimensional box (boxes one after the other,
  // block by block and level by level), formed for the faces the upwind residual reads: i faces
  // 1 .. ni + 1 of rows 1 .. nj, j faces 1 .. nj + 1 of columns 1 .. ni; other entries stay 0.
  std::array<std::array<FlatArray, 2>, 2> t;
  // The layout: the boxes it was made for, the first entry of each, and the metrics revision its
  // tangents were formed at (0: not formed), box by box (slot (b - 1) nmesh + level - 1).
  std::vector<LevelBox> boxes;
  std::vector<Index> start;
  std::vector<std::uint64_t> formed;
  int nmesh = 0;

  // The tangents of two-dimensional block b on `level`, formed from `metrics` first unless they
  // are formed at its revision already. The arrays are laid out anew (every box unformed) when
  // the block table's boxes differ from those of the layout.
  FrameView of(const BlockTable& blocks, int b, int level, const CellMetrics& metrics);
};

}  // namespace kes::solver::upwind
