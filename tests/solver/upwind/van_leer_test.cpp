// Van Leer's splitting from first principles: the face-frame flux, turned back to Cartesian
// components, against the textbook splitting written out in Cartesian vectors (every orientation
// of the face, negative normals and axis-aligned ones included); the split parts summing to the
// whole flux at every Mach number; exact values at rest and at a stationary contact; invariance
// under rotations; and the same face seen from either side. On whole blocks: the residual of the scheme against one assembled
// here from the reconstruction formulas and the textbook flux, and a block against its mirror
// image, whose walls and far fields lie on the opposite block faces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "solver/core/interior_cells.hpp"
#include "solver/upwind/face_flux.hpp"
#include "solver/upwind/reconstruction.hpp"
#include "solver/upwind/upwind_residual.hpp"
#include "upwind_cases.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::upwind;
using namespace kes::solver::upwind::testing;
namespace t = kes::solver::central::testing;

using V3 = std::array<double, 3>;
using Flux5 = std::array<double, 5>;  // mass, x-, y-, z-momentum, energy

double dot3(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Gas {
  double rho;
  V3 u;
  double p;
};

double energy(const Gas& q, double g) { return q.p / (g - 1) + 0.5 * q.rho * dot3(q.u, q.u); }

// The whole flux of a gas through a face at rest with unit normal n.
Flux5 whole_flux(const Gas& q, const V3& n, double g) {
  const double un = dot3(q.u, n), m = q.rho * un;
  return {m, m * q.u[0] + q.p * n[0], m * q.u[1] + q.p * n[1], m * q.u[2] + q.p * n[2],
          (energy(q, g) + q.p) * un};
}

// Van Leer's forward (sign +1) or backward (-1) part, as the splitting is written in the
// literature: for |M| < 1 the mass part f = +-rho c (M +- 1)^2 / 4 carries the tangential
// velocity, the normal velocity ((gamma - 1) u_n +- 2c) / gamma and the specific energy
// ((gamma - 1) u_n +- 2c)^2 / (2 (gamma^2 - 1)) + |u_t|^2 / 2.
Flux5 textbook_part(const Gas& q, const V3& n, double g, int sign) {
  const double c = std::sqrt(g * q.p / q.rho), un = dot3(q.u, n), mach = un / c;
  if (sign * mach >= 1.0) return whole_flux(q, n, g);
  if (sign * mach <= -1.0) return {0, 0, 0, 0, 0};
  const double f = sign * q.rho * c * (mach + sign) * (mach + sign) / 4;
  const double vn = ((g - 1) * un + sign * 2 * c) / g;
  V3 ut;
  for (int a = 0; a < 3; ++a) ut[a] = q.u[a] - un * n[a];
  const double w = (g - 1) * un + sign * 2 * c;
  return {f, f * (ut[0] + vn * n[0]), f * (ut[1] + vn * n[1]), f * (ut[2] + vn * n[2]),
          f * (w * w / (2 * (g * g - 1)) + 0.5 * dot3(ut, ut))};
}

Flux5 textbook(const Gas& l, const Gas& r, const V3& n, double g) {
  const Flux5 a = textbook_part(l, n, g, 1), b = textbook_part(r, n, g, -1);
  Flux5 s;
  for (int e = 0; e < 5; ++e) s[e] = a[e] + b[e];
  return s;
}

// The scheme's flux through a face at rest: the states in the face frame, the split, and the
// momentum turned back with the same frame, as the residual does.
Flux5 scheme_flux(const Gas& l, const Gas& r, const V3& n, double g, bool two_d) {
  const FaceFrame fr = two_d ? face_frame_2d(n[0], n[2]) : face_frame_3d(n[0], n[1], n[2]);
  auto state = [&](const Gas& q) {
    return derive_state({q.rho, q.rho * q.u[0], q.rho * q.u[1], q.rho * q.u[2], energy(q, g)},
                        fr, 0.0, g);
  };
  const FaceFlux f = two_d ? van_leer_face_flux_2d(state(l), state(r), 0.0, g)
                           : van_leer_face_flux_3d(state(l), state(r), 0.0, g);
  return {f.mass, fr.nx * f.normal + fr.t1x * f.t1 + fr.t2x * f.t2,
          fr.ny * f.normal + fr.t1y * f.t1 + fr.t2y * f.t2,
          fr.nz * f.normal + fr.t1z * f.t1 + fr.t2z * f.t2, f.energy};
}

// One part of the scheme's splitting alone (sign +1: the forward part of l; -1: the backward
// part of r): the other side gets a state whose Mach number adds nothing.
Flux5 scheme_part(const Gas& q, const V3& n, double g, bool two_d, int sign) {
  const FaceFrame fr = two_d ? face_frame_2d(n[0], n[2]) : face_frame_3d(n[0], n[1], n[2]);
  const FaceState s = derive_state(
      {q.rho, q.rho * q.u[0], q.rho * q.u[1], q.rho * q.u[2], energy(q, g)}, fr, 0.0, g);
  FaceState none = s;
  none.m = sign > 0 ? 5.0 : -5.0;
  const FaceState& l = sign > 0 ? s : none;
  const FaceState& r = sign > 0 ? none : s;
  const FaceFlux f =
      two_d ? van_leer_face_flux_2d(l, r, 0.0, g) : van_leer_face_flux_3d(l, r, 0.0, g);
  return {f.mass, fr.nx * f.normal + fr.t1x * f.t1 + fr.t2x * f.t2,
          fr.ny * f.normal + fr.t1y * f.t1 + fr.t2y * f.t2,
          fr.nz * f.normal + fr.t1z * f.t1 + fr.t2z * f.t2, f.energy};
}

void expect_close(const Flux5& got, const Flux5& want, double tol, const char* what) {
  for (int e = 0; e < 5; ++e)
    ASSERT_NEAR(got[e], want[e], tol * (1 + std::abs(want[e]))) << what << ", equation " << e;
}

V3 unit(V3 v) {
  const double s = std::sqrt(dot3(v, v));
  return {v[0] / s, v[1] / s, v[2] / s};
}

// Unit normals of every kind: the six axis directions, both frames of the 3D tangent rule and
// its bound |nx| = 0.0001, and random ones; 2D normals have no y part.
std::vector<V3> normals(bool two_d, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<V3> out;
  if (two_d) {
    for (V3 n : {V3{1, 0, 0}, V3{-1, 0, 0}, V3{0, 0, 1}, V3{0, 0, -1}, V3{0.6, 0, -0.8}})
      out.push_back(n);
    for (int k = 0; k < 20; ++k) out.push_back(unit({u(gen), 0, u(gen)}));
  } else {
    for (V3 n : {V3{1, 0, 0}, V3{-1, 0, 0}, V3{0, 1, 0}, V3{0, -1, 0}, V3{0, 0, 1}, V3{0, 0, -1},
                 unit({1e-4, 0.6, -0.8}), unit({-5e-5, -0.3, 0.9}), unit({2e-4, -0.7, -0.7})})
      out.push_back(n);
    for (int k = 0; k < 30; ++k) out.push_back(unit({u(gen), u(gen), u(gen)}));
  }
  return out;
}

Gas random_gas(bool two_d, std::mt19937& gen, double speed) {
  std::uniform_real_distribution<double> u(-1, 1);
  Gas q{1.0 + 0.6 * u(gen), {speed * u(gen), two_d ? 0.0 : speed * u(gen), speed * u(gen)},
        0.7 + 0.4 * u(gen)};
  return q;
}

TEST(VanLeerFromFirstPrinciples, FaceFrameFluxIsTheTextbookSplittingForEveryNormal) {
  std::mt19937 gen(41);
  for (bool two_d : {true, false})
    for (double g : {1.4, 1.3})
      for (const V3& n : normals(two_d, gen))
        for (int trial = 0; trial < 20; ++trial) {
          // Subsonic, transonic and supersonic states on both sides.
          const double speed = trial < 10 ? 0.8 : 2.0;
          const Gas l = random_gas(two_d, gen, speed), r = random_gas(two_d, gen, speed);
          SCOPED_TRACE(::testing::Message() << "2D " << two_d << " n " << n[0] << " " << n[1]
                                            << " " << n[2] << " trial " << trial);
          expect_close(scheme_flux(l, r, n, g, two_d), textbook(l, r, n, g), 1e-13, "textbook");
          expect_close(scheme_part(l, n, g, two_d, 1), textbook_part(l, n, g, 1), 1e-13, "F+");
          expect_close(scheme_part(r, n, g, two_d, -1), textbook_part(r, n, g, -1), 1e-13, "F-");
        }
}

// F+(q) + F-(q) = F(q) at every Mach number of the face, from -3 to 3 through the branch
// bounds, for faces of either orientation: the splitting is consistent, and the parts meet the
// whole flux and zero continuously at Mach +-1.
TEST(VanLeerFromFirstPrinciples, SplitPartsSumToTheWholeFluxAtEveryMach) {
  std::mt19937 gen(3);
  for (bool two_d : {true, false})
    for (const V3& n : normals(two_d, gen)) {
      const double g = 1.4, rho = 1.2, p = 0.8, c = std::sqrt(g * p / rho);
      // A tangential velocity of 0.3 (in the x-z plane in 2D).
      V3 t = two_d ? V3{-n[2], 0, n[0]} : unit({n[1] - n[2], n[2] - n[0], n[0] - n[1]});
      if (!two_d && dot3(t, t) != dot3(t, t)) t = {0, 0, 0};
      for (int k = -300; k <= 300; ++k) {
        const double mach = 0.01 * k;
        Gas q{rho, {}, p};
        for (int a = 0; a < 3; ++a) q.u[a] = mach * c * n[a] + 0.3 * t[a];
        SCOPED_TRACE(::testing::Message() << "2D " << two_d << " Mach " << mach);
        expect_close(scheme_flux(q, q, n, g, two_d), whole_flux(q, n, g), 1e-14, "sum");
      }
      // Continuity at the branch bounds: just inside Mach +-1, by 1e-7, the part that turns
      // into the whole flux there is within O(1e-14) of it and the other part of zero (the
      // parts are continuous with their first derivatives).
      for (double mach : {1.0, -1.0}) {
        Gas in{rho, {}, p};
        for (int a = 0; a < 3; ++a) in.u[a] = mach * (1 - 1e-7) * c * n[a] + 0.3 * t[a];
        const int whole = mach > 0 ? 1 : -1;
        const Flux5 w = whole_flux(in, n, g), f = scheme_part(in, n, g, two_d, whole),
                    z = scheme_part(in, n, g, two_d, -whole);
        for (int e = 0; e < 5; ++e) {
          EXPECT_NEAR(f[e], w[e], 1e-12) << mach << " " << e;
          EXPECT_NEAR(z[e], 0.0, 1e-12) << mach << " " << e;
        }
      }
    }
}

// A gas at rest: each part carries a quarter of rho c of mass and half of the pressure; the
// normal momentum of the sum is the pressure, along the normal whichever way it points.
TEST(VanLeerFromFirstPrinciples, ExactValuesAtRest) {
  const double g = 1.4, rho = 1.1, p = 0.9, c = std::sqrt(g * p / rho);
  const Gas q{rho, {0, 0, 0}, p};
  for (const V3& n : {V3{1, 0, 0}, V3{0, 0, -1}, unit({-0.3, 0.5, 0.2})}) {
    const Flux5 plus = textbook_part(q, n, g, 1), minus = textbook_part(q, n, g, -1);
    EXPECT_DOUBLE_EQ(plus[0], 0.25 * rho * c);
    EXPECT_DOUBLE_EQ(minus[0], -0.25 * rho * c);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(plus[1 + a], 0.5 * p * n[a], 1e-15);
      EXPECT_NEAR(minus[1 + a], 0.5 * p * n[a], 1e-15);
    }
    EXPECT_NEAR(plus[4], 0.25 * rho * c * 4 * c * c / (2 * (g * g - 1)), 1e-15);
    EXPECT_NEAR(plus[4] + minus[4], 0.0, 1e-15);
    const Flux5 f = scheme_flux(q, q, n, g, false);
    EXPECT_EQ(f[0], 0.0);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(f[1 + a], p * n[a], 1e-15);
    EXPECT_NEAR(f[4], 0.0, 1e-15);
  }
  // A subsonic state at Mach 0.5 along the normal (1, 0, 0): the forward mass part is
  // rho c (1.5)^2 / 4, the backward one -rho c (0.5)^2 / 4.
  const Gas m{rho, {0.5 * c, 0, 0}, p};
  EXPECT_DOUBLE_EQ(textbook_part(m, {1, 0, 0}, g, 1)[0], rho * c * 2.25 / 4);
  EXPECT_DOUBLE_EQ(textbook_part(m, {1, 0, 0}, g, -1)[0], -rho * c * 0.25 / 4);
  const FaceFrame fr = face_frame_3d(1, 0, 0);
  const FaceState s = derive_state({rho, rho * 0.5 * c, 0, 0, energy(m, g)}, fr, 0.0, g);
  FaceState none = s;
  none.m = 5.0;  // a right state that adds nothing
  EXPECT_NEAR(van_leer_face_flux_3d(s, none, 0.0, g).mass, rho * c * 2.25 / 4, 1e-15);
}

