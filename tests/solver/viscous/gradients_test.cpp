#include "solver/viscous/gradients.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.hpp"
#include "solver/core/interior_cells.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::viscous;
using namespace kes::solver::viscous::testing;
using kes::MethodKey;

// Linear velocity: G = d(u, v, w)/d(x, y, z).
constexpr double kG[3][3] = {{0.7, -0.4, 0.2}, {0.5, 0.3, -0.6}, {-0.3, 0.8, 0.45}};
constexpr double kU0[3] = {0.3, -0.1, 0.2};

Field linear_field(bool two_d) {
  Field f;
  f.velocity = [two_d](const Vec3& p) {
    const double x[3] = {p.x, two_d ? 0.0 : p.y, p.z};
    double v[3];
    for (int q = 0; q < 3; ++q) v[q] = kU0[q] + kG[q][0] * x[0] + kG[q][1] * x[1] + kG[q][2] * x[2];
    return Vec3{v[0], two_d ? 0.0 : v[1], v[2]};
  };
  return f;
}

// Node mappings of the suite's handedness (i along x, j along z, k along y).
BlockDef skewed(bool two_d, std::array<int, 3> n) {
  BlockDef d;
  d.cells = n;
  d.node = [two_d](int i, int j, int k) {
    const double a = i - 1, b = j - 1, c = two_d ? 0.0 : k - 1;
    return xzy(0.1 * a + 0.03 * b + 0.02 * c, 0.02 * a + 0.12 * b + 0.01 * c,
               0.01 * a - 0.02 * b + 0.09 * c);
  };
  return d;
}

double stretched(int n, double h, double r) { return h * (std::pow(r, n) - 1.0) / (r - 1.0); }

BlockDef stretched_cartesian(bool two_d, std::array<int, 3> n) {
  BlockDef d;
  d.cells = n;
  d.node = [two_d](int i, int j, int k) {
    return xzy(stretched(i - 1, 0.05, 1.15), stretched(j - 1, 0.02, 1.25),
               two_d ? 0.0 : stretched(k - 1, 0.04, 1.1));
  };
  return d;
}

BlockDef cartesian(bool two_d, std::array<int, 3> n, double h = 0.1) {
  BlockDef d;
  d.cells = n;
  d.node = [two_d, h](int i, int j, int k) { return xzy(h * (i - 1), h * (j - 1), two_d ? 0.0 : h * (k - 1)); };
  return d;
}

void all_far_field(BlockDef& d) {
  for (auto& f : d.faces) f = code(1);
}

VelocityGradients gradients_of(const Grid& g, int level = 1, MethodKey m = MethodKey::LAMR) {
  VelocityGradients v;
  v.allocate(g.nijknb, g.two_d);
  if (g.two_d)
    velocity_gradients_2d(m, g.blocks, level, g.flow, g.metrics, v);
  else
    velocity_gradients_3d(m, g.blocks, level, g.flow, g.metrics, v);
  return v;
}

struct ExactCase {
  bool two_d;
  bool skew;
};

class LinearField : public ::testing::TestWithParam<ExactCase> {};

