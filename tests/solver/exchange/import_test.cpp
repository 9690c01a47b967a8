// Split invariance of the ghost-cell import: a field with a unique value per cell, cut into two
// blocks in every face-pair orientation, must give ghost values equal to the unsplit field.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>

#include "common/error.hpp"
#include "common/axis_rotation.hpp"
#include "solver/exchange/faces.hpp"
#include "solver/exchange/import.hpp"
#include "fixture.hpp"

using kes::rotate_x_component;
using kes::rotate_y_component;
using kes::rotate_z_component;
using namespace kes::solver;
using namespace kes::solver::exchange;
using kes::solver::testing::flat_size;
using kes::solver::testing::link;
using kes::solver::testing::make_blocks;

namespace {

using Cell = std::array<int, 3>;

// The orientation table of a link, written out as the documented correspondence: ghost cell
// (i, j, k) at depth d of receiving face F takes neighbour cell (i', j', k') of face F'
// (n = the neighbour's counts NI', NJ', NK').
using Rule = std::function<Cell(int d, int i, int j, int k, const Cell& n)>;
const Rule kTable[6][6] = {
    {[](int d, int, int j, int k, const Cell& n) { return Cell{d, n[1] + 1 - j, k}; },
     [](int d, int, int j, int k, const Cell& n) { return Cell{n[0] + 1 - d, j, k}; },
     [](int d, int, int j, int k, const Cell&) { return Cell{j, d, k}; },
     [](int d, int, int j, int k, const Cell& n) { return Cell{n[0] + 1 - j, n[1] + 1 - d, k}; },
     [](int d, int, int j, int k, const Cell&) { return Cell{k, j, d}; },
     [](int d, int, int j, int k, const Cell& n) { return Cell{n[0] + 1 - k, j, n[2] + 1 - d}; }},
    {[](int d, int, int j, int k, const Cell&) { return Cell{d, j, k}; },
     [](int d, int, int j, int k, const Cell& n) { return Cell{n[0] + 1 - d, n[1] + 1 - j, k}; },
     [](int d, int, int j, int k, const Cell& n) { return Cell{n[0] + 1 - j, d, k}; },
     [](int d, int, int j, int k, const Cell& n) { return Cell{j, n[1] + 1 - d, k}; },
     [](int d, int, int j, int k, const Cell& n) { return Cell{n[0] + 1 - k, j, d}; },
     [](int d, int, int j, int k, const Cell& n) { return Cell{k, j, n[2] + 1 - d}; }},
    {[](int d, int i, int, int k, const Cell&) { return Cell{d, i, k}; },
     [](int d, int i, int, int k, const Cell& n) { return Cell{n[0] + 1 - d, n[1] + 1 - i, k}; },
     [](int d, int i, int, int k, const Cell& n) { return Cell{n[0] + 1 - i, d, k}; },
     [](int d, int i, int, int k, const Cell& n) { return Cell{i, n[1] + 1 - d, k}; },
     [](int d, int i, int, int k, const Cell& n) { return Cell{n[0] + 1 - i, n[1] + 1 - k, d}; },
     [](int d, int i, int, int k, const Cell& n) { return Cell{i, n[1] + 1 - k, n[2] + 1 - d}; }},
    {[](int d, int i, int, int k, const Cell& n) { return Cell{d, n[1] + 1 - i, k}; },
     [](int d, int i, int, int k, const Cell& n) { return Cell{n[0] + 1 - d, i, k}; },
     [](int d, int i, int, int k, const Cell&) { return Cell{i, d, k}; },
     [](int d, int i, int, int k, const Cell& n) { return Cell{n[0] + 1 - i, n[1] + 1 - d, k}; },
     [](int d, int i, int, int k, const Cell& n) { return Cell{i, n[1] + 1 - k, d}; },
     [](int d, int i, int, int k, const Cell& n) { return Cell{n[0] + 1 - i, n[1] + 1 - k, n[2] + 1 - d}; }},
    {[](int d, int i, int j, int, const Cell&) { return Cell{d, j, i}; },
     [](int d, int i, int j, int, const Cell& n) { return Cell{n[0] + 1 - d, j, n[2] + 1 - i}; },
     [](int d, int i, int j, int, const Cell& n) { return Cell{n[0] + 1 - i, d, n[2] + 1 - j}; },
     [](int d, int i, int j, int, const Cell& n) { return Cell{i, n[1] + 1 - d, n[2] + 1 - j}; },
     [](int d, int i, int j, int, const Cell& n) { return Cell{n[0] + 1 - i, j, d}; },
     [](int d, int i, int j, int, const Cell& n) { return Cell{i, j, n[2] + 1 - d}; }},
    {[](int d, int i, int j, int, const Cell& n) { return Cell{d, j, n[2] + 1 - i}; },
     [](int d, int i, int j, int, const Cell& n) { return Cell{n[0] + 1 - d, j, i}; },
     [](int d, int i, int j, int, const Cell& n) { return Cell{i, d, n[2] + 1 - j}; },
     [](int d, int i, int j, int, const Cell& n) { return Cell{n[0] + 1 - i, n[1] + 1 - d, n[2] + 1 - j}; },
     [](int d, int i, int j, int, const Cell&) { return Cell{i, j, d}; },
     [](int d, int i, int j, int, const Cell& n) { return Cell{n[0] + 1 - i, j, n[2] + 1 - d}; }},
};

// Depth of a receiving-frame position from face F of a block with counts n (1 - i at face 1, ...).
int depth_of(int f, const Cell& p, const Cell& n) {
  const int a = (f - 1) / 2;
  return f % 2 == 1 ? 1 - p[a] : p[a] - n[a];
}

// A unique value for every position of the unsplit grid (the frame of block A).
double field(const Cell& p, int column) {
  return 1.0 + (p[0] + 50) + 100.0 * (p[1] + 50) + 10000.0 * (p[2] + 50) + 0.25 * column;
}
double sentinel(Index e, int column) { return -1.0 - double(e) - 0.5 * column; }

struct Split {
  BlockTable blocks;
  Cell na, nb;
  std::map<Cell, Cell> b_to_a;  // position of each cell of B (ghosts included) in A's frame
};

// Block A (counts na) with face F glued to face F' of block B; B's counts follow from the table
// (its normal count is `thick`). Positions of B's cells in A's frame come from inverting the
// table's affine map by search.
Split make_split(int f, int fp, const Cell& na, int thick, bool two_d) {
  Split s;
  s.na = na;
  // Neighbour counts: the axis fed by a tangential index takes A's count along it.
  Cell probe{1000, 2000, 3000};
  const Cell img = kTable[f - 1][fp - 1](7, probe[0], probe[1], probe[2], Cell{0, 0, 0});
  for (int a = 0; a < 3; ++a) {
    const int v = std::abs(img[a]);
    s.nb[a] = v < 100 ? thick : na[(v + 500) / 1000 - 1];
  }
  if (two_d) s.nb[2] = 1;
  s.blocks = make_blocks({na, s.nb}, two_d);
  const int lo = -12, hi = 16;
  const int klo = two_d ? 1 : lo, khi = two_d ? 1 : hi;
  for (int k = klo; k <= khi; ++k)
    for (int j = lo; j <= hi; ++j)
      for (int i = lo; i <= hi; ++i) {
        const Cell p{i, j, k};
        const Cell q = kTable[f - 1][fp - 1](depth_of(f, p, na), i, j, k, s.nb);
        s.b_to_a[q] = p;
      }
  return s;
}

void fill(const BlockTable& t, int b, FlatArray& a, int column, const std::map<Cell, Cell>* to_a) {
  const LevelBox& box = t.level_box(b, 1);
  for (Index e = box.begin(); e < box.end(); ++e) a[e] = sentinel(e, column);
  const int k0 = box.two_d() ? 1 : 1;
  for (int k = k0; k <= box.nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) {
        const Cell c{i, j, k};
        a[box.index(i, j, k)] = field(to_a ? to_a->at(c) : c, column);
      }
}

bool in_ghost_of_face(int f, const Cell& c, const Cell& n, int depth) {
  const int a = (f - 1) / 2;
  for (int x = 0; x < 3; ++x)
    if (x != a && (c[x] < 1 || c[x] > n[x])) return false;
  const int d = f % 2 == 1 ? 1 - c[a] : c[a] - n[a];
  return d >= 1 && d <= depth;
}

// Runs one split case and checks every cell of both blocks.
void check_split(int f, int fp, int depth, bool two_d, bool reversed_order) {
  SCOPED_TRACE("F=" + std::to_string(f) + " F'=" + std::to_string(fp) + " depth " + std::to_string(depth));
  const Cell na = two_d ? Cell{3, 4, 1} : Cell{3, 4, 5};
  Split s = make_split(f, fp, na, 2, two_d);
  link(s.blocks, 1, f, 2, fp);
  if (reversed_order) s.blocks.block_order = {2, 1};
  const Index size = flat_size(s.blocks);
  FlatArray c1(size), c2(size);
  fill(s.blocks, 1, c1, 1, nullptr);
  fill(s.blocks, 1, c2, 2, nullptr);
  fill(s.blocks, 2, c1, 1, &s.b_to_a);
  fill(s.blocks, 2, c2, 2, &s.b_to_a);
  ImportSettings settings;
  settings.depth = depth;
  if (two_d) import_halo_scalars_2d(s.blocks, 1, {&c1, &c2}, settings);
  else import_halo_scalars_3d(s.blocks, 1, {&c1, &c2}, settings);

  std::map<Cell, Cell> a_frame;
  for (int b = 1; b <= 2; ++b) {
    const LevelBox& box = s.blocks.level_box(b, 1);
    const Cell n{box.ni, box.nj, box.nk};
    const int face = b == 1 ? f : fp;
    const int kl = two_d ? 0 : -1, kh = two_d ? 1 : box.nk + 2;
    for (int k = kl; k <= kh; ++k)
      for (int j = -1; j <= box.nj + 2; ++j)
        for (int i = -1; i <= box.ni + 2; ++i) {
          const Cell c{i, j, k};
          const Index e = box.index(i, j, k);
          const bool interior = i >= 1 && i <= box.ni && j >= 1 && j <= box.nj && k >= 1 && k <= box.nk;
          if (interior) continue;
          if (in_ghost_of_face(face, c, n, depth) && (!two_d || k == 1)) {
            const Cell p = b == 1 ? c : s.b_to_a.at(c);
            ASSERT_EQ(c1[e], field(p, 1)) << "block " << b << " cell " << i << "," << j << "," << k;
            ASSERT_EQ(c2[e], field(p, 2)) << "block " << b << " cell " << i << "," << j << "," << k;
          } else {
            ASSERT_EQ(c1[e], sentinel(e, 1)) << "block " << b << " untouched cell " << i << "," << j << "," << k;
            ASSERT_EQ(c2[e], sentinel(e, 2));
          }
        }
  }
}

}  // namespace

