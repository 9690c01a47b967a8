/*
 * Computes two vortex measures for the interior cells of a block: the vorticity magnitude and
 * lambda2, the middle eigenvalue of a matrix built from the velocity gradient.
 * compute_vortex_measures sums face velocities over the six faces of a cell to get the gradient,
 * lambda2_of_gradient turns that into a cubic, and solve_cubic_cardano returns its roots in order.
 * The face ghosts of density and momentum must be filled beforehand, since boundary cells read
 * them.
 */
#include "post/vortex.hpp"

#include <cmath>
#include <complex>
#include <utility>

namespace kes::post {

namespace {

using cfloat = std::complex<float>;

// Principal value of z^e in single precision; a zero base gives 0.
cfloat principal_power(cfloat z, float e) {
  if (z == cfloat(0.0f, 0.0f)) return cfloat(0.0f, 0.0f);
  return std::pow(z, cfloat(e, 0.0f));
}

cfloat times_i(cfloat z) { return cfloat(-z.imag(), z.real()); }

}  // namespace

// Solves x^3 + a2 x^2 + a1 x + a0 = 0 and returns the real parts, largest first. Shifting by t =
// -a2 / 3 removes the square term. For a2 = -6, a1 = 11, a0 = -6: t = 2, p3 = -1/3, q = 0 and D =
// -1/27, the shifted roots are 1, 0, -1, and the result is 3, 2, 1 to single precision.
std::array<double, 3> solve_cubic_cardano(double a2, double a1, double a0) {
  const double t = a2 / (-3.0);
  const double p3 = (a1 + a2 * t) / 3.0;
  const double q = (-(2.0 * a2 / 3.0)) * t * t - a0 - a1 * t;
  const double hq = 0.5 * q;
  const double D = hq * hq + p3 * p3 * p3;

  const float d = static_cast<float>(D);
  const float h = 0.5f * static_cast<float>(q);
  const float e = 1.0f / 3.0f;  // 0.33333334
  cfloat u, v;
  if (D < 0.0) {
    // Three distinct real roots: h + s and h - s are complex conjugates.
    const cfloat s = std::sqrt(cfloat(d, 0.0f));
    u = principal_power(cfloat(h, 0.0f) + s, e);
    v = principal_power(cfloat(h, 0.0f) - s, e);
  } else {
    // Real bases: their real cube roots keep u*v = -p3, so a repeated root comes out exact
    // (the principal root of a negative base would not).
    const float s = std::sqrt(d);
    u = cfloat(std::cbrt(h + s), 0.0f);
    v = cfloat(std::cbrt(h - s), 0.0f);
  }
  const cfloat sum = u + v;
  const cfloat diff = times_i(u - v);
  const cfloat y1 = sum;
  const cfloat y2 = -0.5f * sum + 0.8660254f * diff;
  const cfloat y3 = -0.5f * sum - 0.8660254f * diff;
  // Undoes the shift. When D > 0, y2 and y3 are a conjugate pair, so l2 and l3 get the same real
  // part.
  double l1 = static_cast<double>(y1.real()) - a2 / 3.0;
  double l2 = static_cast<double>(y2.real()) - a2 / 3.0;
  double l3 = static_cast<double>(y3.real()) - a2 / 3.0;
  // Three swaps sort in descending order: the first two bring the largest to l1, the last orders
  // the rest.
  if (l2 > l1) std::swap(l1, l2);
  if (l3 > l1) std::swap(l1, l3);
  if (l3 > l2) std::swap(l2, l3);
  return {l1, l2, l3};
}

double lambda2_of_gradient(const std::array<std::array<double, 3>, 3>& G) {
  double S[3][3], W[3][3], M[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // S and W are left without the usual factor 1/2, so M and its eigenvalues are four times
      // those of the standard definition; the sign is unaffected. A pure rotation with G[0][1] =
      // -1 and G[1][0] = 1 gives M = diag(-4, -4, 0) and a result of -4.
      S[r][c] = G[r][c] + G[c][r];
      W[r][c] = G[c][r] - G[r][c];
    }
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < 3; ++n) {
      double ss = 0.0, ww = 0.0;
      for (int l = 0; l < 3; ++l) ss += S[m][l] * S[l][n];
      for (int l = 0; l < 3; ++l) ww += W[m][l] * W[l][n];
      M[m][n] = ss + ww;
    }
  // Coefficients of det(x I - M): minus the trace, the sum of the principal 2 x 2 minors, and
  // minus the determinant. M is symmetric, so its eigenvalues are real.
  const double a2 = -(M[0][0] + M[1][1] + M[2][2]);
  const double a1 = M[0][0] * M[1][1] + M[0][0] * M[2][2] + M[1][1] * M[2][2] - M[0][1] * M[1][0] -
                    M[0][2] * M[2][0] - M[1][2] * M[2][1];
  const double det = M[2][0] * (M[0][1] * M[1][2] - M[1][1] * M[0][2]) +
                     M[2][1] * (M[1][0] * M[0][2] - M[0][0] * M[1][2]) +
                     M[2][2] * (M[0][0] * M[1][1] - M[1][0] * M[0][1]);
  const double a0 = -det;
  return solve_cubic_cardano(a2, a1, a0)[1];
}

