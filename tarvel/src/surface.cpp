// Reference profile by the circle-to-profile map, surface spline fit and point placement, the
// C-mesh surface files and the nozzle walls.
#include "tarvel/surface.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <utility>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/whole_file.hpp"
#include "common/listread.hpp"

namespace kes::tarvel {

namespace {

constexpr double kTwoPi = 2.0 * kPi;
// The trailing-edge step grows by 10 % per try; far fewer tries than this always suffice for a
// profile whose first segment can exceed the target at all.
constexpr int kMaxTrailingEdgeTries = 1000;
// Dense samples of the surface fit (points and lengths, 24 bytes each).
constexpr double kMaxDenseSamples = 2.0e7;
// Secant searches of the nozzle inlet and outlet.
constexpr int kMaxSecantTries = 1000;

double dist(const Point2& p, const Point2& q) {
  const double dx = q.x - p.x, dy = q.y - p.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The user is asked to look at a message of the spline solve; the computation then goes on with
// the same values (also at the end of the console input).
void pause_for_user(Console& console, const char* message) {
  console.line(message);
  std::string answer;
  console.read_line(answer);
}

// The first pair of segments (k, k+1) and (m, m+1), k < m, of the polyline through the points that
// cross each other properly (each separates the ends of the other); segments that share an end
// point, by index or by position (the closed trailing edge), are not compared.
std::optional<std::pair<std::size_t, std::size_t>> first_crossing(const std::vector<Point2>& p) {
  auto side = [](const Point2& a, const Point2& b, const Point2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  };
  auto same = [](const Point2& a, const Point2& b) { return a.x == b.x && a.y == b.y; };
  const std::size_t n = p.size();
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const Point2 &a = p[k], &b = p[k + 1];
    const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    for (std::size_t m = k + 2; m + 1 < n; ++m) {
      const Point2 &c = p[m], &d = p[m + 1];
      if (std::max(c.x, d.x) < x0 || std::min(c.x, d.x) > x1 || std::max(c.y, d.y) < y0 ||
          std::min(c.y, d.y) > y1)
        continue;
      if (same(a, c) || same(a, d) || same(b, c) || same(b, d)) continue;
      const double s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
      if (((s1 < 0.0 && s2 > 0.0) || (s1 > 0.0 && s2 < 0.0)) &&
          ((s3 < 0.0 && s4 > 0.0) || (s3 > 0.0 && s4 < 0.0)))
        return std::make_pair(k, m);
    }
  }
  return std::nullopt;
}

}  // namespace

Point2 circle_to_profile(double r, double theta, double a, double b, double delta) {
  const double c = 1.0 - a * b;
  const double c2 = c * c;
  const double X = r * std::cos(theta) - a;
  const double Y = r * std::sin(theta) + delta;
  const double q = c2 / (X * X + Y * Y);
  return {X * (1.0 + q), Y * (1.0 - q)};
}

SurfaceAngles surface_angles(int n, double b, double a, double delta, double te_spacing_ratio) {
  if (n < 7)
    fatal("ERROR: tarvel: " + std::to_string(n) +
          " surface points are too few for the circle-to-profile map (at least 7)");
  SurfaceAngles out;
  std::vector<double>& th = out.theta;
  th.assign(n, 0.0);
  const double dtheta = kTwoPi / (n - 1);
  const int u = (n - 1) / 2;  // leading edge (odd n)

  // Uniform pass: its chord, leading edge and the length of the last segment before the
  // leading edge.
  std::vector<Point2> p(n);
  for (int i = 0; i < n; ++i) p[i] = circle_to_profile(1.0, kTwoPi - i * dtheta, a, b, delta);
  out.x_le = p[u].x;
  out.chord = p[0].x - p[u].x;
  std::vector<double> s(n, 0.0);
  for (int i = 0; i + 1 < n; ++i) s[i + 1] = s[i] + dist(p[i], p[i + 1]);
  const double target = te_spacing_ratio * (s[u] - s[u - 1]);

  // Trailing-edge step: widen the first angular step by 10 % at a time until the first
  // segment is longer than the target.
  double step = dtheta;
  bool found = false;
  for (int tries = 0; tries < kMaxTrailingEdgeTries; ++tries) {
    step = 1.1 * step;
    const Point2 p0 = circle_to_profile(1.0, kTwoPi, a, b, delta);
    const Point2 p1 = circle_to_profile(1.0, kTwoPi - step, a, b, delta);
    const double f = dist(p0, p1);
    if (!std::isfinite(f) || !std::isfinite(target))
      fatal("ERROR: tarvel: trailing-edge spacing search of the circle-to-profile map met a"
            " non-finite length (a = " + fmt::real_text(a) + ", b = " + fmt::real_text(b) + ")");
    if (f > target) { found = true; break; }
  }
  if (!found)
    fatal("ERROR: tarvel: trailing-edge spacing search of the circle-to-profile map did not"
          " converge in " + std::to_string(kMaxTrailingEdgeTries) + " steps (a = " +
          fmt::real_text(a) + ", b = " + fmt::real_text(b) + ")");

  // Fixed angles; the leading-edge group is stored second and wins where the two overlap.
  th[0] = kTwoPi;
  th[1] = kTwoPi - step;
  th[2] = kTwoPi - 2.0 * step;
  th[u] = kPi;
  th[u - 1] = kPi + dtheta;
  th[u - 2] = kPi + 2.0 * dtheta;
  th[u - 3] = kPi + 3.0 * dtheta;
  if (u >= 7) {
    const double span = th[u - 3] - th[2];
    for (int k = 1; k <= u - 6; ++k) th[2 + k] = th[2] + static_cast<double>(k) * span / (u - 5);
  }
  // In-place smoothing of the lower half; the ends of the half stay.
  for (int pass = 0; pass < n / 10; ++pass)
    for (int k = 1; k <= u - 1; ++k) th[k] = (th[k - 1] + 6.0 * th[k] + th[k + 1]) / 8.0;
  // Upper half by symmetry.
  for (int k = u + 1; k < n; ++k) th[k] = kTwoPi - th[n - 1 - k];
  return out;
}

void map_circle_to_profile(int n, std::vector<double>& s, std::vector<double>& xs,
                           std::vector<double>& ys, double b, double a, double delta,
                           double te_spacing_ratio) {
  const SurfaceAngles ang = surface_angles(n, b, a, delta, te_spacing_ratio);
  s.assign(n, 0.0);
  xs.assign(n, 0.0);
  ys.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const Point2 p = circle_to_profile(1.0, ang.theta[i], a, b, delta);
    xs[i] = (p.x - ang.x_le) / ang.chord;
    ys[i] = p.y / ang.chord;
  }
  const double xm = (xs[0] + xs[n - 1]) / 2.0, ym = (ys[0] + ys[n - 1]) / 2.0;
  xs[0] = xs[n - 1] = xm;
  ys[0] = ys[n - 1] = ym;
  s[0] = 0.0;
  for (int i = 0; i + 1 < n; ++i)
    s[i + 1] = s[i] + dist({xs[i], ys[i]}, {xs[i + 1], ys[i + 1]});
  const double total = s[n - 1];
  for (int i = 0; i < n; ++i) s[i] = s[i] / total;
}