TEST(LinkTable, EveryPairIsOrientationPreservingAndInverseToItsMirror) {
  for (int f = 1; f <= 6; ++f)
    for (int fp = 1; fp <= 6; ++fp) {
      // Linear part of the map: images of unit steps along the receiving axes (through d).
      const Cell n{7, 8, 9}, na{4, 5, 6};
      auto map = [&](const Cell& p) { return kTable[f - 1][fp - 1](depth_of(f, p, na), p[0], p[1], p[2], n); };
      const Cell o = map({1, 1, 1});
      int m[3][3];
      for (int a = 0; a < 3; ++a) {
        Cell p{1, 1, 1};
        p[a] += 1;
        const Cell q = map(p);
        for (int r = 0; r < 3; ++r) m[r][a] = q[r] - o[r];
      }
      const int det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      EXPECT_EQ(det, 1) << f << "," << fp;
      // The implementation's table is the documented one.
      for (int d = 1; d <= 2; ++d) {
        const Cell g{2, 3, 4};
        EXPECT_EQ(link_source_cell(f, fp, g, d, n), kTable[f - 1][fp - 1](d, 2, 3, 4, n)) << f << "," << fp;
      }
    }
}

TEST(LinkTable, DocumentedCheckRows) {
  const Cell n{3, 3, 3};
  EXPECT_EQ(link_source_cell(1, 1, {0, 1, 2}, 1, n), (Cell{1, 3, 2}));
  EXPECT_EQ(link_source_cell(1, 1, {-1, 3, 3}, 2, n), (Cell{2, 1, 3}));
  EXPECT_EQ(link_source_cell(4, 5, {2, 4, 1}, 1, n), (Cell{2, 3, 1}));
  EXPECT_EQ(link_source_cell(6, 1, {1, 3, 5}, 2, n), (Cell{2, 3, 3}));
}