// A stationary contact (no velocity, equal pressures, different densities): Roe's splitting
// carries nothing through it but the pressure, van Leer's moves mass at a quarter of the jump of
// rho c, (rho_L c_L - rho_R c_R) / 4, heat from the hot (light) side to the cold one, and the
// shear of a tangential velocity jump. Near a stagnation point, where the flow's own fluxes
// vanish, this dissipation at the speed of sound is what sets van Leer's flow apart from Roe's.
TEST(VanLeerFromFirstPrinciples, AStationaryContactIsSmearedAtTheSpeedOfSound) {
  const double g = 1.4, p = 0.7;
  const Gas l{1.3, {0, 0.2, 0}, p}, r{0.8, {0, -0.1, 0}, p};
  const V3 n{1, 0, 0};
  const Flux5 f = scheme_flux(l, r, n, g, false);
  const double cl = std::sqrt(g * p / l.rho), cr = std::sqrt(g * p / r.rho);
  EXPECT_NEAR(f[0], (l.rho * cl - r.rho * cr) / 4, 1e-15);
  EXPECT_GT(f[0], 0.0);
  EXPECT_NEAR(f[1], p, 1e-15);
  EXPECT_NEAR(f[2], (l.rho * cl * 0.2 + r.rho * cr * 0.1) / 4, 1e-15);
  const double k = 2 / (g * g - 1);
  EXPECT_NEAR(f[4], (l.rho * cl * (k * cl * cl + 0.02) - r.rho * cr * (k * cr * cr + 0.005)) / 4,
              1e-15);
  EXPECT_LT(f[4], 0.0);
  // Roe's splitting: the pressure alone.
  const FaceFrame fr = face_frame_3d(1, 0, 0);
  auto state = [&](const Gas& q) {
    return derive_state({q.rho, 0, q.rho * q.u[1], 0, energy(q, g)}, fr, 0.0, g);
  };
  const FaceFlux roe = roe_face_flux_3d(state(l), state(r), 0.0, g);
  EXPECT_NEAR(roe.mass, 0.0, 1e-15);
  EXPECT_NEAR(roe.normal, p, 1e-15);
  EXPECT_NEAR(roe.t1, 0.0, 1e-15);
  EXPECT_NEAR(roe.t2, 0.0, 1e-15);
  EXPECT_NEAR(roe.energy, 0.0, 1e-15);
}

