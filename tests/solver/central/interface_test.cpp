// The dissipation across a non-matching interface whose weights inject the facing cell (a
// conforming face coded as an interface) equals the dissipation across a plain block link, in
// the global and the local interpolation mode.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cases.hpp"
#include "common/filenames.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/boundary/interface_tags.hpp"
#include "solver/central/dissipation.hpp"
#include "solver/central/loops.hpp"
#include "solver/exchange/faces.hpp"
#include "support/interface_files.hpp"
#include "support/tempdir.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::central;
using namespace kes::solver::central::testing;
using kes::solver::exchange::face_cell;
using kes::solver::exchange::face_frame;
using kes::solver::exchange::FaceFrame;
using Cell = std::array<int, 3>;

// Counts the cells of one layer parallel to the face, from its two tangential directions. Callers
// multiply by the donor depth: a face of 4 by 4 cells with depth 2 has 32 donors.
int face_cells(const LevelBox& box, const FaceFrame& fr) {
  return box.cells(fr.t1) * box.cells(fr.t2);
}

// Position of donor cell c among the donor layers of face f (donor depth D), i fastest.
int donor_position(const LevelBox& box, const FaceFrame& fr, int D, const Cell& c) {
  int lo[3] = {1, 1, 1}, n[3] = {box.ni, box.nj, box.nk};
  // Must run before n is overwritten below, because it needs the full cell count along the normal.
  // With 6 cells and D = 2 a high face starts at 5, so its donor layers are 5 and 6.
  lo[fr.normal] = fr.high ? n[fr.normal] - D + 1 : 1;
  n[fr.normal] = D;
  // Counts from 0 within the box of donor layers. For block 1 on level 1 with D = 2, cell (5, 2,
  // 1) gives 0 + 2 * (1 + 4 * 0) = 2.
  return (c[0] - lo[0]) + n[0] * ((c[1] - lo[1]) + n[1] * (c[2] - lo[2]));
}

