#pragma once
// Convective flux through one moving cell face for the upwind schemes: van Leer's flux-vector
// splitting and Roe's flux-difference splitting.
//
// Both work in the face frame: the unit normal n points from the left (low-index) cell into the
// right cell, the tangents t1, t2 complete an orthonormal frame (two-dimensional faces have one
// tangent, passed as t1 with t2 = 0). Both take the left state first, then the right one, the
// face's normal speed vg and gamma. A state carries the normal velocity V relative to the moving
// face (u.n - vg), the tangential velocities, the total energy per unit volume, the static
// pressure and, for van Leer, its speed of sound and normal Mach number V/c. The flux comes back
// per unit face area, positive along n, in the order mass, normal momentum, t1 momentum, t2
// momentum, energy; the caller applies the face area and turns the momentum back.
//
// The functions are forced inline: they run once per face on every stage of every level, inside
// loops over the faces of a row that the compiler vectorises only when the whole body is inlined.
#include <cmath>

#if defined(__GNUC__)
#define KES_UPWIND_INLINE inline __attribute__((always_inline))
#else
#define KES_UPWIND_INLINE inline
#endif

namespace kes::solver::upwind {

struct FaceState {
  double rho = 0.0;  // density
  double v = 0.0;    // normal velocity relative to the face
  double t1 = 0.0;   // velocity along the first tangent
  double t2 = 0.0;   // velocity along the second tangent (0 in two dimensions)
  double e = 0.0;    // total energy per unit volume
  double p = 0.0;    // static pressure
  double c = 0.0;    // speed of sound
  double m = 0.0;    // normal Mach number V / c
};

struct FaceFlux {
  double mass = 0.0, normal = 0.0, t1 = 0.0, t2 = 0.0, energy = 0.0;
};

// The whole flux of one state through a face moving with normal speed vg.
KES_UPWIND_INLINE FaceFlux full_flux(const FaceState& s, double vg) {
  const double m = s.rho * s.v;
  return {m, (vg + s.v) * m + s.p, s.t1 * m, s.t2 * m, s.v * s.e + (vg + s.v) * s.p};
}

// Van Leer's splitting: the forward part from the left state, the backward part from the right
// state, each chosen by its own Mach number alone. Every part is formed and the one that applies
// is chosen afterwards, so that a loop over faces runs without branches (and vectorises); the
// parts that are not chosen never enter the sums. Two-dimensional faces have no second tangent:
// their t2 flux is 0 (as for Roe's splitting), not 0 times the mass flux.
//
// The quotients by gamma and by 2 (gamma^2 - 1) are products with their reciprocals, formed once
// (a loop over faces hoists them): no division is left in the splitting.
//
// kStill: the caller guarantees that vg is +0 (a face at rest) and gamma positive. The work
// terms vg (2c - V) / gamma of the subsonic energy are then formed as vg (2c - V): a +0 times any
// value is a zero (or NaN), which the positive reciprocal of gamma multiplies into the same bits,
// so the result is the same bit for bit without the two products.
template <bool kThreeD = true, bool kStill = false>
KES_UPWIND_INLINE FaceFlux van_leer_face_flux(const FaceState& l, const FaceState& r, double vg,
                                              double gamma) {
  const double rg = 1.0 / gamma, rh = 1.0 / ((gamma * gamma - 1.0) * 2.0);
  // Forward part: the whole flux of l from Mach 1 up, the split part above Mach -1, else none.
  const bool l_whole = l.m >= 1.0, l_split = l.m > -1.0;
  const FaceFlux lf = full_flux(l, vg);
  const double mp = ((0.25 * l.rho) * l.c) * ((l.m + 1.0) * (l.m + 1.0));
  const double lvabs = l.v + vg;
  const double ltt = kThreeD ? l.t1 * l.t1 + l.t2 * l.t2 : l.t1 * l.t1;
  const double le1 = 0.5 * ((ltt + lvabs * lvabs) - l.v * l.v);
  const double jl = 2.0 * l.c + (gamma - 1.0) * l.v;
  const double lw = kStill ? vg * (2.0 * l.c - l.v) : (vg * (2.0 * l.c - l.v)) * rg;
  const double le2 = (jl * jl) * rh + lw;
  double fm = l_whole ? lf.mass : l_split ? mp : 0.0;
  double fn = l_whole ? lf.normal : l_split ? mp * ((2.0 * l.c - l.v) * rg + lvabs) : 0.0;
  double f1 = l_whole ? lf.t1 : l_split ? l.t1 * mp : 0.0;
  double f2 = !kThreeD ? 0.0 : l_whole ? lf.t2 : l_split ? l.t2 * mp : 0.0;
  double fe = l_whole ? lf.energy : l_split ? mp * (le1 + le2) : 0.0;

  // Backward part: the whole flux of r from Mach -1 down, the split part below Mach 1, else none.
  const bool r_whole = r.m <= -1.0, r_split = r.m < 1.0;
  const FaceFlux rf = full_flux(r, vg);
  const double mm = -((0.25 * r.rho) * r.c) * ((r.m - 1.0) * (r.m - 1.0));
  const double rvabs = r.v + vg;
  const double rtt = kThreeD ? r.t1 * r.t1 + r.t2 * r.t2 : r.t1 * r.t1;
  const double re1 = 0.5 * ((rtt + rvabs * rvabs) - r.v * r.v);
  const double kr = (gamma - 1.0) * r.v - 2.0 * r.c;
  const double rw = kStill ? vg * (r.v + 2.0 * r.c) : (vg * (r.v + 2.0 * r.c)) * rg;
  const double re2 = (kr * kr) * rh - rw;
  fm = r_whole ? fm + rf.mass : r_split ? fm + mm : fm;
  fn = r_whole ? fn + rf.normal : r_split ? fn + mm * (-(r.v + 2.0 * r.c) * rg + rvabs) : fn;
  f1 = r_whole ? f1 + rf.t1 : r_split ? f1 + r.t1 * mm : f1;
  f2 = !kThreeD ? 0.0 : r_whole ? f2 + rf.t2 : r_split ? f2 + r.t2 * mm : f2;
  fe = r_whole ? fe + rf.energy : r_split ? fe + mm * (re1 + re2) : fe;
  return {fm, fn, f1, f2, fe};
}

// Roe's splitting: the mean of the two full fluxes less half of |A|(UR - UL), |A| the absolute
// flux Jacobian (relative to the moving face) of the state averaged with the square roots of the
// densities. The averaged speed of sound is formed from the averaged pressure over the geometric
// mean density; gamma - 1 enters the Jacobian wherever the equation of state does. No entropy
// correction: a wave speed of zero gives no dissipation in that wave.
//
// One division per face. With sL, sR the roots of the densities, S = sL + sR, G = sL sR and
// A = pL sL + pR sR (so that the averaged pressure is A / S), the one reciprocal
// K = 1 / (S G gamma A) gives the averaging weight 1 / S = G gamma A K, the squared speed of sound
// gamma A / (S G) = (gamma A)^2 K and its reciprocal S G / (gamma A) = (S G)^2 K; the reciprocal
// of the speed of sound is its product with the last. The quotient by gamma - 1 is a product with
// its reciprocal (formed once by a loop over faces). The three square roots stay: the two of the
// densities and the speed of sound.
template <bool kThreeD = true>
KES_UPWIND_INLINE FaceFlux roe_face_flux(const FaceState& l, const FaceState& r, double vg, double gamma) {
  const double gm1 = gamma - 1.0, rgm1 = 1.0 / gm1;
  const double sr = std::sqrt(r.rho), sl = std::sqrt(l.rho);
  const double sum = sl + sr, geo = sl * sr, ga = (l.p * sl + r.p * sr) * gamma;
  const double sg = sum * geo;
  const double k = 1.0 / (sg * ga);
  const double w = (geo * ga) * k;
  const double vt = (l.v * sl + r.v * sr) * w;
  const double t1t = (l.t1 * sl + r.t1 * sr) * w;
  const double t2t = kThreeD ? (l.t2 * sl + r.t2 * sr) * w : 0.0;
  const double ct = std::sqrt((ga * ga) * k);
  const double rcc = (sg * sg) * k;  // 1 / ct^2
  const double lam0 = std::abs(vt), lamp = std::abs(vt + ct), lamm = std::abs(vt - ct);
  const double ut = vt + vg;
  const double x = kThreeD ? 0.5 * ((ut * ut + t1t * t1t) + t2t * t2t) : 0.5 * (ut * ut + t1t * t1t);
  const double cc = ct * ct;
  const double rc = ct * rcc;
  const double nn = gm1 * rcc;

  const double drho = r.rho - l.rho;
  const double dmn = kThreeD ? r.rho * (r.v + vg) - l.rho * (l.v + vg)
                             : (r.rho * r.v - l.rho * l.v) + vg * drho;
  const double dm1 = r.rho * r.t1 - l.rho * l.t1;
  const double dm2 = kThreeD ? r.rho * r.t2 - l.rho * l.t2 : 0.0;
  const double de = r.e - l.e;

  const double q = lam0 - 0.5 * (lamp + lamm);
  const double y = 0.5 * (lamp - lamm) * rc;
  const double alpha = 0.5 * ((ut + ct) * lamp - (ut - ct) * lamm) * rc;
  const double beta = -nn * (lam0 * ut - 0.5 * ((ut + ct) * lamp + (ut - ct) * lamm));
  const double wj = kThreeD ? ((de - ut * dmn) - t1t * dm1) - t2t * dm2 : (de - ut * dmn) - t1t * dm1;
  const double z = -q * nn * x - ut * y;
  const double b1 = z * drho + y * dmn;
  const double b2 = b1 - q * nn * wj;

  const double gr = r.rho * r.v, gl = l.rho * l.v;
  FaceFlux f;
  f.mass = 0.5 * (gr + gl - (lam0 * drho + b2));
  f.normal = 0.5 * ((l.p + r.p + (r.v + vg) * gr + (l.v + vg) * gl) -
                    (alpha * dmn + ((lam0 - alpha) * ut + beta * x) * drho + beta * wj));
  f.t1 = 0.5 * ((r.t1 * gr + l.t1 * gl) - (lam0 * dm1 + t1t * b2));
  f.t2 = kThreeD ? 0.5 * ((r.t2 * gr + l.t2 * gl) - (lam0 * dm2 + t2t * b2)) : 0.0;
  const double tangential = kThreeD ? t1t * dm1 + t2t * dm2 : t1t * dm1;
  double d = 0.5 * (lamp + lamm) * de;
  d = d + q * tangential;
  d = d + (q * ut + gm1 * x * y) * ut * drho;
  d = d + (x + cc * rgm1) * b1;
  d = d + (z + gamma * ut * y) * wj;
  f.energy = 0.5 * ((r.v * r.e + l.v * l.e + r.p * (r.v + vg) + l.p * (l.v + vg)) - d);
  return f;
}

// The named members of the two dimensions.
inline FaceFlux van_leer_face_flux_3d(const FaceState& l, const FaceState& r, double vg,
                                      double gamma) {
  return van_leer_face_flux<true>(l, r, vg, gamma);
}
inline FaceFlux van_leer_face_flux_2d(const FaceState& l, const FaceState& r, double vg,
                                      double gamma) {
  return van_leer_face_flux<false>(l, r, vg, gamma);
}
inline FaceFlux roe_face_flux_3d(const FaceState& l, const FaceState& r, double vg, double gamma) {
  return roe_face_flux<true>(l, r, vg, gamma);
}
inline FaceFlux roe_face_flux_2d(const FaceState& l, const FaceState& r, double vg, double gamma) {
  return roe_face_flux<false>(l, r, vg, gamma);
}

}  // namespace kes::solver::upwind
