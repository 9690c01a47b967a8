/*
 * Checks how the layer of ghost cells around a block is filled, and how points and grids are
 * turned for rotating runs. Interior cells run from 1 to max - 1 and ghosts sit at 0 and max,
 * where max is the node count. The tag code on each face decides whether a ghost copies its own
 * neighbour, extrapolates, takes a partner block's cell or stays as it was. Edge and corner ghosts
 * come from a separate pass that runs after the face ghosts. The helper blocks give each interior
 * cell its own value, so a copy from the wrong place shows up.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "post/ghosts.hpp"
#include "post/grid_rotation.hpp"

using namespace kes::post;
using kes::post::testing::cartesian_nodes;
using kes::post::testing::uniform_face_tags;

namespace {

// Interior cell values: rho = 1 + i + 10 j + 100 k, other arrays offset from it.
void fill_interior(const BlockDims& d, BlockCells& q, double shift = 0.0) {
  // Only interior cells are set. Ghosts keep their starting zero, which the tests use to recognise
  // a cell that was not written.
  for (int k = 1; k < d.kmax; ++k)
    for (int j = 1; j < d.jmax; ++j)
      for (int i = 1; i < d.imax; ++i) {
        // Each index has its own decimal place, so a value tells its cell: (1, 2, 1) gives 122, or
        // 1122 with the shift of 1000 used for a second block. The fractions added below tell the
        // arrays apart.
        const double v = shift + 1 + i + 10 * j + 100 * k;
        q.rho(i, j, k) = v;
        q.mx(i, j, k) = v + 0.1;
        q.my(i, j, k) = v + 0.2;
        q.mz(i, j, k) = v + 0.3;
        q.e(i, j, k) = v + 0.4;
        q.p(i, j, k) = v + 0.5;
        q.mut(i, j, k) = v + 0.6;
        q.vort(i, j, k) = 2 * v;
        q.lambda2(i, j, k) = -v;
      }
}

struct OneBlock {
  BlockDims d;
  std::vector<BlockDims> dims;
  BlockNodes nodes;
  std::vector<BlockCells> cells;
  ConnectivityTags tags;
  OneBlock(BlockDims dd, int code, double h = 1.0)
      : d(dd), dims{dd}, nodes(cartesian_nodes(dd, h, h, h)), cells{BlockCells(dd)},
        tags{uniform_face_tags(dd, code)} {
    fill_interior(d, cells[0]);
  }
  // The quarter turn about z is only there to complete the call; the codes given to a single block
  // here have no periodic partner.
  void fill_flow() { fill_flow_ghost_cells(1, dims, nodes, tags, sector_turn(4, 3), cells); }
  BlockCells& q() { return cells[0]; }
};

}  // namespace

TEST(FlowGhosts, PhysicalBoundariesCopyTheFirstCell) {
  // The checks below touch all six faces, with a different array on most of them, so a mix-up of
  // face or array would fail.
  for (int code : {0, -1, 1, -2, -3, -98}) {
    OneBlock b(BlockDims{4, 3, 3}, code);
    b.fill_flow();
    BlockCells& q = b.q();
    EXPECT_EQ(q.rho(0, 1, 2), q.rho(1, 1, 2)) << code;
    EXPECT_EQ(q.mx(4, 2, 1), q.mx(3, 2, 1)) << code;
    EXPECT_EQ(q.my(2, 0, 1), q.my(2, 1, 1)) << code;
    EXPECT_EQ(q.mz(2, 3, 1), q.mz(2, 2, 1)) << code;
    EXPECT_EQ(q.p(1, 1, 0), q.p(1, 1, 1)) << code;
    EXPECT_EQ(q.mut(1, 2, 3), q.mut(1, 2, 2)) << code;
    EXPECT_EQ(q.rho(0, 0, 1), 0.0) << "edges are not written";
  }
}

TEST(FlowGhosts, UnknownCodesLeaveTheZeroStart) {
  // The sign matters: 98 is ignored here, while -98 above copies the first cell.
  for (int code : {99, -99, 5, 29, 31, 41, 98}) {
    OneBlock b(BlockDims{3, 3, 3}, code);
    b.fill_flow();
    EXPECT_EQ(b.q().rho(0, 1, 1), 0.0) << code;
    EXPECT_EQ(b.q().p(1, 1, 3), 0.0) << code;
  }
}

TEST(FlowGhosts, NonMatchingInterfaceExtrapolatesOnEveryFace) {
  // Both signs, and values beyond 100, extrapolate. For rho at (0, 2, 1) the inner cells hold 122
  // and 123, so the ghost becomes 121; the spacing of 0.5 must cancel out.
  for (int code : {100, -100, 250}) {
    OneBlock b(BlockDims{4, 4, 4}, code, 0.5);
    b.fill_flow();
    BlockCells& q = b.q();
    // Uniform spacing: ghost = 2 q1 - q2.
    EXPECT_NEAR(q.rho(0, 2, 1), 2 * q.rho(1, 2, 1) - q.rho(2, 2, 1), 1e-12);
    EXPECT_NEAR(q.mx(4, 1, 2), 2 * q.mx(3, 1, 2) - q.mx(2, 1, 2), 1e-12);
    EXPECT_NEAR(q.my(1, 0, 3), 2 * q.my(1, 1, 3) - q.my(1, 2, 3), 1e-12);
    EXPECT_NEAR(q.mz(3, 4, 1), 2 * q.mz(3, 3, 1) - q.mz(3, 2, 1), 1e-12);
    EXPECT_NEAR(q.e(2, 3, 0), 2 * q.e(2, 3, 1) - q.e(2, 3, 2), 1e-12);
    EXPECT_NEAR(q.p(2, 2, 4), 2 * q.p(2, 2, 3) - q.p(2, 2, 2), 1e-12);
  }
}

TEST(FlowGhosts, StretchedExtrapolation) {
  OneBlock b(BlockDims{4, 2, 2}, 100);
  // Spacings h1 = 1 (cell 1) and h2 = 3 (cell 2) in i.
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j) {
      b.nodes.x(1, j, k) = 1.0;
      b.nodes.x(2, j, k) = 4.0;
      b.nodes.x(3, j, k) = 5.0;
    }
  b.fill_flow();
  BlockCells& q = b.q();
  // The ghost is a mirror image of cell 1, so its centre is 1 away from that of cell 1, while the
  // centres of cells 1 and 2 are 2 apart. The difference is thus scaled by 2 * h1 / (h1 + h2) =
  // 0.5, and 112 and 113 give 111.5.
  EXPECT_NEAR(q.rho(0, 1, 1), q.rho(1, 1, 1) + (q.rho(1, 1, 1) - q.rho(2, 1, 1)) * 2.0 * 1.0 / 4.0, 1e-12);
}

TEST(FlowGhosts, OneCellThickBlockCopiesAtAnInterface) {
  // With a single cell in i there is no second cell to extrapolate from, so both i ghosts fall
  // back to copying cell 1.
  OneBlock b(BlockDims{2, 3, 3}, 100);
  b.fill_flow();
  EXPECT_EQ(b.q().rho(0, 1, 1), b.q().rho(1, 1, 1));
  EXPECT_EQ(b.q().rho(2, 1, 1), b.q().rho(1, 1, 1));
}

namespace {

// Two 3 x 3 x 3 blocks side by side in i: block 1's i-max linked to block 2's i-min.
struct TwoBlocks {
  BlockDims d{3, 3, 3};
  std::vector<BlockDims> dims{d, d};
  std::vector<BlockNodes> nodes{cartesian_nodes(d), cartesian_nodes(d)};
  std::vector<BlockCells> cells{BlockCells(d), BlockCells(d)};
  ConnectivityTags tags{uniform_face_tags(d, 1), uniform_face_tags(d, 1)};
  // Every face starts with code 1, and only the two touching faces are then turned into links.
  // code12 and turn12 belong to block 1's face 2, code21 and turn21 to block 2's face 1.
  TwoBlocks(int code12, int code21, int turn12, int turn21) {
    fill_interior(d, cells[0]);
    fill_interior(d, cells[1], 1000.0);
    for (int c = 1; c <= 2; ++c)
      for (int a = 1; a <= 2; ++a) {
        const PartnerCells p12 = partner_cells(2, a, c, 1, d, 3);
        // Records run with a fastest, two per row: (a 2, c 1) is entry 1 and (a 1, c 2) is entry
        // 2. The block number stored in the record counts from 1, unlike the vector indices.
        tags[0][1].patch[0][static_cast<std::size_t>((a - 1) + 2 * (c - 1))] = TagRecord{code12, 2, p12.i1, p12.j1, p12.k1};
        const PartnerCells p21 = partner_cells(1, a, c, 2, d, 3);
        tags[1][0].patch[0][static_cast<std::size_t>((a - 1) + 2 * (c - 1))] = TagRecord{code21, 1, p21.i1, p21.j1, p21.k1};
      }
    // The turn is stored with the receiving face. At NSYM 4 about z, +1 takes an arriving momentum
    // (1, 0, 0) to (0, 1, 0), -1 takes it to (0, -1, 0), and 0 leaves it alone.
    tags[0][1].turn[0] = turn12;
    tags[1][0].turn[0] = turn21;
  }
  void fill(int nsym, int axis) {
    // The order of the blocks does not matter: links read interior cells of the partner and write
    // only ghosts, so the first fill changes nothing the second one reads.
    for (int b = 1; b <= 2; ++b)
      fill_flow_ghost_cells(b, dims, nodes[static_cast<std::size_t>(b - 1)], tags, sector_turn(nsym, axis), cells);
  }
};

}  // namespace

TEST(FlowGhosts, MatchedLinkCopiesThePartner) {
  TwoBlocks t(2, 2, 0, 0);
  t.fill(4, 3);
  // The partner's value is 1212, whereas the block's own neighbour holds 213, so a fallback to an
  // own copy would be noticed.
  EXPECT_EQ(t.cells[0].rho(3, 1, 2), t.cells[1].rho(1, 1, 2));
  EXPECT_EQ(t.cells[0].mx(3, 2, 1), t.cells[1].mx(1, 2, 1));
  EXPECT_EQ(t.cells[1].p(0, 2, 2), t.cells[0].p(2, 2, 2));
}

TEST(FlowGhosts, PeriodicTurnFollowsTheSendingFace) {
  // Axis z, NSYM 4: a partner momentum (1, 0, 0) arrives as (0, 1, 0) from a code-3 face and
  // as (0, -1, 0) from a code-4 face, the solver's exchange rule.
  auto set_momentum = [](BlockCells& q) {
    for (int k = 1; k <= 2; ++k)
      for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 2; ++i) {
          q.mx(i, j, k) = 1.0;
          q.my(i, j, k) = 0.0;
          q.mz(i, j, k) = 0.25;
        }
  };
  // Paired link: block 1 face 2 code 3, block 2 face 1 code 4.
  {
    TwoBlocks t(3, 4, /*turn12=*/-1, /*turn21=*/+1);
    set_momentum(t.cells[0]);
    set_momentum(t.cells[1]);
    t.fill(4, 3);
    EXPECT_NEAR(t.cells[0].mx(3, 1, 1), 0.0, 1e-15);
    EXPECT_NEAR(t.cells[0].my(3, 1, 1), -1.0, 1e-15);
    // The component along the axis is not changed by the turn, so exact equality holds.
    EXPECT_EQ(t.cells[0].mz(3, 1, 1), 0.25);
    EXPECT_NEAR(t.cells[1].mx(0, 1, 1), 0.0, 1e-15);
    EXPECT_NEAR(t.cells[1].my(0, 1, 1), 1.0, 1e-15);
    // Density is a scalar and must arrive unturned, even over a periodic link.
    EXPECT_EQ(t.cells[1].rho(0, 1, 1), t.cells[0].rho(2, 1, 1));
  }
  // Unpaired link: block 1 face 2 code 3, block 2 face 1 code 2: only block 2 receives turned.
  {
    TwoBlocks t(3, 2, /*turn12=*/0, /*turn21=*/+1);
    set_momentum(t.cells[0]);
    set_momentum(t.cells[1]);
    t.fill(4, 3);
    // The sender's code is 2, so nothing is turned here although the receiving face itself has
    // code 3.
    EXPECT_EQ(t.cells[0].mx(3, 1, 1), 1.0);
    EXPECT_EQ(t.cells[0].my(3, 1, 1), 0.0);
    EXPECT_NEAR(t.cells[1].mx(0, 1, 1), 0.0, 1e-15);
    EXPECT_NEAR(t.cells[1].my(0, 1, 1), 1.0, 1e-15);
  }
}