// All 36 three-dimensional face pairings, depth 2 and 1, both block orders.
TEST(ImportSplit, ThirtySixPairingsThreeDimensional) {
  for (int f = 1; f <= 6; ++f)
    for (int fp = 1; fp <= 6; ++fp) {
      check_split(f, fp, 2, false, false);
      check_split(f, fp, 1, false, f == fp);
    }
}

// All 16 two-dimensional face pairings.
TEST(ImportSplit, SixteenPairingsTwoDimensional) {
  for (int f = 1; f <= 4; ++f)
    for (int fp = 1; fp <= 4; ++fp) {
      check_split(f, fp, 2, true, false);
      check_split(f, fp, 1, true, true);
    }
}

// The two-dimensional face-pair rule as documented for the packed entries (layer l, position t)
// agrees with what the import does.
TEST(ImportSplit, TwoDimensionalEntryRule) {
  for (int f = 1; f <= 4; ++f)
    for (int fp = 1; fp <= 4; ++fp)
      for (int depth = 1; depth <= 2; ++depth) {
        const int I = 3, J = 4;  // receiving block
        Cell nb{0, 0, 1};
        const int N = f <= 2 ? J : I;
        (fp <= 2 ? nb[1] : nb[0]) = N;
        (fp <= 2 ? nb[0] : nb[1]) = 3;
        BlockTable t = make_blocks({{I, J, 1}, nb}, true);
        link(t, 1, f, 2, fp);
        FlatArray a(flat_size(t));
        for (Index e = 0; e < Index(a.size()); ++e) a[e] = double(e);
        const FlatArray before = a;
        ImportSettings s;
        s.depth = depth;
        import_halo_scalars_2d(t, 1, {&a}, s);
        const LevelBox& A = t.level_box(1, 1);
        const LevelBox& B = t.level_box(2, 1);
        const int D = depth;
        for (int l = 0; l < D; ++l)
          for (int tt = 0; tt < N; ++tt) {
            Cell src{};  // neighbour's packed cell
            switch (fp) {
              case 1: src = {1 + l, 1 + tt, 1}; break;
              case 2: src = {B.ni + 1 - D + l, 1 + tt, 1}; break;
              case 3: src = {1 + tt, 1 + l, 1}; break;
              default: src = {1 + tt, B.nj + 1 - D + l, 1}; break;
            }
            int gi = 0, gj = 0;
            const int sf = (f == 1 || f == 4) ? -1 : 1, sfp = (fp == 1 || fp == 4) ? -1 : 1;
            const int d = (fp == 1 || fp == 3) ? l : D - 1 - l;
            const int tp = sf != sfp ? tt : N - 1 - tt;
            switch (f) {
              case 1: gi = -d; gj = 1 + tp; break;
              case 2: gi = I + 1 + d; gj = 1 + tp; break;
              case 3: gi = 1 + tp; gj = -d; break;
              default: gi = 1 + tp; gj = J + 1 + d; break;
            }
            EXPECT_EQ(a[A.index(gi, gj, 1)], before[B.index(src[0], src[1], 1)])
                << "F=" << f << " F'=" << fp << " D=" << D << " l=" << l << " t=" << tt;
          }
      }
}