void read_surface_header(const std::string& name, std::string& title, int& np) {
  ListReader in{std::filesystem::path(name)};
  title = in.line();
  np = static_cast<int>(in.read_int());
}

SurfacePointFile read_surface_point_file(const std::string& name) {
  ListReader in{std::filesystem::path(name)};
  const std::string where = "ERROR: surface-point file " + name + ": line ";
  SurfacePointFile f;
  f.title = in.line();
  const std::int64_t np = in.read_int();
  if (np < 4 || np > 10000000)
    fatal("ERROR: surface-point file " + name + ": the point count " + std::to_string(np) +
          " is not usable (the surface spline needs at least 4 points)");
  f.points.resize(static_cast<std::size_t>(np));
  std::string record;
  auto shown = [](const std::string& text) {
    for (unsigned char c : text)
      if ((c < 32 && c != '\t') || c >= 127) return std::string("binary data");
    return "\"" + text + "\"";
  };
  for (std::size_t k = 0; k < f.points.size(); ++k) {
    if (!in.try_line(record))
      fatal(where + std::to_string(in.record() + 1) + ": the file ends after " + std::to_string(k) +
            " of the " + std::to_string(np) + " points its second line announces");
    const std::vector<std::string> t = split_tokens(record);
    double x = 0.0, y = 0.0;
    if (t.size() != 2 || !parse_real(t[0], x) || !parse_real(t[1], y))
      fatal(where + std::to_string(in.record()) + ": point " + std::to_string(k + 1) + " should be two numbers x y, found " +
            shown(record) + " (a line cut short, or a point count that does not match the points)");
    if (!std::isfinite(x) || !std::isfinite(y))
      fatal(where + std::to_string(in.record()) + ": point " + std::to_string(k + 1) + " holds a non-finite coordinate");
    f.points[k] = {x, y};
  }
  while (in.try_line(record))
    if (record.find_first_not_of(" \t") != std::string::npos)
      fatal(where + std::to_string(in.record()) + ": " + shown(record) + " follows the " + std::to_string(np) +
            " points that the second line announces (is the file doubled, or text appended?)");
  {
    // A file cut in the middle of its last line has no line end there.
    std::ifstream raw(name, std::ios::binary | std::ios::ate);
    if (raw && raw.tellg() > 0) {
      raw.seekg(-1, std::ios::end);
      if (raw.get() != '\n')
        fatal(where + std::to_string(in.record()) + ": the last line has no line end: the file looks cut short" +
              " (if it is complete, end its last line)");
    }
  }
  // Coinciding neighbours: the spline through the points would have a segment of no length there
  // (a kink in the surface), and points that all coincide give no surface at all.
  {
    const Point2 first = f.points.front();
    bool all_same = true;
    for (const Point2& q : f.points) all_same = all_same && q.x == first.x && q.y == first.y;
    if (all_same)
      fatal("ERROR: surface-point file " + name + ": all " + std::to_string(np) +
            " points coincide (x = " + fmt::real_text(first.x) + ", y = " + fmt::real_text(first.y) +
            "): the file describes no surface");
    for (std::size_t k = 0; k + 1 < f.points.size(); ++k)
      if (f.points[k].x == f.points[k + 1].x && f.points[k].y == f.points[k + 1].y)
        fatal("ERROR: surface-point file " + name + ": lines " + std::to_string(k + 3) + " and " +
              std::to_string(k + 4) + ": points " +
              std::to_string(k + 1) + " and " + std::to_string(k + 2) + " coincide (x = " +
              fmt::real_text(f.points[k].x) + ", y = " + fmt::real_text(f.points[k].y) +
              "): give each point once");
  }
  // A surface that crosses itself (two points swapped, a point out of place) gives folded cells
  // or a surface with a loop that the mesh then follows: no two segments may cross.
  if (const auto crossing = first_crossing(f.points))
    fatal("ERROR: surface-point file " + name + ": the segment from line " +
          std::to_string(crossing->first + 3) + " to line " + std::to_string(crossing->first + 4) +
          " crosses the segment from line " + std::to_string(crossing->second + 3) + " to line " +
          std::to_string(crossing->second + 4) +
          ": the surface crosses itself (points out of order or out of place?)");
  // Twice the signed area: negative for the lower surface first (clockwise in x, y).
  double area = 0.0;
  for (std::size_t k = 0; k + 1 < f.points.size(); ++k)
    area += f.points[k].x * f.points[k + 1].y - f.points[k + 1].x * f.points[k].y;
  area += f.points.back().x * f.points.front().y - f.points.front().x * f.points.back().y;
  if (area > 0.0) {
    std::reverse(f.points.begin(), f.points.end());
    f.reversed = true;
  }
  return f;
}

