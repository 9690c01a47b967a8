#include "solver/output/vorticity.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "fixture.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::output {
namespace {

using testing::CartesianBlock;
using Cell = std::array<int, 3>;

std::vector<std::string> lines_of(const std::string& name) {
  std::ifstream in(name);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// ---- cell values -----------------------------------------------------------------------------

void set_velocity(SolverContext& ctx, const CartesianBlock& b,
                  const std::function<std::array<double, 3>(double, double, double)>& u) {
  testing::fill_cells(ctx, b, 1, ctx.flow.rho, [](double, double, double) { return 1.0; });
  testing::fill_cells(ctx, b, 1, ctx.flow.rho_u,
                      [&](double x, double y, double z) { return u(x, y, z)[0]; });
  testing::fill_cells(ctx, b, 1, ctx.flow.rho_v,
                      [&](double x, double y, double z) { return u(x, y, z)[1]; });
  testing::fill_cells(ctx, b, 1, ctx.flow.rho_w,
                      [&](double x, double y, double z) { return u(x, y, z)[2]; });
}

TEST(CellVorticity, SolidBodyRotationGivesTwiceTheRateAndMinusFourRateSquared) {
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 4;
  b.nj = 3;
  b.nk = 5;
  b.dx = 0.5;
  b.dy = 0.25;
  b.dz = 0.4;
  testing::build_context(ctx, {b}, false);
  const double omega = 1.5;
  set_velocity(ctx, b, [&](double x, double y, double) {
    return std::array<double, 3>{-omega * y, omega * x, 0.0};
  });
  FlatArray vort(ctx.flow.rho.size(), 0.0), l2(ctx.flow.rho.size(), 0.0);
  compute_cell_vorticity(ctx.blocks, ctx.flow, ctx.metrics, vort, l2);
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  for (int k = 1; k <= box.nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) {
        EXPECT_NEAR(vort[box.index(i, j, k)], 2 * omega, 1e-12);
        EXPECT_NEAR(l2[box.index(i, j, k)], -4 * omega * omega, 1e-5);
      }
  EXPECT_EQ(vort[box.index(0, 1, 1)], 0.0);  // halos untouched
}

TEST(CellVorticity, ShearFlowInTheXZPlaneOfATwoDimensionalGrid) {
  // u = a z in 2D: vorticity |a|, and (G+G^T)^2 + (G-G^T)^2 = diag(2a^2, 0, 2a^2): Lambda2 0.
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 3;
  b.nj = 4;
  b.dx = 0.5;
  b.dz = 0.2;
  b.dy = 0.1;
  testing::build_context(ctx, {b}, true);
  set_velocity(ctx, b, [](double, double, double z) { return std::array<double, 3>{-2.0 * z, 0, 0}; });
  FlatArray vort(ctx.flow.rho.size(), 0.0), l2(ctx.flow.rho.size(), 0.0);
  compute_cell_vorticity(ctx.blocks, ctx.flow, ctx.metrics, vort, l2);
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  for (int j = 1; j <= box.nj; ++j)
    for (int i = 1; i <= box.ni; ++i) {
      EXPECT_NEAR(vort[box.index(i, j, 1)], 2.0, 1e-12);
      EXPECT_NEAR(l2[box.index(i, j, 1)], 0.0, 1e-5);
    }
}

// ---- halo fill ---------------------------------------------------------------------------------

TEST(VorticityHalos, PhysicalFacesCopyTheFirstLayerOnly) {
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 3;
  b.nj = 2;
  b.nk = 2;
  b.faces = {FaceLink{1, 0, 0}, FaceLink{-1, 0, 0}, FaceLink{-5, 0, 0},
             FaceLink{5, 0, 0},  FaceLink{101, 0, 0}, FaceLink{-2, 0, 0}};
  testing::build_context(ctx, {b}, false);
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  FlatArray v(ctx.flow.rho.size(), 0.0), l(ctx.flow.rho.size(), 0.0);
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 3; ++i) {
        v[box.index(i, j, k)] = 100 * i + 10 * j + k;
        l[box.index(i, j, k)] = -(100 * i + 10 * j + k);
      }
  fill_vorticity_halos(ctx.blocks, v, l);
  EXPECT_EQ(v[box.index(0, 2, 1)], v[box.index(1, 2, 1)]);    // far field
  EXPECT_EQ(v[box.index(-1, 2, 1)], 0.0);                     // outer layer untouched
  EXPECT_EQ(l[box.index(4, 1, 2)], l[box.index(3, 1, 2)]);    // load surface
  EXPECT_EQ(v[box.index(2, 0, 1)], 0.0);                      // boundary-data face
  EXPECT_EQ(v[box.index(2, 3, 1)], 0.0);                      // code 5
  EXPECT_EQ(v[box.index(2, 1, 0)], v[box.index(2, 1, 1)]);    // interface
  EXPECT_EQ(v[box.index(2, 1, 3)], v[box.index(2, 1, 2)]);    // symmetry
  EXPECT_EQ(v[box.index(0, 0, 1)], 0.0);                      // edges wait for the ghost pass
}

// A global block of NI x NJ x NK cells split at k = K1 into block A (k 1..K1, same axes) and a
// block B whose face `fb` is linked to A's k-max face; B's axes follow the import's orientation
// of that link. g maps B's cell (also ghost cells) to the global cell.
struct Split {
  int fb;
  std::array<int, 3> b_counts;
  std::function<Cell(int, int, int)> g;
};
constexpr int NI = 3, NJ = 4, NK = 5, K1 = 2;

std::vector<Split> k_max_splits() {
  const int nb = NK - K1;
  return {
      {1, {nb, NJ, NI}, [](int i, int j, int k) { return Cell{NI + 1 - k, j, K1 + i}; }},
      {2, {nb, NJ, NI}, [=](int i, int j, int k) { return Cell{k, j, K1 + nb + 1 - i}; }},
      {3, {NI, nb, NJ}, [](int i, int j, int k) { return Cell{i, NJ + 1 - k, K1 + j}; }},
      {4, {NI, nb, NJ}, [=](int i, int j, int k) { return Cell{NI + 1 - i, NJ + 1 - k, K1 + nb + 1 - j}; }},
  };
}

double global_value(const Cell& c) { return 1000.0 * c[0] + 100.0 * c[1] + c[2]; }

class KMaxReceivesFromIAndJFaces : public ::testing::TestWithParam<int> {};

TEST_P(KMaxReceivesFromIAndJFaces, SplitBlockHalosHoldTheCellsOfTheWholeBlock) {
  const Split sp = k_max_splits()[static_cast<std::size_t>(GetParam())];
  SolverContext ctx;
  CartesianBlock a, b;
  a.ni = NI;
  a.nj = NJ;
  a.nk = K1;
  a.faces[5] = FaceLink{2, 2, sp.fb};
  b.ni = sp.b_counts[0];
  b.nj = sp.b_counts[1];
  b.nk = sp.b_counts[2];
  b.faces[sp.fb - 1] = FaceLink{2, 1, 6};
  testing::build_context(ctx, {a, b}, false);
  FlatArray v(ctx.flow.rho.size(), 0.0), l(ctx.flow.rho.size(), 0.0);
  const LevelBox& ba = ctx.blocks.level_box(1, 1);
  const LevelBox& bb = ctx.blocks.level_box(2, 1);
  for (int k = 1; k <= ba.nk; ++k)
    for (int j = 1; j <= ba.nj; ++j)
      for (int i = 1; i <= ba.ni; ++i) v[ba.index(i, j, k)] = global_value({i, j, k});
  for (int k = 1; k <= bb.nk; ++k)
    for (int j = 1; j <= bb.nj; ++j)
      for (int i = 1; i <= bb.ni; ++i) v[bb.index(i, j, k)] = global_value(sp.g(i, j, k));
  l = v;
  fill_vorticity_halos(ctx.blocks, v, l);
  // A's k-max halo (the row of the fault): both layers, every in-face cell.
  for (int d = 1; d <= 2; ++d)
    for (int j = 1; j <= NJ; ++j)
      for (int i = 1; i <= NI; ++i) {
        EXPECT_EQ(v[ba.index(i, j, K1 + d)], global_value({i, j, K1 + d}))
            << "face " << sp.fb << " cell " << i << "," << j << "," << K1 + d;
        EXPECT_EQ(l[ba.index(i, j, K1 + d)], global_value({i, j, K1 + d}));
      }
  // B's halo at the linked face.
  const int dn = (sp.fb - 1) / 2;
  const int s = dn == 0 ? 1 : 0, t = 2;
  for (int d = 1; d <= 2; ++d)
    for (int bt = 1; bt <= sp.b_counts[t]; ++bt)
      for (int a2 = 1; a2 <= sp.b_counts[s]; ++a2) {
        int c[3];
        c[dn] = sp.fb % 2 == 1 ? 1 - d : sp.b_counts[dn] + d;
        c[s] = a2;
        c[t] = bt;
        EXPECT_EQ(v[bb.index(c[0], c[1], c[2])], global_value(sp.g(c[0], c[1], c[2])))
            << "face " << sp.fb;
      }
}

INSTANTIATE_TEST_SUITE_P(AllFour, KMaxReceivesFromIAndJFaces, ::testing::Range(0, 4));

TEST(VorticityHalos, TwoDimensionalSplitIMaxToJMin) {
  // Global 2D block 5 x 3 cells split at i = 2: B's j-min face meets A's i-max face, B's
  // cell (iB, jB) is global (2 + jB, 4 - iB).
  constexpr int I1 = 2;
  SolverContext ctx;
  CartesianBlock a, b;
  a.ni = I1;
  a.nj = 3;
  a.faces[1] = FaceLink{2, 2, 3};
  b.ni = 3;
  b.nj = 3;
  b.faces[2] = FaceLink{2, 1, 2};
  testing::build_context(ctx, {a, b}, true);
  auto g = [](int i, int j) { return Cell{I1 + j, 4 - i, 1}; };
  FlatArray v(ctx.flow.rho.size(), 0.0);
  const LevelBox& ba = ctx.blocks.level_box(1, 1);
  const LevelBox& bb = ctx.blocks.level_box(2, 1);
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= I1; ++i) v[ba.index(i, j, 1)] = global_value({i, j, 1});
    for (int i = 1; i <= 3; ++i) v[bb.index(i, j, 1)] = global_value(g(i, j));
  }
  FlatArray l = v;
  fill_vorticity_halos(ctx.blocks, v, l);
  for (int d = 1; d <= 2; ++d)
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(v[ba.index(I1 + d, j, 1)], global_value({I1 + d, j, 1}));
      EXPECT_EQ(v[bb.index(j, 1 - d, 1)], global_value(g(j, 1 - d)));
    }
  // The far-field faces of the 2D boxes copy their first layer.
  EXPECT_EQ(v[ba.index(0, 2, 1)], v[ba.index(1, 2, 1)]);
}

