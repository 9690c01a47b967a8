/*
 * Works out cell centres, face areas, unit normals, face centres and cell volumes from the nodes.
 * compute_post_cell_geometry must run before compute_post_volumes, which reads the centres it
 * stores. Cell (i, j, k) lies between nodes i - 1 and i in each direction, and face i of a family
 * is the low face of cell i, so neighbouring cells share one stored face. Families 0, 1 and 2 are
 * the faces met along i, j and k.
 */
#include "post/geometry.hpp"

#include <array>
#include <cmath>

#include "common/format.hpp"

namespace kes::post {

namespace {

using Vec = std::array<double, 3>;

Vec node(const BlockNodes& n, int i, int j, int k) { return {n.x(i, j, k), n.y(i, j, k), n.z(i, j, k)}; }
Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Vec& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// The four corners of face (i, j, k) of a family, in order round the face.
std::array<Vec, 4> face_corners(int family, int i, int j, int k, const BlockNodes& n) {
  switch (family) {
    case 0: {
      const int I = i - 1;
      return {node(n, I, j - 1, k - 1), node(n, I, j, k - 1), node(n, I, j, k), node(n, I, j - 1, k)};
    }
    case 1: {
      const int J = j - 1;
      return {node(n, i - 1, J, k - 1), node(n, i, J, k - 1), node(n, i, J, k), node(n, i - 1, J, k)};
    }
    default: {
      const int K = k - 1;
      return {node(n, i - 1, j - 1, K), node(n, i, j - 1, K), node(n, i, j, K), node(n, i - 1, j, K)};
    }
  }
}

// The two diagonals of a face, in the order that fixes the sense of its normal.
std::array<Vec, 2> face_diagonals(int family, const std::array<Vec, 4>& p) {
  // Each order makes the cross product point toward decreasing index in a right-handed block. On a
  // unit cell, family 0 gives (0, -1, 1) x (0, 1, 1) = (-2, 0, 0). Swapping a pair would flip the
  // normal.
  switch (family) {
    case 0: return {sub(p[3], p[1]), sub(p[2], p[0])};
    case 1: return {sub(p[2], p[0]), sub(p[3], p[1])};
    default: return {sub(p[0], p[2]), sub(p[3], p[1])};
  }
}

void zero_face(FaceFamily& f, int i, int j, int k) {
  f.area(i, j, k) = 0.0;
  f.nx(i, j, k) = 0.0;
  f.ny(i, j, k) = 0.0;
  f.nz(i, j, k) = 0.0;
  f.cx(i, j, k) = 0.0;
  f.cy(i, j, k) = 0.0;
  f.cz(i, j, k) = 0.0;
}

}  // namespace

void compute_face_geometry(int family, int i, int j, int k, const BlockNodes& nodes, FaceFamily& f) {
  const auto p = face_corners(family, i, j, k, nodes);
  // One collapsed edge leaves a triangle, which still has an area; two leave a line or a point,
  // with no normal.
  int zero_edges = 0;
  for (int e = 0; e < 4; ++e)
    if (length(sub(p[(e + 1) % 4], p[e])) == 0.0) ++zero_edges;
  if (zero_edges >= 2) {
    zero_face(f, i, j, k);
    return;
  }
  const auto d = face_diagonals(family, p);
  const Vec N = cross(d[0], d[1]);
  const double L = length(N);
  // Written as a negation so that a NaN length also ends here instead of reaching the divisions.
  if (!(L > 0.0)) {  // parallel diagonals: no area and no defined normal
    zero_face(f, i, j, k);
    return;
  }
  // Half the cross product of the diagonals is the area: the (-2, 0, 0) of a unit face gives 1.
  f.area(i, j, k) = 0.5 * L;
  f.nx(i, j, k) = N[0] / L;
  f.ny(i, j, k) = N[1] / L;
  f.nz(i, j, k) = N[2] / L;
  f.cx(i, j, k) = 0.25 * (((p[0][0] + p[1][0]) + p[2][0]) + p[3][0]);
  f.cy(i, j, k) = 0.25 * (((p[0][1] + p[1][1]) + p[2][1]) + p[3][1]);
  f.cz(i, j, k) = 0.25 * (((p[0][2] + p[1][2]) + p[2][2]) + p[3][2]);
}

void compute_post_cell_geometry(const BlockDims& dims, const BlockNodes& n, CellGeometry& g) {
  const int ni = dims.imax - 1, nj = dims.jmax - 1, nk = dims.kmax - 1;
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        double sx = 0.0, sy = 0.0, sz = 0.0;
        for (int dk = -1; dk <= 0; ++dk)
          for (int dj = -1; dj <= 0; ++dj)
            for (int di = -1; di <= 0; ++di) {
              sx += n.x(i + di, j + dj, k + dk);
              sy += n.y(i + di, j + dj, k + dk);
              sz += n.z(i + di, j + dj, k + dk);
            }
        g.xc(i, j, k) = 0.125 * sx;
        g.yc(i, j, k) = 0.125 * sy;
        g.zc(i, j, k) = 0.125 * sz;
        compute_face_geometry(0, i, j, k, n, g.fi);
        compute_face_geometry(1, i, j, k, n, g.fj);
        compute_face_geometry(2, i, j, k, n, g.fk);
      }
  // The cell loop stores low faces only; these three loops add the last plane of each family,
  // which the last cells need as their high face.
  for (int k = 1; k <= nk; ++k)
    for (int i = 1; i <= ni; ++i) compute_face_geometry(1, i, nj + 1, k, n, g.fj);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) compute_face_geometry(2, i, j, nk + 1, n, g.fk);
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= nj; ++j) compute_face_geometry(0, ni + 1, j, k, n, g.fi);
}