void report_surface_point_file(Console& console, const std::string& name) {
  const SurfacePointFile f = read_surface_point_file(name);
  // Both ends at the trailing edge, the points of largest x.
  double xmin = f.points[0].x, xmax = f.points[0].x;
  for (const Point2& p : f.points) {
    xmin = std::min(xmin, p.x);
    xmax = std::max(xmax, p.x);
  }
  const double tolerance = 0.05 * (xmax - xmin);
  for (std::size_t end_point : {std::size_t{0}, f.points.size() - 1})
    if (xmax - f.points[end_point].x > tolerance) {
      // The line of the file that holds this point (the points may have been reversed).
      const std::size_t line = 3 + (f.reversed ? f.points.size() - 1 - end_point : end_point);
      fatal("ERROR: surface-point file " + name + ": line " + std::to_string(line) + ": the point (x = " +
            fmt::real_text(f.points[end_point].x) + ") is not at the trailing edge (x = " +
            fmt::real_text(xmax) + "): the points must run from the trailing edge round the aerofoil"
            " back to the trailing edge");
    }
  if (f.reversed)
    console.line("NOTE: the points of " + name +
                 " run from the trailing edge along the upper surface first; they are taken in"
                 " reverse order (lower surface first), as the mesh needs");
  const Point2 p = f.points.front(), q = f.points.back();
  if (p.x != q.x || p.y != q.y) {
    const double gap = std::hypot(p.x - q.x, p.y - q.y);
    console.line("WARNING: the first and last points of " + name + " do not meet (a gap of " +
                 fmt::real_text(gap) + "); the trailing edge is left open as given.");
    console.line("  An open trailing edge changes the computed lift and drag (on the bundled NACA 0012"
                 " O-mesh at Mach 0.5, 1.25 degrees: CL 0.257 against 0.173 closed, CD 0.0034 against"
                 " 0.0007).");
    console.line("  To compute the closed aerofoil, give the first and last points the same"
                 " coordinates (for the NACA four-digit formula, use -0.1036 in place of -0.1015"
                 " as the x^4 coefficient).");
  }
}

