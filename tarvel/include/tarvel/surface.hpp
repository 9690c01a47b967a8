#pragma once
// Aerofoil surfaces of the grid generator: the circle-to-profile (Joukowski) map that gives the
// reference profile, the cubic B-spline fit that places the surface points of the surface-point
// file, the C-mesh surface files and the nozzle walls.
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/whole_file.hpp"
#include "tarvel/mesh.hpp"

namespace kes::tarvel {

inline constexpr double kPi = 3.141592653589793;

struct Point2 {
  double x = 0.0;
  double y = 0.0;
};

// The map of the point at radius r and angle theta of the circle about (-a, delta) onto the
// profile plane: z + c^2/z with c = 1 - a*b.
Point2 circle_to_profile(double r, double theta, double a, double b, double delta);

// The clustered surface angles 0..n-1 in the circle plane (a widened first step at the trailing
// edge, uniform steps at the leading edge, linear in between, smoothed, mirrored), with the
// unit-circle chord and leading-edge abscissa of the uniform pass. Shared by the reference
// profile and the conformal O-mesh, whose surface rows are therefore the same.
struct SurfaceAngles {
  std::vector<double> theta;
  double chord = 0.0;
  double x_le = 0.0;
};
SurfaceAngles surface_angles(int n, double b, double a, double delta, double te_spacing_ratio);

// Reference profile (indices 0..n-1): normalised arc length s and the mapped points, unit chord,
// leading edge at x = 0, trailing edge closed.
void map_circle_to_profile(int n, std::vector<double>& s, std::vector<double>& xs,
                           std::vector<double>& ys, double b, double a, double delta,
                           double te_spacing_ratio);

// The points of a surface-point file (title, NP, NP records x y), in the order the mesh needs:
// from the trailing edge along the lower surface to the leading edge and back along the upper
// surface. A file whose points run the other way round (upper surface first, as many published
// coordinate files do) is taken in reverse order, and `reversed` says so.
// Refused (FatalError naming the file and the line): a point record that does not hold exactly
// two numbers, anything but blank lines after the NP points (a file doubled or with text
// appended) and a last line without its line end (a file cut short).
struct SurfacePointFile {
  std::string title;
  std::vector<Point2> points;
  bool reversed = false;
};
SurfacePointFile read_surface_point_file(const std::string& name);
// Reads the surface-point file of an aerofoil once, for the console: refuses points that do not
// start and end at the trailing edge (the points of largest x, within 5 % of the chord), says
// when the points are taken in reverse order, and warns when the trailing edge is open (the
// first and last points do not meet).
void report_surface_point_file(Console& console, const std::string& name);
// Title and NP only.
void read_surface_header(const std::string& name, std::string& title, int& np);

// Spline pieces.
std::vector<double> solve_tridiagonal(Console& console, const std::vector<double>& e_sub,
                                      const std::vector<double>& d,
                                      const std::vector<double>& e_sup,
                                      const std::vector<double>& r);
// Control points C_0..C_{NP+3} of the uniform cubic B-spline through the points.
std::vector<Point2> solve_spline_control_points(Console& console, const std::vector<Point2>& p);
Point2 evaluate_bspline_point(double u, int segment, const std::vector<Point2>& control);
// Bisection in a table l[1..n] (l[0] unused): j_l with l(j_l) < value <= l(j_l + 1) for a
// rising table. Returns the 1-based j_l.
int locate_interval(const std::vector<double>& l, int n, double value);
double polar_angle(double dy, double dx);
double polar_angle_positive_pi(double dy, double dx);
void rotate_points_about(double angle, double cx, double cy, std::vector<Point2>& points);

// Places ni points along the fitted surface at the fractions s (0..ni-1), turns them about
// (0.25, 0) by the rotation, and returns them with the offsets from the reference points.
void fit_surface_spline(Console& console, int m, const std::string& surface_file, int ni,
                        double rotation, std::vector<Point2>& placed, const std::vector<double>& s,
                        const std::vector<double>& xs, const std::vector<double>& ys,
                        std::vector<double>& dxs, std::vector<double>& dys);

// O-mesh: offsets of the placed surface points from the reference profile.
void generate_o_surface(Console& console, int ni, double rotation, const std::string& surface_file,
                        const std::vector<double>& s, const std::vector<double>& xs,
                        const std::vector<double>& ys, std::vector<double>& dxs,
                        std::vector<double>& dys);

// C-mesh: places the points and writes <stem>.srf and <stem>.srf.plt. `grid_file` holds the
// stem on entry and "<stem>.srf" on return. With `pending`, the two files are left there written
// but not yet put in place (the .srf first; its temporary file can be read back), so that a mesh
// refused later leaves the files of an earlier run as they were.
void generate_c_surface(Console& console, int ni, double rotation, const std::string& surface_file,
                        std::string& grid_file, const std::vector<double>& s,
                        const std::vector<double>& xs, const std::vector<double>& ys,
                        std::vector<double>& dxs, std::vector<double>& dys,
                        std::vector<WholeFile>* pending = nullptr);

// Nozzle walls over i = 0..im: the lower wall with its throat bump into inner, the straight upper
// boundary y = 1 into outer; the channel runs from x = -5 to x = 5.
void generate_nozzle_wall(int im, EdgeLine& inner, EdgeLine& outer, double area_ratio);

}  // namespace kes::tarvel