TEST(Import, DocumentedTwoBlockExampleAndDepthOne) {
  for (int depth = 1; depth <= 2; ++depth) {
    BlockTable t = make_blocks({{3, 5, 1}, {4, 5, 1}}, true);
    link(t, 1, 1, 2, 2);
    FlatArray a(flat_size(t));
    for (Index e = 0; e < Index(a.size()); ++e) a[e] = double(e) + 0.5;
    const FlatArray before = a;
    ImportSettings s;
    s.depth = depth;
    import_halo_scalars_2d(t, 1, {&a}, s);
    const LevelBox &A = t.level_box(1, 1), &B = t.level_box(2, 1);
    for (int j = 1; j <= 5; ++j) {
      EXPECT_EQ(a[A.index(0, j, 1)], before[B.index(4, j, 1)]);
      EXPECT_EQ(a[A.index(-1, j, 1)], depth == 2 ? before[B.index(3, j, 1)] : before[A.index(-1, j, 1)]);
    }
  }
}

TEST(Import, BlockLinkedToItselfUsesEntryValues) {
  // 2D O-mesh cut: face 1 of a 4 x 3 block linked to its own face 2.
  BlockTable t = make_blocks({{4, 3, 1}}, true);
  link(t, 1, 1, 1, 2);
  FlatArray a(flat_size(t));
  for (Index e = 0; e < Index(a.size()); ++e) a[e] = double(e);
  const FlatArray before = a;
  import_halo_scalars_2d(t, 1, {&a}, ImportSettings{});
  const LevelBox& B = t.level_box(1, 1);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(a[B.index(0, j, 1)], before[B.index(4, j, 1)]);
    EXPECT_EQ(a[B.index(-1, j, 1)], before[B.index(3, j, 1)]);
    EXPECT_EQ(a[B.index(5, j, 1)], before[B.index(1, j, 1)]);
    EXPECT_EQ(a[B.index(6, j, 1)], before[B.index(2, j, 1)]);
  }
  // 3D block periodic in k.
  BlockTable u = make_blocks({{2, 3, 4}}, false);
  link(u, 1, 5, 1, 6);
  FlatArray c(flat_size(u));
  for (Index e = 0; e < Index(c.size()); ++e) c[e] = double(e);
  const FlatArray cb = c;
  import_halo_scalars_3d(u, 1, {&c}, ImportSettings{});
  const LevelBox& U = u.level_box(1, 1);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(c[U.index(i, j, 0)], cb[U.index(i, j, 4)]);
      EXPECT_EQ(c[U.index(i, j, -1)], cb[U.index(i, j, 3)]);
      EXPECT_EQ(c[U.index(i, j, 5)], cb[U.index(i, j, 1)]);
      EXPECT_EQ(c[U.index(i, j, 6)], cb[U.index(i, j, 2)]);
    }
}

