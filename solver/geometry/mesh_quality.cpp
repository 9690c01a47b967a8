/*
 * Grades the finest level in two passes over its volumes. Ghost volumes of all blocks are filled
 * first, since the size ratios at block ends read them. Each block and direction then adds its
 * ratios, and the growth of those ratios along the line, to sums shared by all blocks. The means
 * over all cells form one measure, which a table of bounds turns into a word.
 */
#include "solver/geometry/mesh_quality.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kes::solver::geometry {

namespace {

const char* const kWords[8] = {"EXCELLENT", "VERY GOOD", "GOOD     ", "AVERAGE  ",
                               "POOR     ", "VERY POOR", "BAD      ", "VERY BAD "};

// Bounds are inclusive, so a 3D measure of exactly 1.25 is still VERY GOOD. A NaN fails every
// comparison and would end as VERY BAD, hence the test up front.
std::string word(double q, const double (&bounds)[7], const std::string& previous) {
  if (std::isnan(q)) return previous;
  for (int band = 0; band < 7; ++band)
    if (q <= bounds[band]) return kWords[band];
  return kWords[7];
}

// The inner ghost layer of a face takes the facing interior cell's volume.
void mirror_face(const LevelBox& box, int face, FlatArray& v) {
  // Odd faces are the low ends and even faces the high ends: face 4 gives normal 1, high.
  const int normal = (face - 1) / 2;
  const bool high = face % 2 == 0;
  const int t1 = normal == 0 ? 1 : 0, t2 = normal == 2 ? 1 : 2;
  const int n = box.cells(normal);
  for (int b = 1; b <= box.cells(t2); ++b)
    for (int a = 1; a <= box.cells(t1); ++a) {
      std::array<int, 3> in{}, gh{};
      in[normal] = high ? n : 1;
      gh[normal] = high ? n + 1 : 0;
      in[t1] = gh[t1] = a;
      in[t2] = gh[t2] = b;
      v[box.index(gh[0], gh[1], gh[2])] = v[box.index(in[0], in[1], in[2])];
    }
}

MeshQuality assess(const BlockTable& blocks, FlatArray& v, const VolumeImport& import_volumes,
                   bool three_d) {
  const int dims = three_d ? 3 : 2;
  const int nfaces = three_d ? 6 : 4;
  if (import_volumes) import_volumes(v);
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    for (int f = 1; f <= nfaces; ++f) {
      const int code = blocks.face(b, f).code;
      if (!is_block_link(code)) mirror_face(box, f, v);
    }
  }