void compute_vortex_measures(const BlockDims& dims, const CellGeometry& g, BlockCells& q) {
  const int ni = dims.imax - 1, nj = dims.jmax - 1, nk = dims.kmax - 1;
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        // High i, low i, high j, low j, high k, low k: face, neighbour cell, sign.
        struct Face { const FaceFamily* f; int fi, fj, fk, ni, nj, nk; double s; };
        // The low faces take -1 because the sum needs outward normals, while a stored normal
        // serves the cells on both sides of its face.
        const Face faces[6] = {{&g.fi, i + 1, j, k, i + 1, j, k, 1.0},
                               {&g.fi, i, j, k, i - 1, j, k, -1.0},
                               {&g.fj, i, j + 1, k, i, j + 1, k, 1.0},
                               {&g.fj, i, j, k, i, j - 1, k, -1.0},
                               {&g.fk, i, j, k + 1, i, j, k + 1, 1.0},
                               {&g.fk, i, j, k, i, j, k - 1, -1.0}};
        std::array<std::array<double, 3>, 3> G{};
        double wx = 0.0, wy = 0.0, wz = 0.0;
        const double rho = q.rho(i, j, k);
        const double m[3] = {q.mx(i, j, k), q.my(i, j, k), q.mz(i, j, k)};
        for (const Face& f : faces) {
          const double rsum = rho + q.rho(f.ni, f.nj, f.nk);
          // Summed momentum over summed density weights the face velocity by density: densities 1
          // and 3 with velocities 2 and 4 give 14 / 4 = 3.5, not 3.
          const double u[3] = {(m[0] + q.mx(f.ni, f.nj, f.nk)) / rsum,
                               (m[1] + q.my(f.ni, f.nj, f.nk)) / rsum,
                               (m[2] + q.mz(f.ni, f.nj, f.nk)) / rsum};
          const double sa = f.s * f.f->area(f.fi, f.fj, f.fk);
          const double n[3] = {f.f->nx(f.fi, f.fj, f.fk), f.f->ny(f.fi, f.fj, f.fk),
                               f.f->nz(f.fi, f.fj, f.fk)};
          for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) G[a][c] += sa * (n[c] * u[a]);
          wx += sa * (n[1] * u[2] - n[2] * u[1]);
          wy += sa * (n[2] * u[0] - n[0] * u[2]);
          wz += sa * (n[0] * u[1] - n[1] * u[0]);
        }
        // The divergence theorem turns the face sums into cell averages here, so the volume must
        // not be zero.
        const double V = q.vol(i, j, k);
        for (auto& row : G)
          for (double& x : row) x /= V;
        wx /= V;
        wy /= V;
        wz /= V;
        q.vort(i, j, k) = std::sqrt(wx * wx + wy * wy + wz * wz);
        q.lambda2(i, j, k) = lambda2_of_gradient(G);
      }
}

}  // namespace kes::post