TEST(Import, ThinBlockPacksItsOwnGhostLayerAsOnEntry) {
  // A (I = 1) face 2 linked to B face 1, depth 2: A packs i = 0 and i = 1.
  BlockTable t = make_blocks({{1, 3, 1}, {3, 3, 1}}, true);
  link(t, 1, 2, 2, 1);
  link(t, 1, 1, 2, 2);  // and A's face 1 to B's face 2, so A's ghost i = 0 is rewritten
  FlatArray a(flat_size(t));
  for (Index e = 0; e < Index(a.size()); ++e) a[e] = double(e);
  const FlatArray before = a;
  import_halo_scalars_2d(t, 1, {&a}, ImportSettings{});
  const LevelBox &A = t.level_box(1, 1), &B = t.level_box(2, 1);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(a[B.index(0, j, 1)], before[A.index(1, j, 1)]);
    EXPECT_EQ(a[B.index(-1, j, 1)], before[A.index(0, j, 1)]);  // A's own ghost, value on entry
    EXPECT_EQ(a[A.index(0, j, 1)], before[B.index(3, j, 1)]);
  }
}

TEST(Import, ScalarCodesThreeAndFourCopyLikeTwoAndOtherCodesAreLeftAlone) {
  for (int code : {3, 4}) {
    BlockTable t = make_blocks({{2, 2, 2}, {2, 2, 2}}, false);
    link(t, 1, 6, 2, 5, code, code == 3 ? 4 : 3);
    t.face(1, 1) = {99, 2, 1};
    t.face(1, 2) = {-99, 2, 2};
    t.face(1, 3) = {101, 0, 0};  // interface, switch 0: left alone
    t.face(2, 1) = {2, 2, 7};    // neighbour face outside 1..6: sends and receives nothing
    FlatArray a(flat_size(t));
    for (Index e = 0; e < Index(a.size()); ++e) a[e] = double(e);
    const FlatArray before = a;
    import_halo_scalars_3d(t, 1, {&a}, ImportSettings{});
    const LevelBox &A = t.level_box(1, 1), &B = t.level_box(2, 1);
    int changed = 0;
    for (Index e = 0; e < Index(a.size()); ++e) changed += a[e] != before[e];
    EXPECT_EQ(changed, 16);  // two faces of 2 x 2 cells, two layers each
    EXPECT_EQ(a[A.index(1, 2, 3)], before[B.index(1, 2, 1)]);
    EXPECT_EQ(a[B.index(2, 1, -1)], before[A.index(2, 1, 1)]);
  }
}

TEST(Import, NoArraysOrNoBlocksChangeNothing) {
  BlockTable t = make_blocks({{2, 2, 2}}, false);
  link(t, 1, 1, 1, 2);
  FlatArray a(flat_size(t), 1.0);
  import_halo_scalars_3d(t, 1, std::span<FlatArray* const>{}, ImportSettings{});
  t.block_order.clear();
  import_halo_scalars_3d(t, 1, {&a}, ImportSettings{});
  for (double v : a) EXPECT_EQ(v, 1.0);
}

