#include "solver/geometry/ghost_layers.hpp"

#include <array>

#include "solver/core/parallel.hpp"
#include "solver/geometry/vec3.hpp"

namespace kes::solver::geometry {

namespace {

constexpr double kCloseCentres = 1e-9;

// One block face on one level. Positions along the normal are counted from the face: n = 1, 2, 3
// are the interior cells next to it, 0 and -1 its ghost cells; face 1 is the block face and
// face 0 the first ghost face.
class FaceStrip {
 public:
  FaceStrip(const LevelBox& box, int face) : box_(box) {
    normal_ = (face - 1) / 2;
    high_ = face % 2 == 0;
    t1_ = normal_ == 0 ? 1 : 0;
    t2_ = normal_ == 2 ? 1 : 2;
    cells_ = box.cells(normal_);
  }
  int normal() const { return normal_; }
  int count1() const { return box_.cells(t1_); }
  int count2() const { return box_.cells(t2_); }
  Index cell(int n, int a, int b) const { return at(high_ ? cells_ + 1 - n : n, a, b); }
  Index face(int n, int a, int b) const { return at(high_ ? cells_ + 2 - n : n, a, b); }

 private:
  Index at(int along, int a, int b) const {
    std::array<int, 3> c{};
    c[normal_] = along;
    c[t1_] = a;
    c[t2_] = b;
    return box_.index(c[0], c[1], c[2]);
  }
  const LevelBox& box_;
  int normal_, t1_, t2_, cells_;
  bool high_;
};

// Reads and writes points in three components, or in x and z only on two-dimensional grids.
struct Points {
  bool three_d;
  Vec3 get(const NodeCoordinates& c, Index n) const {
    return {c.x[n], three_d ? c.y[n] : 0.0, c.z[n]};
  }
  void put(NodeCoordinates& c, Index n, const Vec3& v) const {
    c.x[n] = v.x;
    if (three_d) c.y[n] = v.y;
    c.z[n] = v.z;
  }
};

double inverse(double distance) { return distance > 0.0 ? 1.0 / distance : 0.0; }

void treat_face(const LevelBox& box, int face, int code, const Points& pts, Centres& centres,
                CellMetrics& metrics) {
  const FaceStrip s(box, face);
  FaceMetrics& m = metrics.family(s.normal());
  NodeCoordinates& fc = centres.face[s.normal()];
  NodeCoordinates& cc = centres.cell;
  const bool extrapolate = code == 1 || is_interface(code);
  const bool linked = is_block_link(code);
  const bool wall = code == 0 || code == -1 || code == -2;
  // The cells of the strip are independent (each reads the centres of its own line of cells and
  // writes its own ghost cells and faces); the faces of a block run one after the other, as a
  // block one or two cells thick reads the ghost centres of its opposite face.
  parallel::for_rows(1, s.count1(), 1, s.count2(), 1, [&](int a, int b) {
    {
      const Index f1 = s.face(1, a, b), f0 = s.face(0, a, b);
      // Neutral first ghost face.
      m.area[f0] = 0.0;
      m.normal_x[f0] = 1.0;
      if (pts.three_d) m.normal_y[f0] = 0.0;
      m.normal_z[f0] = 0.0;
      pts.put(fc, f0, Vec3{});
      m.inverse_spacing[f1] = 0.0;
      m.inverse_spacing[f0] = 0.0;

      const Index cm1 = s.cell(-1, a, b), c0 = s.cell(0, a, b), c1 = s.cell(1, a, b);
      const Vec3 p1 = pts.get(cc, c1);
      if (wall) {
        const Vec3 p2 = pts.get(cc, s.cell(2, a, b));
        const Vec3 g0 = 2.0 * p1 - p2;
        pts.put(cc, c0, g0);
        pts.put(cc, cm1, 2.0 * g0 - p1);
        return;
      }
      if (!extrapolate && !linked) return;
      const Vec3 f = pts.get(fc, f1);
      if (extrapolate) {
        const Vec3 p2 = pts.get(cc, s.cell(2, a, b));
        const Vec3 p3 = pts.get(cc, s.cell(3, a, b));
        const double d1 = norm(p2 - p1), d2 = norm(p3 - p2);
        const double h = norm(f - p1);
        Vec3 g0, gm1;
        if (h > 0.0) {
          const double r = d2 > 0.0 ? d1 / d2 : 1.0;
          const double sc = (d1 * r - h) / h;
          g0 = (1.0 + sc) * f - sc * p1;
          gm1 = (1.0 + r) * g0 - r * p1;
        } else {  // boundary face centre on the first centre: straight line instead
          g0 = 2.0 * p1 - p2;
          gm1 = 2.0 * g0 - p1;
        }
        pts.put(cc, c0, g0);
        pts.put(cc, cm1, gm1);
      }
      const Vec3 g0 = pts.get(cc, c0), gm1 = pts.get(cc, cm1);
      m.inverse_spacing[f1] = inverse(norm(p1 - g0));
      m.inverse_spacing[f0] = inverse(norm(g0 - gm1));
      pts.put(fc, f0, 2.0 * g0 - f);
    }
  });
}

// Distance from a centre c to the face with centre f, measured along the line t to the
// neighbouring centre.
double face_distance(const Vec3& c, const Vec3& neighbour, const Vec3& f) {
  const Vec3 t = neighbour - c;
  const double len = norm(t);
  if (len < kCloseCentres) return norm(f - c);
  const double proj = dot(t, f - c);
  return (proj < 0.0 ? -proj : proj) / len;
}

void face_distances(const LevelBox& box, int dims, const Points& pts, const Centres& centres,
                    CellMetrics& metrics) {
  const NodeCoordinates& cc = centres.cell;
  for (int d = 0; d < dims; ++d) {
    FaceMetrics& m = metrics.family(d);
    const NodeCoordinates& fc = centres.face[d];
    const Index step = box.stride(d);
    const int lo[3] = {d == 0 ? 0 : 1, d == 1 ? 0 : 1, d == 2 ? 0 : 1};
    const int hi[3] = {box.ni + (d == 0), box.nj + (d == 1), box.nk + (d == 2)};
    parallel::for_rows(lo[1], hi[1], lo[2], hi[2], hi[0] - lo[0] + 1, [&](int j, int k) {
      for (int i = lo[0]; i <= hi[0]; ++i) {
        const Index n = box.index(i, j, k);
        const Vec3 c = pts.get(cc, n);
        m.high_face_distance[n] = face_distance(c, pts.get(cc, n + step), pts.get(fc, n + step));
        m.low_face_distance[n] = face_distance(c, pts.get(cc, n - step), pts.get(fc, n));
      }
    });
  }
}

void build(const BlockTable& blocks, Centres& centres, CellMetrics& metrics,
           const CentreImport& import_centres, bool three_d) {
  const Points pts{three_d};
  const int nfaces = three_d ? 6 : 4;
  for (int l = 1; l <= blocks.nmesh; ++l) {
    if (import_centres) import_centres(centres.cell, l);
    for (int b : blocks.block_order) {
      const LevelBox& box = blocks.level_box(b, l);
      for (int f = 1; f <= nfaces; ++f)
        treat_face(box, f, blocks.face(b, f).code, pts, centres, metrics);
      face_distances(box, three_d ? 3 : 2, pts, centres, metrics);
    }
  }
}

}  // namespace

void build_ghost_centres_3d(const BlockTable& blocks, Centres& centres, CellMetrics& metrics,
                            const CentreImport& import_centres) {
  build(blocks, centres, metrics, import_centres, true);
}

void build_ghost_centres_2d(const BlockTable& blocks, Centres& centres, CellMetrics& metrics,
                            const CentreImport& import_centres) {
  build(blocks, centres, metrics, import_centres, false);
}

}  // namespace kes::solver::geometry
