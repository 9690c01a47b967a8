#pragma once
// Convective flux through one moving cell face for the upwind schemes: van Leer's flux-vector
// splitting and Roe's flux-difference splitting.
//
// Both work in the face frame: the unit normal n points from the left (low-index) cell into the
// right cell, the tangents t1, t2 complete an orthonormal frame (two-dimensional faces have one
// tangent, passed as t1 with t2 = 0). A state carries the normal velocity V relative to the moving
// face (u.n - vg), the tangential velocities, the total energy per unit volume, the static
// pressure and, for van Leer, its speed of sound and normal Mach number V/c. The flux comes back
// per unit face area, positive along n, in the order mass, normal momentum, t1 momentum, t2
// momentum, energy; the caller applies the face area and turns the momentum back.
//
// The functions are inline: they run once per face on every stage of every level.
#include <cmath>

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
inline FaceFlux full_flux(const FaceState& s, double vg) {
  const double m = s.rho * s.v;
  return {m, (vg + s.v) * m + s.p, s.t1 * m, s.t2 * m, s.v * s.e + (vg + s.v) * s.p};
}

// Van Leer's splitting: the forward part from the left state, the backward part from the right
// state, each chosen by its own Mach number alone.
template <bool kThreeD = true>
inline FaceFlux van_leer_face_flux(const FaceState& l, const FaceState& r, double vg,
                                   double gamma) {
  double fm = 0.0, fn = 0.0, f1 = 0.0, f2 = 0.0, fe = 0.0;
  if (l.m >= 1.0) {
    const FaceFlux f = full_flux(l, vg);
    fm = f.mass;
    fn = f.normal;
    f1 = f.t1;
    f2 = f.t2;
    fe = f.energy;
  } else if (l.m > -1.0) {
    const double mp = ((0.25 * l.rho) * l.c) * ((l.m + 1.0) * (l.m + 1.0));
    const double vabs = l.v + vg;
    const double tt = kThreeD ? l.t1 * l.t1 + l.t2 * l.t2 : l.t1 * l.t1;
    const double e1 = 0.5 * ((tt + vabs * vabs) - l.v * l.v);
    const double jl = 2.0 * l.c + (gamma - 1.0) * l.v;
    const double e2 = jl * jl / ((gamma * gamma - 1.0) * 2.0) + (vg * (2.0 * l.c - l.v)) / gamma;
    fm = mp;
    fn = mp * ((2.0 * l.c - l.v) / gamma + vabs);
    f1 = l.t1 * mp;
    f2 = l.t2 * mp;
    fe = mp * (e1 + e2);
  }
  if (r.m <= -1.0) {
    const FaceFlux f = full_flux(r, vg);
    fm = fm + f.mass;
    fn = fn + f.normal;
    f1 = f1 + f.t1;
    f2 = f2 + f.t2;
    fe = fe + f.energy;
  } else if (r.m < 1.0) {
    const double mm = -((0.25 * r.rho) * r.c) * ((r.m - 1.0) * (r.m - 1.0));
    const double vabs = r.v + vg;
    const double tt = kThreeD ? r.t1 * r.t1 + r.t2 * r.t2 : r.t1 * r.t1;
    const double e1 = 0.5 * ((tt + vabs * vabs) - r.v * r.v);
    const double kr = (gamma - 1.0) * r.v - 2.0 * r.c;
    const double e2 = kr * kr / ((gamma * gamma - 1.0) * 2.0) - (vg * (r.v + 2.0 * r.c)) / gamma;
    fm = fm + mm;
    fn = fn + mm * (-(r.v + 2.0 * r.c) / gamma + vabs);
    f1 = f1 + r.t1 * mm;
    f2 = f2 + r.t2 * mm;
    fe = fe + mm * (e1 + e2);
  }
  return {fm, fn, f1, f2, fe};
}

// Roe's splitting: the mean of the two full fluxes less half of |A|(UR - UL), |A| the absolute
// flux Jacobian (relative to the moving face) of the state averaged with the square roots of the
// densities. The averaged speed of sound is formed from the averaged pressure over the geometric
// mean density; gamma - 1 enters the Jacobian wherever the equation of state does. No entropy
// correction: a wave speed of zero gives no dissipation in that wave.
template <bool kThreeD = true>
inline FaceFlux roe_face_flux(const FaceState& r, const FaceState& l, double vg, double gamma) {
  const double gm1 = gamma - 1.0;
  const double sr = std::sqrt(r.rho), sl = std::sqrt(l.rho), w = 1.0 / (sl + sr);
  const double vt = (l.v * sl + r.v * sr) * w;
  const double t1t = (l.t1 * sl + r.t1 * sr) * w;
  const double t2t = kThreeD ? (l.t2 * sl + r.t2 * sr) * w : 0.0;
  const double pt = (l.p * sl + r.p * sr) * w;
  const double ct = std::sqrt((pt * gamma) / (sl * sr));
  const double lam0 = std::abs(vt), lamp = std::abs(vt + ct), lamm = std::abs(vt - ct);
  const double ut = vt + vg;
  const double x = kThreeD ? 0.5 * ((ut * ut + t1t * t1t) + t2t * t2t) : 0.5 * (ut * ut + t1t * t1t);
  const double cc = ct * ct;
  const double nn = gm1 / cc;
  const double rc = 1.0 / ct;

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
  d = d + (x + cc / gm1) * b1;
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
inline FaceFlux roe_face_flux_3d(const FaceState& r, const FaceState& l, double vg, double gamma) {
  return roe_face_flux<true>(r, l, vg, gamma);
}
inline FaceFlux roe_face_flux_2d(const FaceState& r, const FaceState& l, double vg, double gamma) {
  return roe_face_flux<false>(r, l, vg, gamma);
}

}  // namespace kes::solver::upwind
