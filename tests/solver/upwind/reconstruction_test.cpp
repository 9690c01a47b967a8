// Face-state reconstruction and the wall-face rule: limiter, Mach gate, tangent frames, the
// higher-order weight ramp, the wall-face types and the fallback on thin blocks.
#include "solver/upwind/reconstruction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include <limits>

#include "solver/upwind/upwind_residual.hpp"

namespace kes::solver::upwind {
namespace {

TEST(UpwindFrame, TableOfNormals) {
  struct Row {
    double n[3], t1[3], t2[3];
  };
  const Row rows[] = {
      {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
      {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
      {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}},
  };
  for (const Row& r : rows) {
    const FaceFrame f = face_frame_3d(r.n[0], r.n[1], r.n[2]);
    EXPECT_EQ(f.t1x, r.t1[0]);
    EXPECT_EQ(f.t1y, r.t1[1]);
    EXPECT_EQ(f.t1z, r.t1[2]);
    EXPECT_EQ(f.t2x, r.t2[0]);
    EXPECT_EQ(f.t2y, r.t2[1]);
    EXPECT_EQ(f.t2z, r.t2[2]);
  }
}

// Normals with 0 < |nx| < 0.0001 (and around the bound) still give an orthonormal frame with
// t2 = t1 x n.
TEST(UpwindFrame, OrthonormalForNearlyPerpendicularNormals) {
  for (double nx : {0.0, 1e-9, -3e-6, 5e-5, 9.99e-5, 1e-4, -1e-4, 2e-4, 0.3}) {
    const double ny = 0.6, nz0 = std::sqrt(1 - nx * nx - ny * ny);
    const FaceFrame f = face_frame_3d(nx, ny, nz0);
    auto dot = [](double a, double b, double c, double x, double y, double z) {
      return a * x + b * y + c * z;
    };
    EXPECT_NEAR(dot(f.t1x, f.t1y, f.t1z, f.nx, f.ny, f.nz), 0.0, 1e-15) << nx;
    EXPECT_NEAR(dot(f.t2x, f.t2y, f.t2z, f.nx, f.ny, f.nz), 0.0, 1e-15) << nx;
    EXPECT_NEAR(dot(f.t1x, f.t1y, f.t1z, f.t2x, f.t2y, f.t2z), 0.0, 1e-15) << nx;
    EXPECT_NEAR(dot(f.t2x, f.t2y, f.t2z, f.t2x, f.t2y, f.t2z), 1.0, 1e-15) << nx;
    // t2 = t1 x n
    EXPECT_NEAR(f.t2x, f.t1y * f.nz - f.t1z * f.ny, 1e-15) << nx;
    EXPECT_NEAR(f.t2y, f.t1z * f.nx - f.t1x * f.nz, 1e-15) << nx;
    EXPECT_NEAR(f.t2z, f.t1x * f.ny - f.t1y * f.nx, 1e-15) << nx;
  }
}

TEST(UpwindLimiter, MachGateStaysFiniteOneUlpAboveOne) {
  const double above = std::nextafter(1.0, 2.0);
  struct Row {
    double s, w, want;
  };
  const Row rows[] = {
      {1.0, 1.0, 1.0},     {above, 1.0, 1.0},   {above, 0.5, 0.5}, {1.0, 0.5, 0.5},
      {0.0, 0.7, 0.0},     {-0.3, 0.7, 0.0},    {0.6, 0.0, 0.0},
      {0.6, 1.0, (1 - std::sqrt(1 - 0.36)) / 0.6},
  };
  for (const Row& r : rows) {
    const double got = gated_limiter(r.s, r.w);
    EXPECT_TRUE(std::isfinite(got)) << r.s;
    EXPECT_NEAR(got, r.want, 1e-15) << r.s << " " << r.w;
  }
}

// The interior rule on one row: each face value within a few units in the last place of the
// limited kappa-scheme written out variable by variable, over inverse spacings from 1 to 1e6 and
// jumps of either sign up to 10, in both dimensions; a constant variable keeps the cell value
// exactly on both faces, whatever its neighbours' variables do.
TEST(UpwindLimiter, RowOfCellsFollowsTheLimitedKappaSchemeOfEachVariable) {
  constexpr Index kCells = 60, kSize = kCells + 4;
  FlowState flow;
  flow.allocate(kSize);
  FaceMetrics m;
  m.allocate(kSize);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  FlatArray* const q[5] = {&flow.rho, &flow.rho_u, &flow.rho_v, &flow.rho_w, &flow.rho_e};
  for (Index n = 0; n < kSize; ++n) {
    const double sigma = std::pow(10.0, 3.0 + 3.0 * u(gen));
    m.inverse_spacing[n] = sigma;
    m.low_face_distance[n] = (0.5 + 0.1 * u(gen)) / sigma;
    m.high_face_distance[n] = (0.5 + 0.1 * u(gen)) / sigma;
    for (int v = 0; v < 5; ++v) {
      const double jump = std::pow(10.0, 1.0 - 4.0 * (0.5 + 0.5 * u(gen)));  // 1e-3 .. 10
      (*q[v])[n] = (v == 4 ? 2.5 : 1.0) + jump * u(gen);
    }
    flow.rho_v[n] = 0.7;  // constant: its limiter is eps / eps
  }
  ReconstructionSettings s;
  for (bool three_d : {false, true}) {
    std::vector<std::vector<double>> left(5, std::vector<double>(kCells)),
        right(5, std::vector<double>(kCells));
    double* l[5];
    double* r[5];
    for (int v = 0; v < 5; ++v) l[v] = left[v].data(), r[v] = right[v].data();
    reconstruct_stretch(2, kCells, 1, three_d, flow, m, s, nullptr, l, r);
    for (Index c = 0; c < kCells; ++c)
      for (int v = 0; v < 5; ++v) {
        if (!three_d && v == 2) continue;
        const Index n = 2 + c;
        const double* w = q[v]->data();
        const double a = m.inverse_spacing[n] * (w[n] - w[n - 1]);
        const double b = m.inverse_spacing[n + 1] * (w[n + 1] - w[n]);
        const double lim = std::max(0.0, (2.0 * a * b + s.epsilon) / (a * a + b * b + s.epsilon));
        const double km = 1.0 - s.kappa, kp = 1.0 + s.kappa;
        const double up = 0.5 * lim * m.high_face_distance[n] * (km * a + kp * b);
        const double down = 0.5 * lim * m.low_face_distance[n] * (km * b + kp * a);
        const double tol = 1e-15 * (std::abs(w[n]) + 8.0 * (std::abs(up) + std::abs(down)));
        EXPECT_NEAR(left[v][c], w[n] + up, tol) << three_d << " " << c << " " << v;
        EXPECT_NEAR(right[v][c], w[n] - down, tol) << three_d << " " << c << " " << v;
        if (v == 2) {
          EXPECT_EQ(left[v][c], 0.7);
          EXPECT_EQ(right[v][c], 0.7);
        }
      }
  }
}

TEST(UpwindWeights, RampOfTheWallTreatmentAndTheMachThreshold) {
  // NMESH = 3, m = 10 on the finest level and on level 2.
  struct Row {
    int cycle, level;
    double w;
  };
  const Row rows[] = {{1, 1, 0.0},  {10, 1, 0.0}, {11, 1, 0.05}, {20, 1, 0.5}, {30, 1, 1.0},
                      {31, 1, 1.0}, {20, 2, 0.5}, {31, 2, 0.5},  {11, 3, 0.05}};
  for (const Row& r : rows)
    EXPECT_DOUBLE_EQ(higher_order_weight(r.cycle, 10, 3, r.level), r.w) << r.cycle;
  EXPECT_EQ(higher_order_weight(1, 10, 1, 1), 1.0);  // no multigrid
  EXPECT_EQ(higher_order_weight(1, 0, 2, 1), 1.0);   // m = 0
  EXPECT_DOUBLE_EQ(mach_threshold(5, 10, 3, 0.8), 1.3 * 0.8);
  EXPECT_DOUBLE_EQ(mach_threshold(20, 10, 3, 0.8), 0.8 * (0.45 * 0.5 + 1.3));
  EXPECT_DOUBLE_EQ(mach_threshold(31, 10, 3, 0.8), 1.75 * 0.8);
  EXPECT_DOUBLE_EQ(mach_threshold(1, 10, 1, 0.8), 1.75 * 0.8);
  EXPECT_EQ(full_weight_cycle(10, 3), 30);
  EXPECT_EQ(full_weight_cycle(10, 1), 1);
  // The sense of rotation does not change the reference Mach number.
  UpwindSettings s;
  s.mach = 0.3;
  s.span = 2.0;
  s.rotation_axis = 3;
  s.frame_rotation_rate = 0.4;
  const double forward = reference_mach(s);
  s.frame_rotation_rate = -0.4;
  EXPECT_EQ(reference_mach(s), forward);
  EXPECT_DOUBLE_EQ(forward, 0.8);
  // A grid turning at the same rate (run types 2 to 5, whose frame rate is 0) gives the same.
  s.frame_rotation_rate = 0.0;
  s.grid_rotation_rate = 0.4;
  EXPECT_EQ(reference_mach(s), forward);
  s.grid_rotation_rate = -0.4;
  EXPECT_EQ(reference_mach(s), forward);
  s.rotation_axis = 0;
  EXPECT_EQ(reference_mach(s), 0.3);
}

TEST(UpwindWallKind, FaceCodesAndMethods) {
  EXPECT_EQ(wall_kind(0, true), 1);
  EXPECT_EQ(wall_kind(-1, true), 1);
  EXPECT_EQ(wall_kind(0, false), 2);
  EXPECT_EQ(wall_kind(-1, false), 2);
  EXPECT_EQ(wall_kind(-2, false), 1);
  for (int code : {1, 2, 3, 4, 101, -101, -3, -50, -98}) EXPECT_EQ(wall_kind(code, true), 0);
}

// Cells 1, 2, 3 of one conserved variable (all five take the same values), uniform spacing h,
// N = d = h / 2.
WallFaceInputs line_of_cells(double q1, double q2, double q3, double h = 0.2) {
  WallFaceInputs in;
  in.nx = 0;
  in.ny = 0;
  in.nz = 1;
  const double q[3] = {q1, q2, q3};
  for (int c = 0; c < 3; ++c) {
    in.q[c] = {q[c], q[c], q[c], q[c], q[c]};
    in.p[c] = q[c];
  }
  in.n_dist = in.d = h / 2;
  in.g12 = in.g23 = 1 / h;
  return in;
}

TEST(UpwindWallFace, FaceTypesOnUniformSpacing) {
  struct Row {
    int type;
    double weight, want;
  };
  const Row rows[] = {{kFaceLinear, 1.0, 1.5},    {kFaceThird, 1.0, 1.375},
                      {kFaceCombined, 1.0, 1.46875}, {kFaceLinear, 0.0, 1.5},
                      {kFaceThird, 0.0, 1.5},     {kFaceThird, 0.5, 1.4375}};
  for (const Row& r : rows) {
    ReconstructionSettings s;
    s.wall_face_type = r.type;
    s.weight = r.weight;
    s.wall_pressure_type = 3;
    const WallFaceResult out = reconstruct_wall_face(line_of_cells(1, 2, 4), s);
    EXPECT_DOUBLE_EQ(out.q.rho, r.want) << r.type << " " << r.weight;
    // Wall pressure: the parabola's wall value 0.875, blended towards p1 = 1 by W.
    EXPECT_DOUBLE_EQ(out.pw, 1 + r.weight * (0.875 - 1)) << r.type;
  }
}

TEST(UpwindWallFace, UpwindStateAtSlipAndNoSlipWalls) {
  ReconstructionSettings s;
  s.wall_face_type = kFaceUpwind;
  s.weight = 1.0;
  s.wall_pressure_type = 0;
  s.mach_threshold = 10.0;  // no gate
  // A uniform cell state moving along the wall and into it: the wall state at a slip wall keeps
  // the tangential momentum and drops the normal part.
  WallFaceInputs in = line_of_cells(1, 1, 1);
  const double rho = 1.2, u = 0.3, w = 0.2, p = 0.9;
  for (int c = 0; c < 3; ++c) {
    in.q[c] = {rho, rho * u, 0.0, rho * w, p / 0.4 + 0.5 * rho * (u * u + w * w)};
    in.p[c] = p;
  }
  for (int kind : {1, 2}) {
    in.wall_kind = kind;
    const WallFaceResult r = reconstruct_wall_face(in, s);
    EXPECT_EQ(r.pw, p);
    EXPECT_TRUE(std::isfinite(r.q.rho) && std::isfinite(r.q.mz));
    // Density: the wall state equals cell 1 (p_w = p1), the data are flat: the face value is the
    // cell value.
    EXPECT_NEAR(r.q.rho, rho, 1e-15);
    // x-momentum (tangential) at a slip wall: the wall state keeps it, so the face keeps it.
    // At a no-slip wall the wall momentum is zero: against flat data the limiter sees an
    // extremum and the face keeps the cell value too.
    EXPECT_NEAR(r.q.mx, rho * u, 1e-9);
  }
  // delta- = delta+ (wall value, cell 1 and cell 2 on one line): the linear value.
  in = line_of_cells(1, 1, 1);
  in.wall_kind = 2;
  for (int c = 0; c < 3; ++c) {
    const double rho_c = 1.0 + 0.1 * c;
    in.q[c] = {rho_c, 0.0, 0.0, 0.0, 2.5 + 0.5 * c};
    in.p[c] = 1.0;
  }
  ReconstructionSettings s1 = s;
  const WallFaceResult r = reconstruct_wall_face(in, s1);
  // Energy: wall value p_w / (gamma - 1) = 2.5 = E1, delta- = 0, delta+ = 2.5: a local extremum
  // in the sense of the limiter (s = eps / (...) ~ 0), so the face takes nearly the cell value.
  EXPECT_NEAR(r.q.e, 2.5, 1e-9);
}

TEST(UpwindWallFace, ThinBlocksFallBackToTheOrdersTheirCellsAllow) {
  // The inverse spacing to a missing third cell is 0, as the ghost geometry gives it at a wall.
  for (int type : {kFaceLinear, kFaceThird, kFaceCombined, kFaceUpwind})
    for (int order : {0, 1, 2, 3})
      for (int cells : {1, 2}) {
        ReconstructionSettings s;
        s.wall_face_type = type;
        s.wall_pressure_type = order;
        s.weight = 1.0;
        WallFaceInputs in = line_of_cells(1.0, 1.1, 1.3);
        in.cells = cells;
        in.g23 = 0.0;
        if (cells == 1) in.g12 = 0.0;
        const WallFaceResult r = reconstruct_wall_face(in, s);
        SCOPED_TRACE(::testing::Message() << type << " " << order << " " << cells);
        EXPECT_TRUE(std::isfinite(r.pw));
        EXPECT_TRUE(std::isfinite(r.q.rho) && std::isfinite(r.q.e) && std::isfinite(r.q.mx));
        if (cells == 1) {
          EXPECT_EQ(r.pw, 1.0);
        }
        if (cells == 2 && order >= 1) {
          EXPECT_DOUBLE_EQ(r.pw, 1.0 - 0.1 * 0.5);
        }
        if (cells == 2 && (type == kFaceThird || type == kFaceCombined)) {
          EXPECT_DOUBLE_EQ(r.q.rho, 1.05);
        }
      }
}

// The wall rule of a row of cells gives, cell by cell, the states and wall pressures of the rule
// of one cell bit for bit: every face type, wall-pressure order and wall kind, two and three
// dimensions, the limiter gate off and on with cells above and below the Mach threshold, both
// vector widths, the wall on either side of its cells (inward steps up and down) and rows longer
// than the row kernel's chunk.
TEST(UpwindWallFace, RowOfCellsMatchesTheRuleCellByCellBitForBit) {
  for (int count : {11, 70})
    for (bool three_d : {false, true})
      for (bool at_high : {false, true}) {
        // Three layers of `count` cells; cell 1 of the row is in the first layer (inward step up)
        // or the last (inward step down).
        const std::size_t n = 3 * static_cast<std::size_t>(count);
        std::vector<double> q[5], p(n), nx(n), ny(n), nz(n), d(n), nd(n), g(n);
        for (auto& a : q) a.resize(n);
        for (std::size_t m = 0; m < n; ++m) {
          const double x = std::sin(0.7 * double(m)), y = std::cos(1.3 * double(m));
          const double rho = 1.0 + 0.2 * x, u = 0.9 * y + 0.1, v = three_d ? 0.3 * x : 0.0,
                       w = 0.4 * x * y;
          p[m] = 0.7 + 0.1 * y;
          q[0][m] = rho;
          q[1][m] = rho * u;
          q[2][m] = rho * v;
          q[3][m] = rho * w;
          q[4][m] = p[m] / 0.4 + 0.5 * rho * (u * u + v * v + w * w);
          const double a = 0.4 * x, b = three_d ? 0.3 * y : 0.0;
          const double r = std::sqrt(1.0 + a * a + b * b);
          nx[m] = a / r;
          ny[m] = b / r;
          nz[m] = 1.0 / r;
          d[m] = 0.05 + 0.01 * y;
          nd[m] = 0.06 + 0.01 * x;
          g[m] = 8.0 + x;
        }
        const Index first = at_high ? 2 * count : 0, inward = at_high ? -count : count;
        for (int type : {kFaceLinear, kFaceThird, kFaceCombined, kFaceUpwind})
          for (int order : {0, 1, 2, 3})
            for (int kind : {1, 2})
              for (bool wide : {true, false})
                for (bool gate_on : {false, true}) {
                ReconstructionSettings s;
                s.wall_face_type = type;
                s.wall_pressure_type = order;
                s.weight = 0.7;
                s.mach_gate = gate_on;
                s.mach_threshold = 0.6;  // some cells above it
                s.wide_vectors = wide;
                std::vector<double> pw(count), out[5];
                for (auto& a : out) a.assign(count, 0.0);
                WallRuleRow row;
                row.count = count;
                row.wall_kind = kind;
                row.inward = inward;
                for (int v = 0; v < 5; ++v) {
                  const bool skip = !three_d && v == 2;
                  row.q[v] = skip ? nullptr : q[v].data() + first;
                  row.out[v] = skip ? nullptr : out[v].data();
                }
                row.p = p.data() + first;
                row.nx = nx.data() + first;
                row.ny = three_d ? ny.data() + first : nullptr;
                row.nz = nz.data() + first;
                row.d = d.data() + first;
                row.n_dist = nd.data() + first;
                row.g12 = g.data() + first + inward;
                row.g23 = g.data() + first + 2 * inward;
                row.pw = pw.data();
                reconstruct_wall_face_row(row, three_d, s);
                int gated = 0;
                for (int c = 0; c < count; ++c) {
                  const Index m = first + c;
                  WallFaceInputs in;
                  in.wall_kind = kind;
                  in.nx = nx[m];
                  in.ny = three_d ? ny[m] : 0.0;
                  in.nz = nz[m];
                  for (int k = 0; k < 3; ++k) {
                    const Index mk = m + k * inward;
                    in.q[k] = {q[0][mk], q[1][mk], three_d ? q[2][mk] : 0.0, q[3][mk], q[4][mk]};
                    in.p[k] = p[mk];
                  }
                  in.d = d[m];
                  in.n_dist = nd[m];
                  in.g12 = g[m + inward];
                  in.g23 = g[m + 2 * inward];
                  const double ma = std::sqrt(
                      (in.q[0].mx * in.q[0].mx + in.q[0].my * in.q[0].my + in.q[0].mz * in.q[0].mz) /
                      (1.4 * in.p[0] * in.q[0].rho));
                  gated += ma > s.mach_threshold;
                  const WallFaceResult want = reconstruct_wall_face(in, s);
                  SCOPED_TRACE(::testing::Message()
                               << "count " << count << " 3D " << three_d << " high " << at_high
                               << " type " << type << " order " << order << " kind " << kind
                               << " wide " << wide << " gate " << gate_on << " cell " << c);
                  EXPECT_EQ(std::memcmp(&want.pw, &pw[c], sizeof(double)), 0);
                  const double got[5] = {out[0][c], out[1][c], out[2][c], out[3][c], out[4][c]};
                  const double ref[5] = {want.q.rho, want.q.mx, want.q.my, want.q.mz, want.q.e};
                  for (int v = 0; v < 5; ++v) {
                    if (!three_d && v == 2) continue;
                    EXPECT_EQ(std::memcmp(&ref[v], &got[v], sizeof(double)), 0) << v;
                  }
                }
                ASSERT_GT(gated, 0);
                ASSERT_LT(gated, count);
              }
      }
}

}  // namespace
}  // namespace kes::solver::upwind