// A rotation of the states and the normal rotates the Cartesian flux; seen from the other side
// (states exchanged, normal reversed) the face carries the negated flux.
TEST(VanLeerFromFirstPrinciples, RotationsAndTheOtherSideOfTheFace) {
  std::mt19937 gen(8);
  std::uniform_real_distribution<double> u(-1, 1);
  for (bool two_d : {true, false})
    for (int trial = 0; trial < 200; ++trial) {
      const double g = 1.4;
      const Gas l = random_gas(two_d, gen, 1.2), r = random_gas(two_d, gen, 1.2);
      const V3 n = two_d ? unit({u(gen), 0, u(gen)}) : unit({u(gen), u(gen), u(gen)});
      // A rotation: about y in 2D (the x-z plane stays), about a random axis in 3D.
      const double th = 3.0 * u(gen);
      const V3 ax = two_d ? V3{0, 1, 0} : unit({u(gen), u(gen), u(gen)});
      auto turn = [&](const V3& v) {
        const double cs = std::cos(th), sn = std::sin(th), d = dot3(ax, v);
        const V3 x = {ax[1] * v[2] - ax[2] * v[1], ax[2] * v[0] - ax[0] * v[2],
                      ax[0] * v[1] - ax[1] * v[0]};
        V3 o;
        for (int a = 0; a < 3; ++a) o[a] = v[a] * cs + x[a] * sn + ax[a] * d * (1 - cs);
        if (two_d) o[1] = 0.0;
        return o;
      };
      auto turned = [&](Gas q) {
        q.u = turn(q.u);
        return q;
      };
      const Flux5 f = scheme_flux(l, r, n, g, two_d);
      const Flux5 fr = scheme_flux(turned(l), turned(r), turn(n), g, two_d);
      const V3 m = turn({f[1], f[2], f[3]});
      SCOPED_TRACE(::testing::Message() << "2D " << two_d << " trial " << trial);
      expect_close(fr, {f[0], m[0], m[1], m[2], f[4]}, 1e-13, "rotation");
      const Flux5 back = scheme_flux(r, l, {-n[0], -n[1], -n[2]}, g, two_d);
      expect_close(back, {-f[0], -f[1], -f[2], -f[3], -f[4]}, 1e-13, "other side");
    }
}

