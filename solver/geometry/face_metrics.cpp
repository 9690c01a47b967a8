#include "solver/geometry/face_metrics.hpp"

#include <ostream>

#include "common/format.hpp"
#include "solver/core/parallel.hpp"
#include "solver/geometry/vec3.hpp"

namespace kes::solver::geometry {

RotationVector rotation_vector(int axis_code, double rate) {
  switch (axis_code) {
    case 1: return {rate, 0.0, 0.0};
    case 2: return {0.0, rate, 0.0};
    case 3: return {0.0, 0.0, rate};
    default: return {};
  }
}

namespace {

constexpr double kShortEdge = 1e-9;

// The nodes of one face: O and Q end the split diagonal D1 = Q - O, U and W the other diagonal
// D2 = U - W; the quadrilateral is O, U, Q, W in turn (its four edges).
struct FaceNodes {
  Vec3 o, q, u, w;
};

struct FaceResult {
  double area = 0.0;
  Vec3 normal{1.0, 0.0, 0.0};
  double speed = 0.0;
  Vec3 centre;
};

FaceResult one_face(const FaceNodes& f, const Vec3& omega) {
  FaceResult r;
  r.centre = 0.25 * (((f.o + f.u) + f.q) + f.w);
  const Vec3 edges[4] = {f.u - f.o, f.q - f.u, f.w - f.q, f.o - f.w};
  int short_edges = 0;
  for (const Vec3& e : edges)
    if (norm(e) < kShortEdge) ++short_edges;
  if (short_edges >= 2) return r;  // collapsed face: neutral metric
  const Vec3 d1 = f.q - f.o;
  const Vec3 d2 = f.u - f.w;
  const Vec3 s = cross(d2, d1);
  const double mag = norm(s);
  if (!(mag > 0.0)) return r;  // parallel diagonals: neutral metric as well
  r.area = 0.5 * mag;
  r.normal = (1.0 / mag) * s;
  // The two triangles of the split along D1; their area vectors add up to S / 2.
  const Vec3 r1 = (1.0 / 3.0) * ((f.o + f.q) + f.u);
  const Vec3 r2 = (1.0 / 3.0) * ((f.o + f.q) + f.w);
  const Vec3 a1 = 0.5 * cross(f.u - f.o, d1);
  const Vec3 a2 = 0.5 * cross(d1, f.w - f.o);
  r.speed = (dot(cross(omega, r1), a1) + dot(cross(omega, r2), a2)) / r.area;
  return r;
}

enum Family { FamilyI = 0, FamilyJ = 1, FamilyK = 2 };

// The face nodes of the low face of cell (i, j, k) in one family; P(a,b,c) is node
// (i + a, j + b, k + c).
FaceNodes face_nodes(const NodeCoordinates& nodes, const LevelBox& box, Family family, int i,
                     int j, int k) {
  auto p = [&](int a, int b, int c) { return load(nodes, box.node_index(i + a, j + b, k + c)); };
  switch (family) {
    case FamilyI: return {p(0, 0, 0), p(0, 1, 1), p(0, 0, 1), p(0, 1, 0)};
    case FamilyJ: return {p(1, 0, 0), p(0, 0, 1), p(1, 0, 1), p(0, 0, 0)};
    default: return {p(1, 0, 0), p(0, 1, 0), p(0, 0, 0), p(1, 1, 0)};
  }
}

struct FaceWriter {
  const NodeCoordinates& nodes;
  Centres& centres;
  CellMetrics& metrics;
  Vec3 omega;

