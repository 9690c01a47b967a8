#pragma once
// The cells and nodes of a block face seen from the face, and wall values taken there: shared by
// the wall-load integration and the aeroelastic wall forces, so that both walk a face in the same
// order and see the same wall pressure.
#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/flat_array.hpp"
#include "solver/core/level_box.hpp"
#include "solver/core/wall_extrapolation.hpp"

namespace kes::solver::output {

// One face of a block: its family d (0 i, 1 j, 2 k), side, tangential directions and the
// index of its first cell layer.
struct FaceFrame {
  int d = 0;
  bool min = true;
  int s = 0, t = 0;  // tangential directions, in storage order
  int n = 0;         // cells along the normal
  int ns = 0, nt = 0;

  FaceFrame(const LevelBox& box, int face) {
    d = (face - 1) / 2;
    min = (face % 2) == 1;
    s = d == 0 ? 1 : 0;
    t = d == 2 ? 1 : 2;
    n = box.cells(d);
    ns = box.cells(s);
    nt = box.cells(t);
  }
  // Flat index of cell `layer` (1 = next to the face) at tangential cell (a, b).
  Index cell(const LevelBox& box, int layer, int a, int b) const {
    int idx[3];
    idx[d] = min ? layer : n + 1 - layer;
    idx[s] = a;
    idx[t] = b;
    return box.index(idx[0], idx[1], idx[2]);
  }
  // Flat index of node (a, b) (0-based tangential node indices) on the face's node plane.
  Index node(const LevelBox& box, int a, int b) const {
    int idx[3];
    idx[d] = min ? 0 : n;
    idx[s] = a;
    idx[t] = b;
    return box.index(idx[0], idx[1], idx[2]);
  }
  // The sense of the force of a wall value on the face's node-plane area vector: the fluid pushes
  // the wall out of the flow domain (see the note in loads.hpp).
  double force_sign() const { return (d == 1) == min ? 1.0 : -1.0; }
};

// The wall value of `q` at face cell (a, b), as extrapolate_wall_pressure takes it.
inline double wall_value(const FaceFrame& f, const LevelBox& box, const FlatArray& q,
                         const FaceMetrics& fm, int a, int b, int order) {
  const Index c1 = f.cell(box, 1, a, b), c2 = f.cell(box, 2, a, b), c3 = f.cell(box, 3, a, b);
  const double h = f.min ? fm.low_face_distance[c1] : fm.high_face_distance[c1];
  // The inverse spacing of the pair (m-1, m) is stored at cell m.
  const double g12 = f.min ? fm.inverse_spacing[c2] : fm.inverse_spacing[c1];
  const double g23 = f.min ? fm.inverse_spacing[c3] : fm.inverse_spacing[c2];
  return extrapolate_wall_pressure(q[c1], q[c2], q[c3], h, g12, g23, order);
}

}  // namespace kes::solver::output