// ---- Whole blocks -------------------------------------------------------------------------

UpwindSettings block_settings(const Case& c, int face_type, int pressure) {
  UpwindSettings s;
  s.gamma = c.gamma;
  s.mach = 0.6;
  s.wall_face_type = face_type;
  s.wall_pressure_type = pressure;
  s.nmesh = 1;
  return s;
}

void residual_of(const Case& c, UpwindFlux kind, const UpwindSettings& s, ConservedArrays& res) {
  UpwindWorkspace ws;
  ws.allocate(c.blocks);
  res.allocate(c.nijknb);
  upwind_residual(kind, c.blocks, 1, 1, c.flow, c.metrics, s, res, ws);
}

// A flow with a little of everything: subsonic and supersonic normal Mach numbers on the faces
// and slopes of both signs (local extrema, where the limiter cuts).
Primitive lively_flow(Vec x) {
  Primitive q = t::smooth_flow(x);
  q.u *= 1.0 + 2.5 * std::sin(7 * x.z + 3 * x.x) * std::sin(7 * x.z + 3 * x.x);
  q.w += 0.4 * std::cos(9 * x.x);
  q.rho *= 1.0 + 0.2 * std::sin(11 * x.x + 5 * x.z);
  return q;
}
Primitive lively_flow_2d(Vec x) {
  Primitive q = lively_flow(x);
  q.v = 0.0;
  return q;
}