// The files of interface 101 between face 2 of block 1 (negative side) and face 1 of block 2
// (positive side): every receiving ghost cell takes the facing cell of the plain link with
// weight 1, in both modes.
void write_injection(const BlockTable& linked, int nlevels, int ndepth, int nlocal) {
  const std::pair<int, int> sides[2] = {{1, 2}, {2, 1}};  // negative, positive
  kes::testing::TagsInterface tags;
  tags.code = 101;
  for (int s = 0; s < 2; ++s) {
    kes::testing::TagsEntry e{sides[s].first, sides[s].second, {}};
    // The tags carry one donor count per level, since the face shrinks on coarser levels: in 3D
    // with depth 2 it is 32 on level 1 and 8 on level 2.
    for (int l = 1; l <= nlevels; ++l)
      e.donor_counts.push_back(
          ndepth * face_cells(linked.level_box(e.block, l), face_frame(e.face)));
    (s == 0 ? tags.negative : tags.positive).push_back(e);
  }
  for (int l = 1; l <= nlevels; ++l) {
    // The matrix columns hold the donors of both sides one after the other, negative side first.
    // In 3D on level 1 block 1 starts at column 0 and block 2 at 32, of 64 in all. Both offsets
    // must be known before any row is built, because a row refers to the block opposite.
    std::map<int, int> offset;  // by block
    int columns = 0;
    for (auto [b, f] : sides) {
      offset[b] = columns;
      columns += ndepth * face_cells(linked.level_box(b, l), face_frame(f));
    }
    for (int s = 0; s < 2; ++s) {
      const auto [b, f] = sides[s];
      const bool neg = s == 0;
      const FaceFrame fr = face_frame(f);
      const LevelBox& box = linked.level_box(b, l);
      const int nn = box.cells(fr.normal);
      // The neighbour comes from the plainly linked case, as a face coded as an interface names no
      // neighbour itself.
      const FaceLink& lk = linked.face(b, f);
      const LevelBox& nbox = linked.level_box(lk.neighbour_block, l);
      const FaceFrame nfr = face_frame(lk.neighbour_face);
      // Finds the source cell with the same index mapping as a block link, so the files cannot
      // disagree with the link they imitate. The copy f = f is needed because a structured binding
      // may not be captured by reference in C++17.
      auto donor = [&, f = f](const Cell& g, int d) {
        return exchange::link_source_cell(f, lk.neighbour_face, g, d, {nbox.ni, nbox.nj, nbox.nk});
      };
      // One row per receiving ghost cell: the layer varies slowest, then t2, and t1 fastest. The
      // rows are appended to one flat list, so this loop order fixes which ghost cell a row
      // belongs to.
      std::vector<double> rows;
      for (int d = 1; d <= 2; ++d)
        for (int t2 = 1; t2 <= box.cells(fr.t2); ++t2)
          for (int t1 = 1; t1 <= box.cells(fr.t1); ++t1) {
            const Cell g = face_cell(fr, exchange::ghost_layer(fr, nn, d), t1, t2);
            std::vector<double> row(static_cast<std::size_t>(columns), 0.0);
            // The offset is that of the neighbour's block, so the single 1 lies among the opposite
            // donors. In 3D on level 1, ghost cell (7, 1, 1) of block 1 faces (1, 1, 1) of block 2
            // and gets column 32; the second layer's (8, 1, 1) gets column 33.
            row[static_cast<std::size_t>(offset[lk.neighbour_block] +
                                         donor_position(nbox, nfr, ndepth, donor(g, d)))] = 1.0;
            rows.insert(rows.end(), row.begin(), row.end());
          }
      kes::testing::write_interface_matrix(
          neg ? kes::build_neg_matrix_name(101, l) : kes::build_pos_matrix_name(101, l), rows);
      for (int t2 = 1; t2 <= box.cells(fr.t2); ++t2)
        for (int t1 = 1; t1 <= box.cells(fr.t1); ++t1) {
          // The local mode has one pair of files per interior cell on the receiving face, named by
          // its level, block and k, j, i, in that order. Both ghost layers behind that cell share
          // the pair.
          const Cell rc = face_cell(fr, fr.high ? nn : 1, t1, t2);
          Cell fc = donor(face_cell(fr, exchange::ghost_layer(fr, nn, 1), t1, t2), 1);
          // Names the stack by the neighbour's cell on the face itself: the last index along the
          // normal on a high face, 1 on a low one.
          fc[nfr.normal] = nfr.high ? nbox.cells(nfr.normal) : 1;
          std::vector<kes::testing::PointStack> stacks{
              {lk.neighbour_block, fc[2], fc[1], fc[0], ndepth}};
          // Fills the list up to nlocal stacks. The added ones have depth 0 and so bring no
          // donors, which is why the weights below cover the first stack alone.
          for (int k = 1; k < nlocal; ++k)
            stacks.push_back({lk.neighbour_block, fc[2], fc[1], fc[0], 0});
          kes::testing::write_halodat(
              neg ? kes::build_halodat_name_n(101, l, b, rc[2], rc[1], rc[0])
                  : kes::build_halodat_name_p(101, l, b, rc[2], rc[1], rc[0]),
              stacks);
          // For each of the two ghost layers, one weight per donor depth. With ndepth 2 the list
          // is 1, 0, 0, 1: ghost layer d copies donor layer d.
          std::vector<double> w;
          for (int d = 1; d <= 2; ++d)
            for (int r = 1; r <= ndepth; ++r) w.push_back(r == d ? 1.0 : 0.0);
          kes::testing::write_local_coefficients(
              neg ? kes::build_mc_name_n(101, l, b, rc[2], rc[1], rc[0])
                  : kes::build_mc_name_p(101, l, b, rc[2], rc[1], rc[0]),
              w);
        }
    }
  }
  // Written once after the level loop, since a single tags entry covers all levels.
  kes::testing::write_interface_tags({tags}, nlevels);
}