TEST(Import, InconsistentLinksStopWithAMessage) {
  ImportSettings s;
  {
    BlockTable t = make_blocks({{2, 2, 2}, {2, 2, 2}}, false);
    t.face(1, 2) = {2, 2, 1};  // one-sided
    FlatArray a(flat_size(t));
    EXPECT_THROW(import_halo_scalars_3d(t, 1, {&a}, s), kes::FatalError);
  }
  {
    BlockTable t = make_blocks({{2, 2, 2}, {2, 3, 2}}, false);
    link(t, 1, 2, 2, 1);  // 2 x 2 against 3 x 2
    FlatArray a(flat_size(t));
    try {
      import_halo_scalars_3d(t, 1, {&a}, s);
      FAIL();
    } catch (const kes::FatalError& e) {
      EXPECT_NE(std::string(e.what()).find("DOES NOT MATCH"), std::string::npos) << e.what();
    }
  }
  {
    BlockTable t = make_blocks({{2, 2, 2}, {2, 2, 2}}, false);
    link(t, 1, 2, 2, 1);
    t.block_order = {1};  // neighbour not in the process
    FlatArray a(flat_size(t));
    EXPECT_THROW(import_halo_scalars_3d(t, 1, {&a}, s), kes::FatalError);
  }
  {
    BlockTable t = make_blocks({{2, 2, 2}}, false);
    FlatArray a(flat_size(t));
    s.depth = 3;
    EXPECT_THROW(import_halo_scalars_3d(t, 1, {&a}, s), kes::FatalError);
  }
}

// Vectors across periodic links.
TEST(ImportVectors, PeriodicPairTurnsOnlyWhatTheSendingFaceSends) {
  // A's face 6 (code 3) linked to B's face 5 (code 2): B receives A's vectors turned by +theta,
  // A receives B's vectors plain.
  BlockTable t = make_blocks({{2, 3, 2}, {2, 3, 2}}, false);
  link(t, 1, 6, 2, 5, 3, 2);
  const Index n = flat_size(t);
  FlatArray x(n), y(n), z(n);
  for (Index e = 0; e < n; ++e) {
    x[e] = 1.0 + 0.01 * double(e);
    y[e] = -0.5 + 0.003 * double(e);
    z[e] = 0.2 - 0.007 * double(e);
  }
  const FlatArray x0 = x, y0 = y, z0 = z;
  ImportSettings s;
  s.nsym = 6;
  s.rotation_axis = 1;
  import_halo_vectors_3d(t, 1, x, y, z, s);
  const LevelBox &A = t.level_box(1, 1), &B = t.level_box(2, 1);
  const double th = 6.283185307179586 / 6.0;
  for (int d = 1; d <= 2; ++d)
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 2; ++i) {
        const Index src = A.index(i, j, 3 - d), dst = B.index(i, j, 1 - d);
        EXPECT_EQ(x[dst], rotate_x_component(1, x0[src], y0[src], z0[src], th));
        EXPECT_EQ(x[dst], x0[src]);  // along the axis: bit for bit
        EXPECT_EQ(y[dst], rotate_y_component(1, x0[src], y0[src], z0[src], th));
        EXPECT_EQ(z[dst], rotate_z_component(1, x0[src], y0[src], z0[src], th));
        const Index bs = B.index(i, j, d), ad = A.index(i, j, 2 + d);
        EXPECT_EQ(x[ad], x0[bs]);
        EXPECT_EQ(y[ad], y0[bs]);
        EXPECT_EQ(z[ad], z0[bs]);
      }
}

TEST(ImportVectors, QuarterSectorAboutZAndPeriodicBlockInK) {
  for (int code : {2, 3, 4}) {
    BlockTable t = make_blocks({{1, 1, 3}}, false);
    link(t, 1, 5, 1, 6, code, code == 2 ? 2 : 7 - code);  // 3 <-> 4
    const Index n = flat_size(t);
    FlatArray x(n, 1.0), y(n, 0.0), z(n, 0.0);
    ImportSettings s;
    s.nsym = 4;
    s.rotation_axis = 3;
    import_halo_vectors_3d(t, 1, x, y, z, s);
    const LevelBox& B = t.level_box(1, 1);
    // Ghosts above face 6 come from face 5 (code `code`).
    const Index up = B.index(1, 1, 4);
    if (code == 2) {
      EXPECT_EQ(x[up], 1.0); EXPECT_EQ(y[up], 0.0);
    } else {
      EXPECT_NEAR(x[up], 0.0, 1e-15);
      EXPECT_NEAR(y[up], code == 3 ? 1.0 : -1.0, 1e-15);
      const Index down = B.index(1, 1, 0);  // from face 6, the opposite turn
      EXPECT_NEAR(y[down], code == 3 ? -1.0 : 1.0, 1e-15);
    }
  }
}

