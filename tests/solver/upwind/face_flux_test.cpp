// The van Leer and Roe face fluxes: worked examples, the eigen-structure of the Roe upwind term,
// consistency F(U, U) = F(U), the branch bounds of the splitting, the mirror symmetry, and the
// van Leer copy for faces at rest.
#include "solver/upwind/face_flux.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace kes::solver::upwind {
namespace {

FaceState state(double rho, double v, double t1, double t2, double e, double p, double c = 0,
                double m = 0) {
  return {rho, v, t1, t2, e, p, c, m};
}

// A state whose sound speed and Mach number agree with its pressure and density.
FaceState consistent(double rho, double v, double t1, double t2, double p, double vg,
                     double gamma) {
  const double c = std::sqrt(gamma * p / rho);
  const double un = v + vg;
  const double e = p / (gamma - 1) + 0.5 * rho * (un * un + t1 * t1 + t2 * t2);
  return {rho, v, t1, t2, e, p, c, v / c};
}

std::array<double, 5> as_array(const FaceFlux& f) { return {f.mass, f.normal, f.t1, f.t2, f.energy}; }

void expect_flux(const FaceFlux& got, const std::array<double, 5>& want, double rel) {
  const auto g = as_array(got);
  for (int e = 0; e < 5; ++e)
    EXPECT_NEAR(g[e], want[e], rel * std::abs(want[e])) << "component " << e;
}

const FaceState kLeft = state(1, 0.5, 0.1, 0, 1.9707142857142857, 1 / 1.4, 1, 0.5);
const FaceState kRight = state(0.8, 0.4, 0, 0.1, 1.604, 0.6, 1.0246950765959597,
                               0.39036002917941337);

TEST(UpwindFaceFlux, WorkedExamples) {
  struct Row {
    const char* name;
    bool roe;
    double gamma;
    std::array<double, 5> want;
  };
  // The Roe figures at gamma = 1.3 follow from gamma - 1 in the whole eigen-structure; they were
  // worked out separately by decomposing the jump on the eigenvectors in 50-digit arithmetic.
  const Row rows[] = {
      {"van Leer", false, 1.4, {0.4863321823, 1.035355164, 0.05625, -0.007616781765, 1.379887857}},
      {"Roe 1.4", true, 1.4,
       {0.506370293980869, 1.01133077145515, 0.0503362649148583, 0.000300764483228562,
        1.42874563092998}},
      {"Roe 1.3", true, 1.3,
       {0.499475763639693, 1.00022378672351, 0.0499723274474312, -2.47510834619203e-05,
        1.433018008846}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const FaceFlux f = r.roe ? roe_face_flux_3d(kLeft, kRight, 0.1, r.gamma)
                             : van_leer_face_flux_3d(kLeft, kRight, 0.1, r.gamma);
    expect_flux(f, r.want, r.roe ? 1e-12 : 5e-10);
  }
}

// 0.5 (F_L + F_R) - 0.5 |A| (U_R - U_L) built from the eigenvectors of the averaged state.
std::array<double, 5> roe_by_eigenvectors(const FaceState& l, const FaceState& r, double vg,
                                          double g) {
  const double sl = std::sqrt(l.rho), sr = std::sqrt(r.rho), w = 1 / (sl + sr);
  auto av = [&](double a, double b) { return (a * sl + b * sr) * w; };
  const double v = av(l.v, r.v), t1 = av(l.t1, r.t1), t2 = av(l.t2, r.t2), p = av(l.p, r.p);
  const double c = std::sqrt(p * g / (sl * sr)), u = v + vg;
  const double x = 0.5 * (u * u + t1 * t1 + t2 * t2), h = x + c * c / (g - 1);
  // Wave strengths of the jump on the right eigenvectors (acoustic -, entropy, two shear, +).
  auto cons = [&](const FaceState& s) {
    return std::array<double, 5>{s.rho, s.rho * (s.v + vg), s.rho * s.t1, s.rho * s.t2, s.e};
  };
  const auto ul = cons(l), ur = cons(r);
  std::array<double, 5> d;
  for (int e = 0; e < 5; ++e) d[e] = ur[e] - ul[e];
  const double dp = (g - 1) * (d[4] - u * d[1] - t1 * d[2] - t2 * d[3] + x * d[0]);
  const double du = (d[1] - u * d[0]);  // rho * delta u, averaged density factor left out
  const double a1 = (dp - c * du) / (2 * c * c), a5 = (dp + c * du) / (2 * c * c);
  const double a2 = d[0] - dp / (c * c);
  const double a3 = d[2] - t1 * d[0], a4 = d[3] - t2 * d[0];
  const double l1 = std::abs(v - c), l0 = std::abs(v), l5 = std::abs(v + c);
  const std::array<std::array<double, 5>, 5> ev = {{{1, u - c, t1, t2, h - u * c},
                                                    {1, u, t1, t2, x},
                                                    {0, 0, 1, 0, t1},
                                                    {0, 0, 0, 1, t2},
                                                    {1, u + c, t1, t2, h + u * c}}};
  const double strength[5] = {l1 * a1, l0 * a2, l0 * a3, l0 * a4, l5 * a5};
  const auto fl = as_array(full_flux(l, vg)), fr = as_array(full_flux(r, vg));
  std::array<double, 5> out;
  for (int e = 0; e < 5; ++e) {
    double diss = 0;
    for (int k = 0; k < 5; ++k) diss += strength[k] * ev[k][e];
    out[e] = 0.5 * (fl[e] + fr[e]) - 0.5 * diss;
  }
  return out;
}

TEST(UpwindFaceFlux, RoeEqualsEigenvectorFormOnRandomMovingFaces) {
  std::mt19937 gen(15);
  std::uniform_real_distribution<double> rho(0.2, 2.0), vel(-1.5, 1.5), pr(0.2, 2.0),
      gam(1.1, 1.67), vgd(-0.8, 0.8);
  for (int trial = 0; trial < 200; ++trial) {
    const double g = gam(gen), vg = vgd(gen);
    const FaceState l = consistent(rho(gen), vel(gen), vel(gen), vel(gen), pr(gen), vg, g);
    const FaceState r = consistent(rho(gen), vel(gen), vel(gen), vel(gen), pr(gen), vg, g);
    const auto want = roe_by_eigenvectors(l, r, vg, g);
    const auto got = as_array(roe_face_flux_3d(l, r, vg, g));
    for (int e = 0; e < 5; ++e)
      ASSERT_NEAR(got[e], want[e], 1e-12 * (1 + std::abs(want[e])))
          << "trial " << trial << " component " << e;
  }
}

TEST(UpwindFaceFlux, EqualStatesGiveTheFullFlux) {
  for (double g : {1.4, 1.3}) {
    for (double mach : {-2.0, -1.0, -0.7, 0.0, 0.3, 1.0, 1.8})
      for (double vg : {0.0, 0.35, -0.6}) {
        const double c = std::sqrt(g * 0.9 / 1.1);
        const FaceState s = consistent(1.1, mach * c, 0.2, -0.3, 0.9, vg, g);
        const auto want = as_array(full_flux(s, vg));
        const auto vl = as_array(van_leer_face_flux_3d(s, s, vg, g));
        const auto roe = as_array(roe_face_flux_3d(s, s, vg, g));
        const FaceState s2 = consistent(1.1, mach * c, 0.2, 0.0, 0.9, vg, g);
        const auto want2 = as_array(full_flux(s2, vg));
        const auto vl2 = as_array(van_leer_face_flux_2d(s2, s2, vg, g));
        const auto roe2 = as_array(roe_face_flux_2d(s2, s2, vg, g));
        for (int e = 0; e < 5; ++e) {
          const double tol = 1e-13 * (1 + std::abs(want[e]));
          EXPECT_NEAR(vl[e], want[e], tol) << mach << " " << vg << " " << e;
          EXPECT_NEAR(roe[e], want[e], tol) << mach << " " << vg << " " << e;
          EXPECT_NEAR(vl2[e], want2[e], tol) << mach << " " << vg << " " << e;
          EXPECT_NEAR(roe2[e], want2[e], tol) << mach << " " << vg << " " << e;
        }
        EXPECT_EQ(roe[0], want[0]);  // mass and tangential rows exactly
        EXPECT_EQ(roe[2], want[2]);
      }
  }
}

TEST(UpwindFaceFlux, VanLeerBranchBoundsFollowTheMachNumbers) {
  const double g = 1.4;
  FaceState l = consistent(1.0, 1.2, 0.1, 0.2, 0.8, 0.1, g);
  FaceState r = consistent(0.7, 1.3, -0.1, 0.0, 0.6, 0.1, g);
  l.m = 1.0;  // exactly 1: the full left flux; MR = 1 exactly: no right part
  r.m = 1.0;
  auto f = as_array(van_leer_face_flux_3d(l, r, 0.1, g));
  auto fl = as_array(full_flux(l, 0.1));
  for (int e = 0; e < 5; ++e) EXPECT_EQ(f[e], fl[e]);
  l.m = -1.0;  // no left part; MR = -1: the full right flux
  r.m = -1.0;
  f = as_array(van_leer_face_flux_3d(l, r, 0.1, g));
  auto fr = as_array(full_flux(r, 0.1));
  for (int e = 0; e < 5; ++e) EXPECT_EQ(f[e], fr[e]);
  // Subsonic parts: the left part carries mass forward, the right part backward.
  l.m = 0.4;
  r.m = 0.9;
  r.m = -0.5;
  EXPECT_GT(van_leer_face_flux_3d(l, state(1, 0, 0, 0, 1, 1, 1, 5.0), 0.0, g).mass, 0.0);
  EXPECT_LT(van_leer_face_flux_3d(state(1, 0, 0, 0, 1, 1, 1, -5.0), r, 0.0, g).mass, 0.0);
}

TEST(UpwindFaceFlux, TheOtherSideOfTheFaceNegatesTheTransport) {
  const double g = 1.4, vg = 0.15;
  const FaceState l = consistent(1.0, 0.3, 0.2, -0.1, 0.9, vg, g);
  const FaceState r = consistent(0.8, 0.1, 0.05, 0.3, 0.7, vg, g);
  auto mirror = [](FaceState s) {
    s.v = -s.v;
    s.m = -s.m;
    return s;
  };
  for (bool roe : {false, true}) {
    const FaceFlux a = roe ? roe_face_flux_3d(l, r, vg, g) : van_leer_face_flux_3d(l, r, vg, g);
    const FaceFlux b = roe ? roe_face_flux_3d(mirror(r), mirror(l), -vg, g)
                           : van_leer_face_flux_3d(mirror(r), mirror(l), -vg, g);
    EXPECT_NEAR(a.mass, -b.mass, 1e-14);
    EXPECT_NEAR(a.normal, b.normal, 1e-14);
    EXPECT_NEAR(a.t1, -b.t1, 1e-14);
    EXPECT_NEAR(a.t2, -b.t2, 1e-14);
    EXPECT_NEAR(a.energy, -b.energy, 1e-14);
  }
}

TEST(UpwindFaceFlux, WallStatesCarryOnlyPressure) {
  // A wall face: both states at rest relative to the moving face, |M| = 10.
  const double g = 1.4, vg = 0.3, pw = 0.8;
  FaceState w = state(1.2, 0, 0, 0, 2.1, pw, 1.0, -10);
  for (bool roe : {false, true}) {
    const FaceFlux f = roe ? roe_face_flux_3d(w, w, vg, g) : van_leer_face_flux_3d(w, w, vg, g);
    EXPECT_EQ(f.mass, 0.0);
    EXPECT_EQ(f.normal, pw);
    EXPECT_EQ(f.t1, 0.0);
    EXPECT_EQ(f.energy, pw * vg);
  }
}

// The van Leer copy for faces at rest (grid speed +0) forms the subsonic work terms without their
// division by gamma; it gives the same bits as the general copy at vg = +0 for every state: at
// every Mach number, with signed zeros, and with states whose sound speed is not a number or
// infinite (a diverging run).
TEST(UpwindFaceFlux, VanLeerAtRestGivesTheBitsOfTheGeneralCopy) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<FaceState> states;
  for (int n = 0; n < 200; ++n) {
    const double rho = 1.0 + 0.5 * u(gen), p = 0.7 + 0.3 * u(gen);
    FaceState s = consistent(rho, 2.5 * u(gen), 0.3 * u(gen), 0.3 * u(gen), p, 0.0, 1.4);
    states.push_back(s);
  }
  for (double v : {0.0, -0.0, 1.0, -1.0, 0.5})
    for (double c : {1.0, 0.0, -0.0, inf, nan}) {
      FaceState s = state(1.0, v, -0.0, 0.0, 2.0, 0.7, c, c == 0.0 ? -0.0 : v / c);
      states.push_back(s);
    }
  states.push_back(state(1.0, inf, 0.1, 0.0, 2.0, 0.7, 1.0, inf));
  states.push_back(state(1.0, 0.2, 0.1, 0.0, 2.0, 0.7, nan, nan));
  for (double g : {1.4, 1.3, 5.0 / 3.0})
    for (const FaceState& l : states)
      for (int k = 0; k < 3; ++k) {
        const FaceState& r = states[(&l - states.data() + 37 * k + 11) % states.size()];
        const auto a3 = as_array(van_leer_face_flux<true, true>(l, r, 0.0, g));
        const auto b3 = as_array(van_leer_face_flux<true, false>(l, r, 0.0, g));
        const auto a2 = as_array(van_leer_face_flux<false, true>(l, r, 0.0, g));
        const auto b2 = as_array(van_leer_face_flux<false, false>(l, r, 0.0, g));
        for (int e = 0; e < 5; ++e) {
          ASSERT_EQ(std::memcmp(&a3[e], &b3[e], sizeof(double)), 0) << g << " " << e;
          ASSERT_EQ(std::memcmp(&a2[e], &b2[e], sizeof(double)), 0) << g << " " << e;
        }
      }
}

}  // namespace
}  // namespace kes::solver::upwind