std::vector<double> solve_tridiagonal(Console& console, const std::vector<double>& e_sub,
                                      const std::vector<double>& d,
                                      const std::vector<double>& e_sup,
                                      const std::vector<double>& r) {
  const std::size_t n = d.size();
  std::vector<double> u(n, 0.0), gam(n, 0.0);
  if (n == 0) return u;
  if (d[0] == 0.0) pause_for_user(console, "tridiag: rewrite equations");
  double beta = d[0];
  u[0] = r[0] / beta;
  for (std::size_t j = 1; j < n; ++j) {
    gam[j] = e_sup[j - 1] / beta;
    beta = d[j] - e_sub[j] * gam[j];
    if (std::fabs(beta) < 1e-10) pause_for_user(console, "tridiag failed");
    u[j] = (r[j] - e_sub[j] * u[j - 1]) / beta;
  }
  for (std::size_t j = n - 1; j-- > 0;) u[j] = u[j] - gam[j + 1] * u[j + 1];
  return u;
}

std::vector<Point2> solve_spline_control_points(Console& console, const std::vector<Point2>& p) {
  const int np = static_cast<int>(p.size());
  if (np < 4) fatal("ERROR: tarvel: the surface spline needs at least 4 points");
  std::vector<Point2> c(np + 4);
  c[0] = c[1] = c[2] = p[0];
  c[np + 1] = c[np + 2] = c[np + 3] = p[np - 1];
  const int n = np - 2;  // unknowns C_3 .. C_NP
  std::vector<double> sub(n, 1.0), dia(n, 4.0), sup(n, 1.0), rx(n), ry(n);
  sub[0] = 0.0;
  sup[n - 1] = 0.0;
  for (int i = 0; i < n; ++i) {
    rx[i] = 6.0 * p[i + 1].x;
    ry[i] = 6.0 * p[i + 1].y;
  }
  rx[0] -= c[2].x;
  ry[0] -= c[2].y;
  rx[n - 1] -= c[np + 1].x;
  ry[n - 1] -= c[np + 1].y;
  const std::vector<double> ux = solve_tridiagonal(console, sub, dia, sup, rx);
  const std::vector<double> uy = solve_tridiagonal(console, sub, dia, sup, ry);
  for (int i = 0; i < n; ++i) c[i + 3] = {ux[i], uy[i]};
  return c;
}

