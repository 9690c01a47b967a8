// Rigid rotation and prescribed deformation of the grid.
#include "solver/motion/grid_motion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "common/error.hpp"
#include "solver/geometry/cell_volumes.hpp"
#include "solver/geometry/face_metrics.hpp"
#include "solver/geometry/grid_update.hpp"
#include "tests/solver/motion/motion_fixture.hpp"

namespace kes::solver::motion {
namespace {

using solver::testing::box_grid;
using solver::testing::grid_of;
using solver::testing::TestGrid;
using solver::testing::write_motion_files;
constexpr double kPi = 3.141592653589793;

// Largest absolute difference in one coordinate over the nodes of all blocks and levels. The loops
// go to cells + 1 because each direction has one more node than cells; ghost entries are left out.
// Tests compare the result with 0.0 where two grids must agree exactly.
double largest_difference(const BlockTable& t, const NodeCoordinates& a, const NodeCoordinates& b) {
  double d = 0.0;
  for (int bl : t.block_order)
    for (int l = 1; l <= t.nmesh; ++l) {
      const LevelBox& box = t.level_box(bl, l);
      for (int k = 1; k <= box.nk + 1; ++k)
        for (int j = 1; j <= box.nj + 1; ++j)
          for (int i = 1; i <= box.ni + 1; ++i) {
            const Index n = box.node_index(i, j, k);
            d = std::max({d, std::fabs(a.x[n] - b.x[n]), std::fabs(a.y[n] - b.y[n]),
                          std::fabs(a.z[n] - b.z[n])});
          }
    }
  return d;
}

TEST(RigidRotation, QuarterTurnAboutZ) {
  TestGrid g = box_grid(2, 1.0, 1, false);
  GridCoordinates grid = grid_of(g);
  // The angle is rate times time, pi/2 * 1, which carries (1, 0, 0) to (0, 1, 0). Only x and y
  // take part in a turn about z, so z is compared exactly.
  rotate_grid_rigid(g.blocks, grid, kPi / 2, 1.0, 3, RunType::UnsteadyRigid);
  const LevelBox& box = g.blocks.level_box(1, 1);
  const Index n = box.node_index(2, 1, 1);  // the reference node (1, 0, 0)
  EXPECT_NEAR(grid.current.x[n], 0.0, 1e-15);
  EXPECT_NEAR(grid.current.y[n], 1.0, 1e-15);
  EXPECT_EQ(grid.current.z[n], 0.0);
}

TEST(RigidRotation, FullTurnReturnsToTheReferenceOnEveryLevel) {
  for (int axis : {1, 2, 3}) {
    TestGrid g = box_grid(8, 0.25, 3, false);
    GridCoordinates grid = grid_of(g);
    const double rate = 0.37;
    rotate_grid_rigid(g.blocks, grid, rate, 0.3, axis, RunType::UnsteadyRigid);
    // Guards the next check: the grid has left the reference by a turn of 0.37 * 0.3 = 0.111
    // radians, so coming back to it is a real result.
    EXPECT_GT(largest_difference(g.blocks, grid.current, grid.reference), 0.05);
    // The turn starts from the reference, not from the current grid; otherwise the earlier 0.111
    // radians would remain.
    rotate_grid_rigid(g.blocks, grid, rate, 2 * kPi / rate, axis, RunType::UnsteadyRigid);
    EXPECT_LT(largest_difference(g.blocks, grid.current, grid.reference), 1e-14) << axis;
  }
}

TEST(RigidRotation, StaticRunTypesCopyTheReferenceAndInjectCoarseLevels) {
  for (RunType run_type : {RunType::Steady, RunType::UnsteadyFixed}) {
    TestGrid g = box_grid(8, 0.25, 3, false);
    GridCoordinates grid = grid_of(g);
    // A value no node has, so the check below passes only if the call really writes the
    // coordinates. The rate and time of 1 must have no effect for these run types.
    std::fill(grid.current.x.begin(), grid.current.x.end(), 7.0);
    rotate_grid_rigid(g.blocks, grid, 1.0, 1.0, 3, run_type);
    EXPECT_EQ(largest_difference(g.blocks, grid.current, grid.reference), 0.0);
  }
  // Level 3 of an 8-cell block: nodes 0, 1, 2 are the finest nodes 0, 4, 8.
  TestGrid g = box_grid(8, 0.25, 3, false);
  GridCoordinates grid = grid_of(g);
  rotate_grid_rigid(g.blocks, grid, 0.5, 1.0, 2, RunType::UnsteadyRigid);
  const LevelBox& fine = g.blocks.level_box(1, 1);
  const LevelBox& l3 = g.blocks.level_box(1, 3);
  EXPECT_EQ(l3.ni, 2);
  // Coarse node n is fine node 1 + 4 * (n - 1), so 2 and 3 map to 5 and 9. Equality is exact
  // because coarse levels take their nodes from the finest one instead of being turned on their
  // own.
  EXPECT_EQ(grid.current.x[l3.node_index(2, 3, 2)], grid.current.x[fine.node_index(5, 9, 5)]);
  EXPECT_EQ(grid.current.z[l3.node_index(3, 1, 3)], grid.current.z[fine.node_index(9, 1, 9)]);
}

TEST(RigidRotation, VolumesStayConstant) {
  TestGrid g = box_grid(4, 0.5, 2, false);
  GridCoordinates grid = grid_of(g);
  std::ostringstream reports;
  geometry::compute_face_metrics(g.blocks, grid.current, g.centres, g.metrics, 0, 0.0, reports);
  geometry::compute_cell_volumes_3d(g.blocks, g.centres, g.metrics, reports);
  const FlatArray v0 = g.metrics.cell_volume;
  for (double t : {0.4, 1.3, 2.9}) {
    rotate_grid_rigid(g.blocks, grid, 0.8, t, 1, RunType::UnsteadyRigid);
    geometry::compute_face_metrics(g.blocks, grid.current, g.centres, g.metrics, 1, 0.8, reports);
    geometry::compute_cell_volumes_3d(g.blocks, g.centres, g.metrics, reports);
    for (Index n = 0; n < static_cast<Index>(v0.size()); ++n)
      ASSERT_NEAR(g.metrics.cell_volume[n], v0[n], 1e-14);
  }
  EXPECT_TRUE(reports.str().empty());
}

TEST(PrescribedRamp, GrowsOverAQuarterPeriodOnTheMagnitudeOfTheFrequency) {
  // The ramp is |k| t / (pi/2), cut off at 1: with k = 0.5 and t = pi/2 it gives 0.5. For k = 0 a
  // quarter of the motion period takes the place of the quarter oscillation, 1.25 / 2.5 = 0.5.
  EXPECT_EQ(prescribed_ramp(0.5, 0.0, 10.0), 0.0);
  EXPECT_DOUBLE_EQ(prescribed_ramp(0.5, kPi / 2, 10.0), 0.5);
  EXPECT_DOUBLE_EQ(prescribed_ramp(-0.5, kPi / 2, 10.0), 0.5);  // |k|: never beyond 1
  EXPECT_EQ(prescribed_ramp(-0.5, 100.0, 10.0), 1.0);
  EXPECT_EQ(prescribed_ramp(0.5, 100.0, 10.0), 1.0);
  // A constant rotation (k = 0) ramps over a quarter of the motion period.
  EXPECT_DOUBLE_EQ(prescribed_ramp(0.0, 1.25, 10.0), 0.5);
  EXPECT_EQ(prescribed_ramp(0.0, 2.5, 10.0), 1.0);
}

MovingSurfaces one_surface(std::vector<Point> pts) {
  MovingSurfaces s;
  // The size has to be read before the points are moved away.
  s.count = {static_cast<int>(pts.size())};
  s.points = std::move(pts);
  return s;
}

TEST(PrescribedSurface, StartsAtTheReferenceWhateverTheBaseAngles) {
  SurfaceMotion m;
  m.base_angles = {20, -35, 60};
  m.axis[1] = {{0.25, 0, 0}, 3.0, 1.0, 0.4, 10.0};
  m.axis[0] = {{0, 1, 0}, 2.0, 0.0, 0.3, 0.0};
  const MovingSurfaces s = one_surface({{1, 2, 3}, {-0.5, 0.1, 0.7}});
  // At t = 0 the ramp is 0, so the points must come back unmoved although the base angles and the
  // motions are non-zero. The base angles therefore have to cancel out and not act as a rotation
  // of their own.
  const std::vector<Point> p = prescribed_surface_positions(s, {m}, 0.0, 20.0, nullptr);
  for (std::size_t q = 0; q < 2; ++q)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p[q][j], s.points[q][j], 1e-14);
}

TEST(PrescribedSurface, PitchAboutQuarterChordAndConsoleLines) {
  SurfaceMotion m;
  // About y through (0.25, 0, 0): 10 degrees cosine amplitude, k = 0.5.
  m.axis[1] = {{0.25, 0, 0}, 0.0, 10.0, 0.5, 0.0};
  const MovingSurfaces s = one_surface({{1.25, 0, 0}});
  std::ostringstream console;
  // At t = 4 pi the ramp is 1 and psi = 2 pi: the full 10 degrees.
  const std::vector<Point> p = prescribed_surface_positions(s, {m}, 4 * kPi, 4 * kPi, &console);
  const double a = 10.0 * kPi / 180.0;
  // The point starts at a distance of 1 from the pivot along x. A positive turn about y lowers it:
  // x = 0.25 + 0.9848, z = -0.1736.
  EXPECT_NEAR(p[0][0], 0.25 + std::cos(a), 1e-14);
  EXPECT_NEAR(p[0][2], -std::sin(a), 1e-14);
  // The printed Psi is reduced by full turns, so the 360 degrees reached here appear as 0.000.
  EXPECT_EQ(console.str(),
            "    Surface 1 Rotation(x,y,z) =    0.000  10.000   0.000 degrees\n"
            "                   Psi(x,y,z) =    0.000   0.000   0.000 degrees\n");
  // At t = pi: cos(pi/2) = 0 degrees, Psi 90.
  console.str("");
  prescribed_surface_positions(s, {m}, kPi, 4 * kPi, &console);
  EXPECT_NE(console.str().find("Psi(x,y,z) =    0.000  90.000   0.000"), std::string::npos)
      << console.str();
  // A phase of 7 radians prints as 41.070; -7 as -41.070.
  m.axis[1].frequency = 0.0;
  // 7 radians are 401.070 degrees, and one full turn less is 41.070. The remainder keeps the sign
  // of the angle, so -7 does not become 318.930.
  m.axis[1].offset = 7.0 * 180.0 / kPi;
  m.axis[0].offset = -7.0 * 180.0 / kPi;
  console.str("");
  prescribed_surface_positions(s, {m}, 0.0, 4 * kPi, &console);
  EXPECT_NE(console.str().find("Psi(x,y,z) =  -41.070  41.070"), std::string::npos) << console.str();
}

TEST(PrescribedSurface, MoreSurfacesThanTheSurfaceFileHoldsAreRefused) {
  const MovingSurfaces s = one_surface({{0, 0, 0}});
  EXPECT_THROW(prescribed_surface_positions(s, {SurfaceMotion{}, SurfaceMotion{}}, 0.0, 1.0, nullptr),
               FatalError);
}

TEST(MotionFiles, SurfaceSlotsComeFromTheFileAndTwelveIsTheLimit) {
  kes::testing::TempDir dir;
  // Two equal surfaces (the old fixed-slot layout overflowed with these), a fourth value per point.
  dir.write("MOTION/surfdata.dat", "2\n3\n0 0 0 0\n1 0 0 0\n2 0 0 0\n3\n0 1 0 0\n1 1 0 0\n2 1 0 0\n");
  // The file gives the number of surfaces, then for each its point count and its points; the
  // fourth number on a point's line is skipped.
  const MovingSurfaces s = read_moving_surfaces();
  EXPECT_EQ(s.patches(), 2);
  EXPECT_EQ(s.points.size(), 6u);
  // Surfaces count from 1, points from 0: surface 2 starts after the three points of surface 1,
  // and index 4 is its second point.
  EXPECT_EQ(s.first_point(2), 3u);
  EXPECT_EQ(s.points[4], (Point{1, 1, 0}));
  dir.write("MOTION/surfdata.dat", "13\n");
  EXPECT_THROW(read_moving_surfaces(), FatalError);
  std::string gm = "13\n";
  dir.write("gridmotion.ctr", gm);
  EXPECT_THROW(read_prescribed_motion(), FatalError);
  dir.write("MOTION/surfdata.dat", "1\n2\n0 0 0\n");  // short
  EXPECT_THROW(read_moving_surfaces(), FatalError);
}

TEST(MotionFiles, RbfMeshSettingsRefuseUnboundedCorrectionsAndBadRadii) {
  kes::testing::TempDir dir;
  struct Case {
    std::string text;
    bool ok;
  };
  // Each text changes the accepted first one in a single place. A leading 0, 5 or 8 passes, while
  // 1, 2 and 9 do not; then come a zero radius, a negative one and a file that ends after three of
  // its five values.
  const Case cases[] = {
      {"5\n1.5\n0.5\n0.0\n0\n", true},   {"0\n1.5\n0.5\n0.0\n0\n", true},
      {"8\n1.5\n0.5\n0.0\n0\n", true},   {"1\n1.5\n0.5\n0.0\n0\n", false},
      {"2\n1.5\n0.5\n0.0\n0\n", false},  {"9\n1.5\n0.5\n0.0\n0\n", false},
      {"5\n0.0\n0.5\n0.0\n0\n", false},  {"5\n1.5\n-1\n0.0\n0\n", false},
      {"5\n1.5\n0.5\n", false},
  };
  for (const Case& c : cases) {
    dir.write("rbfmesh.ctr", c.text);
    if (c.ok)
      EXPECT_NO_THROW(read_rbf_mesh_settings()) << c.text;
    else
      EXPECT_THROW(read_rbf_mesh_settings(), FatalError) << c.text;
  }
}

TEST(MotionFiles, NeighbourPointOutsideTheSetIsRefused) {
  kes::testing::TempDir dir;
  dir.write("MOTION/neighbours_0003", " 0 1 0.0\n 0 4 0.0\n");
  EXPECT_EQ(neighbours_file_name(3), "./MOTION/neighbours_0003");
  // The second and third arguments are the number of rows to read and the size of the point set.
  // One row yields neighbour 1; the second row names point 4, too large for a set of 3; three rows
  // are more than the file has, although 4 would fit in a set of 5.
  EXPECT_EQ(read_neighbours(neighbours_file_name(3), 1, 3), std::vector<int>{1});
  EXPECT_THROW(read_neighbours(neighbours_file_name(3), 2, 3), FatalError);
  EXPECT_THROW(read_neighbours(neighbours_file_name(3), 3, 5), FatalError);  // short
}

TEST(PrescribedDeformation, SurfaceFollowsFarNodesStayZeroMotionIsExact) {
  kes::testing::TempDir dir;
  TestGrid g = box_grid(6, 0.5, 2, false);
  // Pitch of the x = 0 face about y through z = 1.5; Wendland C2, support 1.2, correction 1.2.
  write_motion_files(dir, g, 5, 1.2, 1.2, 4.0, 0.5, 1.5);
  GridCoordinates grid = grid_of(g);
  NodeCoordinates v;
  v.allocate(g.nijknb);
  PrescribedStep step;
  step.time = 10.0;  // ramp 1
  step.motion_period = 4 * kPi;
  std::ostringstream console;
  deform_mesh_prescribed(g.blocks, step, grid, v, console);
  const LevelBox& box = g.blocks.level_box(1, 1);
  const MovingSurfaces s = read_moving_surfaces();
  // The expected surface comes straight from the motion law, without the mesh deformation, so the
  // comparison shows that the deformation carries each surface node to its prescribed place.
  const std::vector<Point> moved =
      prescribed_surface_positions(s, read_prescribed_motion(), 10.0, 4 * kPi, nullptr);
  // q walks through the points with j fastest, which has to match the order of the face's nodes in
  // the surface file.
  std::size_t q = 0;
  for (int k = 1; k <= box.nk + 1; ++k)
    for (int j = 1; j <= box.nj + 1; ++j, ++q) {
      const Index n = box.node_index(1, j, k);
      EXPECT_NEAR(grid.current.x[n], moved[q][0], 1e-12);
      EXPECT_NEAR(grid.current.y[n], moved[q][1], 1e-12);
      EXPECT_NEAR(grid.current.z[n], moved[q][2], 1e-12);
    }
  // The face lies at x = 0, so this x is the displacement itself. It ensures that the surface
  // checks above were made on a face that moved.
  ASSERT_GT(std::fabs(moved[0][0]), 1e-3);
  // Nodes at x >= 1.5 lie farther than both radii from every surface point: exactly still.
  for (int k = 1; k <= box.nk + 1; ++k)
    for (int j = 1; j <= box.nj + 1; ++j)
      for (int i = 4; i <= box.ni + 1; ++i) {
        const Index n = box.node_index(i, j, k);
        EXPECT_EQ(grid.current.x[n], grid.reference.x[n]);
        EXPECT_EQ(grid.current.y[n], grid.reference.y[n]);
        EXPECT_EQ(grid.current.z[n], grid.reference.z[n]);
      }
  // The time levels were shifted: level n holds the new grid, n - 1 the reference.
  for (int k = 1; k <= box.nk + 1; ++k)
    for (int j = 1; j <= box.nj + 1; ++j)
      for (int i = 1; i <= box.ni + 1; ++i) {
        const Index n = box.node_index(i, j, k);
        ASSERT_EQ(grid.level_n.x[n], grid.current.x[n]);
        ASSERT_EQ(grid.level_n_minus_1.z[n], grid.reference.z[n]);
      }
  EXPECT_NE(console.str().find("    Surface 1 Rotation(x,y,z) ="), std::string::npos);
  // Same inputs, same grid: nothing depends on the previous current coordinates.
  GridCoordinates again = grid_of(g);
  std::ostringstream quiet;
  deform_mesh_prescribed(g.blocks, step, again, v, quiet);
  EXPECT_EQ(largest_difference(g.blocks, again.current, grid.current), 0.0);

  // Zero amplitude: the grid is the reference bit for bit, velocities zero.
  write_motion_files(dir, g, 5, 1.2, 1.2, 0.0, 0.5, 1.5);
  GridCoordinates still = grid_of(g);
  // The weights of the new grid, level n and level n - 1 for a step of 1. They add up to 0, so
  // three equal grids give zero velocity.
  step.coefficients = {1.5, -2.0, 0.5};
  deform_mesh_prescribed(g.blocks, step, still, v, quiet);
  EXPECT_EQ(largest_difference(g.blocks, still.current, still.reference), 0.0);
  for (double x : v.x) ASSERT_EQ(x, 0.0);
  for (double z : v.z) ASSERT_EQ(z, 0.0);
}

// The deformation of every node and the geometry of the moved grid (metrics, centres, face speeds,
// volumes by the conservation law) run their rows on the threads: a box large enough for the
// threads to take part gives the same bits with one thread and with four.
TEST(PrescribedDeformation, ThreadCountChangesNoBitOfTheGridOrItsGeometry) {
#ifndef _OPENMP
  GTEST_SKIP() << "built without OpenMP";
#else
  kes::testing::TempDir dir;
  TestGrid g = box_grid(16, 0.25, 2, false);
  write_motion_files(dir, g, 5, 2.0, 2.0, 4.0, 0.5, 2.0);
  struct Result {
    GridCoordinates grid;
    NodeCoordinates velocity;
    CellMetrics metrics;
    std::string console;
  };
  const int previous = omp_get_max_threads();
  auto run = [&](int threads) {
    omp_set_num_threads(threads);
    // Each run works on its own copies of the grid and metrics, so the second does not start from
    // the results of the first.
    Result r{grid_of(g), {}, g.metrics, {}};
    r.velocity.allocate(g.nijknb);
    std::ostringstream console;
    geometry::MovedGridSettings s;
    // The first update builds the volumes from the nodes alone, so velocity, time levels and
    // coefficients can be null. Its volumes then serve as both older levels for the second update.
    s.volumes = geometry::VolumeUpdate::Recompute;
    geometry::update_moved_geometry(g.blocks, r.grid.current, nullptr, s, nullptr, nullptr,
                                    r.metrics, console);
    TimeLevelState levels = g.levels;
    levels.n.volume = r.metrics.cell_volume;
    levels.n_minus_1.volume = r.metrics.cell_volume;
    PrescribedStep step;
    step.time = 10.0;
    step.motion_period = 4 * kPi;
    step.coefficients = {1.5, -2.0, 0.5};
    deform_mesh_prescribed(g.blocks, step, r.grid, r.velocity, console);
    // The conservation law advances the volumes from the two older levels by the rate the faces
    // sweep, so it needs the levels, the coefficients and the node velocities, which the
    // deformation above has just filled.
    s.volumes = geometry::VolumeUpdate::ConservationLaw;
    Centres scratch;
    geometry::update_moved_geometry(g.blocks, r.grid.current, &r.velocity, s, &levels,
                                    &step.coefficients, r.metrics, console, &scratch);
    r.console = console.str();
    return r;
  };
  const Result one = run(1), four = run(4);
  // Gives later tests in the process their thread count back.
  omp_set_num_threads(previous);
  ASSERT_GT(largest_difference(g.blocks, one.grid.current, one.grid.reference), 1e-3);
  // Vector equality, without a tolerance: a sum taken in another order on four threads could
  // already show.
  auto same = [](const NodeCoordinates& a, const NodeCoordinates& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  };
  EXPECT_TRUE(same(one.grid.current, four.grid.current));
  EXPECT_TRUE(same(one.grid.level_n, four.grid.level_n));
  EXPECT_TRUE(same(one.velocity, four.velocity));
  EXPECT_TRUE(one.metrics.cell_volume == four.metrics.cell_volume);
  for (int d = 0; d < 3; ++d) {
    const FaceMetrics &a = one.metrics.family(d), &b = four.metrics.family(d);
    EXPECT_TRUE(a.area == b.area && a.normal_x == b.normal_x && a.normal_y == b.normal_y &&
                a.normal_z == b.normal_z && a.face_grid_speed == b.face_grid_speed &&
                a.inverse_spacing == b.inverse_spacing &&
                a.low_face_distance == b.low_face_distance &&
                a.high_face_distance == b.high_face_distance)
        << "family " << d;
  }
  EXPECT_EQ(one.console, four.console);
#endif
}

TEST(PrescribedDeformation, TwoDimensionalPlanesStayOneSpanApart) {
  kes::testing::TempDir dir;
  TestGrid g = box_grid(6, 0.5, 2, true, 0.07);
  write_motion_files(dir, g, 6, 1.5, 1.5, 5.0, 0.5, 1.5);
  GridCoordinates grid = grid_of(g);
  NodeCoordinates v;
  v.allocate(g.nijknb);
  PrescribedStep step;
  step.time = 2.0;
  step.motion_period = 4 * kPi;
  // The same value as given to box_grid: the second node plane is expected at exactly this y after
  // the deformation.
  step.span = 0.07;
  step.coefficients = {1.5, -2.0, 0.5};
  std::ostringstream console;
  deform_mesh_prescribed(g.blocks, step, grid, v, console);
  for (int l = 1; l <= 2; ++l) {
    const LevelBox& box = g.blocks.level_box(1, l);
    for (int j = 1; j <= box.nj + 1; ++j)
      for (int i = 1; i <= box.ni + 1; ++i) {
        const Index a = box.node_index(i, j, 1), b = box.node_index(i, j, 2);
        // The planes are compared exactly, on the coarse level too: a node pair that differs in x
        // or z would tilt the cells across the span.
        EXPECT_EQ(grid.current.x[a], grid.current.x[b]);
        EXPECT_EQ(grid.current.z[a], grid.current.z[b]);
        EXPECT_EQ(grid.current.y[a], 0.0);
        EXPECT_EQ(grid.current.y[b], 0.07);
        EXPECT_EQ(v.y[a], 0.0);
        EXPECT_EQ(v.y[b], 0.0);
      }
  }
  const LevelBox& fine = g.blocks.level_box(1, 1);
  // A node of the moving face, to show that the equal planes are not just an unmoved grid.
  EXPECT_NE(grid.current.x[fine.node_index(1, 1, 1)], grid.reference.x[fine.node_index(1, 1, 1)]);
}

TEST(PrescribedDeformation, RotatingDeformingGridTurnsPositionsAndVelocities) {
  kes::testing::TempDir dir;
  TestGrid g = box_grid(4, 0.5, 1, false);
  write_motion_files(dir, g, 5, 1.2, 1.2, 3.0, 0.5, 1.0);
  GridCoordinates plain = grid_of(g), turned = grid_of(g);
  NodeCoordinates v1, v2;
  v1.allocate(g.nijknb);
  v2.allocate(g.nijknb);
  PrescribedStep step;
  step.time = 1.0;
  step.motion_period = 4 * kPi;
  step.coefficients = {1.5, -2.0, 0.5};
  std::ostringstream console;
  deform_mesh_prescribed(g.blocks, step, plain, v1, console);
  // The second run differs only in this rotation: 0.3 * 1.0 = 0.3 radians about z, applied on top
  // of the same deformation.
  step.grid_rotation_rate = 0.3;
  step.axis = 3;
  deform_mesh_prescribed(g.blocks, step, turned, v2, console);
  // The time levels hold the unrotated grid in both runs.
  EXPECT_EQ(largest_difference(g.blocks, plain.level_n, turned.level_n), 0.0);
  const double c = std::cos(0.3), s = std::sin(0.3);
  const LevelBox& box = g.blocks.level_box(1, 1);
  for (int k = 1; k <= box.nk + 1; ++k)
    for (int j = 1; j <= box.nj + 1; ++j)
      for (int i = 1; i <= box.ni + 1; ++i) {
        const Index n = box.node_index(i, j, k);
        EXPECT_NEAR(turned.current.x[n], c * plain.current.x[n] - s * plain.current.y[n], 1e-14);
        EXPECT_NEAR(turned.current.y[n], s * plain.current.x[n] + c * plain.current.y[n], 1e-14);
        // The velocity is turned like a vector and nothing more: the speed of the rotation itself,
        // -0.3 * y along x, is not contained in it.
        EXPECT_NEAR(v2.x[n], c * v1.x[n] - s * v1.y[n], 1e-13);
      }
}

TEST(PrescribedDeformation, RestartRebuildsBothGridLevelsFromTheMotionLaw) {
  kes::testing::TempDir dir;
  TestGrid g = box_grid(4, 0.5, 1, false);
  write_motion_files(dir, g, 5, 1.2, 1.2, 3.0, 0.5, 1.0);
  const double dt = 0.2, T = 4 * kPi;
  // The uninterrupted run: two deformations at t0 - dt and t0.
  GridCoordinates run = grid_of(g), restarted = grid_of(g);
  NodeCoordinates v;
  v.allocate(g.nijknb);
  std::ostringstream console;
  PrescribedStep step;
  step.motion_period = T;
  // The earlier time comes first, since each call moves level n to n - 1: after 2.8 and then 3.0,
  // level n holds the grid at 3.0 and level n - 1 the one at 2.8.
  step.time = 3.0 - dt;
  deform_mesh_prescribed(g.blocks, step, run, v, console);
  step.time = 3.0;
  deform_mesh_prescribed(g.blocks, step, run, v, console);
  rebuild_prescribed_time_levels(g.blocks, restarted, 3.0, dt, T, 0.1, console);
  // Exact, because a deformed grid follows from the reference and the motion law at its time, not
  // from the grids before it.
  EXPECT_EQ(largest_difference(g.blocks, run.level_n, restarted.level_n), 0.0);
  EXPECT_EQ(largest_difference(g.blocks, run.level_n_minus_1, restarted.level_n_minus_1), 0.0);
}

TEST(MovingGridSettings, RefusalsAtSetUp) {
  kes::testing::TempDir dir;
  // The arguments are run type, 2D flag, rotation rate and axis. The 2D plane is x-z, so a rigid
  // turn there has to be about y (2) and axis 3 is refused; a rigid run with rate 0 is refused as
  // well. A fixed grid is not held to the axis rule.
  EXPECT_THROW(check_moving_grid_settings(RunType::UnsteadyRigid, true, 0.5, 3), FatalError);
  EXPECT_THROW(check_moving_grid_settings(RunType::UnsteadyRigid, false, 0.0, 3), FatalError);
  EXPECT_NO_THROW(check_moving_grid_settings(RunType::UnsteadyRigid, true, 0.5, 2));
  EXPECT_NO_THROW(check_moving_grid_settings(RunType::UnsteadyFixed, true, 0.5, 3));
  // Run type 3: gridmotion.ctr is needed.
  EXPECT_THROW(check_moving_grid_settings(RunType::UnsteadyDeforming, false, 0.0, 0), FatalError);
  TestGrid g = box_grid(2, 0.5, 1, true);
  write_motion_files(dir, g, 5, 1.2, 1.2, 3.0, 0.5, 1.0);
  EXPECT_NO_THROW(check_moving_grid_settings(RunType::UnsteadyDeforming, true, 0.0, 0));
  // A 2D surface turning about x lifts the grid out of its plane.
  dir.write("gridmotion.ctr",
            "1\n0 0 0\n0 0 0 2.0 0 0.5 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n");
  // The x row is the only one with a non-zero angle, and the same file passes in 3D.
  EXPECT_THROW(check_moving_grid_settings(RunType::UnsteadyDeforming, true, 0.0, 0), FatalError);
  EXPECT_NO_THROW(check_moving_grid_settings(RunType::UnsteadyDeforming, false, 0.0, 0));
  dir.write("gridmotion.ctr", "2\n" + std::string(2, '\n'));
  // Two surfaces are announced but only blank lines follow, so the file ends before their data.
  EXPECT_THROW(check_moving_grid_settings(RunType::UnsteadyDeforming, false, 0.0, 0), FatalError);
}

}  // namespace
}  // namespace kes::solver::motion