// ---- ghost edges and node values -----------------------------------------------------------

TEST(VorticityGhosts, EdgesAndCornersOfTheFirstGhostLayer) {
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 2;
  b.nj = 2;
  b.nk = 2;
  testing::build_context(ctx, {b}, false);
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  FlatArray a(ctx.flow.rho.size(), 0.0);
  for (int k = -1; k <= 4; ++k)
    for (int j = -1; j <= 4; ++j)
      for (int i = -1; i <= 4; ++i) a[box.index(i, j, k)] = i + 10 * j + 100 * k;
  fill_ghost_edges(ctx.blocks, a);
  EXPECT_DOUBLE_EQ(a[box.index(0, 0, 1)], 0.5 * ((1 + 0 + 100) + (0 + 10 + 100)));
  EXPECT_DOUBLE_EQ(a[box.index(3, 0, 2)], 0.5 * ((2 + 0 + 200) + (3 + 10 + 200)));
  EXPECT_DOUBLE_EQ(a[box.index(1, 3, 3)], 0.5 * ((1 + 20 + 300) + (1 + 30 + 200)));
  const double e1 = a[box.index(1, 0, 0)], e2 = a[box.index(0, 1, 0)], e3 = a[box.index(0, 0, 1)];
  EXPECT_DOUBLE_EQ(a[box.index(0, 0, 0)], 0.3333333 * (e1 + e2 + e3));
  EXPECT_DOUBLE_EQ(a[box.index(-1, 0, 0)], -1 + 0 + 0);  // second layer untouched
}