// The two-dimensional van Leer residual of a curved block, far field all round (no wall rule),
// against the same residual assembled here: the limited kappa-scheme of the conserved variables
// on the block's own spacings, the textbook splitting through each face, and the net outflow of
// every cell.
TEST(VanLeerResidual, CurvedBlockMatchesTheReconstructionAndTheTextbookSplitting) {
  BlockSpec a;
  a.ni = 9;
  a.nj = 7;
  a.nk = 1;
  a.map = t::curved_2d();
  for (auto& f : a.faces) f = code(1);
  Case c = build_case({a}, true, 1);
  c.set_flow(lively_flow_2d);
  const UpwindSettings s = block_settings(c, kFaceLinear, 0);
  ConservedArrays res;
  residual_of(c, UpwindFlux::VanLeer, s, res);

  const LevelBox& box = c.blocks.level_box(1, 1);
  const double g = c.gamma, kappa = s.kappa, eps = 1e-11;
  const FlatArray* q[4] = {&c.flow.rho, &c.flow.rho_u, &c.flow.rho_w, &c.flow.rho_e};
  // Face value of variable v of cell n towards its high (+1) or low (-1) face along direction d.
  auto face_value = [&](int d, Index n, int side, int v) {
    const FaceMetrics& m = c.metrics.family(d);
    const Index st = box.stride(d);
    const FlatArray& w = *q[v];
    const double aa = m.inverse_spacing[n] * (w[n] - w[n - st]);
    const double bb = m.inverse_spacing[n + st] * (w[n + st] - w[n]);
    const double phi = std::max(0.0, (2 * aa * bb + eps) / (aa * aa + bb * bb + eps));
    const double hi = (1 - kappa) * aa + (1 + kappa) * bb, lo = (1 + kappa) * aa + (1 - kappa) * bb;
    return side > 0 ? w[n] + 0.5 * m.high_face_distance[n] * phi * hi
                    : w[n] - 0.5 * m.low_face_distance[n] * phi * lo;
  };
  auto gas = [&](int d, Index n, int side) {
    const double rho = face_value(d, n, side, 0), mx = face_value(d, n, side, 1),
                 mz = face_value(d, n, side, 2), e = face_value(d, n, side, 3);
    const V3 u = {mx / rho, 0.0, mz / rho};
    return Gas{rho, u, (g - 1) * (e - 0.5 * rho * dot3(u, u))};
  };
  // Area times the flux of the low face of cell n in direction d.
  auto face_flux = [&](int d, Index n) {
    const FaceMetrics& m = c.metrics.family(d);
    const V3 nn = {m.normal_x[n], 0.0, m.normal_z[n]};
    Flux5 f = textbook(gas(d, n - box.stride(d), 1), gas(d, n, -1), nn, g);
    for (double& x : f) x *= m.area[n];
    return f;
  };
  double worst = 0.0;
  int supersonic = 0;
  for_interior_cells(box, [&](int, int, int, Index n) {
    Flux5 net{};
    for (int d = 0; d < 2; ++d) {
      const Flux5 lo = face_flux(d, n), hi = face_flux(d, n + box.stride(d));
      for (int e = 0; e < 5; ++e) net[e] += hi[e] - lo[e];
      const Gas hg = gas(d, n, 1);
      supersonic += std::abs(dot3(hg.u, {c.metrics.family(d).normal_x[n + box.stride(d)], 0,
                                         c.metrics.family(d).normal_z[n + box.stride(d)]})) >
                    std::sqrt(g * hg.p / hg.rho);
    }
    const double got[4] = {res.rho[n], res.rho_u[n], res.rho_w[n], res.rho_e[n]};
    const double want[4] = {net[0], net[1], net[3], net[4]};
    for (int v = 0; v < 4; ++v) {
      EXPECT_NEAR(got[v], want[v], 1e-13 * (1 + std::abs(want[v]))) << "cell " << n << " eq " << v;
      worst = std::max(worst, std::abs(want[v]));
    }
  });
  EXPECT_GT(worst, 1e-3);     // the residual is not trivially zero
  EXPECT_GT(supersonic, 0);   // both branches of the splitting are used
}