VolumeReport compute_post_volumes(int block, const BlockDims& dims, const BlockNodes& n,
                                  const CellGeometry& g, BlockArray& vol, Console& console) {
  const int ni = dims.imax - 1, nj = dims.jmax - 1, nk = dims.kmax - 1;
  VolumeReport report;
  // Kept for the whole block, because the sign to judge by is known only after every cell has been
  // counted.
  BlockArray signed_vol(dims);
  long positive = 0, negative = 0;
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        const Vec c{g.xc(i, j, k), g.yc(i, j, k), g.zc(i, j, k)};
        // Low i, high i, low j, high j, low k, high k.
        struct Face { int family, i, j, k; double sign; const FaceFamily* f; };
        const Face faces[6] = {{0, i, j, k, -1.0, &g.fi}, {0, i + 1, j, k, 1.0, &g.fi},
                               {1, i, j, k, -1.0, &g.fj}, {1, i, j + 1, k, 1.0, &g.fj},
                               {2, i, j, k, -1.0, &g.fk}, {2, i, j, k + 1, 1.0, &g.fk}};
        double v = 0.0, vs = 0.0;
        for (const Face& f : faces) {
          const Vec m{f.f->cx(f.i, f.j, f.k), f.f->cy(f.i, f.j, f.k), f.f->cz(f.i, f.j, f.k)};
          const auto d = face_diagonals(f.family, face_corners(f.family, f.i, f.j, f.k, n));
          // The cross product is twice the area times the normal, and the pyramid from the face to
          // the cell centre has a third of base times height, hence the 6. In a unit cube t is 2 *
          // 0.5 = 1 in size, and six terms of 1/6 make 1.
          const double t = dot(cross(d[0], d[1]), sub(c, m));
          v += std::fabs(t) / 6.0;
          // The stored normals point toward decreasing index in a right-handed block, so the
          // signed terms of a sound cell all have the sign of the block's handedness.
          vs += f.sign * t / 6.0;
        }
        vol(i, j, k) = v;
        signed_vol(i, j, k) = vs;
        if (vs > 0.0) ++positive;
        if (vs < 0.0) ++negative;
        // v sums magnitudes, so it is 0 only when all six terms vanish; the cell is reported and
        // the scan goes on.
        if (v <= 0.0) {
          ++report.non_positive;
          fmt::FreeLine line;
          line << "volume" << i << j << k << " = " << v;
          console.line(line.str());
        }
      }
  // A cell turned inside out has a signed volume of the other sign than the rest of its block.
  const double reference = positive >= negative ? 1.0 : -1.0;
  // With 100 negative cells and 2 positive ones the reference is -1 and only the 2 are reported; a
  // tie takes +1. Cells of zero signed volume do not count as inverted.
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        if (signed_vol(i, j, k) * reference < 0.0) {
          ++report.inverted;
          fmt::FreeLine line;
          line << "WARNING: INVERTED CELL IN BLOCK" << block << "AT" << i << j << k
               << "SIGNED VOLUME =" << signed_vol(i, j, k);
          console.line(line.str());
        }
  return report;
}

}  // namespace kes::post
