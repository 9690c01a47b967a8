// Wall force vectors: load-point order, the per-family sign shared with the run's loads, and the
// guards of the load-point count.
#include "solver/aeroelastic/wall_forces.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "../output/fixture.hpp"
#include "common/error.hpp"
#include "solver/output/loads.hpp"

namespace kes::solver::aeroelastic {
namespace {

using testing::CartesianBlock;

// Each case builds a small Cartesian context, fills the cell pressures with a known field, lists
// the wall faces with surfaces_of and checks what compute_wall_force_vectors writes into a
// LoadMesh. The expected values are worked out by hand, except in one case that compares sums with
// integrate_wall_loads. The context has to be built first, because surfaces_of reads the faces and
// box sizes from its block table. It walks blocks and then faces in ascending order, and the tests
// rely on that order when they index the force arrays.
std::vector<LoadSurface> surfaces_of(const SolverContext& ctx) {
  std::vector<LoadSurface> s;
  const BlockTable& t = ctx.blocks;
  for (int b = 1; b <= t.nblock; ++b)
    for (int f = 1; f <= 6; ++f)
      if (t.face(b, f).code == -1) {
        const LevelBox& box = t.level_box(b, 1);
        // Faces 1-2, 3-4 and 5-6 map to directions 0, 1 and 2, and a face has as many cells as the
        // product of the other two directions. A 2 x 3 x 4 block gives 12, 8 and 6 cells per face.
        const int d = (f - 1) / 2;
        const int cells = d == 0 ? box.nj * box.nk : d == 1 ? box.ni * box.nk : box.ni * box.nj;
        s.push_back({b, f, 0, cells});
      }
  return s;
}

TEST(WallForces, UniformPressurePushesEveryFaceOutOfTheFlowDomain) {
  SolverContext ctx;
  CartesianBlock b{2, 3, 4, 0.0, 0.0, 0.0, 0.5, 0.25, 2.0};
  // With all six faces as walls of a single block, surfaces[s] is face s + 1, so s can index
  // per_face directly.
  for (auto& f : b.faces) f = FaceLink{-1, 1, 0};
  testing::build_context(ctx, {b}, false);
  testing::fill_cells(ctx, b, 1, ctx.flow.p, [](double, double, double) { return 0.7; });
  const auto surfaces = surfaces_of(ctx);
  int n = 0;
  for (const auto& s : surfaces) n += s.cell_count;
  LoadMesh f;
  compute_wall_force_vectors(ctx.blocks, ctx.grid.current, ctx.flow.p, ctx.metrics, surfaces, 0, n, f);
  // Cell sizes: dx 0.5 along i (x), dz 2 along j (z), dy 0.25 along k (y).
  const double ai = 0.25 * 2.0, aj = 0.5 * 0.25, ak = 0.5 * 2.0;
  struct Expect {
    double x, y, z;
  };
  const Expect per_face[6] = {{-0.7 * ai, 0, 0}, {0.7 * ai, 0, 0}, {0, 0, -0.7 * aj},
                              {0, 0, 0.7 * aj},  {0, -0.7 * ak, 0}, {0, 0.7 * ak, 0}};
  // pos runs on across the surfaces without a reset, so the test also checks that their load
  // points lie one after another.
  std::size_t pos = 0;
  for (std::size_t s = 0; s < surfaces.size(); ++s)
    for (int c = 0; c < surfaces[s].cell_count; ++c, ++pos) {
      EXPECT_NEAR(f.x[pos], per_face[s].x, 1e-15) << s;
      EXPECT_NEAR(f.y[pos], per_face[s].y, 1e-15) << s;
      EXPECT_NEAR(f.z[pos], per_face[s].z, 1e-15) << s;
    }
}

TEST(WallForces, SumsAgreeWithTheIntegratedLoadsOnEveryFamily) {
  // A pressure field linear in x and z; order-1 wall values; every face a load surface. The sum
  // over each face's load points is the force that the run's loads integrate for that face.
  for (int face = 1; face <= 6; ++face) {
    SolverContext ctx;
    CartesianBlock b{3, 4, 2, 0.1, 0.2, -0.3, 0.5, 0.5, 0.25};
    // Only one face is a wall, so the loads integrated over the whole context belong to that face
    // alone.
    b.faces[static_cast<std::size_t>(face - 1)] = FaceLink{-1, 2, 0};
    testing::build_context(ctx, {b}, false);
    testing::fill_cells(ctx, b, 1, ctx.flow.p,
                        [](double x, double y, double z) { return 0.7 + 0.3 * x - 0.2 * z + 0.1 * y; });
    // integrate_wall_loads gets the context, while compute_wall_force_vectors takes the order as
    // an argument; the 1 passed below must stay equal to this setting.
    ctx.settings.wall_pressure_type = 1;
    ctx.settings.span = 1.0;
    ctx.settings.chord = 1.0;
    ctx.settings.mach = 0.5;
    ctx.settings.rotation_omega = 0.0;
    ctx.free_stream.u = 1.0;
    ctx.free_stream.w = 0.0;
    const auto surfaces = surfaces_of(ctx);
    LoadMesh f;
    compute_wall_force_vectors(ctx.blocks, ctx.grid.current, ctx.flow.p, ctx.metrics, surfaces, 1,
                               surfaces[0].cell_count, f);
    double fx = 0, fz = 0;
    for (std::size_t i = 0; i < f.x.size(); ++i) {
      fx += f.x[i];
      fz += f.z[i];
    }
    const output::WallLoads loads = output::integrate_wall_loads(ctx, 1);
    const double q = 0.5;  // 1/2 rho u^2 span chord
    EXPECT_NEAR(fx, loads.cfx * q, 1e-14) << face;
    EXPECT_NEAR(fz, loads.cfz * q, 1e-14) << face;
    // Guards against a comparison of zero with zero. Faces 5 and 6 are exempt because their force
    // points along y, which is not summed here.
    EXPECT_TRUE(fx != 0.0 || fz != 0.0 || face >= 5) << face;
  }
}

TEST(WallForces, LoadPointsFollowTheLoadSurfaceNumbersNotTheBlockOrder) {
  SolverContext ctx;
  CartesianBlock a{2, 2, 2}, c{3, 2, 2, 5.0};
  a.faces[2] = FaceLink{-1, 1, 0};  // j-min of block 1: load surface 1
  c.faces[2] = FaceLink{-1, 1, 0};  // j-min of block 2: load surface 2
  testing::build_context(ctx, {a, c}, false);
  // The processing order is reversed on purpose: block 1 must still own load points 0 to 3 and
  // block 2 points 4 to 9.
  ctx.blocks.block_order = {2, 1};
  testing::fill_cells(ctx, a, 1, ctx.flow.p, [](double, double, double) { return 1.0; });
  testing::fill_cells(ctx, c, 2, ctx.flow.p, [](double x, double, double) { return x; });
  const auto surfaces = surfaces_of(ctx);
  LoadMesh f;
  compute_wall_force_vectors(ctx.blocks, ctx.grid.current, ctx.flow.p, ctx.metrics, surfaces, 0, 10, f);
  // Block 1: 4 points of pressure 1 (force -z on j-min); load point (k-1) I + i is cell (i, 1, k).
  for (int n = 0; n < 4; ++n) EXPECT_EQ(f.z[static_cast<std::size_t>(n)], -1.0);
  EXPECT_EQ(f.z[4], -5.5);  // block 2, cell (1, 1, 1), centre x = 5.5
  EXPECT_EQ(f.z[5], -6.5);
  // Block 2 starts at point 4 and has three cells along i, so (2 - 1) * 3 + 1 is its fourth point,
  // index 4 + 3 = 7.
  EXPECT_EQ(f.z[7], -5.5);  // cell (1, 1, 2)
}

TEST(WallForces, ASurfaceThatDoesNotMoveGetsZeroAndCountsMustMatch) {
  SolverContext ctx;
  CartesianBlock a{2, 2, 2};
  // The second link value is 0 here, against 1 or 2 in the other cases; this is what makes the
  // wall one that does not move.
  a.faces[2] = FaceLink{-1, 0, 0};
  testing::build_context(ctx, {a}, false);
  testing::fill_cells(ctx, a, 1, ctx.flow.p, [](double, double, double) { return 1.0; });
  const auto surfaces = surfaces_of(ctx);
  LoadMesh f;
  // Filled with 9 beforehand, so the zeros expected below must have been written by the call.
  f.z.assign(4, 9.0);
  compute_wall_force_vectors(ctx.blocks, ctx.grid.current, ctx.flow.p, ctx.metrics, surfaces, 0, 4, f);
  EXPECT_EQ(f.z, std::vector<double>(4, 0.0));
  try {
    // The surface has four cells, so a count of 5 must throw; FAIL is reached only if it does not.
    compute_wall_force_vectors(ctx.blocks, ctx.grid.current, ctx.flow.p, ctx.metrics, surfaces, 0, 5, f);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("5 LOAD POINTS"), std::string::npos) << e.what();
  }
}

TEST(WallForces, TwoDimensionalFacesCoverTheOneCellWidth) {
  SolverContext ctx;
  CartesianBlock a{3, 2, 1, 0, 0, 0, 1.0, 0.1, 1.0};
  a.faces[2] = FaceLink{-1, 1, 0};
  testing::build_context(ctx, {a}, true);
  testing::fill_cells(ctx, a, 1, ctx.flow.p, [](double, double, double) { return 2.0; });
  const auto surfaces = surfaces_of(ctx);
  ASSERT_EQ(surfaces[0].cell_count, 3);
  LoadMesh f;
  compute_wall_force_vectors(ctx.blocks, ctx.grid.current, ctx.flow.p, ctx.metrics, surfaces, 0, 3, f);
  // The area is dx times the one-cell width, 1.0 * 0.1, so pressure 2 gives -0.2 on j-min.
  for (int n = 0; n < 3; ++n) EXPECT_NEAR(f.z[static_cast<std::size_t>(n)], -2.0 * 0.1, 1e-15);
}

}  // namespace
}  // namespace kes::solver::aeroelastic