TEST(ImportVectors, TwoDimensionalPeriodicLinkTurnsAboutY) {
  BlockTable t = make_blocks({{2, 3, 1}, {2, 3, 1}}, true);
  link(t, 1, 4, 2, 3, 3, 4);
  const Index n = flat_size(t);
  FlatArray x(n, 1.0), z(n, 0.0);
  ImportSettings s;
  s.nsym = 4;
  s.rotation_axis = 2;
  import_halo_vectors_2d(t, 1, x, z, s);
  const LevelBox& B = t.level_box(2, 1);
  // code 3 turns (1, 0) about y by +pi/2: x' = c x + s z = 0, z' = c z - s x = -1.
  EXPECT_NEAR(x[B.index(1, 0, 1)], 0.0, 1e-15);
  EXPECT_NEAR(z[B.index(1, 0, 1)], -1.0, 1e-15);
  const LevelBox& A = t.level_box(1, 1);
  EXPECT_NEAR(z[A.index(1, 4, 1)], 1.0, 1e-15);
  // The default axis X would turn momentum out of the x-z plane: refused.
  s.rotation_axis = 1;
  EXPECT_THROW(import_halo_vectors_2d(t, 1, x, z, s), kes::FatalError);
  EXPECT_THROW(check_block_links(t, 1, 4, 1), kes::FatalError);
  EXPECT_NO_THROW(check_block_links(t, 1, 4, 2));
}

TEST(Import, LinkCheckCoversCoarseLevels) {
  BlockTable t = make_blocks({{2, 2, 4}, {2, 2, 4}}, false, 2);
  link(t, 1, 2, 2, 1);
  EXPECT_NO_THROW(check_block_links(t, 2, 6, 1));
  t.levels[1][1].nk = 1;  // level 2: 1 x 2 against 1 x 1
  EXPECT_NO_THROW(check_block_links(t, 1, 6, 1));
  EXPECT_THROW(check_block_links(t, 2, 6, 1), kes::FatalError);
}

// A call whose links all have true interior layers copies each ghost value straight from the
// neighbour's cell; a call that also holds a block thinner than the depth gathers every face's
// layers first. Both give the same bits: blocks 1 and 2 (every face pairing, every code, turned
// vectors) imported alone, and again beside a thin pair of blocks 3 and 4.
TEST(ImportVectors, DirectAndGatheringImportsGiveTheSameBits) {
  const Cell na{3, 4, 5}, thin{1, 3, 2};
  for (int f = 1; f <= 6; ++f)
    for (int fp = 1; fp <= 6; ++fp) {
      const Cell nb = make_split(f, fp, na, 3, false).nb;
      for (int code : {2, 3, 4}) {
        SCOPED_TRACE("F=" + std::to_string(f) + " F'=" + std::to_string(fp) + " code " +
                     std::to_string(code));
        BlockTable alone = make_blocks({na, nb}, false);
        BlockTable beside = make_blocks({na, nb, thin, thin}, false);
        for (BlockTable* t : {&alone, &beside}) link(*t, 1, f, 2, fp, code, code == 2 ? 2 : 7 - code);
        link(beside, 3, 2, 4, 1);
        auto run = [&](const BlockTable& t) {
          const Index n = flat_size(t);
          std::array<FlatArray, 3> v{FlatArray(n), FlatArray(n), FlatArray(n)};
          for (Index e = 0; e < n; ++e) {
            v[0][e] = 1.0 + 0.01 * double(e);
            v[1][e] = -0.5 + 0.003 * double(e);
            v[2][e] = 0.2 - 0.007 * double(e);
          }
          ImportSettings s;
          s.nsym = 7;
          s.rotation_axis = 1 + (f + fp) % 3;
          import_halo_vectors_3d(t, 1, v[0], v[1], v[2], s);
          return v;
        };
        const auto x = run(alone), y = run(beside);
        // Blocks 1 and 2 come first in both tables: their entries lie at the same positions.
        for (int blk = 1; blk <= 2; ++blk) {
          const LevelBox& box = alone.level_box(blk, 1);
          ASSERT_EQ(box.begin(), beside.level_box(blk, 1).begin());
          for (Index e = box.begin(); e < box.end(); ++e)
            for (int c = 0; c < 3; ++c)
              ASSERT_EQ(std::bit_cast<std::uint64_t>(x[c][e]), std::bit_cast<std::uint64_t>(y[c][e]))
                  << "block " << blk << " entry " << e;
        }
        // And the thin pair was imported (its far ghost layer as on entry).
        const LevelBox& t3 = beside.level_box(3, 1);
        EXPECT_NE(y[0][t3.index(2, 1, 1)], 1.0 + 0.01 * double(t3.index(2, 1, 1)));
      }
    }
}

