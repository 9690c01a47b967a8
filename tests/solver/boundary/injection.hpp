#pragma once
// Interface files that make a conforming block face, coded as a non-matching interface, behave
// exactly like a plain link: every receiving ghost cell injects its donor cell with weight 1, in
// global mode (the interface matrices) and in local mode (the per-cell donor lists and
// coefficients).
#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "common/filenames.hpp"
#include "solver/core/blocks.hpp"
#include "solver/exchange/faces.hpp"
#include "support/interface_files.hpp"

namespace kes::solver::testing::injection {

using exchange::face_cell;
using exchange::face_frame;
using exchange::FaceFrame;

using Cell = std::array<int, 3>;
struct Donor {
  int block, face;
  Cell cell;
};
// The donor cell of ghost cell `ghost` (depth d) of face f of block b on a level.
using DonorFn = std::function<Donor(int level, int b, int f, const Cell& ghost, int d)>;

struct Iface {
  int code;  // as listed in the tags file
  std::vector<std::pair<int, int>> negative, positive;  // (block, face)
};

inline int face_cell_count(const BlockTable& t, int level, int b, int f) {
  const FaceFrame fr = face_frame(f);
  const LevelBox& box = t.level_box(b, level);
  return box.cells(fr.t1) * box.cells(fr.t2);
}

inline int donor_position(const BlockTable& t, int level, int b, int f, int D, const Cell& c) {
  const LevelBox& box = t.level_box(b, level);
  const FaceFrame fr = face_frame(f);
  int lo[3] = {1, 1, 1}, n[3] = {box.ni, box.nj, box.nk};
  lo[fr.normal] = fr.high ? n[fr.normal] - D + 1 : 1;
  n[fr.normal] = D;
  return (c[0] - lo[0]) + n[0] * ((c[1] - lo[1]) + n[1] * (c[2] - lo[2]));
}

// Writes the tags file, the two-layer matrices and the local files that inject the donor cell
// of every receiving ghost cell with weight 1.
inline void write_injection(const BlockTable& t, int nlevels, int ndepth, int nlocal, const std::vector<Iface>& ifaces,
                     const DonorFn& donor_of) {
  std::vector<kes::testing::TagsInterface> tags;
  for (const Iface& in : ifaces) {
    kes::testing::TagsInterface ti;
    ti.code = in.code;
    for (bool neg : {true, false})
      for (auto [b, f] : neg ? in.negative : in.positive) {
        kes::testing::TagsEntry e{b, f, {}};
        for (int l = 1; l <= nlevels; ++l) e.donor_counts.push_back(ndepth * face_cell_count(t, l, b, f));
        (neg ? ti.negative : ti.positive).push_back(e);
      }
    tags.push_back(ti);
    const int N = in.code < 0 ? -in.code : in.code;
    for (int l = 1; l <= nlevels; ++l) {
      std::map<std::pair<int, int>, int> offset;
      int C = 0;
      for (bool neg : {true, false})
        for (auto bf : neg ? in.negative : in.positive) {
          offset[bf] = C;
          C += ndepth * face_cell_count(t, l, bf.first, bf.second);
        }
      for (bool neg : {true, false}) {
        std::vector<double> rows;
        for (auto [b, f] : neg ? in.negative : in.positive) {
          const FaceFrame fr = face_frame(f);
          const LevelBox& box = t.level_box(b, l);
          const int nn = box.cells(fr.normal);
          for (int d = 1; d <= 2; ++d)
            for (int t2 = 1; t2 <= box.cells(fr.t2); ++t2)
              for (int t1 = 1; t1 <= box.cells(fr.t1); ++t1) {
                const Cell g = face_cell(fr, exchange::ghost_layer(fr, nn, d), t1, t2);
                const Donor dn = donor_of(l, b, f, g, d);
                std::vector<double> row(static_cast<std::size_t>(C), 0.0);
                row[static_cast<std::size_t>(offset.at({dn.block, dn.face}) +
                                             donor_position(t, l, dn.block, dn.face, ndepth, dn.cell))] = 1.0;
                rows.insert(rows.end(), row.begin(), row.end());
              }
          // Local files of every receiving cell.
          for (int t2 = 1; t2 <= box.cells(fr.t2); ++t2)
            for (int t1 = 1; t1 <= box.cells(fr.t1); ++t1) {
              const Cell rc = face_cell(fr, fr.high ? nn : 1, t1, t2);
              const Cell g = face_cell(fr, exchange::ghost_layer(fr, nn, 1), t1, t2);
              const Donor dn = donor_of(l, b, f, g, 1);
              const FaceFrame dfr = face_frame(dn.face);
              Cell fc = dn.cell;
              fc[dfr.normal] = dfr.high ? t.level_box(dn.block, l).cells(dfr.normal) : 1;
              std::vector<kes::testing::PointStack> stacks{{dn.block, fc[2], fc[1], fc[0], ndepth}};
              for (int s = 1; s < nlocal; ++s) stacks.push_back({dn.block, fc[2], fc[1], fc[0], 0});
              const int code = in.code;
              kes::testing::write_halodat(neg ? kes::build_halodat_name_n(code, l, b, rc[2], rc[1], rc[0])
                                              : kes::build_halodat_name_p(code, l, b, rc[2], rc[1], rc[0]),
                                          stacks);
              std::vector<double> w;
              for (int d = 1; d <= 2; ++d)
                for (int r = 1; r <= ndepth; ++r) w.push_back(r == d ? 1.0 : 0.0);
              kes::testing::write_local_coefficients(neg ? kes::build_mc_name_n(code, l, b, rc[2], rc[1], rc[0])
                                                         : kes::build_mc_name_p(code, l, b, rc[2], rc[1], rc[0]),
                                                     w);
            }
        }
        kes::testing::write_interface_matrix(neg ? kes::build_neg_matrix_name(N, l) : kes::build_pos_matrix_name(N, l),
                                             rows);
      }
    }
  }
  kes::testing::write_interface_tags(tags, nlevels);
}


}  // namespace kes::solver::testing::injection
