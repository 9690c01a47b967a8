// The cells near the end of a wall, where the dissipation takes the whole radius sum along the
// wall's rows: found from the block table alone (the trailing edge of a C-mesh, in any orientation
// of its links), never at a wall that runs on into a wall or a symmetry plane, and applied in the
// first pass on the finest level only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "cases.hpp"
#include "solver/central/dissipation.hpp"
#include "solver/central/loops.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::central;
using namespace kes::solver::central::testing;

using Layer = std::tuple<int, int, int, int>;  // block, axis, first, last
using Marked = std::set<std::tuple<int, int, int>>;  // block, axis, cell index along the axis

// The cells of layers given as ranges, one entry per cell index along the axis (every cell
// across), so that two ways of cutting the same cells into ranges compare equal.
Marked cells(const std::set<Layer>& layers) {
  Marked out;
  for (const auto& [b, axis, first, last] : layers)
    for (int n = first; n <= last; ++n) out.insert({b, axis, n});
  return out;
}

Marked layers_of(const BlockTable& blocks) {
  std::set<Layer> out;
  for (const WallEndLayers& l : wall_end_layers(blocks))
    out.insert({l.block, l.axis, l.first, l.last});
  return cells(out);
}

// A block table of the given cell counts (ni, nj) and faces, finest level only.
BlockTable table(const std::vector<std::array<int, 2>>& cells,
                 const std::vector<std::array<FaceLink, 4>>& faces) {
  BlockTable t;
  t.nblock = static_cast<int>(cells.size());
  t.two_d = true;
  t.faces.resize(cells.size());
  t.levels.resize(cells.size());
  for (std::size_t b = 0; b < cells.size(); ++b) {
    for (int f = 0; f < 4; ++f) t.faces[b][f] = faces[b][f];
    t.faces[b][4] = code(1);
    t.faces[b][5] = code(1);
    LevelBox& box = t.levels[b][0];
    box.ni = cells[b][0];
    box.nj = cells[b][1];
    box.nk = 1;
    t.block_order.push_back(static_cast<int>(b) + 1);
  }
  return t;
}

// The three blocks of tarvel's C-mesh: 1 the lower wake, 2 the section (wall on j-min), 3 the
// upper wake, the cut joining the wakes' j-min faces.
BlockTable c_mesh(int wake, int section, int rows) {
  return table({{wake, rows}, {section, rows}, {wake, rows}},
               {{code(1), link(2, 2, 1), link(2, 3, 3), code(1)},
                {link(2, 1, 2), link(2, 3, 1), code(-1), code(1)},
                {link(2, 2, 2), code(1), link(2, 1, 3), code(1)}});
}

TEST(WallEndLayers, TheTrailingEdgeOfACMeshOnBothSidesOfEachEnd) {
  // The layers 2 to 8 counted from the edge's face, in the section and in each wake.
  EXPECT_EQ(layers_of(c_mesh(32, 128, 64)),
            cells(std::set<Layer>{{2, 0, 2, 8}, {2, 0, 121, 127}, {1, 0, 25, 31}, {3, 0, 2, 8}}));
  // Small blocks: at most half the block, so that one end's layers never reach the cells beside
  // the other end; none in a block of three cells or fewer.
  EXPECT_EQ(layers_of(c_mesh(6, 8, 4)),
            cells(std::set<Layer>{{2, 0, 2, 4}, {2, 0, 5, 7}, {1, 0, 4, 5}, {3, 0, 2, 3}}));
  EXPECT_TRUE(layers_of(c_mesh(3, 3, 4)).empty());
}

TEST(WallEndLayers, NoneWhereTheWallRunsOn) {
  // An O-mesh: the cut joins the block to itself, the wall on both sides of it.
  EXPECT_TRUE(layers_of(table({{64, 32}}, {{link(2, 1, 2), link(2, 1, 1), code(0), code(1)}})).empty());
  // A plate behind a symmetry-plane floor: the wall starts where the mirror ends.
  EXPECT_TRUE(layers_of(table({{16, 8}, {32, 8}},
                              {{code(1), link(2, 2, 1), code(-2), code(1)},
                               {link(2, 1, 2), code(1), code(-1), code(1)}}))
                  .empty());
  // A wall whose ends are far-field faces, or a non-matching interface.
  EXPECT_TRUE(layers_of(table({{32, 8}}, {{code(1), code(1), code(-1), code(1)}})).empty());
  EXPECT_TRUE(layers_of(table({{32, 8}, {16, 8}},
                              {{code(1), FaceLink{101, 0, 0}, code(-1), code(1)},
                               {FaceLink{-101, 0, 0}, code(1), code(1), code(1)}}))
                  .empty());
  // A symmetry plane is no wall: nothing ends where it meets the wake.
  BlockTable mirror = c_mesh(32, 128, 64);
  mirror.face(2, 3).code = -2;
  EXPECT_TRUE(layers_of(mirror).empty());
}