TEST(FlowGhosts, PeriodicCodesThirtyAndFortyActLikeThreeAndFour) {
  TwoBlocks a(3, 4, -1, 1), b(30, 40, -1, 1);
  // A sixth of a turn about x mixes only my and mz, so these are the components compared.
  a.fill(6, 1);
  b.fill(6, 1);
  EXPECT_EQ(a.cells[0].my(3, 2, 2), b.cells[0].my(3, 2, 2));
  EXPECT_EQ(a.cells[1].mz(0, 1, 2), b.cells[1].mz(0, 1, 2));
}

TEST(FlowGhosts, NsymOneReturnsTheMomentum) {
  TwoBlocks t(3, 4, -1, 1);
  // One sector is a full 360 degree turn. About y it acts on mx and mz, and rounding in the sine
  // and cosine scales with values near 1100, hence a tolerance in place of equality.
  t.fill(1, 2);
  EXPECT_NEAR(t.cells[0].mx(3, 1, 1), t.cells[1].mx(1, 1, 1), 1e-12);
  EXPECT_NEAR(t.cells[0].mz(3, 1, 1), t.cells[1].mz(1, 1, 1), 1e-12);
}

TEST(FlowGhosts, LaterPatchOverwrites) {
  TwoBlocks t(2, 2, 0, 0);
  FaceTags& f = t.tags[0][1];
  // np is the number of patches in use. The second patch covers the same four cells, and its code
  // 0 replaces the partner value with the own copy.
  f.np = 2;
  f.patch[1].assign(4, TagRecord{0, 0, 0, 0, 0});
  t.fill(4, 3);
  EXPECT_EQ(t.cells[0].rho(3, 1, 1), t.cells[0].rho(2, 1, 1));
  // Code 99 writes nothing, so the first patch's link must show through again and replace the 113
  // left by the previous fill with 1112.
  f.patch[1].assign(4, TagRecord{99, 0, 0, 0, 0});
  t.fill(4, 3);
  EXPECT_EQ(t.cells[0].rho(3, 1, 1), t.cells[1].rho(1, 1, 1));
}