  void operator()(const LevelBox& box, Family family, int i, int j, int k) {
    const FaceResult r = one_face(face_nodes(nodes, box, family, i, j, k), omega);
    const Index n = box.index(i, j, k);
    FaceMetrics& m = metrics.family(family);
    m.area[n] = r.area;
    m.normal_x[n] = r.normal.x;
    m.normal_z[n] = r.normal.z;
    // The y normals of a two-dimensional grid and the speeds of a grid that neither turns nor
    // moves are zero: they are stored only where they are not, so that those arrays take no
    // memory. Grids that do not move hold no rotating-frame speeds of their own: the face grid
    // speeds take them (they are the same values for such a grid).
    set_entry(m.normal_y, static_cast<std::size_t>(n), r.normal.y);
    set_entry(m.rotation_face_speed.empty() ? m.face_grid_speed : m.rotation_face_speed,
              static_cast<std::size_t>(n), r.speed);
    store(centres.face[family], n, r.centre);
  }
};

// The report of a face whose area is not positive.
void report_face(std::ostream& console, const LevelBox& box, const CellMetrics& metrics,
                 Family family, int i, int j, int k) {
  if (metrics.family(family).area[box.index(i, j, k)] > 0.0) return;
  static const char* const words[3] = {"west ", "south ", "lower "};
  fmt::FreeLine line;
  line << words[family] << i << j << k;
  if (family == FamilyI) line << static_cast<long long>(box.offset);
  console << line.str() << '\n';
}

// Calls fn(family, i, j, k) for every face of the box in the order of the reports: the three low
// faces of every cell, then the top layers (j faces J+1, k faces K+1 in 3D only, i faces I+1).
template <class Fn>
void for_faces_in_report_order(const LevelBox& box, bool two_d, Fn&& fn) {
  const int ni = box.ni, nj = box.nj, nk = box.nk;
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        fn(FamilyI, i, j, k);
        fn(FamilyJ, i, j, k);
        fn(FamilyK, i, j, k);
      }
  for (int k = 1; k <= nk; ++k)
    for (int i = 1; i <= ni; ++i) fn(FamilyJ, i, nj + 1, k);
  if (!two_d)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) fn(FamilyK, i, j, nk + 1);
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= nj; ++j) fn(FamilyI, ni + 1, j, k);
}

}  // namespace

void compute_face_metrics(const BlockTable& blocks, const NodeCoordinates& nodes,
                          Centres& centres, CellMetrics& metrics, int axis_code, double rate,
                          std::ostream& console) {
  const RotationVector rv = rotation_vector(axis_code, rate);
  FaceWriter face{nodes, centres, metrics, {rv.x, rv.y, rv.z}};
  for (int b : blocks.block_order) {
    for (int l = 1; l <= blocks.nmesh; ++l) {
      const LevelBox& box = blocks.level_box(b, l);
      const int ni = box.ni, nj = box.nj, nk = box.nk;
      // Every face is formed from its own nodes: the threads take rows (j, k) of faces, each row
      // its i, j and k faces and, past the last cell, the top layers of j and k faces.
      const int je = nj + 1, ke = blocks.two_d ? nk : nk + 1;
      parallel::for_rows(1, je, 1, ke, 3 * ni + 1, [&](int j, int k) {
        if (j <= nj && k <= nk)
          for (int i = 1; i <= ni + 1; ++i) face(box, FamilyI, i, j, k);
        if (k <= nk)
          for (int i = 1; i <= ni; ++i) face(box, FamilyJ, i, j, k);
        if (j <= nj)
          for (int i = 1; i <= ni; ++i) face(box, FamilyK, i, j, k);
      });
      // The faces whose area is not positive, reported on the calling thread in a fixed order.
      for_faces_in_report_order(box, blocks.two_d, [&](Family family, int i, int j, int k) {
        report_face(console, box, metrics, family, i, j, k);
      });
    }
  }
  metrics.revision = new_metrics_revision();
}

void compute_cell_centres(const BlockTable& blocks, const NodeCoordinates& nodes,
                          Centres& centres, CellMetrics& metrics) {
  NodeCoordinates& c = centres.cell;
  for (int b : blocks.block_order) {
    for (int l = 1; l <= blocks.nmesh; ++l) {
      const LevelBox& box = blocks.level_box(b, l);
      parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
        for (int i = 1; i <= box.ni; ++i) {
          Vec3 sum;
          for (int cc = 0; cc <= 1; ++cc)
            for (int bb = 0; bb <= 1; ++bb)
              for (int aa = 0; aa <= 1; ++aa)
                sum = sum + load(nodes, box.node_index(i + aa, j + bb, k + cc));
          store(c, box.index(i, j, k), 0.125 * sum);
        }
      });
      const int dims = blocks.two_d ? 2 : 3;
      for (int d = 0; d < dims; ++d) {
        if (box.cells(d) < 2) continue;
        FaceMetrics& m = metrics.family(d);
        const Index step = box.stride(d);
        const int i0 = d == 0 ? 2 : 1, j0 = d == 1 ? 2 : 1, k0 = d == 2 ? 2 : 1;
        parallel::for_rows(j0, box.nj, k0, box.nk, box.ni, [&](int j, int k) {
          for (int i = i0; i <= box.ni; ++i) {
            const Index n = box.index(i, j, k);
            const double dist = norm(load(c, n) - load(c, n - step));
            m.inverse_spacing[n] = dist > 0.0 ? 1.0 / dist : 0.0;
          }
        });
      }
    }
  }
}

}  // namespace kes::solver::geometry