TEST(VorticityNodes, EightCellMeanClippedToNine) {
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 2;
  b.nj = 2;
  b.nk = 2;
  testing::build_context(ctx, {b}, false);
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  FlatArray c(ctx.flow.rho.size(), 0.0), n(ctx.flow.rho.size(), 0.0);
  for (int k = 0; k <= 3; ++k)
    for (int j = 0; j <= 3; ++j)
      for (int i = 0; i <= 3; ++i) c[box.index(i, j, k)] = i + 2 * j + 4 * k;
  average_to_nodes(ctx.blocks, c, n, -9.0, 9.0);
  // Node (2, 2, 2) is the corner of cells 1..2 in every direction: mean 1.5 + 3 + 6.
  EXPECT_DOUBLE_EQ(n[box.node_index(2, 2, 2)], 9.0);  // 10.5 clipped
  EXPECT_DOUBLE_EQ(n[box.node_index(1, 1, 1)], 0.5 + 1 + 2);
}

// ---- files -------------------------------------------------------------------------------------

TEST(VorticityFiles, SolidBodyRotationPlaneFileOfAKPlane) {
  kes::testing::TempDir dir;
  std::filesystem::create_directory("VORTICITY");
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 2;
  b.nj = 3;
  b.nk = 3;
  testing::build_context(ctx, {b}, false);
  set_velocity(ctx, b, [](double x, double y, double) {
    return std::array<double, 3>{-0.5 * y, 0.5 * x, 0.0};
  });
  // A plane of constant k (direction 3 in the files' terms is the third index) at node plane 2.
  ctx.vorticity.present = true;
  ctx.vorticity.planes[0] = {VorticityPlane{3, 1, 5}};
  int count = 7;
  write_vorticity_planes(ctx, count);
  EXPECT_EQ(count, 8);
  const auto l = lines_of("VORTICITY/vort007_005");
  ASSERT_EQ(l.size(), 12u);  // (I+1) x (J+1), i fastest
  for (const auto& line : l) EXPECT_EQ(line.size(), 51u);
  // Node (2, 2, 2): interior, all eight cells follow the field: vorticity 1, Lambda2 -1.
  EXPECT_EQ(l[4], "    1.00000    1.00000    1.00000 1.0000 -1.0000000");
  EXPECT_EQ(l[0].substr(0, 33), "    0.00000    1.00000    0.00000");
}