TEST(DerivedGhosts, CodesAndSources) {
  struct Case { int code; bool own; };
  // Derived arrays follow other rules than the flow arrays: -99 copies the own cell here but is
  // ignored there, and codes of size 100 and above copy instead of extrapolating.
  for (Case c : {Case{1, true}, Case{0, true}, Case{-2, true}, Case{-99, true}, Case{-100, true},
                 Case{100, true}, Case{512, true}}) {
    OneBlock b(BlockDims{3, 4, 3}, c.code);
    fill_derived_face_ghosts(1, b.dims, b.tags, b.cells);
    EXPECT_EQ(b.q().vort(0, 2, 1), b.q().vort(1, 2, 1)) << c.code;
    EXPECT_EQ(b.q().lambda2(2, 4, 2), b.q().lambda2(2, 3, 2)) << c.code;
    EXPECT_EQ(b.q().vort(1, 1, 3), b.q().vort(1, 1, 2)) << c.code;
  }
  for (int code : {5, 29, 31, 99}) {
    OneBlock b(BlockDims{3, 3, 3}, code);
    fill_derived_face_ghosts(1, b.dims, b.tags, b.cells);
    EXPECT_EQ(b.q().vort(0, 1, 1), 0.0) << code;
  }
  // Links copy the partner unchanged, periodic ones too.
  for (int code : {2, 3, 40}) {
    // Both faces carry a turn of 1, yet vort and lambda2 are scalars and must come over as they
    // are.
    TwoBlocks t(code, code, 1, 1);
    fill_derived_face_ghosts(1, t.dims, t.tags, t.cells);
    EXPECT_EQ(t.cells[0].vort(3, 2, 1), t.cells[1].vort(1, 2, 1));
    EXPECT_EQ(t.cells[0].lambda2(3, 2, 1), t.cells[1].lambda2(1, 2, 1));
  }
}

