// The O-mesh: a polar grid about the unit circle carried to the profile plane by the
// circle-to-profile map, then deformed so that its surface row lies on the given surface.
#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "common/format.hpp"
#include "tarvel/surface.hpp"
#include "tarvel/volume.hpp"

namespace kes::tarvel {

namespace {

constexpr double kTwoPi = 2.0 * kPi;
constexpr int kMaxNewtonSteps = 1000;

double pow4(double v) { return (v * v) * (v * v); }

// The outermost ring has radius 1 + dtheta * (1 + h + ... + h^(nj-2)); the residual is zero when
// that radius equals r_far - 1.
double ring_residual(double h, int nj, double dtheta, double r_far) {
  double sum = 0.0;
  for (int l = 0; l <= nj - 2; ++l) sum += std::pow(h, static_cast<double>(l));
  return 1.0 + dtheta * sum + 1.0 - r_far;
}

}  // namespace

// Newton iteration on ring_residual from h = 1 (equal steps), with the slope taken by a forward
// difference of 1e-4. Example: nj = 3, dtheta = 0.5, r_far = 4 gives f0 = -1 and slope 0.5, so h
// becomes 3 and the rings lie at 1, 1.5 and 3. Only a positive root is returned; each other way
// out of the loop ends in the fatal error.
double conformal_growth_ratio(int nj, double dtheta, double r_far) {
  // With two points the sum is the constant 1, so the residual would not depend on h and there
  // would be no slope to follow.
  if (nj < 3) fatal("ERROR: tarvel: an O-mesh needs at least 3 points outward (grid.nj)");
  const double eps = static_cast<double>(1.0e-5f);
  double h = 1.0;
  for (int step = 0; step < kMaxNewtonSteps; ++step) {
    const double f0 = ring_residual(h, nj, dtheta, r_far);
    if (!std::isfinite(f0)) break;
    if (std::fabs(f0) < eps) {
      if (h > 0.0) return h;
      break;
    }
    const double f1 = ring_residual(h + 1.0e-4, nj, dtheta, r_far);
    if (!std::isfinite(f1)) break;
    if (std::fabs(f1) < eps) {
      if (h + 1.0e-4 > 0.0) return h + 1.0e-4;
      break;
    }
    // Equal residuals f0 and f1 divide by zero here; the check that follows stops on the infinite
    // h.
    h = h - f0 / ((f1 - f0) / 1.0e-4);
    if (!std::isfinite(h)) break;
  }
  fatal("ERROR: tarvel: the radial growth ratio of the O-mesh was not found (far field " +
        fmt::real_text(r_far) + " in the circle plane, " + std::to_string(nj) +
        " rings); check grid.farfield and grid.nj");
}

void generate_conformal_volume_mesh(int ni, int nj, double far_field, Mesh& mesh, double b,
                                    double a, double delta, double blend_factor,
                                    double te_spacing_ratio) {
  mesh = Mesh(ni - 1, nj - 1);
  const double dtheta = kTwoPi / (ni - 1);
  const int u = (ni - 1) / 2;
  const SurfaceAngles ang = surface_angles(ni, b, a, delta, te_spacing_ratio);
  const std::vector<double>& th = ang.theta;
  const double chord = ang.chord, x_le = ang.x_le;
  const double r_far = far_field * chord;

  const double h = conformal_growth_ratio(nj, dtheta, r_far);
  std::vector<double> r(nj, 1.0);
  {
    double sum = 0.0;
    // The first step outward equals dtheta, the arc between neighbours on the unit circle, and
    // each later step is h times the one before. The exponents must match those in ring_residual,
    // or the last ring misses the radius solved for.
    for (int j = 1; j < nj; ++j) {
      sum += std::pow(h, static_cast<double>(j - 1));
      r[j] = 1.0 + dtheta * sum;
    }
  }

  // Surface row and its spacing.
  std::vector<double> s(ni, 0.0), ds(ni, 0.0);
  for (int i = 0; i < ni; ++i) {
    const Point2 p = circle_to_profile(1.0, th[i], a, b, delta);
    mesh.X(i, 0) = p.x;
    mesh.Y(i, 0) = p.y;
  }
  for (int i = 0; i + 1 < ni; ++i) {
    const double dx = mesh.X(i + 1, 0) - mesh.X(i, 0), dy = mesh.Y(i + 1, 0) - mesh.Y(i, 0);
    s[i + 1] = s[i] + std::sqrt(dx * dx + dy * dy);
  }
  ds[0] = s[1] - s[0];
  for (int i = 1; i <= ni - 2; ++i) ds[i] = (s[i + 1] - s[i - 1]) / 2.0;
  ds[ni - 1] = s[ni - 1] - s[ni - 2];
  // Both loops leave the two ends and the midpoint u as they are, so the spacing there survives
  // the smoothing. With ni = 201, u is 100 and there are 20 passes. Values are updated in place,
  // so each point already sees its smoothed left neighbour.
  for (int pass = 0; pass < ni / 10; ++pass) {
    for (int k = 1; k <= u - 1; ++k) ds[k] = (ds[k - 1] + 6.0 * ds[k] + ds[k + 1]) / 8.0;
    for (int k = u + 1; k <= ni - 2; ++k) ds[k] = (ds[k - 1] + 6.0 * ds[k] + ds[k + 1]) / 8.0;
  }
  double g = 10000.0;
  for (int i = 0; i < ni; ++i) g = std::min(g, ds[i]);

  // Volume rows: from the clustered surface angle to the uniform angle over the blend length.
  for (int i = 0; i < ni; ++i) {
    const double phi = kTwoPi - i * dtheta;
    // The blend length is blend_factor where the surface spacing is finest and grows with the
    // spacing elsewhere: 16 times the finest spacing gives 8 times the length.
    const double blend = blend_factor * std::pow(ds[i] / g, 0.75);
    for (int j = 1; j < nj; ++j) {
      const double d = std::min(1.0, (r[j] - 1.0) / blend);
      // beta rises smoothly from 0 on the unit circle to 1 at d = 1, beyond which the angle is
      // purely uniform. Halfway, d = 0.5 gives 1 - 0.0625 * 3 = 0.8125.
      const double beta = 1.0 - pow4(1.0 - d) * (4.0 * d + 1.0);
      const double alpha = th[i] + beta * (phi - th[i]);
      const Point2 p = circle_to_profile(r[j], alpha, a, b, delta);
      mesh.X(i, j) = p.x;
      mesh.Y(i, j) = p.y;
    }
  }

  // Scaling comes after all rows are mapped, because r_far and the ring radii were worked out in
  // unscaled circle-plane units.
  for (std::size_t k = 0; k < mesh.x.size(); ++k) {
    mesh.x[k] = (mesh.x[k] - x_le) / chord;
    mesh.y[k] = mesh.y[k] / chord;
    mesh.z[k] = 0.0;
  }
  // Both ends of the surface row get their mean, so the trailing edge is one point even if the
  // mapping leaves a rounding gap.
  const double xm = (mesh.X(0, 0) + mesh.X(ni - 1, 0)) / 2.0;
  const double ym = (mesh.Y(0, 0) + mesh.Y(ni - 1, 0)) / 2.0;
  mesh.X(0, 0) = mesh.X(ni - 1, 0) = xm;
  mesh.Y(0, 0) = mesh.Y(ni - 1, 0) = ym;
}

// Weight 1 at distance 0, falling to 0 at radius and staying 0 beyond; half the radius gives
// 0.0625 * 3 = 0.1875. The radius must be positive, since 0 / 0 would give no number.
double wendland_weight(double d, double radius) {
  const double rho = std::min(d / radius, 1.0);
  return pow4(1.0 - rho) * (4.0 * rho + 1.0);
}

// Sums the weighted coefficients of n centres for m functions at one point. Centres are stored as
// n x values, then n y, then n z; function k owns the n coefficients starting at k * n, the layout
// solve_rbf_wendland_cg produces. With m below 1, result is left untouched.
void evaluate_wendland_interpolants(int n, const std::vector<double>& centres,
                                    const std::vector<double>& coeff, int m, double radius,
                                    const double point[3], std::vector<double>& result) {
  if (m < 1) return;
  result.assign(m, 0.0);
  for (int j = 0; j < n; ++j) {
    const double dx = point[0] - centres[j], dy = point[1] - centres[n + j],
                 dz = point[2] - centres[2 * n + j];
    const double phi = wendland_weight(std::sqrt(dx * dx + dy * dy + dz * dz), radius);
    for (int k = 0; k < m; ++k) result[k] += coeff[static_cast<std::size_t>(k) * n + j] * phi;
  }
}

namespace {

// Unit normals of a closed surface row (1-based tables of size n+1): central differences turned
// a quarter turn at interior points; at the two trailing-edge ends the mean of the two surface
// directions arriving there.
void row_normals(int n, const std::vector<double>& x, const std::vector<double>& y,
                 std::vector<double>& nx, std::vector<double>& ny) {
  // The tangent (dx, dy) becomes (-dy, dx), a counter-clockwise turn. Neighbours i - 1 and i + 1
  // must not coincide, or len is zero.
  for (int i = 2; i <= n - 1; ++i) {
    const double vx = y[i - 1] - y[i + 1], vy = x[i + 1] - x[i - 1];
    const double len = std::sqrt(vx * vx + vy * vy);
    nx[i] = vx / len;
    ny[i] = vy / len;
  }
  const double tx = ((x[1] - x[3]) + (x[n] - x[n - 2])) / 2.0;
  const double ty = ((y[1] - y[3]) + (y[n] - y[n - 2])) / 2.0;
  const double len = std::sqrt(tx * tx + ty * ty);
  nx[1] = nx[n] = tx / len;
  ny[1] = ny[n] = ty / len;
}

}  // namespace

// Moves each column of nodes with its own surface point: a shift by the given displacement plus a
// turn by the change of surface normal, both fading to nothing at ten times the largest
// displacement. Surface nodes get exactly their displacement, because their distance d is zero and
// the turn term drops out.
void deform_to_surface(int ni, int nj, Mesh& mesh, const std::vector<double>& dxs,
                       const std::vector<double>& dys) {
  // 1-based tables, i = k + 1 for surface point k.
  std::vector<double> ox(ni + 1), oy(ni + 1), nxr(ni + 1), nyr(ni + 1), ddx(ni + 1), ddy(ni + 1);
  double dmax = -100000.0;
  for (int k = 0; k < ni; ++k) {
    const int i = k + 1;
    ox[i] = mesh.X(k, 0);
    oy[i] = mesh.Y(k, 0);
    ddx[i] = dxs[k];
    ddy[i] = dys[k];
    nxr[i] = ox[i] + ddx[i];
    nyr[i] = oy[i] + ddy[i];
    dmax = std::max(dmax, std::sqrt(ddx[i] * ddx[i] + ddy[i] * ddy[i]));
  }
  if (!std::isfinite(dmax))
    fatal("ERROR: tarvel: the surface displacements of the O-mesh are not finite");
  // A surface that already is the mapped profile needs no deformation (the radius of influence
  // would be zero).
  if (dmax > 0.0) {
    std::vector<double> mox(ni + 1), moy(ni + 1), mnx(ni + 1), mny(ni + 1), th(ni + 1, 0.0);
    row_normals(ni, ox, oy, mox, moy);
    row_normals(ni, nxr, nyr, mnx, mny);
    for (int i = 1; i <= ni; ++i) {
      // Rounding can lift the dot product of two unit vectors just past 1.
      const double dot = std::clamp(mox[i] * mnx[i] + moy[i] * mny[i], -1.0, 1.0);
      th[i] = std::acos(dot);
      // acos gives only the size of the angle; the cross product supplies its sign, negative for a
      // clockwise turn from old to new normal.
      if (mox[i] * mny[i] - mnx[i] * moy[i] < 0.0) th[i] = -th[i];
    }
    const int mid = (ni + 1) / 2;
    for (int pass = 0; pass < ni / 20 + 1; ++pass) {
      for (int i = 2; i <= mid - 1; ++i) th[i] = (th[i - 1] + 8.0 * th[i] + th[i + 1]) / 10.0;
      for (int i = mid + 1; i <= ni - 1; ++i) th[i] = (th[i - 1] + 8.0 * th[i] + th[i + 1]) / 10.0;
    }
    // Averaging unit vectors shortens them, so the range is rescaled to length 1 after the whole
    // sweep.
    auto smooth_normals = [&](int from, int to) {
      for (int i = from; i <= to; ++i) {
        mox[i] = (mox[i - 1] + 8.0 * mox[i] + mox[i + 1]) / 10.0;
        moy[i] = (moy[i - 1] + 8.0 * moy[i] + moy[i + 1]) / 10.0;
      }
      for (int i = from; i <= to; ++i) {
        const double len = std::sqrt(mox[i] * mox[i] + moy[i] * moy[i]);
        mox[i] /= len;
        moy[i] /= len;
      }
    };
    for (int pass = 0; pass < ni / 20; ++pass) {
      smooth_normals(2, mid - 1);
      smooth_normals(mid + 1, ni - 1);
    }
    const double radius = 10.0 * dmax;
    for (int k = 0; k <= ni - 2; ++k) {
      const int i = k + 1;
      const double c = std::cos(th[i]), s = std::sin(th[i]);
      const double mx = mox[i], my = moy[i];
      // This is the rotated normal minus the normal itself, the shift of a point at unit distance;
      // multiplying by d below scales it to the node's distance.
      const double rx = mx * c - my * s - mx, ry = mx * s + my * c - my;
      for (int j = 0; j < nj; ++j) {
        // The distance uses the saved ox and oy, since the j = 0 step has already moved the
        // surface node in the mesh.
        const double px = mesh.X(k, j) - ox[i], py = mesh.Y(k, j) - oy[i];
        const double d = std::sqrt(px * px + py * py);
        const double q = d / radius;
        const double rho = std::min(q, 1.0);
        const double wd = pow4(1.0 - rho) * (4.0 * rho + 1.0);
        const double wt = pow4(std::max(1.0 - q, 0.0));
        mesh.X(k, j) = mesh.X(k, j) + rx * wt * d + ddx[i] * wd;
        mesh.Y(k, j) = mesh.Y(k, j) + ry * wt * d + ddy[i] * wd;
      }
    }
  }
  // The last column was skipped above and is copied from the first, which closes the O on each row
  // even when no deformation was needed.
  for (int j = 0; j < nj; ++j) {
    mesh.X(ni - 1, j) = mesh.X(0, j);
    mesh.Y(ni - 1, j) = mesh.Y(0, j);
  }
}

}  // namespace kes::tarvel