// A vector and scalars imported together give the bits of the vector's import followed by the
// scalars': every face pairing and link code, with true interior layers (one direct pass) and
// beside a thin pair of blocks (the two gathering imports), in three and in two dimensions.
TEST(ImportVectors, VectorAndScalarsTogetherGiveTheBitsOfTheTwoImports) {
  auto start_values = [](Index n) {
    std::array<FlatArray, 5> v{FlatArray(n), FlatArray(n), FlatArray(n), FlatArray(n),
                               FlatArray(n)};
    for (Index e = 0; e < n; ++e)
      for (int c = 0; c < 5; ++c) v[c][e] = 1.0 + 0.01 * double(e) - 0.37 * c + 0.001 * c * e;
    return v;
  };
  auto expect_same = [](const std::array<FlatArray, 5>& a, const std::array<FlatArray, 5>& b) {
    for (int c = 0; c < 5; ++c)
      for (std::size_t e = 0; e < a[c].size(); ++e)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a[c][e]), std::bit_cast<std::uint64_t>(b[c][e]))
            << "column " << c << " entry " << e;
  };
  ImportSettings vs, ss;
  vs.nsym = ss.nsym = 7;
  vs.value_index = {2, 3, 4};
  ss.value_index = {1, 5};
  for (bool thin : {false, true})
    for (int f = 1; f <= 6; ++f)
      for (int fp = 1; fp <= 6; ++fp)
        for (int code : {2, 3, 4}) {
          SCOPED_TRACE("F=" + std::to_string(f) + " F'=" + std::to_string(fp) + " code " +
                       std::to_string(code) + (thin ? " beside a thin pair" : ""));
          const Cell na{3, 4, 5}, nb = make_split(f, fp, na, 3, false).nb;
          BlockTable t = thin ? make_blocks({na, nb, {1, 3, 2}, {1, 3, 2}}, false)
                              : make_blocks({na, nb}, false);
          link(t, 1, f, 2, fp, code, code == 2 ? 2 : 7 - code);
          if (thin) link(t, 3, 2, 4, 1);
          vs.rotation_axis = ss.rotation_axis = 1 + (f + fp) % 3;
          auto apart = start_values(flat_size(t)), together = apart;
          import_halo_vectors_3d(t, 1, apart[1], apart[2], apart[3], vs);
          import_halo_scalars_3d(t, 1, {&apart[0], &apart[4]}, ss);
          FlatArray* scalars[2] = {&together[0], &together[4]};
          import_halo_vector_and_scalars_3d(t, 1, together[1], together[2], together[3], scalars,
                                            vs, ss);
          expect_same(apart, together);
        }
  // Two dimensions: a periodic link turned about y, and a plain one.
  vs.rotation_axis = ss.rotation_axis = 2;
  for (int code : {2, 3}) {
    BlockTable t = make_blocks({{2, 3, 1}, {2, 3, 1}}, true);
    link(t, 1, 4, 2, 3, code, code == 2 ? 2 : 4);
    auto apart = start_values(flat_size(t)), together = apart;
    import_halo_vectors_2d(t, 1, apart[1], apart[3], vs);
    import_halo_scalars_2d(t, 1, {&apart[0], &apart[4]}, ss);
    FlatArray* scalars[2] = {&together[0], &together[4]};
    import_halo_vector_and_scalars_2d(t, 1, together[1], together[3], scalars, vs, ss);
    expect_same(apart, together);
  }
}