TEST(EdgeCorners, FarFieldBlockOfOnes) {
  BlockDims d{4, 3, 5};
  OneBlock b(d, 1);
  BlockArray& v = b.q().vort;
  for (int k = 1; k < d.kmax; ++k)
    for (int j = 1; j < d.jmax; ++j)
      for (int i = 1; i < d.imax; ++i) v(i, j, k) = 1.0;
  fill_derived_face_ghosts(1, b.dims, b.tags, b.cells);
  // This pass gets no tags, so it cannot fill face ghosts itself; they have to be in place by now,
  // or zeros would enter the edges.
  fill_edge_corner_ghosts(d, v);
  for (int k = 0; k <= d.kmax; ++k)
    for (int j = 0; j <= d.jmax; ++j)
      for (int i = 0; i <= d.imax; ++i) {
        // Counts the directions in which the cell is a ghost: 0 is interior, 1 a face, 2 an edge,
        // 3 a corner. For example (0, 3, 2) gives 2, because jmax is 3.
        const int ghosts = (i == 0 || i == d.imax) + (j == 0 || j == d.jmax) + (k == 0 || k == d.kmax);
        if (ghosts == 3)
          EXPECT_EQ(v(i, j, k), 0.9999998999999999);
        else
          EXPECT_EQ(v(i, j, k), 1.0);
      }
}

