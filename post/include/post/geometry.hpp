#pragma once
// Cell centres, face areas, unit normals, face centres and cell volumes of one block.
#include "common/console.hpp"
#include "post/fields.hpp"

namespace kes::post {

// Cell centres of the interior cells and every face of the three families.
void compute_post_cell_geometry(const BlockDims& dims, const BlockNodes& nodes, CellGeometry& geom);

// One face of family `family` (0 i, 1 j, 2 k): area, unit normal and centre. A face with two or
// more zero-length edges, or whose diagonals are parallel, gets zeros.
void compute_face_geometry(int family, int i, int j, int k, const BlockNodes& nodes, FaceFamily& f);

// What the volume pass found in one block.
struct VolumeReport {
  int non_positive = 0;  // cells with stored volume <= 0
  int inverted = 0;      // cells whose signed volume has the other sign than the block's cells
};

// Cell volumes as six pyramid terms |T_f| / 6 about the cell centre. Writes "volume", i, j, k,
// " = ", V for every volume <= 0, and flags cells turned inside out: the signed sum of the same
// terms must have the sign of the block's other cells (one handedness per block).
VolumeReport compute_post_volumes(int block, const BlockDims& dims, const BlockNodes& nodes,
                                  const CellGeometry& geom, BlockArray& vol, Console& console);

}  // namespace kes::post
