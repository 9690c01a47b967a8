#pragma once
// Volume meshes of the grid generator: the conformal O-mesh and its deformation onto the given
// surface; for C- and nozzle meshes the frame, the transfinite-interpolation directions and
// stretching, the smoother with its quality iteration, the wake adjustment and the final quality
// correction.
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "tarvel/mesh.hpp"

namespace kes::tarvel {

// ---- O-mesh --------------------------------------------------------------------------------
// Fills the whole mesh (im = ni-1, jm = nj-1) around the mapped profile of (a, b, delta).
void generate_conformal_volume_mesh(int ni, int nj, double far_field, Mesh& mesh, double b,
                                    double a, double delta, double blend_factor,
                                    double te_spacing_ratio);

// The radial growth ratio h of the conformal rings (radius R - 1 for the outermost ring).
double conformal_growth_ratio(int nj, double dtheta, double r_far);

// Moves the surface row by the displacements (dxs, dys) and carries the nearby part of every
// radial line along.
void deform_to_surface(int ni, int nj, Mesh& mesh, const std::vector<double>& dxs,
                       const std::vector<double>& dys);

double wendland_weight(double d, double radius);
// result_m = sum_j coeff(j, m) * phi(|P - c_j| / R); centres n x 3 column-major, coeff n x m.
void evaluate_wendland_interpolants(int n, const std::vector<double>& centres,
                                    const std::vector<double>& coeff, int m, double radius,
                                    const double point[3], std::vector<double>& result);

// ---- C-mesh and nozzle frame ---------------------------------------------------------------
// Reads <stem>.srf (the name given) into the inner edge at i = nwake..im-nwake, builds the
// far-field outer edge and the wake cut. Returns the point count of the file.
// Point counts of the C-mesh outer edge: points on the semicircle, last index M of the lower end
// piece, and the angular step of the semicircle.
struct OuterEdgeLayout {
  int n_arc = 0;
  int m = 0;
  double dalpha = 0.0;
};
OuterEdgeLayout c_mesh_outer_layout(int im, double far_field);
// Reads the surface back from `srf_name` (from `read_from` when given: the file not yet in place).
int build_c_mesh_frame(const std::string& srf_name, int ni, int nwake, int im, double far_field,
                       TfiLineData& tfi, const std::filesystem::path& read_from = {});
void build_nozzle_frame(int im, TfiLineData& tfi, double area_ratio);
void align_nozzle_top_row(Mesh& mesh);

// ---- Transfinite interpolation --------------------------------------------------------------
void setup_tfi_directions(TfiLineData& tfi, int im, bool closed);

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};
// The stretching function u(s; D) = 1 + tanh(D (s - 1)) / tanh(D).
double stretching(double s, double d);
// The line curve X(u) through S, C1, C2 to O, root exponent t.
Vec3 tfi_line_curve(double u, const Vec3& s, const Vec3& o, const Vec3& c1, const Vec3& c2, int t);
Vec3 evaluate_tfi_line_point(const Vec3& s, const Vec3& o, double frac, double d, int t,
                             const Vec3& c1, const Vec3& c2);
Vec3 evaluate_inner_control_line_point(const Vec3& s, const Vec3& o, double frac, double d, int t,
                                       const Vec3& c);
double find_stretching_parameter(const Vec3& s, const Vec3& o, double s1, double height, int t,
                                 const Vec3& c1, const Vec3& c2);
// Wanted first-cell height of every line (C-mesh: mesh_type 1; nozzle: 2).
std::vector<double> first_cell_heights(const TfiLineData& tfi, int im, int nwake, double h,
                                       int mesh_type, double ratio);
void distribute_edge_points(TfiLineData& tfi, int im, int nwake, int jm, double first_cell_height,
                            int mesh_type, double fch_ratio);
std::vector<double> two_sided_geometric_distribution(double ds1, double ds2, int n,
                                                     std::ostream* aux = nullptr);
std::vector<double> two_part_distribution(Console& console, int n, double a, double d, double b);

// ---- Smoothing ------------------------------------------------------------------------------
// Working mesh with ghost columns i = -1 and im+1 and ghost rows j = -1 and jm+1.
struct WorkMesh {
  int im = 0, jm = 0;
  std::vector<double> x, y, z;
  WorkMesh(int im_, int jm_)
      : im(im_), jm(jm_), x(count(), 0.0), y(count(), 0.0), z(count(), 0.0) {}
  std::size_t count() const { return static_cast<std::size_t>(im + 3) * (jm + 3); }
  std::size_t at(int i, int j) const {
    return static_cast<std::size_t>(i + 1) + static_cast<std::size_t>(im + 3) * (j + 1);
  }
  Vec3 get(int i, int j) const { const auto k = at(i, j); return {x[k], y[k], z[k]}; }
  void set(int i, int j, const Vec3& v) { const auto k = at(i, j); x[k] = v.x; y[k] = v.y; z[k] = v.z; }
};

// Row march of the smoother: the grade of a point from the height of the cell below over the
// shorter neighbouring spacing, and its filter-sweep limit from this row's demand and the limit
// of the same line in the row below.
int row_filter_grade(double r);
int row_filter_limit(double nn, int grade, int j, int start_row, int limit_below);

void smooth_volume_mesh(Mesh& mesh, const TfiLineData& tfi, int im, int jm, bool closed);
// The quality iteration on W; `mesh` holds the reference V and receives the final mesh.
void iterate_mesh_quality(WorkMesh& w, Mesh& mesh, int im, int jm, int mean_divisor);
void correct_mesh_quality(Mesh& mesh, int im, int jm, bool closed);
// Settings of the wake adjustment from the mesh size: pass factor, centre weight of the smoothing
// and fade exponent.
struct WakeSettings {
  int pass_factor = 1;
  double centre_weight = 10.0;
  double fade_exponent = 1.0;
};
WakeSettings wake_adjust_settings(int nwake, int jm);
void adjust_c_mesh_wake(Mesh& mesh, int im, int nwake, int jm);

// Wake-line smoothing of a C-mesh, after the wake adjustment. Station i of the lower wake
// (i = ic at the trailing edge, 0 at the downstream boundary) and station im - i of the upper
// wake meet at the wake cut; they are joined into one line across the wake, points m = 0 (lower
// outer boundary) .. jm (cut) .. 2 jm (upper outer boundary), and the points within the window
// |m - jm| < W(i) are smoothed by n(i) Jacobi passes of (1, 6, 1)/8. Stations from ic - ic/10
// down to 0 are smoothed; those nearer the trailing edge keep their points.
//   window: W(i) = min(floor(3 jm / 4), floor(jm sqrt(t(i)))), with t(i) the relative x position
//           of the cut point along the wake (0 at the trailing edge, 1 downstream), then ten
//           integer (1, 4, 1)/6 passes along the wake (end stations held);
//   passes: n(i) = 1 + floor(jm (ic - i)^2 / ic^2), from 1 next to the trailing edge to jm + 1
//           at the downstream boundary.
// So the smoothing reaches further across the wake and works longer the further downstream the
// station lies; the outer boundary never moves (the window stays within three quarters of jm).
std::vector<int> wake_line_windows(const std::vector<double>& t, int jm);
int wake_line_passes(int i, int ic, int jm);
void smooth_c_mesh_wake_lines(Mesh& mesh, int im, int ic, int jm);

}  // namespace kes::tarvel