// Constant density and a linear velocity on an affine (skewed) or a stretched Cartesian block:
// the face velocities are exact at the face centres, so every component of every cell's
// Green-Gauss gradient is exact, in the cells beside far-field faces as well.
TEST_P(LinearField, GivesExactGradientsInEveryCell) {
  const ExactCase c = GetParam();
  BlockDef d = c.skew ? skewed(c.two_d, {6, 5, 4}) : stretched_cartesian(c.two_d, {6, 5, 4});
  all_far_field(d);
  Grid g = make_grid({d}, c.two_d);
  g.set_flow(linear_field(c.two_d));
  const VelocityGradients v = gradients_of(g);
  const LevelBox& box = g.blocks.level_box(1, 1);
  const int axes2[2] = {0, 2};
  const int n = c.two_d ? 2 : 3;
  double worst = 0.0;
  for_interior_cells(box, [&](int, int, int, Index e) {
    for (int q = 0; q < n; ++q)
      for (int a = 0; a < n; ++a) {
        const int Q = c.two_d ? axes2[q] : q, A = c.two_d ? axes2[a] : a;
        worst = std::max(worst, std::fabs(v.at(Q, A)[e] - kG[Q][A]));
      }
  });
  EXPECT_LT(worst, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Blocks, LinearField,
                         ::testing::Values(ExactCase{true, true}, ExactCase{true, false},
                                           ExactCase{false, true}, ExactCase{false, false}),
                         [](const auto& info) {
                           return std::string(info.param.two_d ? "TwoD" : "ThreeD") +
                                  (info.param.skew ? "Skewed" : "Stretched");
                         });

// A uniform velocity with varying density gives zero gradients: momentum and density are
// interpolated with the same weight.
TEST(VaryingDensity, UniformVelocityGivesZeroGradients) {
  for (bool two_d : {true, false}) {
    BlockDef d = skewed(two_d, {5, 4, 3});
    all_far_field(d);
    Grid g = make_grid({d}, two_d);
    Field f;
    f.velocity = [](const Vec3&) { return Vec3{0.4, 0.0, -0.2}; };
    f.density = [](const Vec3& p) { return 1.0 + 0.3 * std::sin(3.0 * p.x + 2.0 * p.z + p.y); };
    g.set_flow(f);
    const VelocityGradients v = gradients_of(g);
    double worst = 0.0;
    for_interior_cells(g.blocks.level_box(1, 1), [&](int, int, int, Index e) {
      for (const FlatArray* a : {&v.du_dx, &v.du_dz, &v.dw_dx, &v.dw_dz})
        worst = std::max(worst, std::fabs((*a)[e]));
    });
    EXPECT_LT(worst, 1e-12) << two_d;
  }
}

TEST(EulerRuns, LeaveEveryArrayAsItWas) {
  BlockDef d = cartesian(false, {3, 3, 3});
  all_far_field(d);
  d.faces[4] = link(3, 1, 6);
  d.faces[5] = link(4, 1, 5);
  Grid g = make_grid({d}, false, 1, 8, 2);
  g.set_flow(linear_field(false));
  VelocityGradients v;
  v.allocate(g.nijknb, false);
  for (Index n = 0; n <= g.nijknb; ++n) v.du_dx[n] = v.dw_dy[n] = 7.0;
  velocity_gradients_3d(MethodKey::EULR, g.blocks, 1, g.flow, g.metrics, v);
  fill_velocity_gradient_halos_3d(MethodKey::EULR, g.blocks, 1, g.metrics, g.exchange(), v);
  for (Index n = 0; n <= g.nijknb; ++n) {
    ASSERT_EQ(v.du_dx[n], 7.0);
    ASSERT_EQ(v.dv_dx[n], 0.0);
  }
}

// A stream along a block face that is a wall or a symmetry plane (face j-min, normal +z, the
// stream with a component through it). The wall stops the whole velocity on the face; the
// symmetry plane only its normal component: the tangential stream slips along it unchanged.
TEST(BlockFaces, WallsStopTheStreamSymmetryPlanesLetItSlip) {
  for (bool two_d : {true, false})
    for (int face_code : {0, -1, -2}) {
      BlockDef d = cartesian(two_d, {4, 4, 3}, 0.1);
      all_far_field(d);
      d.faces[2] = code(face_code);
      Grid g = make_grid({d}, two_d);
      const double U = 0.5, W = 0.2;
      Field f;
      f.velocity = [&](const Vec3&) { return Vec3{U, 0.0, W}; };
      g.set_flow(f);
      const VelocityGradients v = gradients_of(g);
      const LevelBox& box = g.blocks.level_box(1, 1);
      for_interior_cells(box, [&](int i, int j, int k, Index e) {
        const bool at_face = j == 1;
        const double du_dz = at_face && face_code != -2 ? U / 0.1 : 0.0;
        const double dw_dz = at_face ? W / 0.1 : 0.0;
        EXPECT_NEAR(v.du_dz[e], du_dz, 1e-11) << two_d << face_code << i << j << k;
        EXPECT_NEAR(v.dw_dz[e], dw_dz, 1e-11) << two_d << face_code << i << j << k;
        EXPECT_NEAR(v.du_dx[e], 0.0, 1e-11);
        EXPECT_NEAR(v.dw_dx[e], 0.0, 1e-11);
      });
    }
}

// Ghost values at physical faces: far-field faces copy the boundary cell (2D the first ghost
// layer only, 3D both); symmetry planes mirror it, M G M with M = I - 2 n n^T; walls keep their
// ghosts.
TEST(Halos, FarFieldCopiesSymmetryMirrorsWallsKeep) {
  for (bool two_d : {true, false}) {
    BlockDef d = skewed(two_d, {4, 4, 3});
    all_far_field(d);
    d.faces[2] = code(-2);  // j-min: a symmetry plane
    d.faces[3] = code(0);   // j-max: a wall
    Grid g = make_grid({d}, two_d);
    g.set_flow(linear_field(two_d));
    VelocityGradients v = gradients_of(g);
    const LevelBox& box = g.blocks.level_box(1, 1);
    // Mark the ghosts to see which are written.
    const int nk = two_d ? 1 : box.nk;
    auto mark = [&](Index e) {
      for (int q = 0; q < 3; ++q)
        for (int a = 0; a < 3; ++a)
          if (!v.at(q, a).empty()) v.at(q, a)[e] = -99.0;
    };
    for (int k = 1; k <= nk; ++k)
      for (int t = 1; t <= box.ni; ++t)
        for (int layer : {0, -1, box.nj + 1, box.nj + 2}) mark(box.index(t, layer, k));
    for (int k = 1; k <= nk; ++k)
      for (int t = 1; t <= box.nj; ++t)
        for (int layer : {0, -1}) mark(box.index(layer, t, k));
    if (two_d)
      fill_velocity_gradient_halos_2d(MethodKey::LAMR, g.blocks, 1, g.metrics, g.exchange(), v);
    else
      fill_velocity_gradient_halos_3d(MethodKey::LAMR, g.blocks, 1, g.metrics, g.exchange(), v);
    const int n = two_d ? 2 : 3;
    const int axes2[2] = {0, 2};
    auto comp = [&](int q, int a) -> const FlatArray& {
      return two_d ? v.at(axes2[q], axes2[a]) : v.at(q, a);
    };
    for (int k = 1; k <= nk; ++k) {
      // i-min far field.
      for (int j = 1; j <= box.nj; ++j)
        for (int q = 0; q < n; ++q)
          for (int a = 0; a < n; ++a) {
            const FlatArray& x = comp(q, a);
            EXPECT_EQ(x[box.index(0, j, k)], x[box.index(1, j, k)]);
            EXPECT_EQ(x[box.index(-1, j, k)], two_d ? -99.0 : x[box.index(1, j, k)]);
          }
      for (int i = 1; i <= box.ni; ++i) {
        // j-max wall: untouched.
        EXPECT_EQ(comp(0, 0)[box.index(i, box.nj + 1, k)], -99.0);
        // j-min symmetry: mirror of the cell at the same depth.
        const Index f = box.index(i, 1, k);
        const double nv3[3] = {g.metrics.j.normal_x[f], g.metrics.j.normal_y[f], g.metrics.j.normal_z[f]};
        double nv[3];
        for (int a = 0; a < n; ++a) nv[a] = two_d ? nv3[axes2[a]] : nv3[a];
        for (int depth = 1; depth <= (two_d ? 1 : 2); ++depth) {
          const Index in = box.index(i, depth, k), gh = box.index(i, 1 - depth, k);
          for (int q = 0; q < n; ++q)
            for (int a = 0; a < n; ++a) {
              double s = 0.0;
              for (int c = 0; c < n; ++c)
                for (int e = 0; e < n; ++e) {
                  const double mqc = (q == c) - 2.0 * nv[q] * nv[c];
                  const double mea = (e == a) - 2.0 * nv[e] * nv[a];
                  s += mqc * comp(c, e)[in] * mea;
                }
              EXPECT_NEAR(comp(q, a)[gh], s, 1e-13);
            }
        }
      }
    }
  }
}

// R A R^T for a 3 x 3 matrix.
void turn(const double R[3][3], const double A[3][3], double out[3][3]) {
  for (int q = 0; q < 3; ++q)
    for (int a = 0; a < 3; ++a) {
      double s = 0.0;
      for (int c = 0; c < 3; ++c)
        for (int e = 0; e < 3; ++e) s += R[q][c] * A[c][e] * R[a][e];
      out[q][a] = s;
    }
}

// Solid-body rotation about the rotation axis on a grid of periodic sectors (a block linked to
// itself across the sector, codes 3 and 4): grid and flow are the same in every sector, so the
// gradient of a cell is the gradient of the cell one sector (or one cell) back, turned as a
// tensor. The halo across the periodic link must therefore hold what an interior cell at its
// place holds: the neighbour cell's tensor turned by one cell's angle, R G R^T. Turning only the
// velocity index (R G) would not give it.
TEST(Halos, PeriodicSectorTurnsTheTensor) {
  for (bool two_d : {false, true}) {
    const int nsym = 12, nang = 4;
    const double sector = 2.0 * 3.141592653589793 / nsym, step = sector / nang;
    BlockDef d;
    Grid g;
    const double omega = 0.3;
    Field f;
    if (two_d) {
      // i along the angle, j along the radius: x = r sin(th), z = r cos(th), turned about y.
      d.cells = {nang, 3, 1};
      d.node = [&](int i, int j, int) {
        const double th = step * (i - 1), r = 1.0 + 0.1 * (j - 1);
        return xzy(r * std::sin(th), r * std::cos(th), 0.0);
      };
      all_far_field(d);
      d.faces[0] = link(3, 1, 2);
      d.faces[1] = link(4, 1, 1);
      g = make_grid({d}, true, 1, nsym, 2);
      f.velocity = [&](const Vec3& p) { return Vec3{omega * p.z, 0.0, -omega * p.x}; };
    } else {
      // i along x, j along the angle, k along the radius, turned about x.
      d.cells = {3, nang, 3};
      d.node = [&](int i, int j, int k) {
        const double x = 0.1 * (i - 1), th = step * (j - 1), r = 1.0 + 0.1 * (k - 1);
        return Vec3{x, r * std::cos(th), r * std::sin(th)};
      };
      all_far_field(d);
      d.faces[2] = link(3, 1, 4);
      d.faces[3] = link(4, 1, 3);
      g = make_grid({d}, false, 1, nsym, 1);
      f.velocity = [&](const Vec3& p) { return Vec3{0.1, -omega * p.z, omega * p.y}; };
    }
    g.set_flow(f);
    VelocityGradients v = gradients_of(g);
    if (two_d)
      exchange_velocity_gradients_2d(MethodKey::LAMR, g.blocks, 1, g.exchange(), v);
    else
      exchange_velocity_gradients_3d(MethodKey::LAMR, g.blocks, 1, g.exchange(), v);
    const LevelBox& box = g.blocks.level_box(1, 1);
    // Rotation by alpha about the axis of the case, as a matrix on (x, y, z).
    auto rotation = [&](double alpha, double R[3][3]) {
      const double c = std::cos(alpha), s = std::sin(alpha);
      const double rx[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
      const double ry[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
      for (int q = 0; q < 3; ++q)
        for (int a = 0; a < 3; ++a) R[q][a] = two_d ? ry[q][a] : rx[q][a];
    };
    const int dir = two_d ? 0 : 1;  // the angular index
    const int nk = two_d ? 1 : box.nk;
    double worst = 0.0, worst_unturned = 0.0;
    for (int k = 1; k <= nk; ++k)
      for (int t = 1; t <= (two_d ? box.nj : box.ni); ++t)
        for (int side = 0; side < 2; ++side) {
          // Ghost beyond the angular max (min) face and the interior cell one step back.
          const int gidx = side ? nang + 1 : 0, iidx = side ? nang : 1;
          const Index ge = two_d ? box.index(gidx, t, 1) : box.index(t, gidx, k);
          const Index ie = two_d ? box.index(iidx, t, 1) : box.index(t, iidx, k);
          (void)dir;
          double R[3][3], G[3][3] = {}, E[3][3], RG[3][3] = {};
          rotation(side ? step : -step, R);
          for (int q = 0; q < 3; ++q)
            for (int a = 0; a < 3; ++a)
              if (!v.at(q, a).empty()) G[q][a] = v.at(q, a)[ie];
          turn(R, G, E);
          for (int q = 0; q < 3; ++q)
            for (int a = 0; a < 3; ++a)
              for (int c = 0; c < 3; ++c) RG[q][a] += R[q][c] * G[c][a];
          for (int q = 0; q < 3; ++q)
            for (int a = 0; a < 3; ++a) {
              if (v.at(q, a).empty()) continue;
              worst = std::max(worst, std::fabs(v.at(q, a)[ge] - E[q][a]));
              worst_unturned = std::max(worst_unturned, std::fabs(RG[q][a] - E[q][a]));
            }
        }
    EXPECT_LT(worst, 1e-12) << (two_d ? "2D" : "3D");
    EXPECT_GT(worst_unturned, 1e-3) << "the case does not tell R G from R G R^T";
  }
}

}  // namespace