TEST(WallEndLayers, FollowAConformingInterfaceAsTheLinkItEquals) {
  // The lower trailing edge's link made interface 101: followed where the start-up found its
  // faces meeting cell for cell, as the plain link; not where they do not.
  BlockTable t = c_mesh(32, 128, 64);
  t.face(2, 1) = FaceLink{-101, 0, 0};
  t.face(1, 2) = FaceLink{101, 0, 0};
  // Unfound, the interface ends the wall's row at the lower edge in a face no line crosses: the
  // upper edge's wall line then has no rows to join, and neither end takes layers.
  EXPECT_TRUE(layers_of(t).empty());
  t.interface_links.resize(3);
  t.interface_links[1][0] = link(2, 1, 2);
  t.interface_links[0][1] = link(2, 2, 1);
  EXPECT_EQ(layers_of(t), layers_of(c_mesh(32, 128, 64)));
}

// A grid cut into more blocks, with cuts inside the layers: the same cells, the depth counted
// along the whole wall row and the whole wake row, every cell across the grid.
TEST(WallEndLayers, TheSameCellsWhereverTheGridIsCut) {
  // The section's lower end cut off 3 cells from the edge (block 4 holds section cells 1..3, block
  // 2 the cells 4..128): the layers 2..8 run on across the cut.
  BlockTable t = table({{32, 64}, {125, 64}, {32, 64}, {3, 64}},
                       {{code(1), link(2, 4, 1), link(2, 3, 3), code(1)},
                        {link(2, 4, 2), link(2, 3, 1), code(-1), code(1)},
                        {link(2, 2, 2), code(1), link(2, 1, 3), code(1)},
                        {link(2, 1, 2), link(2, 2, 1), code(-1), code(1)}});
  EXPECT_EQ(layers_of(t), cells(std::set<Layer>{{4, 0, 2, 3}, {2, 0, 1, 5}, {2, 0, 118, 124},
                                                {1, 0, 25, 31}, {3, 0, 2, 8}}));
  // Cut across at j = 10 (blocks 4..6 the outer rows): the outer blocks take the same columns.
  t = table({{32, 10}, {128, 10}, {32, 10}, {32, 54}, {128, 54}, {32, 54}},
            {{code(1), link(2, 2, 1), link(2, 3, 3), link(2, 4, 3)},
             {link(2, 1, 2), link(2, 3, 1), code(-1), link(2, 5, 3)},
             {link(2, 2, 2), code(1), link(2, 1, 3), link(2, 6, 3)},
             {code(1), link(2, 5, 1), link(2, 1, 4), code(1)},
             {link(2, 4, 2), link(2, 6, 1), link(2, 2, 4), code(1)},
             {link(2, 5, 2), code(1), link(2, 3, 4), code(1)}});
  Marked want;
  for (const auto& [b, axis, n] : layers_of(c_mesh(32, 128, 64))) {
    want.insert({b, axis, n});
    want.insert({b + 3, axis, n});
  }
  EXPECT_EQ(layers_of(t), want);
  // A wall row of 10 cells over two blocks of 5: the layers of each end stop halfway (2..5).
  t = table({{32, 8}, {5, 8}, {5, 8}, {32, 8}},
            {{code(1), link(2, 2, 1), link(2, 4, 3), code(1)},
             {link(2, 1, 2), link(2, 3, 1), code(-1), code(1)},
             {link(2, 2, 2), link(2, 4, 1), code(-1), code(1)},
             {link(2, 3, 2), code(1), link(2, 1, 3), code(1)}});
  EXPECT_EQ(layers_of(t), cells(std::set<Layer>{{2, 0, 2, 5}, {3, 0, 1, 4}, {1, 0, 25, 31},
                                                {4, 0, 2, 8}}));
}

