// The cells near the end of a wall, where the dissipation takes the whole radius sum: found from
// the block table alone (the trailing edge of a C-mesh, in any orientation of its links), never at
// a wall that runs on into a wall or a symmetry plane, and applied in the first pass on the finest
// level only.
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

TEST(WallEndLayers, FollowTheLinkWhateverItsOrientation) {
  // The section's i-max end joined to the j-min face of a wake block lying across it: the link
  // reverses the order (the section's wall row j = 1 meets the wake's column i = 3), so the wall
  // runs on exactly when the wake's i-max face is closed (here a symmetry plane).
  auto across = [](FaceLink wake_i_max) {
    return table({{16, 6}, {3, 10}},
                 {{code(1), link(2, 2, 3), code(-1), code(1)},
                  {code(1), wake_i_max, link(2, 1, 2), code(1)}});
  };
  EXPECT_EQ(layers_of(across(code(1))), cells(std::set<Layer>{{1, 0, 9, 15}, {2, 1, 2, 5}}));
  EXPECT_TRUE(layers_of(across(code(-2))).empty());
  // The wake's i-min face is beside the section's row j = 6, not its wall row: closing it
  // changes nothing.
  BlockTable t = across(code(1));
  t.face(2, 1).code = -2;
  EXPECT_EQ(layers_of(t), cells(std::set<Layer>{{1, 0, 9, 15}, {2, 1, 2, 5}}));
}

// A uniform flow on a small C-mesh of thin cells (ten times longer than high): the first pass
// puts the whole radius sum of a cell, ((R(i+1) + R(i)) + R(j)) + R(j+1) as the scheme without the
// scaling by direction forms it, into both direction radii of the layers' cells, and the radii
// by direction everywhere else, the cells beside the edge included; on the coarser level every
// cell keeps its radii by direction.
TEST(WallEndLayers, TheFirstPassTakesTheWholeSumThereOnTheFinestLevelOnly) {
  auto block = [](int ni, double x0) {
    BlockSpec s;
    s.ni = ni;
    s.nj = 4;
    s.map = [x0](double xi, double eta, double zeta) {
      return Vec{x0 + 0.1 * xi, 0.1 * zeta, 0.01 * eta};
    };
    return s;
  };
  // The section (block 2) runs along x behind the lower wake (block 1), the upper wake (block 3)
  // behind it; the cut joins the wakes' j-min faces as on tarvel's grid.
  std::vector<BlockSpec> specs = {block(8, -0.8), block(16, 0.0), block(8, 1.6)};
  specs[0].faces = {code(1), link(2, 2, 1), link(2, 3, 3), code(1), code(1), code(1)};
  specs[1].faces = {link(2, 1, 2), link(2, 3, 1), code(-1), code(1), code(1), code(1)};
  specs[2].faces = {link(2, 2, 2), code(1), link(2, 1, 3), code(1), code(1), code(1)};
  Case c = build_case(specs, true, 2);
  const Primitive q{1.0, 0.2, 0.0, 0.05, 0.8};
  c.set_flow([&](Vec) { return q; });
  const CentralSettings cs{c.gamma, 0};
  ASSERT_EQ(layers_of(c.blocks), cells(std::set<Layer>{{2, 0, 2, 8}, {2, 0, 9, 15}, {1, 0, 5, 7},
                                                  {3, 0, 2, 4}}));
  const double sound = std::sqrt(c.gamma * q.p / q.rho);
  for (int level : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << "level " << level);
    DissipationWorkspace ws;
    dissipation_first_pass_2d(c.blocks, level, c.flow, c.metrics, cs, ws);
    const std::vector<WallEndLayers> layers = wall_end_layers(c.blocks);
    for (int b = 1; b <= 3; ++b) {
      const LevelBox& box = c.blocks.level_box(b, level);
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index n = box.index(i, j, 1);
          auto face_radius = [&](int d, Index f) {
            const FaceMetrics& m = d == 0 ? c.metrics.i : c.metrics.j;
            // Zero normal momentum on the wall face.
            const bool wall = d == 1 && b == 2 && f == box.index(i, 1, 1);
            const double vn = wall ? 0.0 : q.u * m.normal_x[f] + q.w * m.normal_z[f];
            return (std::abs(vn) + sound) * m.area[f];
          };
          const double ri = face_radius(0, n + 1) + face_radius(0, n);
          const double rj = face_radius(1, n + box.stride_j()) + face_radius(1, n);
          bool whole = false;
          for (const WallEndLayers& l : layers)
            whole = whole || (level == 1 && l.block == b && (l.axis == 0 ? i : j) >= l.first &&
                              (l.axis == 0 ? i : j) <= l.last);
          double radii[2];
          const double sums[2] = {ri, rj};
          direction_radii<2>(sums, radii);
          const double want_i = whole ? ri + rj : radii[0];
          const double want_j = whole ? ri + rj : radii[1];
          EXPECT_NEAR(ws.direction_radius[0][n], want_i, 1e-13 * want_i) << b << " " << i << " " << j;
          EXPECT_NEAR(ws.direction_radius[1][n], want_j, 1e-13 * want_j) << b << " " << i << " " << j;
          // The thin cells: the whole sum is several times the radius by direction along i.
          if (whole) {
            EXPECT_GT(ws.direction_radius[0][n], 2.0 * radii[0]);
          }
        }
    }
  }
}

}  // namespace
