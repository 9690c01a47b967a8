// The two edges of C-meshes and nozzle meshes, between which transfinite interpolation fills the
// volume: the aerofoil surface with its wake cut and the far-field boundary; the nozzle walls.
#include <algorithm>
#include <cmath>
#include <fstream>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"
#include "tarvel/surface.hpp"
#include "tarvel/volume.hpp"

namespace kes::tarvel {

OuterEdgeLayout c_mesh_outer_layout(int im, double ff) {
  OuterEdgeLayout l;
  l.n_arc = static_cast<int>((ff * kPi) / (3.641592653589793 * ff / im));
  l.m = (im - l.n_arc) / 2;
  l.dalpha = kPi / (im - 2 * l.m);
  return l;
}

int build_c_mesh_frame(const std::string& srf_name, int ni, int nwake, int im, double ff,
                       TfiLineData& tfi, const std::filesystem::path& read_from) {
  const int b = nwake;
  EdgeLine& in = tfi.inner_edge;
  EdgeLine& out = tfi.outer_edge;
  {
    std::ifstream file(read_from.empty() ? std::filesystem::path(srf_name) : read_from);
    if (!file) fatal("ERROR: CANNOT OPEN FILE " + srf_name);
    ListReader srf(file, srf_name);
    srf.skip(1);
    const std::int64_t count = srf.read_int();
    if (count != ni)
      fatal("ERROR: tarvel: " + srf_name + " holds " + std::to_string(count) +
            " surface points where " + std::to_string(ni) + " were written");
    for (int k = 0; k < ni; ++k) {
      const std::vector<double> v = srf.reals(2);
      in.x[b + k] = v[0];
      in.y[b + k] = v[1];
      in.z[b + k] = 0.0;
    }
  }

  // Centre of the surface points, divided by the point count of the whole inner edge.
  double cx = 0.0, cy = 0.0;
  for (int i = b; i <= im - b; ++i) {
    cx += in.x[i];
    cy += in.y[i];
  }
  cx = cx / (im + 1);
  cy = cy / (im + 1);

  // The wake cut ends ff downstream of that centre: it must lie behind the trailing edge.
  const double te_x = std::max(in.x[b], in.x[im - b]);
  if (!(cx + ff > te_x))
    fatal("ERROR: tarvel.conf: grid.farfield = " + fmt::real_text(ff) +
          " is too small for a C-mesh: the wake cut ends grid.farfield downstream of the centre of"
          " the surface points (x = " + fmt::real_text(cx) + "), which leaves it upstream of the"
          " trailing edge (x = " + fmt::real_text(te_x) + "); give grid.farfield more than " +
          fmt::real_text(te_x - cx) + " (a few chords or more)");

  // Outer edge: end pieces of ff/4 and a semicircle of radius ff in front of the centre.
  const OuterEdgeLayout layout = c_mesh_outer_layout(im, ff);
  const int m = layout.m;
  if (m < 1)
    fatal("ERROR: tarvel: the C-mesh far field has no end pieces (" + std::to_string(im + 1) +
          " points around the C); choose more surface or wake points");
  const double dalpha = layout.dalpha;
  for (int k = 0; k <= m; ++k) {
    const double xk = cx + ff / 4.0 - (ff / 4.0 / m) * k;
    const double f = 1.0 - static_cast<double>(k) / m;
    out.x[k] = xk;
    out.x[im - k] = xk;
    out.y[k] = cy - ff - 0.125 * ff * (f * f);
    out.y[im - k] = cy + ff + 0.125 * ff * (f * f);
    out.z[k] = out.z[im - k] = 0.0;
  }
  for (int k = m + 1; k <= im - m; ++k) {
    const double alpha = 4.71238898038469 - (k - m) * dalpha;
    out.x[k] = cx + ff * std::cos(alpha);
    out.y[k] = cy + ff * std::sin(alpha);
    out.z[k] = 0.0;
  }
  {
    std::vector<double> tx(im + 1), ty(im + 1);
    for (int pass = 0; pass < 2000; ++pass) {
      tx = out.x;
      ty = out.y;
      for (int k = 1; k <= im - 1; ++k) {
        out.x[k] = (tx[k - 1] + 4.0 * tx[k] + tx[k + 1]) * 0.1666667;
        out.y[k] = (ty[k - 1] + 4.0 * ty[k] + ty[k + 1]) * 0.1666667;
      }
    }
  }

  // Wake cut: from the trailing edge along the mean trailing-edge direction, steps growing so
  // that the cut ends ff downstream of the centre.
  const double tx = ((in.x[b] - in.x[b + 1]) + (in.x[im - b] - in.x[im - b - 1])) / 2.0;
  const double ty = ((in.y[b] - in.y[b + 1]) + (in.y[im - b] - in.y[im - b - 1])) / 2.0;
  auto residual = [&](double g) {
    double sum = 0.0;
    for (int l = 0; l <= b - 1; ++l) sum += std::pow(g, static_cast<double>(l));
    return (cx + ff) - (in.x[b] + tx * sum);
  };
  double g = 1.0;
  for (int update = 0; update < 501; ++update) {
    const double f0 = residual(g);
    if (!std::isfinite(f0)) break;
    if (std::fabs(f0) < 1e-10) break;
    g = g - f0 * 0.01 / (residual(g + 0.01) - f0);
    if (!std::isfinite(g)) break;
  }
  if (!std::isfinite(g) || !std::isfinite(residual(g)))
    fatal("ERROR: tarvel: the growth ratio of the C-mesh wake cut is not finite; check the"
          " trailing edge of the surface and grid.nwake");
  for (int k = 1; k <= b; ++k) {
    const double gk = std::pow(g, static_cast<double>(k - 1));
    const int up = im - b + k;
    in.x[up] = in.x[up - 1] + tx * gk;
    in.y[up] = in.y[up - 1] + ty * gk * (1.0 - 0.75 * k / b);
    in.z[up] = 0.0;
    in.x[b - k] = in.x[up];
    in.y[b - k] = in.y[up];
    in.z[b - k] = in.z[up];
  }
  return ni;
}

void build_nozzle_frame(int im, TfiLineData& tfi, double area_ratio) {
  generate_nozzle_wall(im, tfi.inner_edge, tfi.outer_edge, area_ratio);
}

void align_nozzle_top_row(Mesh& mesh) {
  const int jm = mesh.jm;
  if (jm < 2) return;
  for (int i = 0; i <= mesh.im; ++i) {
    mesh.X(i, jm) = mesh.X(i, jm - 1);
    mesh.X(i, jm - 1) = (mesh.X(i, jm - 1) + mesh.X(i, jm - 2)) * 0.5;
  }
}

}  // namespace kes::tarvel