TEST(WallEndLayers, FollowTheLinkWhateverItsOrientation) {
  // The section's i-max end joined to the j-min face of an upper wake block lying across it: the
  // link reverses the order (the section's wall row j = 1 meets the wake's column i = 6, whose
  // rows run along j), and the cut joins that column's i-max face to the lower wake's j-min face
  // (the lower wake's row cell 9 - d meets the column's cell d, both d cells from the edge).
  auto across = [](FaceLink cut_upper, FaceLink cut_lower) {
    return table({{16, 6}, {6, 8}, {8, 6}},
                 {{link(2, 3, 2), link(2, 2, 3), code(-1), code(1)},
                  {code(1), cut_upper, link(2, 1, 2), code(1)},
                  {code(1), link(2, 1, 1), cut_lower, code(1)}});
  };
  const Marked turned = cells(std::set<Layer>{{1, 0, 2, 15}, {2, 1, 2, 4}, {3, 0, 5, 7}});
  EXPECT_EQ(layers_of(across(link(2, 3, 3), link(2, 2, 2))), turned);
  // Without the cut the two wakes' rows are not joined: none; closed, the wall runs on.
  EXPECT_TRUE(layers_of(across(code(1), code(1))).empty());
  EXPECT_TRUE(layers_of(across(code(-2), code(-2))).empty());
  // The upper wake's i-min face is beside the section's row j = 6, not its wall row: closing it
  // changes nothing.
  BlockTable t = across(link(2, 3, 3), link(2, 2, 2));
  t.face(2, 1).code = -2;
  EXPECT_EQ(layers_of(t), turned);
}

// A wall whose rows run on at one end only, or at both ends into rows that the grid's cut does not
// join to each other, is no trailing edge.
TEST(WallEndLayers, NoneWhereTheRowsBeyondTheWallAreNotJoinedByTheCut) {
  // The C-mesh with its wake cut opened into far-field faces, or joined to a third wake.
  BlockTable open = c_mesh(32, 128, 64);
  open.face(1, 3) = code(1);
  open.face(3, 3) = code(1);
  EXPECT_TRUE(layers_of(open).empty());
  // The lower wake's cut joined to itself (its row meets itself at the mirror place), the upper
  // wake's likewise.
  BlockTable self = c_mesh(32, 128, 64);
  self.face(1, 3) = link(2, 1, 3);
  self.face(3, 3) = link(2, 3, 3);
  EXPECT_TRUE(layers_of(self).empty());
  // A section whose lower end runs into a far field: the upper end alone.
  BlockTable one_end = c_mesh(32, 128, 64);
  one_end.face(2, 1) = code(1);
  one_end.face(1, 2) = code(1);
  EXPECT_TRUE(layers_of(one_end).empty());
}

// The blocks of a three-dimensional table: cell counts (ni, nj, nk) and six faces each.
BlockTable table_3d(const std::vector<std::array<int, 3>>& cells,
                    const std::vector<std::array<FaceLink, 6>>& faces) {
  BlockTable t;
  t.nblock = static_cast<int>(cells.size());
  t.two_d = false;
  t.faces = faces;
  t.levels.resize(cells.size());
  for (std::size_t b = 0; b < cells.size(); ++b) {
    LevelBox& box = t.levels[b][0];
    box.ni = cells[b][0];
    box.nj = cells[b][1];
    box.nk = cells[b][2];
    t.block_order.push_back(static_cast<int>(b) + 1);
  }
  return t;
}