Point2 evaluate_bspline_point(double u, int g, const std::vector<Point2>& c) {
  const double v = 1.0 - u;
  const double u2 = u * u, u3 = u2 * u;
  const double b0 = v * v * v / 6.0;
  const double b1 = (3.0 * u3 - 6.0 * u2 + 4.0) / 6.0;
  const double b2 = (-3.0 * u3 + 3.0 * u2 + 3.0 * u + 1.0) / 6.0;
  const double b3 = u3 / 6.0;
  return {b0 * c[g].x + b1 * c[g + 1].x + b2 * c[g + 2].x + b3 * c[g + 3].x,
          b0 * c[g].y + b1 * c[g + 1].y + b2 * c[g + 2].y + b3 * c[g + 3].y};
}

int locate_interval(const std::vector<double>& l, int n, double value) {
  int jl = 1, ju = n;
  const bool rising = !(l[1] >= l[n]);
  while (ju - jl > 1) {
    const int jm = (jl + ju) / 2;
    const bool above = l[jm] >= value;
    if ((!rising) == above) jl = jm; else ju = jm;
  }
  return jl;
}

double polar_angle(double dy, double dx) {
  if (dx == 0.0) return dy > 0.0 ? kPi / 2.0 : -kPi / 2.0;
  if (dy == 0.0) return dx < 0.0 ? -kPi : 0.0;
  const double phi = std::atan(std::fabs(dy) / std::fabs(dx));
  if (dx > 0.0 && dy > 0.0) return phi;
  if (dx < 0.0 && dy > 0.0) return kPi - phi;
  if (dx < 0.0 && dy < 0.0) return kPi + phi;
  return -phi;
}

double polar_angle_positive_pi(double dy, double dx) {
  if (dy == 0.0 && dx < 0.0) return kPi;
  return polar_angle(dy, dx);
}

void rotate_points_about(double angle, double cx, double cy, std::vector<Point2>& points) {
  for (Point2& p : points) {
    const double dx = p.x - cx, dy = p.y - cy;
    const double rho = std::sqrt(dx * dx + dy * dy);
    const double th = polar_angle(dy, dx) - angle;
    p = {cx + rho * std::cos(th), cy + rho * std::sin(th)};
  }
}

void fit_surface_spline(Console& console, int m, const std::string& surface_file, int ni,
                        double rotation, std::vector<Point2>& placed, const std::vector<double>& s,
                        const std::vector<double>& xs, const std::vector<double>& ys,
                        std::vector<double>& dxs, std::vector<double>& dys) {
  const SurfacePointFile file = read_surface_point_file(surface_file);
  const std::vector<Point2>& p = file.points;
  const int np = static_cast<int>(p.size());
  // Every one of the NP + 1 segments is sampled M >= NP times, so the samples grow with the
  // square of the point count.
  if (static_cast<double>(np + 1) * static_cast<double>(m) > kMaxDenseSamples)
    fatal("ERROR: surface-point file " + surface_file + ": " + std::to_string(np) +
          " points are too many for the surface fit (at most " +
          std::to_string(static_cast<int>(std::sqrt(kMaxDenseSamples)) - 1) + ")");
  const std::vector<Point2> c = solve_spline_control_points(console, p);

  // Dense samples D(1..Nd) with D(0) = P(1), and the polyline lengths L(0..Nd).
  const int nd = (np + 1) * m;
  std::vector<Point2> dense(nd + 1);
  std::vector<double> len(nd + 1, 0.0);
  dense[0] = p[0];
  for (int g = 0; g <= np; ++g) {
    for (int k = 1; k <= m; ++k) {
      const double u = static_cast<double>(k - 1) / m;
      const int j = g * m + k;
      dense[j] = evaluate_bspline_point(u, g, c);
      len[j] = len[j - 1] + dist(dense[j - 1], dense[j]);
    }
  }

  placed.assign(ni, Point2{});
  for (int k = 0; k < ni; ++k) {
    if (k == 0) { placed[k] = p[0]; continue; }
    if (k == ni - 1) { placed[k] = p[np - 1]; continue; }
    const double lambda = len[nd] * s[k];
    const int jl = locate_interval(len, nd, lambda);
    const double w = (lambda - len[jl]) / (len[jl + 1] - len[jl]);
    placed[k] = {(1.0 - w) * dense[jl].x + w * dense[jl + 1].x,
                 (1.0 - w) * dense[jl].y + w * dense[jl + 1].y};
  }
  rotate_points_about(rotation, 0.25, 0.0, placed);

  dxs.assign(ni, 0.0);
  dys.assign(ni, 0.0);
  for (int k = 0; k < ni; ++k) {
    dxs[k] = placed[k].x - xs[k];
    dys[k] = placed[k].y - ys[k];
  }
}