TEST(InterfaceDissipation, InjectingInterfaceEqualsPlainLink) {
  for (bool two_d : {true, false})
    for (int mode : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "2D " << two_d << " mode " << mode);
      // Declared ahead of everything that writes or reads interface files, so it outlives their
      // use; each combination of dimension and mode gets its own.
      kes::testing::TempDir dir;
      BlockSpec a;
      a.ni = 6;
      a.nj = 4;
      a.nk = two_d ? 1 : 4;
      for (auto& f : a.faces) f = code(1);
      BlockSpec b = a;
      b.ni = 4;
      a.map = two_d ? curved_2d(0.0) : curved_3d(0.0);
      b.map = two_d ? curved_2d(6.0) : curved_3d(6.0);
      // Both pairs share sizes, mappings and outer faces and differ only in how the joining face
      // is coded, so any difference in the results comes from the interface path.
      BlockSpec la = a, lb = b, ia = a, ib = b;
      la.faces[1] = link(2, 2, 1);
      lb.faces[0] = link(2, 1, 2);
      // The negative code sits on block 1 face 2 and the positive one on block 2 face 1, matching
      // the sides used when the files are written.
      ia.faces[1] = code(-101);
      ib.faces[0] = code(101);
      Case linked = build_case({la, lb}, two_d, 2);
      Case coded = build_case({ia, ib}, two_d, 2);
      const int ndepth = 2, nlocal = 2;
      // Has to precede the reading of the tags. Depth and stack count must equal the values put
      // into the halo settings below, or the files would be read with the wrong shape.
      write_injection(linked.blocks, 2, ndepth, nlocal);
      InterfaceTags tasks;
      boundary::read_interface_tags(1, mode, tasks);
      ASSERT_EQ(tasks.count[0], 1);

      HaloSettings plain, through_files;
      through_files.interfaces.mode = mode;
      through_files.interfaces.ndepth = ndepth;
      through_files.interfaces.nlocal = nlocal;
      // The settings keep a pointer, so tasks must live as long as they are used.
      through_files.interfaces.tasks = &tasks;
      auto field = two_d ? smooth_flow_2d : smooth_flow;
      for (int level = 1; level <= 2; ++level) {
        SCOPED_TRACE(level);
        // The same flow in both; the coded case's interface ghosts scrambled, then both
        // exchanged (the flow through the interface files).
        linked.set_flow(field);
        // A plain copy works because both cases have the same block sizes and hence the same cell
        // indexing.
        coded.flow = linked.flow;
        for (int bl = 1; bl <= 2; ++bl) {
          const LevelBox& box = coded.blocks.level_box(bl, level);
          // The two ghost layers behind the joining face: 7 and 8 for block 1 with 6 cells, 0 and
          // -1 for block 2. Had the exchange left one untouched, its 7.0 would break the density
          // comparison below.
          const int i0 = bl == 1 ? box.ni + 1 : 0, i1 = bl == 1 ? box.ni + 2 : -1;
          for (int k = 1; k <= box.nk; ++k)
            for (int j = 1; j <= box.nj; ++j)
              for (int i : {i0, i1}) coded.set_cell(box.index(i, j, k), {7.0, 1, 1, 1, 7.0});
        }
        if (two_d) {
          boundary::exchange_flow_2d(linked.blocks, level, linked.flow, plain);
          boundary::exchange_flow_2d(coded.blocks, level, coded.flow, through_files);
        } else {
          boundary::exchange_flow_3d(linked.blocks, level, linked.flow, plain);
          boundary::exchange_flow_3d(coded.blocks, level, coded.flow, through_files);
        }
        // Exact equality is fair: a sum with one weight 1 and the others 0 returns the donor value
        // unchanged. The assertion stops here if the flows differ, as the dissipations could then
        // not be compared.
        ASSERT_EQ(linked.flow.rho, coded.flow.rho);
        DissipationArrays d1, d2;
        d1.allocate(linked.nijknb);
        d2.allocate(coded.nijknb);
        DissipationWorkspace w1, w2;
        const CentralSettings s{linked.gamma, 3};
        if (two_d) {
          artificial_dissipation_2d(kes::SchemeKey::JAM, linked.blocks, level, linked.flow,
                                    linked.metrics, s, plain, d1, w1);
          artificial_dissipation_2d(kes::SchemeKey::JAM, coded.blocks, level, coded.flow,
                                    coded.metrics, s, through_files, d2, w2);
        } else {
          artificial_dissipation_3d(kes::SchemeKey::JAM, linked.blocks, level, linked.flow,
                                    linked.metrics, s, plain, d1, w1);
          artificial_dissipation_3d(kes::SchemeKey::JAM, coded.blocks, level, coded.flow,
                                    coded.metrics, s, through_files, d2, w2);
        }
        // Whole arrays are compared without a tolerance, since equal inputs go through the same
        // arithmetic.
        EXPECT_EQ(d1.rho, d2.rho);
        EXPECT_EQ(d1.rho_u, d2.rho_u);
        EXPECT_EQ(d1.rho_v, d2.rho_v);
        EXPECT_EQ(d1.rho_w, d2.rho_w);
        EXPECT_EQ(d1.rho_e, d2.rho_e);
        // Without the interface files the interface ghosts keep the zero-gradient values, and
        // the result differs next to the interface.
        DissipationArrays d3;
        d3.allocate(coded.nijknb);
        DissipationWorkspace w3;
        if (two_d)
          artificial_dissipation_2d(kes::SchemeKey::JAM, coded.blocks, level, coded.flow,
                                    coded.metrics, s, plain, d3, w3);
        else
          artificial_dissipation_3d(kes::SchemeKey::JAM, coded.blocks, level, coded.flow,
                                    coded.metrics, s, plain, d3, w3);
        // Keeps the equalities above from being empty: it shows that the interface data do affect
        // the dissipation.
        EXPECT_NE(d1.rho, d3.rho);
      }
    }
}

}  // namespace