// A wing's O-mesh block (i closed round the section, the wall at j-min, the span along k) with a
// tip block beyond its k-max face whose face in the wall's plane (j-min) is the sheet of zero
// thickness that the tip's grid closes on, linked to itself with i reversed (its two sides the
// upper and lower surface's continuation): the wall ends along the span, and the cut beyond the
// tip joins the rows of different chord stations, never the two ends of one wall line. The span's
// root is a symmetry plane, or a second tip.
TEST(WallEndLayers, NoneAtAWingTip) {
  const FaceLink far = code(1);
  const std::array<FaceLink, 6> tip_faces{far, far, link(2, 2, 3), far, link(2, 1, 6), far};
  BlockTable root = table_3d({{32, 8, 8}, {32, 8, 8}},
                             {{link(2, 1, 2), link(2, 1, 1), code(-1), far, code(-2), link(2, 2, 5)},
                              tip_faces});
  EXPECT_TRUE(layers_of(root).empty());
  // The tip's sheet and its far faces the same, the wing with a tip at each end.
  BlockTable two_tips =
      table_3d({{32, 8, 8}, {32, 8, 8}, {32, 8, 8}},
               {{link(2, 1, 2), link(2, 1, 1), code(-1), far, link(2, 3, 6), link(2, 2, 5)},
                tip_faces,
                {far, far, link(2, 3, 3), far, far, link(2, 1, 5)}});
  EXPECT_TRUE(layers_of(two_tips).empty());
  // The tip block closed round the section like the wing's: none either.
  BlockTable closed = root;
  closed.face(2, 1) = link(2, 2, 2);
  closed.face(2, 2) = link(2, 2, 1);
  EXPECT_TRUE(layers_of(closed).empty());
}