TEST(EdgeCorners, LinearFieldInI) {
  BlockDims d{5, 4, 3};
  OneBlock b(d, 1);
  BlockArray& v = b.q().vort;
  for (int k = 1; k < d.kmax; ++k)
    for (int j = 1; j < d.jmax; ++j)
      for (int i = 1; i < d.imax; ++i) v(i, j, k) = i;
  fill_derived_face_ghosts(1, b.dims, b.tags, b.cells);
  fill_edge_corner_ghosts(d, v);
  EXPECT_EQ(v(0, 2, 1), 1.0);
  EXPECT_EQ(v(5, 2, 1), 4.0);
  EXPECT_EQ(v(0, 0, 1), 1.0);
  EXPECT_EQ(v(0, 1, 0), 1.0);
  EXPECT_EQ(v(1, 0, 0), 1.0);
  // The edge ghosts next to this corner, (1, 0, 0), (0, 1, 0) and (0, 0, 1), are all 1, so it gets
  // the same value as in a field of ones.
  EXPECT_EQ(v(0, 0, 0), 0.9999998999999999);
}

TEST(Rotation, PointTurns) {
  // At 270 degrees the sine is -1 and the cosine 0, so about z the point (1, 0, 5) goes to (0, -1,
  // 5), and about x the point (0, 1, 0) goes to (0, 0, -1).
  const double th = 270.0 * 3.141592653589793 / 180.0;
  const double s = std::sin(th), c = std::cos(th);
  EXPECT_NEAR(rotate_point_x(3, 1, 0, 5, s, c), 0.0, 1e-15);
  EXPECT_NEAR(rotate_point_y(3, 1, 0, 5, s, c), -1.0, 1e-15);
  EXPECT_EQ(rotate_point_z(3, 1, 0, 5, s, c), 5.0);
  EXPECT_NEAR(rotate_point_y(1, 0, 1, 0, s, c), 0.0, 1e-15);
  EXPECT_NEAR(rotate_point_z(1, 0, 1, 0, s, c), -1.0, 1e-15);
  // Axis 0 means no rotation and returns the point, while an axis outside the known ones, such as
  // 7, yields 0.
  EXPECT_EQ(rotate_point_x(0, 1, 2, 3, s, c), 1.0);
  EXPECT_EQ(rotate_point_y(0, 1, 2, 3, s, c), 2.0);
  EXPECT_EQ(rotate_point_z(0, 1, 2, 3, s, c), 3.0);
  EXPECT_EQ(rotate_point_x(7, 1, 2, 3, s, c), 0.0);
}

TEST(Rotation, GridTurnOnlyForRigidlyRotatingRuns) {
  PostSettings s;
  s.rotation_omega = 0.5;
  s.soln_period = 0.25;
  s.rotation_axis = 3;
  for (int rt : {0, 1, 3, 4, 5}) {
    s.run_type = static_cast<kes::RunType>(rt);
    EXPECT_FALSE(grid_turn_applies(s)) << rt;
  }
  s.run_type = kes::RunType::UnsteadyRigid;
  EXPECT_TRUE(grid_turn_applies(s));
  // A rate this small counts as no rotation even in a rigid run. The 0.5 is put back afterwards
  // because the grid turn below needs it.
  s.rotation_omega = 1e-4;
  EXPECT_FALSE(grid_turn_applies(s));
  s.rotation_omega = 0.5;
  // Dump number times period fraction times 360: 3 * 0.25 * 360 = 270 degrees.
  EXPECT_DOUBLE_EQ(dump_angle_degrees(3, 0.25), 270.0);

  BlockDims d{2, 2, 2};
  std::vector<BlockDims> dims{d};
  std::vector<BlockNodes> nodes{cartesian_nodes(d)};
  kes::post::testing::TestConsole tc;
  // Turns the nodes in place, so the node at (1, 0, 1) ends up at (0, -1, 1).
  rotate_grid_to_dump_angle(3, s, dims, nodes, tc.console);
  EXPECT_NEAR(nodes[0].x(1, 0, 1), 0.0, 1e-15);
  EXPECT_NEAR(nodes[0].y(1, 0, 1), -1.0, 1e-15);
  EXPECT_EQ(nodes[0].z(1, 0, 1), 1.0);
  EXPECT_NE(tc.out.str().find("THETA="), std::string::npos);
  s.run_type = kes::RunType::UnsteadyFixed;
  kes::post::testing::TestConsole quiet;
  rotate_grid_to_dump_angle(3, s, dims, nodes, quiet.console);
  EXPECT_EQ(quiet.out.str(), "");
}
