#include <gtest/gtest.h>

#include <cmath>

#include "cases.hpp"
#include "solver/central/dissipation.hpp"
#include "solver/central/loops.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::central;
using namespace kes::solver::central::testing;

TEST(JstCoefficients, FourthDifferenceSwitchesOffAtTheThreshold) {
  struct Row {
    JstConstants k;
    double threshold, eps4_at_zero;
  };
  for (const Row& r : {Row{kJst2d, 1.0 / 120.0, 0.00703125}, Row{kJst3d, 0.05, 0.00625}}) {
    const double scale = 2.5;
    EXPECT_EQ(jst_coefficients(r.k, 0.0, scale).eps2, 0.0);
    EXPECT_NEAR(jst_coefficients(r.k, 0.0, scale).eps4, r.eps4_at_zero * scale, 1e-15);
    EXPECT_EQ(jst_coefficients(r.k, r.threshold * (1 + 1e-12), scale).eps4, 0.0);
    EXPECT_EQ(jst_coefficients(r.k, 0.3, scale).eps4, 0.0);
    EXPECT_GT(jst_coefficients(r.k, r.threshold * (1 - 1e-6), scale).eps4, 0.0);
    // Linear in s below the threshold: half way, half the value at s = 0.
    EXPECT_NEAR(jst_coefficients(r.k, 0.5 * r.threshold, scale).eps4,
                0.5 * r.eps4_at_zero * scale, 1e-15);
    EXPECT_NEAR(jst_coefficients(r.k, 0.3, scale).eps2, r.k.k2 * 0.3 * scale, 1e-15);
    // A closed face (scale 0) carries nothing.
    EXPECT_EQ(jst_coefficients(r.k, 0.0, 0.0).eps4, 0.0);
    EXPECT_EQ(jst_coefficients(r.k, 0.3, 0.0).eps2, 0.0);
  }
}