// A block and its mirror image (both index directions of a plane reversed, which keeps the
// handedness): every face normal points the other way relative to the flow, the states of every
// face swap sides, and walls move from the low to the high block face. The residual of every cell
// is that of its image cell, for both schemes, every wall-face type and wall-pressure order, and
// walls across each direction (2D: i and j; 3D: i, j and k).
TEST(UpwindResidual, MirroredBlockGivesTheMirroredResidual) {
  for (bool two_d : {true, false})
    for (int wall_dir = 0; wall_dir < (two_d ? 2 : 3); ++wall_dir) {
      // The two reversed directions: the wall's and another one.
      const int other = wall_dir == 0 ? (two_d ? 1 : 2) : 0;
      const int ni = 7, nj = 6, nk = two_d ? 1 : 5;
      const int n3[3] = {ni, nj, nk};
      const Mapping base = two_d ? t::curved_2d() : t::curved_3d();
      BlockSpec a;
      a.ni = ni;
      a.nj = nj;
      a.nk = nk;
      a.map = base;
      for (auto& f : a.faces) f = code(1);
      a.faces[2 * wall_dir] = code(0);  // a wall at the low face (slip: an Euler run)
      BlockSpec b = a;
      b.map = [=](double xi, double eta, double zeta) {
        double p[3] = {xi, eta, zeta};
        for (int d : {wall_dir, other}) p[d] = n3[d] - p[d];
        return base(p[0], p[1], p[2]);
      };
      b.faces[2 * wall_dir] = code(1);
      b.faces[2 * wall_dir + 1] = code(0);
      Case ca = build_case({a}, two_d, 1), cb = build_case({b}, two_d, 1);
      ca.set_flow(two_d ? lively_flow_2d : lively_flow);
      cb.set_flow(two_d ? lively_flow_2d : lively_flow);
      const LevelBox& ba = ca.blocks.level_box(1, 1);
      const LevelBox& bb = cb.blocks.level_box(1, 1);
      for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe})
        for (int face_type : {kFaceLinear, kFaceThird, kFaceCombined, kFaceUpwind})
          for (int pressure : {0, 1, 3}) {
            SCOPED_TRACE(::testing::Message()
                         << "2D " << two_d << " wall across " << wall_dir << " Roe "
                         << (kind == UpwindFlux::Roe) << " face type " << face_type
                         << " pressure " << pressure);
            const UpwindSettings s = block_settings(ca, face_type, pressure);
            ConservedArrays ra, rb;
            residual_of(ca, kind, s, ra);
            residual_of(cb, kind, s, rb);
            const int nvar = two_d ? 4 : 5;
            double scale = 0.0;
            for_interior_cells(ba, [&](int, int, int, Index n) {
              for (int v = 0; v < nvar; ++v)
                scale = std::max(scale, std::abs(two_d ? ra.eq2d(v)[n] : ra.eq3d(v)[n]));
            });
            ASSERT_GT(scale, 1e-3);
            for_interior_cells(ba, [&](int i, int j, int k, Index n) {
              int p[3] = {i, j, k};
              for (int d : {wall_dir, other}) p[d] = n3[d] + 1 - p[d];
              const Index m = bb.index(p[0], p[1], p[2]);
              for (int v = 0; v < nvar; ++v) {
                const double x = two_d ? ra.eq2d(v)[n] : ra.eq3d(v)[n];
                const double y = two_d ? rb.eq2d(v)[m] : rb.eq3d(v)[m];
                ASSERT_NEAR(x, y, 1e-12 * scale) << "cell " << i << " " << j << " " << k
                                                 << " eq " << v;
              }
            });
          }
    }
}

}  // namespace
