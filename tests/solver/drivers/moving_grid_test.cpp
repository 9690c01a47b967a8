// The drivers' mesh motion and geometry update by run type.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "run_fixture.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"
#include "tests/solver/motion/motion_fixture.hpp"

namespace {

using namespace kes::solver;
using kes::solver::testing::make_run;
using kes::solver::testing::NodeMap;
using kes::solver::testing::RunSpec;
constexpr double kPi = 3.141592653589793;

// Node positions on a regular spacing h, with x shifted by a function of j alone and z by a
// function of i alone, so cells are skewed in the x-z plane while k runs straight along y. The map
// ignores the block number. For h = 0.5, node (1,1,1) lies at about x = 0.017, z = 0.008, y = 0.
NodeMap straight_map(double h) {
  NodeMap m;
  m.position = [h](int, int i, int j, int k, double& x, double& y, double& z) {
    x = (i - 1) * h + 0.02 * std::sin(1.0 * j);
    z = (j - 1) * h + 0.01 * std::cos(0.7 * i);
    y = (k - 1) * h;
  };
  return m;
}

// The streams are declared before the console because members are initialised in declaration order
// and the console is built from them. The input stream is empty, so a read from it meets end of
// input at once.
struct MovingRun {
  SolverContext ctx;
  std::ostringstream out;
  std::istringstream in;
  kes::Console console{out, in, true};
};

// Builds a one-block run and makes the undeformed grid the reference and both earlier time levels,
// so the motion starts from rest. A run_type of 2 selects the rigid run; any other value selects
// the deforming one.
void prepare(MovingRun& r, int run_type, bool two_d, int nmesh) {
  RunSpec spec;
  spec.two_d = two_d;
  spec.nmesh = nmesh;
  spec.cells = {{6, 6, 6}};
  make_run(r.ctx, spec, straight_map(0.5));
  GridCoordinates& g = r.ctx.grid;
  g.reference = g.current;
  g.level_n = g.current;
  g.level_n_minus_1 = g.current;
  r.ctx.settings.run_type = run_type == 2 ? kes::RunType::UnsteadyRigid : kes::RunType::UnsteadyDeforming;
}

// Largest absolute difference over the entries of a; b must be at least as long. Empty arrays give
// 0.
double largest(const FlatArray& a, const FlatArray& b) {
  double d = 0.0;
  for (std::size_t n = 0; n < a.size(); ++n) d = std::max(d, std::fabs(a[n] - b[n]));
  return d;
}

class RigidRotationDriver : public ::testing::TestWithParam<bool> {};

TEST_P(RigidRotationDriver, TurnsTheGridKeepsVolumesAndUsesRotationSpeeds) {
  const bool two_d = GetParam();
  MovingRun r;
  prepare(r, 2, two_d, 2);
  kes::ControlSettings& s = r.ctx.settings;
  s.rotation_omega = 0.4;
  // The two-dimensional grid lies in x-z with k along y, so it turns about axis 2 to stay in its
  // own plane.
  s.rotation_axis = two_d ? 2 : 3;
  r.ctx.case_values.grid_rotation_rate = 0.4;
  const FlatArray v0 = r.ctx.metrics.cell_volume;
  SolutionDriver d(r.ctx, r.console);
  // The angles are 0.4 t: 0.28 rad (16 degrees), then 0.84 rad (48 degrees). Both are compared
  // with the reference grid.
  for (double t : {0.7, 2.1}) {
    d.move_grid(t, {});
    d.update_geometry({});
    EXPECT_GT(largest(r.ctx.grid.current.x, r.ctx.grid.reference.x), 0.05);
    // Exact equality, not a tolerance: volumes recomputed from turned coordinates would differ by
    // rounding.
    EXPECT_EQ(r.ctx.metrics.cell_volume, v0);  // kept
    // The moved grid's own volumes are the start-up volumes, and its face grid speeds are the
    // rotating-frame speeds of the turned faces.
    SolverContext check;
    // A second context with the same blocks, sizes and settings gets its geometry from the moved
    // coordinates alone, giving an independent value for the volumes.
    check.blocks = r.ctx.blocks;
    check.sizes = r.ctx.sizes;
    check.settings = r.ctx.settings;
    check.allocate_fields();
    check.grid.current = r.ctx.grid.current;
    kes::solver::testing::compute_geometry(check);
    for_interior_cells(r.ctx.blocks.level_box(1, 1), [&](int, int, int, Index n) {
      ASSERT_NEAR(check.metrics.cell_volume[n], v0[n], 1e-13);
    });
    for (int f = 0; f < 3; ++f) {
      const FaceMetrics& m = r.ctx.metrics.family(f);
      // Compared exactly, in all three face families and at both times.
      EXPECT_EQ(m.face_grid_speed, m.rotation_face_speed);
    }
  }
  double speed = 0.0;
  // Two arrays of zeros would also pass the equality above, so the speeds left by the last step
  // must be clearly non-zero.
  for (double v : r.ctx.metrics.i.face_grid_speed) speed = std::max(speed, std::fabs(v));
  EXPECT_GT(speed, 0.1);
  // A whole turn brings the grid back.
  d.move_grid(2 * kPi / 0.4, {});
  // Only coordinates are compared here, since the geometry is not updated after this last move.
  // The jump goes straight from t = 2.1 to 2 pi / 0.4, about 15.7.
  EXPECT_LT(largest(r.ctx.grid.current.x, r.ctx.grid.reference.x), 1e-13);
  EXPECT_LT(largest(r.ctx.grid.current.z, r.ctx.grid.reference.z), 1e-13);
}

INSTANTIATE_TEST_SUITE_P(Grids, RigidRotationDriver, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TwoD" : "ThreeD"; });

class DeformingDriver : public ::testing::TestWithParam<bool> {};

TEST_P(DeformingDriver, ConservationLawVolumesFollowTheDeformedGrid) {
  const bool two_d = GetParam();
  kes::testing::TempDir dir;
  MovingRun r;
  prepare(r, 3, two_d, 2);
  // Without rotation, any face grid speed found below comes from the deformation.
  r.ctx.settings.rotation_omega = 0.0;
  r.ctx.settings.span = 1.0;
  // The motion files: the i-min face pitches about y through z = 1.5 (2 degrees, k = 0.5).
  kes::solver::testing::TestGrid g;
  g.blocks = r.ctx.blocks;
  g.nijknb = r.ctx.sizes.nijknb;
  g.nodes = r.ctx.grid.reference;
  kes::solver::testing::write_motion_files(dir, g, 5, 2.0, 1.5, 2.0, 0.5, 1.5);
  // The period 4 pi is 2 pi / k for k = 0.5. With 40 steps to a period, the 16 steps below cover
  // 0.4 of it.
  r.ctx.motion.motion_period = 4 * kPi;
  const double dt = 4 * kPi / 40;
  SolutionDriver d(r.ctx, r.console);
  TimeLevelState& tl = r.ctx.time_levels;
  // Second-order backward difference weights for the new, current and previous levels. They sum to
  // zero (1.5 - 2 + 0.5), so an unchanged volume has no rate of change.
  const TimeLevelCoefficients c{1.5 / dt, -2.0 / dt, 0.5 / dt};
  for (int step = 1; step <= 16; ++step) {
    // The older level must take the n volumes before these are overwritten; in the other order
    // both levels would hold the same volumes and the three-level difference would be wrong.
    tl.n_minus_1.volume = tl.n.volume;
    tl.n.volume = r.ctx.metrics.cell_volume;
    // The nodes move first, then the geometry is updated for them; both calls take the same
    // weights, so they use one time difference.
    d.move_grid(step * dt, c);
    d.update_geometry(c);
  }
  EXPECT_GT(largest(r.ctx.grid.current.x, r.ctx.grid.reference.x), 0.005);
  SolverContext check;
  check.blocks = r.ctx.blocks;
  check.sizes = r.ctx.sizes;
  check.settings = r.ctx.settings;
  check.allocate_fields();
  check.grid.current = r.ctx.grid.current;
  kes::solver::testing::compute_geometry(check);
  double worst = 0.0;
  for (int l = 1; l <= 2; ++l)
    for_interior_cells(r.ctx.blocks.level_box(1, l), [&](int, int, int, Index n) {
      EXPECT_GT(r.ctx.metrics.cell_volume[n], 0.0);
      // Relative difference between the volumes carried through 16 steps and those measured
      // directly on the final grid, taken over both grid levels. The two agree only to the
      // accuracy of the time stepping, hence the bound of 2e-3 rather than rounding level.
      worst = std::max(worst, std::fabs(r.ctx.metrics.cell_volume[n] - check.metrics.cell_volume[n]) /
                                  check.metrics.cell_volume[n]);
    });
  EXPECT_LT(worst, 2e-3);
  // The face grid speeds carry the deformation: the moving face's speeds are not zero.
  double speed = 0.0;
  for (double v : r.ctx.metrics.i.face_grid_speed) speed = std::max(speed, std::fabs(v));
  EXPECT_GT(speed, 1e-3);
  EXPECT_NE(r.out.str().find("Max error in RBF coefficient evaluation:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Grids, DeformingDriver, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TwoD" : "ThreeD"; });

}  // namespace

namespace {

// A uniform stream on a rigidly rotating grid, run through whole physical steps with the upwind
// schemes: in the absolute frame nothing changes, whatever the grid's angle.
TEST(RigidRotationRun, UniformStreamStaysUniformOverWholeRuns) {
  struct Case {
    bool two_d;
    kes::SchemeKey scheme;
  };
  for (const Case& c : {Case{false, kes::SchemeKey::ROE}, Case{true, kes::SchemeKey::VAN}}) {
    SCOPED_TRACE(c.two_d ? "2D" : "3D");
    kes::testing::TempDir dir;
    kes::testing::make_run_folders();
    MovingRun r;
    RunSpec spec;
    spec.two_d = c.two_d;
    spec.nmesh = 2;
    spec.cells = {{8, 8, 8}};
    spec.max_cycles = 3;
    make_run(r.ctx, spec, straight_map(0.1));
    SolverContext& ctx = r.ctx;
    // The reference and earlier grids equal the starting grid, which matches the stream and
    // volumes copied into the earlier time levels below.
    ctx.grid.reference = ctx.grid.current;
    ctx.grid.level_n = ctx.grid.level_n_minus_1 = ctx.grid.current;
    kes::ControlSettings& s = ctx.settings;
    s.run_type = kes::RunType::UnsteadyRigid;
    s.scheme = c.scheme;
    s.stages = 5;
    s.wall_face_type = 1;
    s.rotation_axis = c.two_d ? 2 : 1;
    // The rotation rate is held in two places, which must agree.
    s.rotation_omega = ctx.case_values.grid_rotation_rate = 0.6;
    s.unsteady_soln_period = s.unsteady_state_period = s.unsteady_vort_period = 100.0;
    ctx.motion.motion_period = 2 * kPi / 0.6;
    ctx.motion.step_count = 4;
    // A full step is an eighth of a turn, 45 degrees; entries 0 and 1 are cut to 0.3 of that, 13.5
    // degrees.
    ctx.motion.step_table.assign(5, ctx.motion.motion_period / 8);
    ctx.motion.step_table[0] = ctx.motion.step_table[1] = 0.3 * ctx.motion.motion_period / 8;
    // Both earlier time levels hold the stream.
    TimeLevelState& tl = ctx.time_levels;
    // With equal states and equal volumes at both earlier levels, the physical time derivative
    // starts at zero for the uniform stream.
    for (TimeLevelState::Level* l : {&tl.n, &tl.n_minus_1}) {
      l->rho = ctx.flow.rho;
      l->rho_u = ctx.flow.rho_u;
      l->rho_v = ctx.flow.rho_v;
      l->rho_w = ctx.flow.rho_w;
      l->rho_e = ctx.flow.rho_e;
      l->volume = ctx.metrics.cell_volume;
    }
    const FlatArray v0 = ctx.metrics.cell_volume;
    run_solver(ctx, r.console);
    const FreeStream& f = ctx.free_stream;
    double dev = 0.0;
    for (int l = 1; l <= 2; ++l)
      for_interior_cells(ctx.blocks.level_box(1, l), [&](int, int, int, Index n) {
        // Momentum is compared with density times free-stream velocity in fixed axes, so the
        // expected values do not depend on the grid's angle.
        dev = std::max({dev, std::fabs(ctx.flow.rho[n] - f.rho),
                        std::fabs(ctx.flow.rho_u[n] - f.rho * f.u),
                        std::fabs(ctx.flow.rho_w[n] - f.rho * f.w), std::fabs(ctx.flow.p[n] - f.p)});
      });
    EXPECT_LT(dev, 1e-12);
    EXPECT_EQ(ctx.metrics.cell_volume, v0);
    // The grid has turned by half a radian or so and its faces move.
    EXPECT_GT(largest(ctx.grid.current.z, ctx.grid.reference.z), 0.05);
    double speed = 0.0;
    for (double v : ctx.metrics.j.face_grid_speed) speed = std::max(speed, std::fabs(v));
    // Moving faces make the uniform-stream check meaningful: the grid speed terms have to cancel,
    // not merely be absent.
    EXPECT_GT(speed, 0.05);
  }
}

}  // namespace
