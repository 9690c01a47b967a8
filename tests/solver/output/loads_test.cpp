/*
 * Checks wall pressure extrapolation, integrated load coefficients, the force history and the
 * per-surface LOADS files against values worked out by hand or in closed form. An integration test
 * typically builds a block, lets build_context lay out its arrays and metrics, sets the reference
 * quantities, fills the cell pressures and then compares the result with the analytic force.
 * build_context has to come before fill_cells, which needs the box and the allocated arrays. Tests
 * that write files first create a TempDir and then use relative names, and the LOADS folder must
 * exist before surface loads are written.
 */
#include "solver/output/loads.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "fixture.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::output {
namespace {

using testing::CartesianBlock;

// ---- extrapolate_wall_pressure -----------------------------------------------------------------

TEST(ExtrapolateWallPressure, UniformSpacingHalfACellFromTheWall) {
  // h = 1, wall at d = 0.5: 1.5 q1 - 0.5 q2; 1.75 q1 - q2 + 0.25 q3; 1.875 q1 - 1.25 q2 + 0.375 q3.
  EXPECT_DOUBLE_EQ(extrapolate_wall_pressure(1, 2, 4, 0.5, 1, 1, 0), 1.0);
  // The arguments are the three cell values going away from the wall, the wall distance, the
  // inverse spacings between cells 1-2 and 2-3, and the order. Order 1 gives 1.5 * 1 - 0.5 * 2 =
  // 0.5.
  EXPECT_DOUBLE_EQ(extrapolate_wall_pressure(1, 2, 4, 0.5, 1, 1, 1), 0.5);
  // 1.75 * 1 - 2 + 0.25 * 4 = 0.75.
  EXPECT_DOUBLE_EQ(extrapolate_wall_pressure(1, 2, 4, 0.5, 1, 1, 2), 0.75);
  // 1.875 * 1 - 1.25 * 2 + 0.375 * 4 = 0.875.
  EXPECT_DOUBLE_EQ(extrapolate_wall_pressure(1, 2, 4, 0.5, 1, 1, 3), 0.875);
}

// The unequal spacings make a swap of the two inverse spacings visible, which the uniform case
// above cannot do.
TEST(ExtrapolateWallPressure, LinearValuesGiveTheWallValueForOrdersOneToThree) {
  // q = a + b x at x = 0, 0.4, 1.1 (unequal spacings), wall at x = -0.3.
  const double a = 2.0, b = -3.0;
  // Order 0 is left out because it returns the first cell's value, 2.0 here, whereas the wall
  // value is 2 + 0.3 * 3 = 2.9.
  for (int order = 1; order <= 3; ++order)
    EXPECT_NEAR(extrapolate_wall_pressure(a, a + 0.4 * b, a + 1.1 * b, 0.3, 1 / 0.4, 1 / 0.7, order),
                a - 0.3 * b, 1e-13)
        << order;
}

TEST(ExtrapolateWallPressure, ParabolaIsExactForTheThirdOrder) {
  auto q = [](double x) { return 1.0 + 2.0 * x - 5.0 * x * x; };
  const double h12 = 0.4, h23 = 0.7, d = 0.3;
  // The wall value is q(-0.3) = 1 - 0.6 - 0.45 = -0.05. Order 2 below keeps the slope but drops
  // the curvature term, so it gives 1 - 0.6 = 0.4 for the same data.
  EXPECT_NEAR(extrapolate_wall_pressure(q(0), q(h12), q(h12 + h23), d, 1 / h12, 1 / h23, 3), q(-d),
              1e-13);
  // Order 2: q1 minus d times the parabola's slope at cell 1 (q'(0) = 2).
  EXPECT_NEAR(extrapolate_wall_pressure(q(0), q(h12), q(h12 + h23), d, 1 / h12, 1 / h23, 2),
              q(0) - d * 2.0, 1e-13);
}

TEST(ExtrapolateWallPressure, ZeroDistanceAndUnknownCodes) {
  // With no distance to cover, the slope and curvature terms vanish and each order must return the
  // first cell's value.
  for (int order = 0; order <= 3; ++order)
    EXPECT_DOUBLE_EQ(extrapolate_wall_pressure(1.5, 2, 7, 0.0, 2, 3, order), 1.5);
  // Code 4 yields zero rather than falling back to the cell value. The steady LOADS test further
  // down relies on the same result in its file.
  EXPECT_DOUBLE_EQ(extrapolate_wall_pressure(1.5, 2, 7, 0.5, 2, 3, 4), 0.0);  // PGRAD
  // Order 1 does not read g23.
  EXPECT_DOUBLE_EQ(extrapolate_wall_pressure(1, 2, 4, 0.5, 1, 123.0, 1), 0.5);
}

// ---- integration against the analytic force -----------------------------------------------------

struct LinearPressure {
  // A linear field suits the closed form twice over: orders 1 to 3 recover it exactly at the wall,
  // and its mean over a plane face equals its value at the face centre.
  double a, bx, by, bz;
  double operator()(double x, double y, double z) const { return a + bx * x + by * y + bz * z; }
};

// One block with a load surface on `face`, far field elsewhere.
CartesianBlock load_block(int face) {
  // The face number counts from 1, hence the index face - 1. The cell counts and sizes all differ,
  // giving extents of 2.0 in x, 1.2 in y and 1.5 in z, so that mixed-up directions or areas change
  // the result.
  CartesianBlock b;
  b.ni = 4;
  b.nj = 5;
  b.nk = 3;
  b.x0 = 1.0;
  b.y0 = -0.2;
  b.z0 = 0.7;
  b.dx = 0.5;
  b.dy = 0.4;
  b.dz = 0.3;
  b.faces[face - 1] = FaceLink{-1, 0, 0};
  return b;
}

// The force the fluid exerts on the wall face of the block: the mean pressure of the plane
// face times its area, pointing out of the block.
std::array<double, 3> analytic_force(const CartesianBlock& b, int face, const LinearPressure& p) {
  // The y extent comes from nk and the z extent from nj, because k runs along y and j along z in
  // these blocks.
  const double lx = b.ni * b.dx, ly = b.nk * b.dy, lz = b.nj * b.dz;
  const double cx = b.x0 + 0.5 * lx, cy = b.y0 + 0.5 * ly, cz = b.z0 + 0.5 * lz;
  // Odd faces lie at the low end of their direction, where out of the block means the negative
  // axis, hence the minus signs. For face 1 and p = 3 + 0.7x - 1.3y + 2.1z, the centre (1, 0.4,
  // 1.45) has p = 6.225, and an area of 1.8 gives Fx = -11.205.
  switch (face) {
    case 1: return {-p(b.x0, cy, cz) * ly * lz, 0, 0};
    case 2: return {p(b.x0 + lx, cy, cz) * ly * lz, 0, 0};
    case 3: return {0, 0, -p(cx, cy, b.z0) * lx * ly};
    case 4: return {0, 0, p(cx, cy, b.z0 + lz) * lx * ly};
    case 5: return {0, -p(cx, b.y0, cz) * lx * lz, 0};
    default: return {0, p(cx, b.y0 + ly, cz) * lx * lz, 0};
  }
}

// These values make the free-stream reference force 0.5 * 0.5^2 * 1.5 * 2 = 0.375. Chord and span
// differ so that a moment divided by the wrong length shows up, and zero incidence makes lift and
// drag equal to the z and x coefficients.
void set_reference(SolverContext& ctx) {
  ctx.settings.mach = 0.5;
  ctx.settings.chord = 2.0;
  ctx.settings.span = 1.5;
  ctx.settings.incidence = 0.0;
  ctx.free_stream.u = 0.5;
  ctx.free_stream.w = 0.0;
  ctx.settings.run_type = RunType::Steady;
}

// The parameter is the pair of face number (1 to 6) and extrapolation order.
class AnalyticForce : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(AnalyticForce, LinearPressureOnEveryFaceFamily) {
  const auto [face, order] = GetParam();
  SolverContext ctx;
  const CartesianBlock b = load_block(face);
  testing::build_context(ctx, {b}, false);
  set_reference(ctx);
  ctx.settings.wall_pressure_type = order;
  const LinearPressure p{3.0, 0.7, -1.3, 2.1};
  testing::fill_cells(ctx, b, 1, ctx.flow.p, p);
  const WallLoads loads = integrate_wall_loads(ctx, 1);
  const double q = 0.5 * 0.25 * 1.5 * 2.0;
  const auto f = analytic_force(b, face, p);
  EXPECT_EQ(loads.load_faces, 1);
  EXPECT_FALSE(loads.rotor_reference);
  // For faces 5 and 6 both expected values are zero, so here they only prove that the y force does
  // not leak into x or z. Its size is checked through the moments in the next test.
  EXPECT_NEAR(loads.cfx, f[0] / q, 1e-12);
  EXPECT_NEAR(loads.cfz, f[2] / q, 1e-12);
}

// Range excludes its upper end, so this runs faces 1 to 6 with orders 1 to 3, 18 cases. Order 0
// would miss the linear wall value by half a cell's slope.
INSTANTIATE_TEST_SUITE_P(AllFacesOrdersOneToThree, AnalyticForce,
                         ::testing::Combine(::testing::Range(1, 7), ::testing::Range(1, 4)));

TEST(AnalyticForce, MomentOfAFacePressureAboutTheMomentCentre) {
  // Pressure varying only along each face's normal is uniform on the face: the moment is the
  // lever of the face centre times the force, y force included.
  for (int face = 1; face <= 6; ++face) {
    SolverContext ctx;
    const CartesianBlock b = load_block(face);
    testing::build_context(ctx, {b}, false);
    set_reference(ctx);
    ctx.settings.wall_pressure_type = 1;
    ctx.settings.moment_centre_x = 0.3;
    ctx.settings.moment_centre_y = -0.1;
    ctx.settings.moment_centre_z = 0.25;
    // This numbers the index direction, not the axis: 0 is i (x), 1 is j (z) and 2 is k (y). That
    // is why direction 1 goes with bz and c[2] below, and direction 2 with by and c[1].
    const int d = (face - 1) / 2;
    const LinearPressure p{2.0, d == 0 ? 0.8 : 0.0, d == 2 ? -0.6 : 0.0, d == 1 ? 1.1 : 0.0};
    testing::fill_cells(ctx, b, 1, ctx.flow.p, p);
    const WallLoads loads = integrate_wall_loads(ctx, 1);
    const auto f = analytic_force(b, face, p);
    const double lx = b.ni * b.dx, ly = b.nk * b.dy, lz = b.nj * b.dz;
    std::array<double, 3> c{b.x0 + 0.5 * lx, b.y0 + 0.5 * ly, b.z0 + 0.5 * lz};
    // Moves the block centre onto the loaded face; the other two coordinates already are those of
    // the face centre.
    if (d == 0) c[0] = face == 1 ? b.x0 : b.x0 + lx;
    if (d == 1) c[2] = face == 3 ? b.z0 : b.z0 + lz;
    if (d == 2) c[1] = face == 5 ? b.y0 : b.y0 + ly;
    const double rx = c[0] - 0.3, ry = c[1] + 0.1, rz = c[2] - 0.25;
    const double q = 0.5 * 0.25 * 1.5 * 2.0;
    // The components of r x F, with the x and z moments divided by the span and the y moment by
    // the chord. On faces 5 and 6 only f[1] is nonzero, so the first and third lines are what
    // verify the y force.
    EXPECT_NEAR(loads.cmx, (ry * f[2] - rz * f[1]) / (q * 1.5), 1e-12) << face;
    EXPECT_NEAR(loads.cmy, (rz * f[0] - rx * f[2]) / (q * 2.0), 1e-12) << face;
    EXPECT_NEAR(loads.cmz, (rx * f[1] - ry * f[0]) / (q * 1.5), 1e-12) << face;
  }
}

TEST(AnalyticForce, UniformPressureOnAllSixFacesGivesZero) {
  SolverContext ctx;
  CartesianBlock b = load_block(1);
  // A uniform pressure on a closed box has no net force or moment, so any face with a wrong sign
  // or area leaves a remainder.
  for (auto& f : b.faces) f = FaceLink{-1, 0, 0};
  testing::build_context(ctx, {b}, false);
  set_reference(ctx);
  ctx.settings.wall_pressure_type = 0;
  testing::fill_cells(ctx, b, 1, ctx.flow.p, [](double, double, double) { return 0.7; });
  const WallLoads l = integrate_wall_loads(ctx, 1);
  EXPECT_EQ(l.load_faces, 6);
  for (double v : {l.cfx, l.cfz, l.cmx, l.cmy, l.cmz}) EXPECT_NEAR(v, 0.0, 1e-13);
}

TEST(AnalyticForce, OnlyCodeMinusOneCarriesLoads) {
  SolverContext ctx;
  CartesianBlock b = load_block(1);
  // Replaces the load code that load_block set on the same face, so the block keeps a wall but has
  // no load surface.
  b.faces[0] = FaceLink{0, 0, 0};  // a plain wall
  testing::build_context(ctx, {b}, false);
  set_reference(ctx);
  testing::fill_cells(ctx, b, 1, ctx.flow.p, [](double, double, double) { return 0.7; });
  const WallLoads l = integrate_wall_loads(ctx, 1);
  EXPECT_EQ(l.load_faces, 0);
  EXPECT_EQ(l.cfx, 0.0);
}

TEST(AnalyticForce, TwoDimensionalStripPerUnitSpan) {
  // A 2D block (one cell wide in y) with its j-min face as the wall: the force per unit span.
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 4;
  b.nj = 3;
  b.nk = 1;
  b.dx = 0.25;
  b.dz = 0.5;
  b.dy = 0.1;
  b.faces[2] = FaceLink{-1, 0, 0};
  testing::build_context(ctx, {b}, true);
  set_reference(ctx);
  ctx.settings.span = 0.1;
  ctx.settings.chord = 1.0;
  ctx.settings.wall_pressure_type = 1;
  // The slope in z makes the extrapolation count: the first cell centres lie at z = 0.25, where p
  // is 0.5 lower, so taking the cell value would give an integral of 0.75 instead of 1.25.
  const LinearPressure p{1.0, 0.5, 0.0, -2.0};
  testing::fill_cells(ctx, b, 1, ctx.flow.p, p);
  const WallLoads l = integrate_wall_loads(ctx, 1);
  // Wall at z = 0, x from 0 to 1: force -z times the integral of p = 1 + 0.5 x, i.e. 1.25.
  const double q = 0.5 * 0.25 * 0.1 * 1.0;
  // The strip width and the reference span are both 0.1 and cancel, leaving -1.25 / 0.125 = -10.
  EXPECT_NEAR(l.cfz, -1.25 * 0.1 / q, 1e-12);
  EXPECT_NEAR(l.cfx, 0.0, 1e-14);
}

TEST(AnalyticForce, ReferenceKinds) {
  SolverContext ctx;
  const CartesianBlock b = load_block(3);
  testing::build_context(ctx, {b}, false);
  set_reference(ctx);
  testing::fill_cells(ctx, b, 1, ctx.flow.p, [](double, double, double) { return 1.0; });
  ctx.settings.wall_pressure_type = 0;
  const double fz = -(b.ni * b.dx) * (b.nk * b.dy);
  // Rotation rate of 1e-5 or more: rotor reference Omega^2 span^3 chord.
  ctx.settings.rotation_omega = 2.0;
  WallLoads l = integrate_wall_loads(ctx, 1);
  EXPECT_TRUE(l.rotor_reference);
  // The divisor is 4 * 3.375 * 2 = 27 and the force -2.0 * 1.2 = -2.4.
  EXPECT_NEAR(l.cfz, fz / (4.0 * 1.5 * 1.5 * 1.5 * 2.0), 1e-12);
  // Run type 1 always takes the free stream.
  ctx.settings.run_type = RunType::UnsteadyFixed;
  // The rotation rate is still 2.0, so the run type alone switches the reference back.
  l = integrate_wall_loads(ctx, 1);
  EXPECT_FALSE(l.rotor_reference);
  // A negative rate counts as below 1e-5.
  ctx.settings.run_type = RunType::Steady;
  ctx.settings.rotation_omega = -3.0;
  EXPECT_FALSE(integrate_wall_loads(ctx, 1).rotor_reference);
}

TEST(AnalyticForce, SkinFrictionOfAJWallEntersTheXForceOnly) {
  SolverContext ctx;
  const CartesianBlock b = load_block(3);
  testing::build_context(ctx, {b}, false);
  set_reference(ctx);
  ctx.settings.method = MethodKey::LAMR;
  ctx.settings.wall_pressure_type = 0;
  // The pressure is left at the zeros from build_context, so whatever force appears comes from
  // friction alone.
  FlatArray ux(ctx.flow.p.size(), 0.0), uz(ctx.flow.p.size(), 0.0), wx(ctx.flow.p.size(), 0.0),
      wz(ctx.flow.p.size(), 0.0);
  std::fill(uz.begin(), uz.end(), 3.0);  // du/dz = 3 everywhere: tau_xz = 3, tau_xx = 0
  // The struct holds the addresses of the local arrays, which must therefore outlive the call that
  // reads them.
  const WallGradients g{&ux, &uz, &wx, &wz};
  const WallLoads l = integrate_wall_loads(ctx, 1, 100.0, &g);
  // j-min wall, normal +z: Fx = area * (M/Re) * tau_xz * n_z.
  const double area = (b.ni * b.dx) * (b.nk * b.dy);
  const double q = 0.5 * 0.25 * 1.5 * 2.0;
  // With an area of 2.4 this is 2.4 * 0.005 * 3 / 0.375 = 0.096.
  EXPECT_NEAR(l.cfx, area * (0.5 / 100.0) * 3.0 / q, 1e-12);
  EXPECT_EQ(l.cfz, 0.0);
}

// ---- kestran.out ---------------------------------------------------------------------------------

TEST(ForceHistory, LineFormatByRunType) {
  ForceHistoryCall call;
  call.step = 12;
  call.time = 3.25;
  call.mesh_angle = 45.0;
  call.deflection = -0.125;
  // Step, time and mesh angle take 6, 11 and 8 columns, so the five coefficients start at column
  // 25 and are 9 wide each, 70 characters in all. The aeroelastic run type appends the deflection
  // after them.
  EXPECT_EQ(force_history_line(RunType::Steady, call, 0.5, -0.01, 0.1, 0.2, -0.3),
            "    12      3.250   45.00  0.50000 -0.01000  0.10000  0.20000 -0.30000");
  EXPECT_EQ(force_history_line(RunType::AeroelasticStatic, call, 0.5, -0.01, 0.1, 0.2, -0.3),
            "    12      3.250   45.00  0.50000 -0.01000  0.10000  0.20000 -0.30000  -0.125");
  // A value too wide for its field fills it with asterisks.
  EXPECT_EQ(force_history_line(RunType::UnsteadyFixed, call, 1234.5, 0, 0, 0, 0).substr(25, 9), "*********");
}

TEST(ForceHistory, AppendsTheAnalyticLiftAndDragForIJKWalls) {
  kes::testing::TempDir dir;
  {
    // The inner scope closes the stream, so the header is on disk before the first line is
    // appended.
    std::ofstream head("kestran.out");
    head << "HEADER\n";
  }
  int lines = 0;
  const LinearPressure p{3.0, 0.7, -1.3, 2.1};
  for (int face = 1; face <= 6; ++face) {
    SolverContext ctx;
    const CartesianBlock b = load_block(face);
    testing::build_context(ctx, {b}, false);
    set_reference(ctx);
    ctx.settings.wall_pressure_type = 1;
    testing::fill_cells(ctx, b, 1, ctx.flow.p, p);
    ForceHistoryCall call;
    call.time = face;
    // Each call has a fresh context but shares the line counter and the file, so the lines must
    // accumulate across contexts.
    append_force_history(ctx, call, lines);
  }
  EXPECT_EQ(lines, 6);
  std::ifstream in("kestran.out");
  std::string line;
  std::getline(in, line);
  // The header survives only if the file is opened for appending and not rewritten.
  EXPECT_EQ(line, "HEADER");
  const double q = 0.5 * 0.25 * 1.5 * 2.0;
  for (int face = 1; face <= 6; ++face) {
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_EQ(line.size(), 70u);
    const auto f = analytic_force(load_block(face), face, p);
    const double cl = std::stod(line.substr(25, 9)), cd = std::stod(line.substr(34, 9));
    // Five printed decimals round by up to 5e-6, which sets the tolerance; the computed
    // coefficients are far closer than that.
    EXPECT_NEAR(cl, f[2] / q, 6e-6) << face;
    EXPECT_NEAR(cd, f[0] / q, 6e-6) << face;
  }
  EXPECT_FALSE(std::getline(in, line));
}

TEST(ForceHistory, IncidenceTurnsBodyAxesIntoLiftAndDrag) {
  WallLoads l;
  l.cfx = 0.1;
  l.cfz = 1.0;
  const double a = 0.1;
  // The incidence is in radians. With 0.1 the lift is 0.99500 - 0.00998 = 0.98502 and the drag
  // 0.09950 + 0.09983 = 0.19933.
  EXPECT_DOUBLE_EQ(lift_coefficient(l, a), 1.0 * std::cos(a) - 0.1 * std::sin(a));
  EXPECT_DOUBLE_EQ(drag_coefficient(l, a), 0.1 * std::cos(a) + 1.0 * std::sin(a));
}

// ---- ./LOADS files -----------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& name) {
  // A file that cannot be opened gives an empty vector, so check the size before indexing into the
  // result.
  std::ifstream in(name);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(SurfaceLoads, WallPressureAndGeometryFilesOfAnIMinFace) {
  kes::testing::TempDir dir;
  std::filesystem::create_directory("LOADS");
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 3;
  b.nj = 4;
  b.nk = 3;
  b.faces[0] = FaceLink{-1, 0, 0};
  testing::build_context(ctx, {b}, false);
  ctx.settings.wall_pressure_type = 0;
  ctx.settings.run_type = RunType::UnsteadyRigid;
  testing::fill_cells(ctx, b, 1, ctx.flow.p,
                      [](double x, double y, double z) { return 0.1 * x + y + 0.01 * z; });
  // The step and the surface number form the file name, padded to four and three digits, and the
  // last argument becomes the header value of the pressure file.
  write_surface_loads(ctx, 12, 30.5);
  const auto p = lines_of("LOADS/loads_001_0012");
  ASSERT_EQ(p.size(), 13u);  // header and J x K = 12 values, j fastest
  EXPECT_EQ(p[0], "     30.50000");
  EXPECT_EQ(p[1], " 0.555000");  // cell (1,1,1): x 0.5, y 0.5, z 0.5
  EXPECT_EQ(p[2], " 0.565000");  // cell (1,2,1): z 1.5
  // Four j values come before the second k row, so it starts at index 1 + 4.
  EXPECT_EQ(p[5], " 1.555000");  // cell (1,1,2): y 1.5
  const auto g = lines_of("LOADS/loads_001_0012.dat");
  // Two header lines, then one line per node: 3 x 4 cells in k and j have 4 x 5 = 20 nodes. The
  // second header line holds these node counts, j first.
  ASSERT_EQ(g.size(), 2u + 20u);
  EXPECT_EQ(g[0], " 1 1");
  EXPECT_EQ(g[1], " 5 4");
  EXPECT_EQ(g[2], "   0.00000000   0.00000000   0.00000000");
  EXPECT_EQ(g[3], "   0.00000000   0.00000000   1.00000000");  // j fastest: z grows
  EXPECT_EQ(g[7], "   0.00000000   1.00000000   0.00000000");  // then k: y grows
}

TEST(SurfaceLoads, SteadyRunsWriteNoGeometryAndUnknownOrdersWriteZeros) {
  kes::testing::TempDir dir;
  std::filesystem::create_directory("LOADS");
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 2;
  b.nj = 2;
  b.nk = 2;
  b.faces[3] = FaceLink{-1, 0, 0};
  testing::build_context(ctx, {b}, false);
  ctx.settings.wall_pressure_type = 4;  // PGRAD
  ctx.settings.run_type = RunType::Steady;
  // 150 would not fit the field either, so the zeros below can come only from the order code, and
  // the same field serves for the asterisks at the end.
  testing::fill_cells(ctx, b, 1, ctx.flow.p, [](double, double, double) { return 150.0; });
  write_surface_loads(ctx, 0, 0.0);
  const auto p = lines_of("LOADS/loads_001_0000");
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0], "      0.00000");
  EXPECT_EQ(p[1], " 0.000000");
  EXPECT_FALSE(std::filesystem::exists("LOADS/loads_001_0000.dat"));
  // A wall value that does not fit F9.6 fills its field with asterisks.
  ctx.settings.wall_pressure_type = 0;
  // A new step number gives a second file, so the first result is not overwritten.
  write_surface_loads(ctx, 1, 0.0);
  EXPECT_EQ(lines_of("LOADS/loads_001_0001")[1], "*********");
}