void generate_o_surface(Console& console, int ni, double rotation, const std::string& surface_file,
                        const std::vector<double>& s, const std::vector<double>& xs,
                        const std::vector<double>& ys, std::vector<double>& dxs,
                        std::vector<double>& dys) {
  std::string title;
  int np = 0;
  read_surface_header(surface_file, title, np);
  const int m = std::max(ni, np);
  std::vector<Point2> placed;
  fit_surface_spline(console, m, surface_file, ni, rotation, placed, s, xs, ys, dxs, dys);
}

void generate_c_surface(Console& console, int ni, double rotation, const std::string& surface_file,
                        std::string& grid_file, const std::vector<double>& s,
                        const std::vector<double>& xs, const std::vector<double>& ys,
                        std::vector<double>& dxs, std::vector<double>& dys,
                        std::vector<WholeFile>* pending) {
  std::string title;
  int np = 0;
  read_surface_header(surface_file, title, np);
  const int m = std::max(ni, np);
  std::vector<Point2> placed;
  fit_surface_spline(console, m, surface_file, ni, rotation, placed, s, xs, ys, dxs, dys);

  const std::string stem = grid_file.substr(0, grid_file.find(' '));
  const std::string srf = stem + ".srf";
  const std::string plt = stem + ".srf.plt";
  if (title.size() > 80) title.resize(80);
  title.resize(80, ' ');
  {
    WholeFile file(srf);
    std::ofstream& out = file.out();
    out << title << '\n' << (fmt::FreeLine() << ni).str() << '\n';
    for (const Point2& q : placed) out << fmt::F(q.x, 20, 16) << fmt::F(q.y, 20, 16) << '\n';
    if (pending != nullptr) {
      out.flush();
      if (!out) fatal("ERROR: CANNOT WRITE FILE " + srf);
      pending->push_back(std::move(file));
    } else {
      file.commit();
    }
  }
  console.line("Writing surface grid to data file: " + srf);
  {
    WholeFile file(plt);
    std::ofstream& out = file.out();
    out << (fmt::FreeLine() << "variables = \"x\" \"y\"").str() << '\n';
    out << "zone i=" << fmt::I(ni, 4) << " f=point" << '\n';
    for (const Point2& q : placed) out << fmt::F(q.x, 20, 16) << fmt::F(q.y, 20, 16) << '\n';
    if (pending != nullptr) {
      out.flush();
      if (!out) fatal("ERROR: CANNOT WRITE FILE " + plt);
      pending->push_back(std::move(file));
    } else {
      file.commit();
    }
  }
  console.line("Writing surface grid to Tecplot file: " + plt);
  grid_file = srf;
}