// A uniform flow on a small C-mesh of thin cells (ten times longer than high), two-dimensional and
// extruded over two cells between symmetry planes, with its rows along each index direction in
// turn: the first pass puts the whole radius sum of a cell, ((R(i+1) + R(i)) + R(j)) + R(j+1)
// (+ R(k) + R(k+1)) as the scheme without the scaling by direction forms it, into the radius of
// the layers' axis (along the rows, across the edge's face) of the layers' cells, and the radii by
// direction into their other directions and everywhere else, the cells beside the edge included;
// on the coarser level every cell keeps its radii by direction.
TEST(WallEndLayers, TheFirstPassTakesTheWholeSumAlongTheRowsOnTheFinestLevelOnly) {
  struct Orientation {
    bool two_d;
    int along, across, span;  // the index direction of the rows, across them, and of the span
    // Whether the link between the wakes' low faces across the rows joins the two rows at the
    // same distance from the edge (it reverses the rows' index): a link between two k-min faces
    // reverses i, one between two i-min faces j, and none reverses k.
    bool joined;
  };
  for (const Orientation o : {Orientation{true, 0, 1, 2, true}, Orientation{false, 0, 1, 2, true},
                              Orientation{true, 1, 0, 2, true}, Orientation{false, 1, 0, 2, true},
                              Orientation{false, 1, 2, 0, false},
                              Orientation{false, 2, 0, 1, false}}) {
    const bool two_d = o.two_d;
    SCOPED_TRACE(::testing::Message() << (two_d ? "2D" : "3D") << ", rows along " << o.along);
    const int role[3] = {o.along, o.across, o.span};  // the index direction of each role
    // Rows along x, the wall's normal +z, the span along y; the i and j of a two-dimensional grid
    // swapped turn the normal to -z, so that every block keeps its cells right-handed.
    const double normal = two_d && o.along == 1 ? -1.0 : 1.0;
    auto block = [&](int cells_along, double x0) {
      BlockSpec s;
      int cells[3];
      cells[o.along] = cells_along;
      cells[o.across] = 4;
      cells[o.span] = two_d ? 1 : 2;
      s.ni = cells[0];
      s.nj = cells[1];
      s.nk = cells[2];
      s.map = [x0, normal, o](double xi, double eta, double zeta) {
        const double t[3] = {xi, eta, zeta};
        return Vec{x0 + 0.1 * t[o.along], 0.1 * t[o.span], normal * 0.01 * t[o.across]};
      };
      return s;
    };
    // A face given by its role (0 along the rows, 1 across, 2 the span) and side, and a link to
    // one.
    auto face = [&](int r, int side) { return 2 * role[r] + side; };
    auto to = [&](int b, int r, int side) { return link(2, b, face(r, side) + 1); };
    // The section (block 2) runs along x behind the lower wake (block 1), the upper wake (block 3)
    // behind it; the cut joins the wakes' low faces across the rows, as on tarvel's grid.
    const FaceLink span_face = two_d ? code(1) : code(-2);
    std::vector<BlockSpec> specs = {block(8, -0.8), block(16, 0.0), block(8, 1.6)};
    const FaceLink faces[3][4] = {{code(1), to(2, 0, 0), to(3, 1, 0), code(1)},
                                  {to(1, 0, 1), to(3, 0, 0), code(-1), code(1)},
                                  {to(2, 0, 1), code(1), to(1, 1, 0), code(1)}};
    for (int b = 0; b < 3; ++b) {
      for (int f = 0; f < 4; ++f) specs[b].faces[face(f / 2, f % 2)] = faces[b][f];
      specs[b].faces[face(2, 0)] = span_face;
      specs[b].faces[face(2, 1)] = span_face;
    }
    Case c = build_case(specs, two_d, 2);
    const Primitive q{1.0, 0.2, 0.0, 0.05, 0.8};
    c.set_flow([&](Vec) { return q; });
    const CentralSettings cs{c.gamma, 0};
    if (o.joined)
      ASSERT_EQ(layers_of(c.blocks), cells(std::set<Layer>{{2, o.along, 2, 15},
                                                           {1, o.along, 5, 7},
                                                           {3, o.along, 2, 4}}));
    else
      ASSERT_TRUE(layers_of(c.blocks).empty());
    const double sound = std::sqrt(c.gamma * q.p / q.rho);
    const int dims = two_d ? 2 : 3;
    for (int level : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "level " << level);
      DissipationWorkspace ws;
      if (two_d)
        dissipation_first_pass_2d(c.blocks, level, c.flow, c.metrics, cs, ws);
      else
        dissipation_first_pass_3d(c.blocks, level, c.flow, c.metrics, cs, ws);
      const std::vector<WallEndLayers> layers = wall_end_layers(c.blocks);
      for (int b = 1; b <= 3; ++b) {
        const LevelBox& box = c.blocks.level_box(b, level);
        for (int k = 1; k <= box.nk; ++k)
          for (int j = 1; j <= box.nj; ++j)
            for (int i = 1; i <= box.ni; ++i) {
              const int at[3] = {i, j, k};
              const Index n = box.index(i, j, k);
              auto face_radius = [&](int d, Index f) {
                const FaceMetrics& m = c.metrics.family(d);
                // Zero normal momentum on the wall face.
                const bool wall = d == o.across && b == 2 && at[d] == 1 && f == n;
                const double vn = wall ? 0.0 : q.u * m.normal_x[f] + q.w * m.normal_z[f];
                return (std::abs(vn) + sound) * m.area[f];
              };
              double sums[3] = {0.0, 0.0, 0.0};
              for (int d = 0; d < dims; ++d)
                sums[d] = face_radius(d, n + box.stride(d)) + face_radius(d, n);
              const double whole_sum = (sums[0] + sums[1]) + sums[2];
              bool whole = false;
              for (const WallEndLayers& l : layers)
                whole = whole || (level == 1 && l.block == b && at[l.axis] >= l.first &&
                                  at[l.axis] <= l.last);
              double radii[3];
              if (two_d)
                direction_radii<2>(sums, radii);
              else
                direction_radii<3>(sums, radii);
              for (int d = 0; d < dims; ++d) {
                const double want = whole && d == o.along ? whole_sum : radii[d];
                EXPECT_NEAR(ws.direction_radius[d][n], want, 1e-13 * want)
                    << "direction " << d << ", block " << b << " cell " << i << " " << j << " "
                    << k;
              }
              // The thin cells: the whole sum is several times the radius by direction along
              // the rows, and differs from it across them by more than a tenth.
              if (whole) {
                EXPECT_GT(ws.direction_radius[o.along][n], 2.0 * radii[o.along]);
                EXPECT_GT(std::abs(whole_sum - radii[o.across]), 0.1 * radii[o.across]);
              }
            }
      }
    }
  }
}

// An extruded C-mesh: the layers of its section, every cell along the span (the span's ends are
// symmetry planes, which end no wall).
TEST(WallEndLayers, AnExtrudedCMeshTakesTheLayersOfItsSection) {
  BlockTable t = c_mesh(32, 128, 64);
  t.two_d = false;
  for (int b = 1; b <= 3; ++b) {
    t.face(b, 5) = code(-2);
    t.face(b, 6) = code(-2);
    t.level_box(b, 1).nk = 6;
  }
  EXPECT_EQ(layers_of(t), layers_of(c_mesh(32, 128, 64)));
}

}  // namespace