TEST(SurfaceLoads, TwoDimensionalJMinWallReadsTheCellPlane) {
  kes::testing::TempDir dir;
  std::filesystem::create_directory("LOADS");
  SolverContext ctx;
  CartesianBlock b;
  b.ni = 3;
  b.nj = 3;
  b.nk = 1;
  b.dy = 0.1;
  b.faces[2] = FaceLink{-1, 0, 0};
  testing::build_context(ctx, {b}, true);
  ctx.settings.wall_pressure_type = 1;
  ctx.settings.run_type = RunType::UnsteadyRigid;
  // Only the cell plane holds the flow; the other plane of the box stays zero.
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  // At cell centre height z = j - 0.5 this is 1 + i + 0.5 z, so the wall values are 1 + i. For i =
  // 1 the cells hold 2.25 and 2.75, and 1.5 * 2.25 - 0.5 * 2.75 = 2.
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) ctx.flow.p[box.index(i, j, 1)] = 1.0 + i + 0.5 * (j - 0.5);
  write_surface_loads(ctx, 3, 0.0);
  const auto p = lines_of("LOADS/loads_001_0003");
  ASSERT_EQ(p.size(), 4u);  // I x K = 3 values
  EXPECT_EQ(p[1], " 2.000000");
  EXPECT_EQ(p[3], " 4.000000");
  const auto g = lines_of("LOADS/loads_001_0003.dat");
  // Four nodes along i on each of two planes. The second plane therefore begins at index 2 + 4 =
  // 6, at y = dy = 0.1.
  ASSERT_EQ(g.size(), 2u + 8u);
  EXPECT_EQ(g[1], " 4 2");
  EXPECT_EQ(g[6], "   0.00000000   0.10000000   0.00000000");  // second node plane
}