namespace {

// One of the two geometric sections of the nozzle wall: points `count` steps away from the
// fixed point x0, the first step h and each following one `ratio` times the one before. Returns
// the abscissa of the far end (sign of h gives the direction).
void build_section(std::vector<double>& x, int first, int count, int dir, double x0, double h,
                   double ratio) {
  double sum = 0.0, term = 1.0;
  for (int j = 0; j < count; ++j) {
    sum += term;
    term *= ratio;
    x[first + dir * j] = x0 + h * sum;
  }
}

double secant_ratio(std::vector<double>& x, int first, int count, int dir, double x0, double h,
                    double goal, const char* which) {
  const int last = first + dir * (count - 1);
  auto error = [&](double t) {
    build_section(x, first, count, dir, x0, h, t);
    return goal - x[last];
  };
  double t = 1.0;
  for (int tries = 0; tries < kMaxSecantTries; ++tries) {
    const double e = error(t);
    if (!std::isfinite(e)) break;
    if (std::fabs(e) < 1e-7) return t;
    const double e1 = error(t + 0.01);
    if (!std::isfinite(e1)) break;
    if (std::fabs(e1) < 1e-7) return t + 0.01;
    t = t - 0.01 * e / (e1 - e);
    if (!std::isfinite(t)) break;
  }
  fatal(std::string("ERROR: tarvel: the growth-ratio search of the nozzle ") + which +
        " did not converge; choose more points along the wall (surface.ni)");
}

}  // namespace

void generate_nozzle_wall(int im, EdgeLine& inner, EdgeLine& outer, double area_ratio) {
  if (im < 6) fatal("ERROR: tarvel: a nozzle mesh needs at least 7 points along the wall");
  const double k_bump = 1.0 - 1.0 / area_ratio;
  const int it = im / 6;
  const int nt = im / 2;
  std::vector<double>& x = inner.x;
  for (int i = 0; i <= im; ++i) { inner.y[i] = 0.0; inner.z[i] = 0.0; }
  // Throat section: x evenly from -1 to 1, the bump sin^2 between.
  for (int k = 0; k <= nt; ++k) {
    const double xx = 2.0 * k / nt - 1.0;
    x[it + k] = xx;
    const double sn = std::sin(kPi * (xx + 1.0) / 2.0);
    inner.y[it + k] = k_bump * (sn * sn);
  }
  // Inlet: geometric steps back to x = -5.
  const double h_in = x[it + 1] - x[it];
  if (it > 0) {
    const double t = secant_ratio(x, it - 1, it, -1, x[it], -h_in, -5.0, "inlet");
    build_section(x, it - 1, it, -1, x[it], -h_in, t);
  }
  // Outlet: geometric steps on to x = 5.
  const int first_out = it + nt + 1;
  const int n_out = im - first_out + 1;
  const double h_out = x[it + nt] - x[it + nt - 1];
  if (n_out > 0) {
    const double g = secant_ratio(x, first_out, n_out, 1, x[it + nt], h_out, 5.0, "outlet");
    build_section(x, first_out, n_out, 1, x[it + nt], h_out, g);
  }
  for (int i = 0; i <= im; ++i) {
    inner.z[i] = 0.0;
    outer.x[i] = x[i];
    outer.y[i] = 1.0;
    outer.z[i] = 0.0;
  }
  // Outer x drawn towards the throat.
  std::vector<double>& ox = outer.x;
  const int ic = it + nt / 2;
  const double w = ((x[im] - x[0]) / im - (ox[ic + 1] - ox[ic])) / 4.0;
  auto weight = [](double xi) {
    const double sn = std::sin((xi + 1.5) * kPi / 3.0);
    return sn * sn;
  };
  double sum = 0.0;
  for (int i = ic + 1; i >= 0; --i) {
    const double beta = ox[i] < -1.5 ? 0.0 : weight(ox[i]);
    sum += w * beta;
    ox[i] = ox[i] - std::pow(beta, 0.25) * sum;
  }
  sum = 0.0;
  for (int i = ic + 1; i <= im; ++i) {
    const double beta = ox[i] > 1.5 ? 0.0 : weight(ox[i]);
    sum += w * beta;
    ox[i] = ox[i] + std::sqrt(beta) * sum;
  }
  for (int pass = 0; pass < im / 20; ++pass)
    for (int i = 1; i <= im - 1; ++i) ox[i] = (ox[i - 1] + 6.0 * ox[i] + ox[i + 1]) / 8.0;
}

}  // namespace kes::tarvel