TEST(JstCoefficients, FaceScaleAndSensorNeverDivideByZero) {
  EXPECT_EQ(dissipation_face_scale(0.0, 0.0), 0.0);
  EXPECT_EQ(dissipation_face_scale(3.0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(dissipation_face_scale(3.0, 3.0), 1.5);
  EXPECT_DOUBLE_EQ(dissipation_face_scale(2.0, 6.0), 1.5);
  EXPECT_EQ(dissipation_sensor(0.0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(dissipation_sensor(-1.0, 4.0), 0.25);
}

TEST(DirectionRadii, SquareCellsKeepTheWholeSumThinCellsScaleBySquareRoots) {
  struct Row {
    std::array<double, 3> sums, radii;
  };
  const Row two[] = {{{1.0, 1.0, 0.0}, {2.0, 2.0, 0.0}},
                     {{4.0, 1.0, 0.0}, {6.0, 3.0, 0.0}},     // i sum 4 times the j sum
                     {{0.0, 5.0, 0.0}, {0.0, 5.0, 0.0}},     // collapsed i faces
                     {{200.0, 2.0, 0.0}, {220.0, 22.0, 0.0}}};  // aspect ratio 100
  for (const Row& r : two) {
    double out[3] = {-1.0, -1.0, -1.0};
    direction_radii<2>(r.sums.data(), out);
    EXPECT_EQ(out[0], r.radii[0]);
    EXPECT_EQ(out[1], r.radii[1]);
    EXPECT_EQ(out[2], -1.0);  // no k entry in 2D
  }
  const Row three[] = {{{1.0, 1.0, 1.0}, {3.0, 3.0, 3.0}},
                       {{4.0, 1.0, 9.0}, {12.0, 6.0, 18.0}}};  // sqrt: 2 (ij), 6 (ik), 3 (jk)
  for (const Row& r : three) {
    double out[3];
    direction_radii<3>(r.sums.data(), out);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(out[d], r.radii[d]);
  }
}

// A uniform flow on cells five times longer in x than in z (2D) and in y (3D): the first pass's
// direction radii are the hand-formed sums of each direction's two face radii, taken by
// direction_radii; an i face then gets about sqrt(5) times its own radius where the sum of all
// faces gave it half the aspect ratio.
TEST(DirectionRadii, FirstPassTakesTheFaceRadiiByDirection) {
  for (bool two_d : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "2D " << two_d);
    BlockSpec s;
    s.ni = 4;
    s.nj = 3;
    s.nk = two_d ? 1 : 2;
    s.map = [](double xi, double eta, double zeta) {
      return Vec{0.1 * xi + 0.01 * eta, 0.02 * zeta, 0.02 * eta};
    };
    s.faces = {code(1), code(1), code(1), code(1), code(1), code(1)};
    Case c = build_case({s}, two_d);
    const Primitive q{1.1, 0.3, two_d ? 0.0 : 0.05, 0.1, 0.9};
    c.set_flow([&](Vec) { return q; });
    DissipationWorkspace ws;
    const CentralSettings cs{c.gamma, 0};
    if (two_d)
      dissipation_first_pass_2d(c.blocks, 1, c.flow, c.metrics, cs, ws);
    else
      dissipation_first_pass_3d(c.blocks, 1, c.flow, c.metrics, cs, ws);
    const LevelBox& box = c.blocks.level_box(1, 1);
    const int dims = two_d ? 2 : 3;
    const double sound = std::sqrt(c.gamma * q.p / q.rho);
    auto face_radius = [&](int d, Index f) {
      const FaceMetrics& m = d == 0 ? c.metrics.i : d == 1 ? c.metrics.j : c.metrics.k;
      const double vn = q.u * m.normal_x[f] + (two_d ? 0.0 : q.v * m.normal_y[f]) +
                        q.w * m.normal_z[f];
      return (std::abs(vn) + sound) * m.area[f];
    };
    for_cells(box, [&](Index n) {
      double sums[3] = {0.0, 0.0, 0.0}, radii[3];
      for (int d = 0; d < dims; ++d) sums[d] = face_radius(d, n) + face_radius(d, n + box.stride(d));
      if (two_d)
        direction_radii<2>(sums, radii);
      else
        direction_radii<3>(sums, radii);
      for (int d = 0; d < dims; ++d)
        EXPECT_NEAR(ws.direction_radius[d][n], radii[d], 1e-14 * radii[d]) << n << " " << d;
      // The i faces' scale against their own radius: 1 + sqrt(5) (2D), 1 + 2 sqrt(5) (3D) for
      // cells 5 long and 1 wide, where the whole sum would give 6 and 11.
      const double own = sums[0];
      EXPECT_NEAR(ws.direction_radius[0][n] / own,
                  two_d ? 1.0 + std::sqrt(sums[1] / own) : 1.0 + std::sqrt(sums[1] / own) +
                                                               std::sqrt(sums[2] / own),
                  1e-13);
      EXPECT_LT(ws.direction_radius[0][n], 0.7 * (sums[0] + sums[1] + sums[2]));
    });
  }
}

// A straight block along x, walled at i-min, far field elsewhere, with a flow that varies only
// in x: a cubic rise with a pressure step between cells 5 and 6.
Case step_case(bool two_d) {
  BlockSpec s;
  s.ni = 10;
  s.nj = 3;
  s.nk = two_d ? 1 : 3;
  s.map = [](double xi, double eta, double zeta) { return Vec{0.1 * xi, 0.1 * zeta, 0.1 * eta}; };
  s.faces = {code(0), code(1), code(1), code(1), code(1), code(1)};
  Case c = build_case({s}, two_d);
  c.set_flow([](Vec x) {
    // A cubic rise (small sensor, a jump in the Laplacian at every face) and a step.
    const double p = (x.x < 0.5 ? 1.0 : 2.0) + 0.5 * x.x * x.x * x.x;
    return Primitive{p, 0.3, 0.0, 0.1, p};
  });
  return c;
}

TEST(PressureSensor, StepSwitchesTheFourthDifferenceOff) {
  for (bool two_d : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "2D " << two_d);
    Case c = step_case(two_d);
    const CentralSettings cs{c.gamma, 0};
    DissipationWorkspace ws;
    DissipationArrays dis;
    dis.allocate(c.nijknb);
    if (two_d) {
      dissipation_first_pass_2d(c.blocks, 1, c.flow, c.metrics, cs, ws);
      fill_dissipation_ghosts_2d(c.blocks, 1, ws);
      dissipation_second_pass_2d(c.blocks, 1, c.flow, ws, dis);
    } else {
      dissipation_first_pass_3d(c.blocks, 1, c.flow, c.metrics, cs, ws);
      fill_dissipation_ghosts_3d(c.blocks, 1, ws);
      dissipation_second_pass_3d(c.blocks, 1, c.flow, ws, dis);
    }
    const LevelBox& box = c.blocks.level_box(1, 1);
    const JstConstants k = two_d ? kJst2d : kJst3d;
    const double threshold = k.k4 / k.k2;
    // Classic sensor next to the step: |p6 - 2 p5 + p4| / (sum over directions of
    // p(-) + 2p + p(+)) = 1/9 in 2D, 1/13 in 3D.
    {
      const FlatArray& p = c.flow.p;
      const Index n = box.index(5, 2, 1);
      const double num = p[n + 1] - 2 * p[n] + p[n - 1];
      const double den = p[n - 1] + 2 * p[n] + p[n + 1] + (two_d ? 4 : 8) * p[n];
      EXPECT_NEAR(ws.pressure_sensor[n], num / den, 1e-15);
      EXPECT_NEAR(ws.pressure_sensor[n], two_d ? 1.0 / 9.0 : 1.0 / 13.0, 0.01);
    }

    // Face fluxes from the cell balances, starting at the closed i-min face; compare each with
    // its second-difference part alone.
    int switched_off = 0, switched_on = 0;
    for (FlatArray* q : {&dis.rho, &dis.rho_e}) {
      const FlatArray& w = q == &dis.rho ? c.flow.rho : c.flow.rho_e;
      const int v = q == &dis.rho ? 0 : (two_d ? 3 : 4);
      double flux = 0.0;
      for (int f = 2; f <= box.ni; ++f) {
        const Index n = box.index(f, 2, 1);
        flux += (*q)[n - 1];
        // The face's sensor (the mean of its two cells') and scale (from their i radii).
        const double s = 0.5 * (ws.pressure_sensor[n - 1] + ws.pressure_sensor[n]);
        const double scale =
            dissipation_face_scale(ws.direction_radius[0][n - 1], ws.direction_radius[0][n]);
        const JstCoefficients e = jst_coefficients(k, s, scale);
        const double second_only = e.eps2 * (w[n - 1] - w[n]);
        const double jump = ws.laplacian[v][n - 1] - ws.laplacian[v][n];  // across face f
        if (s >= threshold) {
          ++switched_off;
          EXPECT_EQ(e.eps4, 0.0);
          EXPECT_GT(std::abs(jump), 1e-6) << f;  // a fourth difference would show
          EXPECT_NEAR(flux, second_only, 1e-15) << f;
        } else {
          EXPECT_NEAR(flux, second_only + e.eps4 * jump, 1e-15) << f;
          if (std::abs(e.eps4 * jump) > 1e-9) ++switched_on;
        }
      }
    }
    EXPECT_GE(switched_off, 2);
    EXPECT_GE(switched_on, 2);
  }
}

TEST(FarFieldGhosts, TakeTheAdjacentInteriorValue) {
  for (bool two_d : {true, false}) {
    BlockSpec s;
    s.ni = 4;
    s.nj = 3;
    s.nk = two_d ? 1 : 3;
    s.map = two_d ? curved_2d() : curved_3d();
    s.faces = {code(1), code(-7), code(0), code(1), code(1), code(-2)};
    Case c = build_case({s}, two_d);
    c.set_flow(two_d ? smooth_flow_2d : smooth_flow);
    DissipationWorkspace ws;
    const int dims = two_d ? 2 : 3;
    ws.allocate(c.blocks, c.nijknb, dims);
    // Stale values from an earlier call must not survive.
    for (FlatArray* a : {&ws.direction_radius[0], &ws.direction_radius[1],
                         &ws.direction_radius[dims - 1], &ws.pressure_sensor, &ws.laplacian[0]})
      for (double& x : *a) x = -1.0;
    if (two_d) {
      dissipation_first_pass_2d(c.blocks, 1, c.flow, c.metrics, {c.gamma, 0}, ws);
      fill_dissipation_ghosts_2d(c.blocks, 1, ws);
    } else {
      dissipation_first_pass_3d(c.blocks, 1, c.flow, c.metrics, {c.gamma, 0}, ws);
      fill_dissipation_ghosts_3d(c.blocks, 1, ws);
    }
    const LevelBox& box = c.blocks.level_box(1, 1);
    for (int d = 0; d < dims; ++d) {
      const Index st = box.stride(d);
      for (int layer : {1, box.cells(d)}) {
        const Index out = layer == 1 ? -st : st;
        auto check = [&](Index n) {
          for (const FlatArray* a : {&ws.direction_radius[0], &ws.direction_radius[1],
                                     &ws.direction_radius[dims - 1], &ws.pressure_sensor,
                                     &ws.laplacian[0], &ws.laplacian[1], &ws.laplacian[dims + 1]})
            EXPECT_EQ((*a)[n + out], (*a)[n]);
          EXPECT_GT(ws.direction_radius[d][n + out], 0.0);  // open, not a closed face
          EXPECT_EQ(ws.direction_radius[d][n + 2 * out], -1.0);  // second layer untouched
        };
        if (d == 0) {
          for (int k = 1; k <= box.nk; ++k)
            for (int j = 1; j <= box.nj; ++j) check(box.index(layer, j, k));
        } else if (d == 1) {
          for (int k = 1; k <= box.nk; ++k)
            for (int i = 1; i <= box.ni; ++i) check(box.index(i, layer, k));
        } else {
          for (int j = 1; j <= box.nj; ++j)
            for (int i = 1; i <= box.ni; ++i) check(box.index(i, j, layer));
        }
      }
    }
  }
}

TEST(FarFieldGhosts, KeepTheFarFieldOpen) {
  // Uniform interior, walls everywhere but a far-field i-min face whose ghost cells hold another
  // state: the only dissipative flux is the second difference across that face.
  for (bool two_d : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "2D " << two_d);
    BlockSpec s;
    s.ni = 5;
    s.nj = 3;
    s.nk = two_d ? 1 : 2;
    s.map = two_d ? curved_2d() : curved_3d();
    s.faces = {code(1), code(0), code(0), code(-2), code(-1), code(0)};
    Case c = build_case({s}, two_d);
    const Primitive inside = two_d ? free_stream_2d() : free_stream();
    Primitive outside = inside;
    outside.rho = 1.2;
    outside.p = 0.9;
    c.set_flow([&](Vec) { return inside; });
    const LevelBox& box = c.blocks.level_box(1, 1);
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j) {
        c.set_cell(box.index(0, j, k), outside);
        c.set_cell(box.index(-1, j, k), outside);
      }
    DissipationWorkspace ws;
    DissipationArrays dis;
    dis.allocate(c.nijknb);
    const CentralSettings cs{c.gamma, 0};
    if (two_d)
      artificial_dissipation_2d(kes::SchemeKey::JAM, c.blocks, 1, c.flow, c.metrics, cs, {}, dis,
                                ws);
    else
      artificial_dissipation_3d(kes::SchemeKey::JAM, c.blocks, 1, c.flow, c.metrics, cs, {}, dis,
                                ws);
    const JstConstants k = two_d ? kJst2d : kJst3d;
    double total = 0.0, expected = 0.0;
    for_cells(box, [&](Index n) { total += dis.rho[n]; });
    for (int kk = 1; kk <= box.nk; ++kk)
      for (int j = 1; j <= box.nj; ++j) {
        const Index n = box.index(1, j, kk);
        // The far-field face: the first cell's sensor, half its i radius, no Laplacian jump.
        const double sensor = 0.5 * (ws.pressure_sensor[n - 1] + ws.pressure_sensor[n]);
        const double scale =
            dissipation_face_scale(ws.direction_radius[0][n - 1], ws.direction_radius[0][n]);
        EXPECT_EQ(sensor, ws.pressure_sensor[n]);
        EXPECT_DOUBLE_EQ(scale, 0.5 * ws.direction_radius[0][n]);
        EXPECT_EQ(ws.laplacian[0][n - 1] - ws.laplacian[0][n], 0.0);
        const double eps2 = jst_coefficients(k, sensor, scale).eps2;
        expected -= eps2 * (c.flow.rho[n - 1] - c.flow.rho[n]);
      }
    EXPECT_GT(std::abs(expected), 1e-4);
    EXPECT_NEAR(total, expected, 1e-13);
  }
}

}  // namespace