TEST(SurfaceLoads, NumbersBeyondTheDigitsStopWithAMessage) {
  kes::testing::TempDir dir;
  std::filesystem::create_directory("LOADS");
  SolverContext ctx;
  CartesianBlock b;
  b.ni = b.nj = b.nk = 2;
  b.faces[0] = FaceLink{-1, 0, 0};
  testing::build_context(ctx, {b}, false);
  // The step has four digits in the file name, so 10000 is the first that does not fit.
  EXPECT_THROW(write_surface_loads(ctx, 10000, 0.0), FatalError);
  // Dropping the leading digit of 10000 would give this name, so its absence shows that no
  // truncated number was used.
  EXPECT_FALSE(std::filesystem::exists("LOADS/loads_001_0000"));
}

TEST(SurfaceLoads, MissingFolderStopsWithAMessage) {
  // The LOADS folder is deliberately not created here: the writer has to stop with an error
  // instead of creating it or skipping the output.
  kes::testing::TempDir dir;
  SolverContext ctx;
  CartesianBlock b;
  b.ni = b.nj = b.nk = 2;
  b.faces[0] = FaceLink{-1, 0, 0};
  testing::build_context(ctx, {b}, false);
  EXPECT_THROW(write_surface_loads(ctx, 1, 0.0), FatalError);
}

}  // namespace
}  // namespace kes::solver::output