TEST(VorticityFiles, UniformFlowGivesZerosAndTheCountAdvancesWithoutPlanes) {
  kes::testing::TempDir dir;
  std::filesystem::create_directory("VORTICITY");
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 2;
  b.nj = 2;
  b.nk = 2;
  testing::build_context(ctx, {b}, false);
  set_velocity(ctx, b, [](double, double, double) { return std::array<double, 3>{0.3, 0.1, -0.2}; });
  int count = 1;
  write_vorticity_planes(ctx, count);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(std::filesystem::is_empty("VORTICITY"));
  ctx.vorticity.planes[0] = {VorticityPlane{1, 0, 1}, VorticityPlane{2, 2, 2}};
  write_vorticity_planes(ctx, count);
  for (const char* name : {"VORTICITY/vort002_001", "VORTICITY/vort002_002"}) {
    const auto l = lines_of(name);
    ASSERT_EQ(l.size(), 9u);
    for (const auto& line : l) EXPECT_EQ(line.substr(33), " 0.0000  0.0000000") << name;
  }
  // The count past three digits stops the run with a message.
  count = 1000;
  EXPECT_THROW(write_vorticity_planes(ctx, count), FatalError);
}

TEST(VorticityFiles, TwoDimensionalPlanesHaveTheNodeCountsOfTheirHeaders) {
  kes::testing::TempDir dir;
  std::filesystem::create_directory("VORTICITY");
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 3;
  b.nj = 2;
  b.dy = 0.1;
  testing::build_context(ctx, {b}, true);
  // u = -z (rotation about y in the x-z plane): vorticity 1, Lambda2 -1 in the interior... of a
  // field with u = 0.5 z, w = -0.5 x (solid-body rotation about y of rate 0.5).
  set_velocity(ctx, b, [](double x, double, double z) {
    return std::array<double, 3>{0.5 * z, 0.0, -0.5 * x};
  });
  ctx.vorticity.planes[0] = {VorticityPlane{1, 1, 1}, VorticityPlane{2, 0, 2}, VorticityPlane{3, 1, 3}};
  int count = 1;
  write_vorticity_planes(ctx, count);
  EXPECT_EQ(lines_of("VORTICITY/vort001_001").size(), 3u * 2u);  // J+1 by 2
  EXPECT_EQ(lines_of("VORTICITY/vort001_002").size(), 4u * 2u);  // I+1 by 2
  const auto k = lines_of("VORTICITY/vort001_003");
  ASSERT_EQ(k.size(), 4u * 3u);                                  // I+1 by J+1
  // Node (2, 2) is interior: the four cells around it follow the field.
  EXPECT_EQ(k[5], "    1.00000    0.10000    1.00000 1.0000 -1.0000000");
  // Both node planes carry the same values.
  const auto i = lines_of("VORTICITY/vort001_001");
  EXPECT_EQ(i[1].substr(33), i[4].substr(33));
}

TEST(VorticityPlanesCheck, RefusesPlanesOutsideTheirBlock) {
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 2;
  b.nj = 3;
  b.nk = 4;
  testing::build_context(ctx, {b}, false);
  VorticityPlanes p;
  p.planes = {{VorticityPlane{3, 4, 1}}};
  EXPECT_NO_THROW(check_vorticity_planes(ctx.blocks, p));
  p.planes = {{VorticityPlane{3, 5, 1}}};
  EXPECT_THROW(check_vorticity_planes(ctx.blocks, p), FatalError);
  p.planes = {{VorticityPlane{4, 0, 1}}};
  EXPECT_THROW(check_vorticity_planes(ctx.blocks, p), FatalError);
  p.planes = {{VorticityPlane{1, 0, 1000}}};
  EXPECT_THROW(check_vorticity_planes(ctx.blocks, p), FatalError);
  p.planes = {std::vector<VorticityPlane>(6, VorticityPlane{1, 0, 1})};
  EXPECT_THROW(check_vorticity_planes(ctx.blocks, p), FatalError);
}

}  // namespace
}  // namespace kes::solver::output