  std::array<double, 3> ratio_sum{}, growth_sum{};
  long long count = 0;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    const int ni = box.ni, nj = box.nj, nk = three_d ? box.nk : 1;
    // Ratio arrays over the interior plus one entry beyond each end of every line.
    const int ei = ni + 2, ej = nj + 2, ek = nk + 2;
    // Room for indices 0 to ni + 1 in i, and likewise in j and k, with i running fastest.
    const auto at = [&](int i, int j, int k) {
      return static_cast<std::size_t>(i + ei * (j + ej * static_cast<std::size_t>(k)));
    };
    for (int d = 0; d < dims; ++d) {
      std::vector<double> r(static_cast<std::size_t>(ei) * ej * ek, 0.0);
      const Index step = box.stride(d);
      const int di = d == 0, dj = d == 1, dk = d == 2;
      for (int k = 1; k <= nk; ++k)
        for (int j = 1; j <= nj; ++j)
          for (int i = 1; i <= ni; ++i) {
            const Index n = box.index(i, j, k);
            const double vc = v[n];
            // At least 1 for positive volumes. A mirrored ghost equals vc and so never lowers the
            // minimum. Volumes 1, 2, 4 between mirrored ends give ratios 1, 2, 2.
            const double ratio = vc / std::min({vc, v[n - step], v[n + step]});
            r[at(i, j, k)] = ratio;
            ratio_sum[d] += ratio;
          }
      // Entries beyond the ends of every line along d take the end cells' ratios.
      const int cells = box.cells(d) < 1 ? 0 : (d == 2 ? nk : box.cells(d));
      // The loop along d runs once, so each pass handles one whole line, filling entry 0 and entry
      // cells + 1. Growth therefore stops at the block's ends, even at links where the volumes
      // came from the neighbour.
      for (int k = 1; k <= (dk ? 1 : nk); ++k)
        for (int j = 1; j <= (dj ? 1 : nj); ++j)
          for (int i = 1; i <= (di ? 1 : ni); ++i) {
            r[at(i - di, j - dj, k - dk)] = r[at(i, j, k)];
            const int li = i + di * (cells - 1), lj = j + dj * (cells - 1), lk = k + dk * (cells - 1);
            r[at(li + di, lj + dj, lk + dk)] = r[at(li, lj, lk)];
          }
      for (int k = 1; k <= nk; ++k)
        for (int j = 1; j <= nj; ++j)
          for (int i = 1; i <= ni; ++i) {
            const double rc = r[at(i, j, k)];
            const double lo = r[at(i - di, j - dj, k - dk)], hi = r[at(i + di, j + dj, k + dk)];
            // Ratios 1, 2, 2 are padded to 1, 1, 2, 2, 2 and give growths 1, 2, 1.
            growth_sum[d] += rc / std::min({lo, rc, hi});
          }
    }
    count += static_cast<long long>(ni) * nj * nk;
  }

  MeshQuality q;
  for (int d = 0; d < dims; ++d) {
    // With no cells this is 0/0, and the resulting NaN makes the grade keep its previous word. On
    // 2D grids the third entries stay at 1.
    q.mean_ratio[d] = ratio_sum[d] / static_cast<double>(count);
    q.mean_growth[d] = growth_sum[d] / static_cast<double>(count);
  }
  const auto& R = q.mean_ratio;
  const auto& S = q.mean_growth;
  if (three_d) {
    // Growth weighs far more than size ratio: a single mean growth of 1.1 gives 1.331, a single
    // mean ratio of 1.1 only about 1.032. A uniform mesh gives 1.
    q.measure = std::pow(R[0] * R[1] * R[2], 0.333333) *
                (S[0] * S[0] * S[0]) * (S[1] * S[1] * S[1]) * (S[2] * S[2] * S[2]);
  } else {
    q.measure = std::pow(R[0] * R[1], 0.3333333) * (S[0] * S[0] * S[0]) * (S[1] * S[1] * S[1]);
  }
  return q;
}

}  // namespace

std::string mesh_quality_word_3d(double measure, const std::string& previous) {
  static const double bounds[7] = {1.1, 1.25, 1.45, 1.65, 1.9, 2.2, 2.5};
  return word(measure, bounds, previous);
}

std::string mesh_quality_word_2d(double measure, const std::string& previous) {
  // Tighter than the 3D bounds: a measure of 1.5 is POOR here but AVERAGE there.
  static const double bounds[7] = {1.05, 1.15, 1.3, 1.45, 1.65, 1.85, 2.1};
  return word(measure, bounds, previous);
}

MeshQuality assess_mesh_quality_3d(const BlockTable& blocks, FlatArray& cell_volume,
                                   const VolumeImport& import_volumes, std::string& grade) {
  MeshQuality q = assess(blocks, cell_volume, import_volumes, true);
  grade = mesh_quality_word_3d(q.measure, grade);
  return q;
}

MeshQuality assess_mesh_quality_2d(const BlockTable& blocks, FlatArray& cell_volume,
                                   const VolumeImport& import_volumes, std::string& grade) {
  MeshQuality q = assess(blocks, cell_volume, import_volumes, false);
  grade = mesh_quality_word_2d(q.measure, grade);
  return q;
}

}  // namespace kes::solver::geometry
