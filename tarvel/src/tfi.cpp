// Transfinite interpolation between the inner and the outer edge: the control points of every
// line, the line curve, the tanh stretching and the search for each line's stretching parameter.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "common/error.hpp"
#include "common/format.hpp"
#include "tarvel/volume.hpp"

namespace kes::tarvel {

namespace {

double len3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// The tangent comes from the two neighbours, one-sided at the ends, and is turned by 90 degrees:
// (1, 0) becomes (0, -1) with clockwise set and (0, 1) without. Needs im of at least 1.
void edge_normals(const EdgeLine& e, EdgeLine& n, int im, bool clockwise) {
  for (int i = 0; i <= im; ++i) {
    double dx, dy;
    if (i == 0) { dx = e.x[1] - e.x[0]; dy = e.y[1] - e.y[0]; }
    else if (i == im) { dx = e.x[im] - e.x[im - 1]; dy = e.y[im] - e.y[im - 1]; }
    else { dx = e.x[i + 1] - e.x[i - 1]; dy = e.y[i + 1] - e.y[i - 1]; }
    const double l = std::sqrt(dx * dx + dy * dy);
    if (!(l > 0.0))
      fatal("ERROR: tarvel: coincident neighbouring edge points at line " + std::to_string(i) +
            " of the transfinite interpolation");
    if (clockwise) { n.x[i] = dy / l; n.y[i] = -dx / l; }
    else { n.x[i] = -dy / l; n.y[i] = dx / l; }
    n.z[i] = 0.0;
  }
}

}  // namespace

// Must run before distribute_edge_points, which reads the control points set here from the
// smoothed normals and the distance d between matching edge points.
void setup_tfi_directions(TfiLineData& tfi, int im, bool closed) {
  (void)closed;  // both paths pass an open curve
  edge_normals(tfi.inner_edge, tfi.inner_normal, im, false);
  edge_normals(tfi.outer_edge, tfi.outer_normal, im, true);
  std::vector<double> sx(im + 1), sy(im + 1), sz(im + 1);
  for (EdgeLine* n : {&tfi.inner_normal, &tfi.outer_normal}) {
    // im = 200 gives 20 passes, im below 10 none. The end normals stay fixed, and smoothed normals
    // are not rescaled to unit length, so a sharp bend also pulls its control point closer to the
    // edge.
    for (int pass = 0; pass < im / 10; ++pass) {
      for (int i = 1; i <= im - 1; ++i) {
        sx[i] = (n->x[i - 1] + 6.0 * n->x[i] + n->x[i + 1]) / 8.0;
        sy[i] = (n->y[i - 1] + 6.0 * n->y[i] + n->y[i + 1]) / 8.0;
      }
      // Copied back after the whole sweep, so that each average uses values of the previous pass
      // only.
      for (int i = 1; i <= im - 1; ++i) {
        n->x[i] = sx[i];
        n->y[i] = sy[i];
        n->z[i] = 0.0;
      }
    }
  }
  const EdgeLine& p = tfi.inner_edge;
  const EdgeLine& q = tfi.outer_edge;
  for (int i = 0; i <= im; ++i) {
    const double d = len3(p.x[i] - q.x[i], p.y[i] - q.y[i], p.z[i] - q.z[i]);
    tfi.inner_control.x[i] = p.x[i] + 0.5 * d * tfi.inner_normal.x[i];
    tfi.inner_control.y[i] = p.y[i] + 0.5 * d * tfi.inner_normal.y[i];
    tfi.inner_control.z[i] = p.z[i] + 0.5 * d * tfi.inner_normal.z[i];
    tfi.outer_control.x[i] = q.x[i] + 1.5 * d * tfi.outer_normal.x[i];
    tfi.outer_control.y[i] = q.y[i] + 1.5 * d * tfi.outer_normal.y[i];
    tfi.outer_control.z[i] = q.z[i] + 1.5 * d * tfi.outer_normal.z[i];
  }
}

// Maps 0 to 0 and 1 to 1 and packs points towards 0: d = 2 turns s = 0.5 into 1 - 0.762 / 0.964 =
// 0.21. A d of 0 gives NaN.
double stretching(double s, double d) { return 1.0 + std::tanh(d * (s - 1.0)) / std::tanh(d); }

// Blends two curves from s to o with weights 1 - u * u and u * u: the first leaves s towards c1,
// the second reaches o from the side of c2. At u = 0.25 and t = 2, g and h are 0.5, so the first
// is 0.75 s + 0.125 o + 0.125 c1 and the second 0.375 s + 0.25 o + 0.375 c2.
Vec3 tfi_line_curve(double u, const Vec3& s, const Vec3& o, const Vec3& c1, const Vec3& c2,
                    int t) {
  // Rounding can leave u just below 0, where a root would be NaN.
  const double f = std::max(0.0, u);
  const double g = t == 2 ? std::sqrt(f) : std::pow(f, 1.0 / t);
  const double h = 1.0 - g;
  const double u2 = u * u;
  auto one = [&](double sv, double ov, double c1v, double c2v) {
    const double l = (1.0 - u) * sv + f * (g * ov + h * c1v);
    const double up = f * ov + (1.0 - u) * (g * c2v + h * sv);
    return (1.0 - u2) * l + u2 * up;
  };
  return {one(s.x, o.x, c1.x, c2.x), one(s.y, o.y, c1.y, c2.y), one(s.z, o.z, c1.z, c2.z)};
}

Vec3 evaluate_tfi_line_point(const Vec3& s, const Vec3& o, double frac, double d, int t,
                             const Vec3& c1, const Vec3& c2) {
  return tfi_line_curve(stretching(frac, d), s, o, c1, c2, t);
}

// Uses only the first of the two curves in tfi_line_curve, so no control point shapes the outer
// end.
Vec3 evaluate_inner_control_line_point(const Vec3& s, const Vec3& o, double frac, double d, int t,
                                       const Vec3& c) {
  const double u = stretching(frac, d);
  const double f = std::max(0.0, u);
  const double g = std::pow(f, 1.0 / t);
  auto one = [&](double sv, double ov, double cv) { return (1.0 - u) * sv + f * (g * ov + (1.0 - g) * cv); };
  return {one(s.x, o.x, c.x), one(s.y, o.y, c.y), one(s.z, o.z, c.z)};
}

// Newton search from d = 1, with the slope from a forward difference, until the point at fraction
// s1 lies height away from s. The tolerance is relative: a height of 0.001 accepts a miss below
// 1e-9. If the updates run out, the last d is returned.
double find_stretching_parameter(const Vec3& s, const Vec3& o, double s1, double height, int t,
                                 const Vec3& c1, const Vec3& c2) {
  const double step = static_cast<double>(0.05f);
  const double cap = static_cast<double>(0.1f);
  const double tol = static_cast<double>(1e-6f);
  auto f = [&](double d) {
    const Vec3 p = evaluate_tfi_line_point(s, o, s1, d, t, c1, c2);
    return len3(p.x - s.x, p.y - s.y, p.z - s.z) - height;
  };
  double d = 1.0;
  for (int update = 0; update < 501; ++update) {
    const double f0 = f(d);
    if (!std::isfinite(f0)) break;
    if (std::fabs(f0) < tol * height) return d;
    const double f1 = f(d + step);
    if (!std::isfinite(f1)) break;
    if (std::fabs(f1) < tol * height) return d + step;
    double delta = -f0 / ((f1 - f0) / step);
    // Limits a step to a tenth of d, which keeps d positive: at d = 1 a step of -3 becomes -0.1.
    // An infinite step, from a zero slope, turns into NaN here and ends the search.
    if (std::fabs(delta / d) > cap) delta = cap * d * delta / std::fabs(delta);
    d = d + delta;
    if (!std::isfinite(d)) break;
  }
  if (!std::isfinite(d) || !std::isfinite(f(d)))
    fatal("ERROR: tarvel: the stretching search of a grid line met a non-finite value; check"
          " surface.firstcellheight and the edges of the mesh");
  return d;
}

std::vector<double> first_cell_heights(const TfiLineData& tfi, int im, int nwake, double h,
                                       int mesh_type, double r) {
  std::vector<double> height(im + 1, h);
  if (mesh_type != 1) return height;
  const std::vector<double>& x = tfi.inner_edge.x;
  const double xm = x[im / 2];
  const double g = std::fabs(x[nwake + 1] - x[nwake]);
  // Runs from 3 to 6 with the point spacing g at line nwake: g = 4h gives 3 + 0.75 * 2 = 4.5, and
  // from 6h on it stays at 6.
  const double e = g <= 2.0 * h ? 3.0 : 3.0 + 0.75 * (std::min(6.0, g / h) - 2.0);
  auto pow4 = [](double v) { return (v * v) * (v * v); };
  for (int i = 0; i <= nwake - 1; ++i) {
    const double w = (x[i] - x[nwake]) / (x[0] - x[nwake]);
    height[i] = (r + pow4(w) * (e * r - r)) * h;
  }
  for (int i = nwake; i <= im - nwake; ++i)
    height[i] = h + (r - 1.0) * ((x[i] - xm) / (x[nwake] - xm)) * h;
  for (int i = im - nwake + 1; i <= im; ++i) {
    const double w = (x[i] - x[im - nwake]) / (x[im] - x[im - nwake]);
    height[i] = (h + pow4(w) * (e * h - h)) * r;
  }
  return height;
}

void distribute_edge_points(TfiLineData& tfi, int im, int nwake, int jm, double first_cell_height,
                            int mesh_type, double fch_ratio) {
  const std::vector<double> height =
      first_cell_heights(tfi, im, nwake, first_cell_height, mesh_type, fch_ratio);
  const double s1 = 1.0 / jm;
  // The keys the heights come from, for the messages.
  const std::string keys = mesh_type == 1 ? "surface.firstcellheight and surface.fchratio"
                                          : "surface.firstcellheight";
  for (int i = 0; i <= im; ++i) {
    // Checked before the search, whose tolerance scales with the height: at zero or below, no miss
    // would be small enough.
    if (!std::isfinite(height[i]) || !(height[i] > 0.0))
      fatal("ERROR: tarvel: the wanted first-cell height of grid line i = " + std::to_string(i) +
            " is " + fmt::real_text(height[i]) + ", not a positive number; check the surface and " + keys);
    const Vec3 s{tfi.inner_edge.x[i], tfi.inner_edge.y[i], tfi.inner_edge.z[i]};
    const Vec3 o{tfi.outer_edge.x[i], tfi.outer_edge.y[i], tfi.outer_edge.z[i]};
    const double reach = len3(o.x - s.x, o.y - s.y, o.z - s.z);
    if (!(height[i] < reach))
      fatal("ERROR: tarvel: grid line i = " + std::to_string(i) + ": the wanted first-cell height " +
            fmt::real_text(height[i]) + " (from " + keys + ") is not below the line's distance " +
            fmt::real_text(reach) + " from the surface to the far field; make the first cell smaller" +
            (mesh_type == 1 ? " or grid.farfield larger" : ""));
    const Vec3 c1{tfi.inner_control.x[i], tfi.inner_control.y[i], tfi.inner_control.z[i]};
    const Vec3 c2{tfi.outer_control.x[i], tfi.outer_control.y[i], tfi.outer_control.z[i]};
    tfi.line_stretching[i] = find_stretching_parameter(s, o, s1, height[i], 2, c1, c2);
  }
}

// Spaces n points from 0 to 1, starting with ds1 and ending with ds2. Both sides grow by one ratio
// gam towards a joint m: the inner loop adjusts gam until the sides meet, the outer loop shifts m
// until the spacings beside it agree within 0.001.
std::vector<double> two_sided_geometric_distribution(double ds1, double ds2, int n,
                                                     std::ostream* aux) {
  std::vector<double> pts(n + 2, 0.0), qts(n + 2, 0.0);
  if (n < 2) return std::vector<double>(std::max(n, 0), 0.0);
  const double q = std::sqrt(ds1 / ds2);
  // The side with the finer spacing gets more points: ds2 four times ds1 gives q = 0.5, and n = 30
  // puts m at 30 - 10 = 20.
  int m = q > 1.0 ? static_cast<int>(n / (q + 1.0)) : n - static_cast<int>(n / (1.0 / q + 1.0));
  auto build = [&](double gam) {
    pts[1] = 0.0;
    for (int k = 1; k <= m - 1; ++k) pts[k + 1] = pts[k] + ds1 * std::pow(gam, k - 1);
    qts[n] = 1.0;
    for (int k = n - 1; k >= m; --k) qts[k] = qts[k + 1] - ds2 * std::pow(gam, n - 1 - k);
    return qts[m] - pts[m];
  };
  for (int pass = 0; pass < 100; ++pass) {
    m = std::clamp(m, 2, n - 1);
    double gam = 1.1;
    for (int update = 0; update < 100; ++update) {
      const double e = build(gam);
      if (std::fabs(e) < 1e-5) break;
      const double e1 = build(gam + 0.01);
      const double next = gam - 0.01 * e / (e1 - e);
      if (!std::isfinite(next)) break;
      gam = next;
    }
    // Needed because the arrays may still hold the trial at gam + 0.01.
    build(gam);
    const double left = pts[m] - pts[m - 1], right = qts[m + 1] - qts[m];
    if (std::fabs(left - right) < 0.001) break;
    if (right < left) --m; else ++m;
  }
  m = std::clamp(m, 2, n - 1);
  std::vector<double> out(n);
  for (int k = 1; k <= m; ++k) out[k - 1] = pts[k];
  for (int k = m + 1; k <= n; ++k) out[k - 1] = qts[k];
  if (aux != nullptr)
    for (int rep = 0; rep < 2; ++rep)
      for (double v : out) *aux << fmt::F(v, 16, 12) << fmt::F(0.0, 16, 12) << '\n';
  return out;
}

// Joins two distributions at b. Scaled by b and 1 - b, the spacings asked for beside the joint are
// both 2ab(1 - b). An odd n gives n points, a positive even n gives n - 1.
std::vector<double> two_part_distribution(Console& console, int n, double a, double d, double b) {
  const int m = (n + 1) / 2;
  const std::vector<double> lower = two_sided_geometric_distribution(2.0 * d * (1.0 - b),
                                                                     2.0 * a * (1.0 - b), m);
  const std::vector<double> upper = two_sided_geometric_distribution(2.0 * a * b, 2.0 * d * b, m);
  std::vector<double> out;
  for (double v : lower) out.push_back(b * v);
  for (int k = 2; k <= m; ++k) out.push_back(b + (1.0 - b) * upper[k - 1]);
  for (std::size_t k = 0; k < out.size(); ++k)
    console.line((fmt::FreeLine() << static_cast<int>(k + 1) << out[k]).str());
  return out;
}

}  // namespace kes::tarvel
