// Conformal O-mesh and its deformation; transfinite interpolation, smoothing, quality iteration
// and wake adjustment of C- and nozzle meshes.
#include <gtest/gtest.h>

#include <cmath>

#include "common/error.hpp"
#include "helpers.hpp"
#include "tarvel/surface.hpp"
#include "tarvel/volume.hpp"

namespace kes::tarvel {
namespace {

// ---- Conformal O-mesh ----------------------------------------------------------------------

TEST(ConformalMesh, SurfaceRowIsTheReferenceProfile) {
  const int ni = 129, nj = 33;
  Mesh m;
  generate_conformal_volume_mesh(ni, nj, 15.0, m, 1.05, 0.06, 0.0, 1.0, 0.5);
  std::vector<double> s, xs, ys;
  map_circle_to_profile(ni, s, xs, ys, 1.05, 0.06, 0.0, 0.5);
  for (int i = 0; i < ni; ++i) {
    EXPECT_EQ(m.X(i, 0), xs[i]) << i;
    EXPECT_EQ(m.Y(i, 0), ys[i]) << i;
    // Mirror image about y = 0 (delta = 0, odd NI).
    EXPECT_NEAR(m.X(i, 0), m.X(ni - 1 - i, 0), 1e-14);
    EXPECT_NEAR(m.Y(i, 0), -m.Y(ni - 1 - i, 0), 1e-14);
  }
  EXPECT_NEAR(m.X(64, 0), 0.0, 1e-15);
  for (int j = 0; j < nj; ++j) {
    EXPECT_NEAR(m.X(0, j), m.X(ni - 1, j), 1e-9 * (1 + std::fabs(m.X(0, j))));
    EXPECT_NEAR(m.Y(0, j), m.Y(ni - 1, j), 1e-9);
    for (int i = 0; i < ni; ++i) EXPECT_EQ(m.Z(i, j), 0.0);
  }
  for (int j = 0; j + 1 < nj; ++j)
    for (int i = 0; i + 1 < ni; ++i) ASSERT_GT(test::cell_area(m, i, j), 0.0) << i << " " << j;
}

TEST(ConformalMesh, GrowthRatio) {
  const int nj = 20;
  const double dtheta = 2.0 * kPi / 64;
  // R - 1 = 1 + (NJ-1) dtheta gives equal radial steps.
  EXPECT_EQ(conformal_growth_ratio(nj, dtheta, 2.0 + (nj - 1) * dtheta), 1.0);
  const double h10 = conformal_growth_ratio(nj, dtheta, 40.0);
  const double h20 = conformal_growth_ratio(nj, dtheta, 80.0);
  EXPECT_GT(h10, 1.0);
  EXPECT_GT(h20, h10);
  double sum = 0.0;
  for (int l = 0; l <= nj - 2; ++l) sum += std::pow(h20, l);
  EXPECT_NEAR(1.0 + dtheta * sum, 79.0, 1e-4);
}

TEST(ConformalMesh, GrowthRatioWithoutARootStops) {
  // A far field inside the first ring has no positive ratio.
  EXPECT_THROW(conformal_growth_ratio(20, 0.1, 1.5), FatalError);
  EXPECT_THROW(conformal_growth_ratio(2, 0.1, 40.0), FatalError);
}

// ---- Deformation ---------------------------------------------------------------------------

Mesh small_o_mesh(int ni, int nj) {
  Mesh m;
  generate_conformal_volume_mesh(ni, nj, 10.0, m, 1.0, 0.08, 0.0, 1.0, 0.5);
  return m;
}

TEST(DeformToSurface, SurfaceRowMovesExactlyAndFarPointsStay) {
  const int ni = 41, nj = 21;
  Mesh m = small_o_mesh(ni, nj);
  const Mesh before = m;
  std::vector<double> dxs(ni), dys(ni);
  for (int k = 0; k < ni; ++k) {
    dxs[k] = 0.002 * std::sin(0.3 * k);
    dys[k] = 0.003 * std::cos(0.2 * k);
  }
  dxs[ni - 1] = dxs[0];
  dys[ni - 1] = dys[0];
  double dmax = 0.0;
  for (int k = 0; k < ni; ++k) dmax = std::max(dmax, std::hypot(dxs[k], dys[k]));
  deform_to_surface(ni, nj, m, dxs, dys);
  for (int k = 0; k <= ni - 2; ++k) {
    EXPECT_EQ(m.X(k, 0), before.X(k, 0) + dxs[k]) << k;
    EXPECT_EQ(m.Y(k, 0), before.Y(k, 0) + dys[k]) << k;
  }
  for (int j = 0; j < nj; ++j) {
    EXPECT_EQ(m.X(ni - 1, j), m.X(0, j));
    EXPECT_EQ(m.Y(ni - 1, j), m.Y(0, j));
  }
  const double radius = 10.0 * dmax;
  for (int k = 0; k <= ni - 2; ++k)
    for (int j = 0; j < nj; ++j) {
      const double d = std::hypot(before.X(k, j) - before.X(k, 0), before.Y(k, j) - before.Y(k, 0));
      if (d >= radius) {
        EXPECT_EQ(m.X(k, j), before.X(k, j));
        EXPECT_EQ(m.Y(k, j), before.Y(k, j));
      }
    }
}

TEST(DeformToSurface, ZeroDisplacementMeansNoDeformation) {
  const int ni = 41, nj = 11;
  Mesh m = small_o_mesh(ni, nj);
  const Mesh before = m;
  deform_to_surface(ni, nj, m, std::vector<double>(ni, 0.0), std::vector<double>(ni, 0.0));
  for (int j = 0; j < nj; ++j)
    for (int i = 0; i < ni - 1; ++i) {
      EXPECT_EQ(m.X(i, j), before.X(i, j));
      EXPECT_EQ(m.Y(i, j), before.Y(i, j));
    }
}

TEST(DeformToSurface, RoundingAboveOneInTheNormalDotProductIsHarmless) {
  // A uniform shift leaves every normal as it was: their dot products are 1 up to rounding.
  const int ni = 61, nj = 11;
  Mesh m = small_o_mesh(ni, nj);
  const Mesh before = m;
  deform_to_surface(ni, nj, m, std::vector<double>(ni, 1e-3), std::vector<double>(ni, -2e-3));
  for (std::size_t k = 0; k < m.x.size(); ++k) {
    ASSERT_TRUE(std::isfinite(m.x[k]) && std::isfinite(m.y[k]));
    EXPECT_LE(std::fabs(m.x[k] - before.x[k]), 1e-3 + 1e-12);
  }
}

TEST(Wendland, Weights) {
  EXPECT_EQ(wendland_weight(0.5, 1.0), 0.1875);
  EXPECT_EQ(wendland_weight(0.0, 2.0), 1.0);
  EXPECT_EQ(wendland_weight(3.0, 2.0), 0.0);
  const std::vector<double> centres = {0, 10, 0, 0, 0, 0};  // two centres, column by column
  const std::vector<double> coeff = {2.0, 5.0};             // one column
  std::vector<double> out;
  const double p[3] = {0.5, 0.0, 0.0};
  evaluate_wendland_interpolants(2, centres, coeff, 1, 1.0, p, out);
  EXPECT_EQ(out[0], 2.0 * 0.1875);
}

// ---- Transfinite interpolation -------------------------------------------------------------

TfiLineData straight_edges(int im, double height) {
  TfiLineData t(im);
  for (int i = 0; i <= im; ++i) {
    t.inner_edge.x[i] = t.outer_edge.x[i] = i * 0.1;
    t.inner_edge.y[i] = 0.0;
    t.outer_edge.y[i] = height;
  }
  return t;
}

TEST(TfiDirections, StraightEdgesAndControlPoints) {
  TfiLineData t = straight_edges(9, 2.0);
  setup_tfi_directions(t, 9, false);
  for (int i = 0; i <= 9; ++i) {
    EXPECT_EQ(t.inner_normal.x[i], 0.0);
    EXPECT_EQ(t.inner_normal.y[i], 1.0);
    EXPECT_EQ(t.outer_normal.y[i], -1.0);
    EXPECT_EQ(t.inner_control.y[i], 1.0);   // half the partner distance: the midpoint
    EXPECT_EQ(t.outer_control.y[i], -1.0);  // 1.5 partner distances in from the outer edge
    EXPECT_EQ(t.inner_edge.y[i], 0.0);      // edges untouched
  }
}

TEST(TfiDirections, SmoothingKeepsTheEndNormals) {
  const int im = 20;
  TfiLineData t(im);
  for (int i = 0; i <= im; ++i) {
    const double a = kPi * i / im;
    t.inner_edge.x[i] = -std::cos(a);
    t.inner_edge.y[i] = -std::sin(a);
    t.outer_edge.x[i] = -5 * std::cos(a);
    t.outer_edge.y[i] = -5 * std::sin(a);
  }
  setup_tfi_directions(t, im, false);
  const double dx = t.inner_edge.x[1] - t.inner_edge.x[0], dy = t.inner_edge.y[1] - t.inner_edge.y[0];
  const double l = std::hypot(dx, dy);
  EXPECT_EQ(t.inner_normal.x[0], -dy / l);
  EXPECT_EQ(t.inner_normal.y[0], dx / l);
  // Interior smoothed normals are a little shorter than 1 on a curved edge.
  EXPECT_LT(std::hypot(t.inner_normal.x[10], t.inner_normal.y[10]), 1.0);
  EXPECT_GT(std::hypot(t.inner_normal.x[10], t.inner_normal.y[10]), 0.99);
}

TEST(Stretching, KnownValues) {
  EXPECT_NEAR(stretching(0.5, 1.0), 0.393224, 5e-7);
  EXPECT_EQ(stretching(1.0, 3.0), 1.0);
  EXPECT_NEAR(stretching(0.0, 3.0), 0.0, 1e-16);
  EXPECT_EQ(stretching(0.3, 2.0), stretching(0.3, -2.0));
}

TEST(FindStretchingParameter, WorkedExample) {
  const Vec3 s{0, 0, 0}, o{0, 10, 0}, c1{0, 5, 0}, c2{0, -5, 0};
  const double d = find_stretching_parameter(s, o, 1.0 / 50, 0.01, 2, c1, c2);
  EXPECT_NEAR(d, 2.3065, 5e-4);
  const Vec3 p = evaluate_tfi_line_point(s, o, 1.0 / 50, d, 2, c1, c2);
  EXPECT_NEAR(p.y, 0.01, 1e-8);
  // A height above the first spacing of a near-uniform distribution drives D towards 0; the
  // search keeps its last value after the 501st update.
  const double d0 = find_stretching_parameter(s, o, 1.0 / 50, 0.2, 2, c1, c2);
  EXPECT_TRUE(std::isfinite(d0));
  EXPECT_LT(std::fabs(d0), 1e-3);
}

TEST(FirstCellHeights, CMeshLaw) {
  // A C-shaped inner edge: lower wake x 3..1, aerofoil 1 -> 0 -> 1, upper wake 1..3.
  const int nwake = 4, im = 20;
  TfiLineData t(im);
  for (int i = 0; i <= nwake; ++i) t.inner_edge.x[i] = 1.0 + 0.5 * (nwake - i);
  for (int i = nwake; i <= im - nwake; ++i) t.inner_edge.x[i] = std::fabs(i - 10) / 6.0;
  for (int i = im - nwake; i <= im; ++i) t.inner_edge.x[i] = 1.0 + 0.5 * (i - (im - nwake));
  const double h = 0.01, r = 3.0;
  // g = |x(5) - x(4)| = 1/6: g/h > 6 gives E = 6.
  std::vector<double> ht = first_cell_heights(t, im, nwake, h, 1, r);
  EXPECT_NEAR(ht[10], h, 1e-15);
  EXPECT_NEAR(ht[nwake], r * h, 1e-15);
  EXPECT_NEAR(ht[im - nwake], r * h, 1e-15);
  EXPECT_NEAR(ht[0], 6.0 * r * h, 1e-15);
  EXPECT_NEAR(ht[im], 6.0 * r * h, 1e-15);
  // g = 4h gives E = 4.5; g <= 2h gives 3.
  ht = first_cell_heights(t, im, nwake, (1.0 / 6.0) / 4.0, 1, r);
  EXPECT_NEAR(ht[0], 4.5 * r * (1.0 / 24.0), 1e-14);
  ht = first_cell_heights(t, im, nwake, 1.0, 1, r);
  EXPECT_NEAR(ht[0], 3.0 * r, 1e-14);
  // Nozzle: every line wants h.
  ht = first_cell_heights(t, im, nwake, h, 2, r);
  for (double v : ht) EXPECT_EQ(v, h);
}

// ---- Smoothing and quality -----------------------------------------------------------------

TEST(SmoothVolumeMesh, EdgesStayAndJmOneIsTheTfiMesh) {
  const int im = 30, jm = 12;
  TfiLineData t(im);
  for (int i = 0; i <= im; ++i) {
    t.inner_edge.x[i] = i / 30.0;
    t.inner_edge.y[i] = 0.1 * std::sin(kPi * i / 30.0);
    t.outer_edge.x[i] = -0.5 + 2.0 * i / 30.0;
    t.outer_edge.y[i] = 2.0;
  }
  setup_tfi_directions(t, im, false);
  distribute_edge_points(t, im, 0, jm, 0.01, 2, 0.0);
  Mesh m(im, jm);
  smooth_volume_mesh(m, t, im, jm, false);
  for (int i = 0; i <= im; ++i) {
    EXPECT_EQ(m.X(i, 0), t.inner_edge.x[i]);
    EXPECT_EQ(m.Y(i, 0), t.inner_edge.y[i]);
    EXPECT_EQ(m.X(i, jm), t.outer_edge.x[i]);
    EXPECT_EQ(m.Y(i, jm), t.outer_edge.y[i]);
  }
  for (int j = 0; j < jm; ++j)
    for (int i = 0; i < im; ++i) EXPECT_GT(test::cell_area(m, i, j), 0.0);

  Mesh one(im, 1);
  smooth_volume_mesh(one, t, im, 1, false);
  for (int i = 0; i <= im; ++i) {
    EXPECT_EQ(one.Y(i, 0), t.inner_edge.y[i]);
    EXPECT_EQ(one.Y(i, 1), t.outer_edge.y[i]);
  }
}

Mesh rectangle(int im, int jm, double ratio) {
  Mesh m(im, jm);
  for (int j = 0; j <= jm; ++j) {
    const double y = ratio == 1.0 ? j : (std::pow(ratio, j) - 1.0) / (ratio - 1.0);
    for (int i = 0; i <= im; ++i) {
      m.X(i, j) = 0.5 * i;
      m.Y(i, j) = y;
    }
  }
  return m;
}

TEST(MeshQuality, RegularMeshIsAFixedPoint) {
  Mesh m = rectangle(12, 8, 1.2);
  const Mesh before = m;
  correct_mesh_quality(m, 12, 8, false);
  EXPECT_EQ(m.x, before.x);
  EXPECT_EQ(m.y, before.y);
}

TEST(MeshQuality, RoughPointIsPulledIn) {
  Mesh m = rectangle(12, 8, 1.0);
  m.X(6, 4) += 0.2;
  m.Y(6, 4) += 0.3;
  const Mesh before = m;
  correct_mesh_quality(m, 12, 8, false);
  EXPECT_LT(std::fabs(m.X(6, 4) - 3.0), 0.2);
  EXPECT_LT(std::fabs(m.Y(6, 4) - 4.0), 0.3);
  for (int i = 0; i <= 12; ++i) {  // first and last rows never move
    EXPECT_EQ(m.X(i, 0), before.X(i, 0));
    EXPECT_EQ(m.Y(i, 8), before.Y(i, 8));
  }
}

TEST(MeshQuality, SweepWeights) {
  // One switch on, a = 1: (sum of the four neighbours + 10 centre) / 14, visible on a single
  // interior point of a 3 x 3 mesh whose centre is displaced.
  Mesh m = rectangle(2, 2, 1.0);
  m.X(1, 1) = 0.5;  // neighbours at x = 0, 1 (row), 0.5 (line)
  const Mesh v = m;
  WorkMesh w(2, 2);
  for (int j = 0; j <= 2; ++j)
    for (int i = 0; i <= 2; ++i) w.set(i, j, {m.X(i, j), m.Y(i, j), 0.0});
  iterate_mesh_quality(w, m, 2, 2, 1);
  EXPECT_TRUE(std::isfinite(m.X(1, 1)));
  EXPECT_EQ(m.X(1, 0), v.X(1, 0));
}

// ---- Wake adjustment -----------------------------------------------------------------------

// A C-mesh whose wake is symmetric about the straight cut y = 0; the wake rows lie at the
// heights `rows` (rows[0] = 0).
Mesh c_mesh_with_wake(int nw, int ni, const std::vector<double>& rows) {
  const int jm = static_cast<int>(rows.size()) - 1;
  const int im = ni + 2 * nw - 1;
  Mesh m(im, jm);
  for (int j = 0; j <= jm; ++j) {
    for (int i = 0; i <= nw; ++i) {
      const double x = 1.0 + 0.5 * (nw - i);
      m.X(i, j) = x;
      m.Y(i, j) = -rows[j];
      m.X(im - i, j) = x;
      m.Y(im - i, j) = rows[j];
    }
    for (int i = nw + 1; i < im - nw; ++i) {
      const double a = kPi * (i - nw) / (im - 2 * nw);
      m.X(i, j) = 1.0 - (1.0 + rows[j]) * std::sin(a);
      m.Y(i, j) = -(1.0 + rows[j]) * std::cos(a);
    }
  }
  return m;
}

TEST(WakeAdjustment, UniformCrossSpacingIsAFixedPoint) {
  std::vector<double> rows;
  for (int j = 0; j <= 30; ++j) rows.push_back(0.1 * j);
  Mesh m = c_mesh_with_wake(20, 11, rows);
  const Mesh before = m;
  adjust_c_mesh_wake(m, m.im, 20, m.jm);
  for (std::size_t k = 0; k < m.x.size(); ++k) {
    EXPECT_NEAR(m.x[k], before.x[k], 1e-13);
    EXPECT_NEAR(m.y[k], before.y[k], 1e-13);
  }
}

TEST(WakeAdjustment, MirrorWakeKeepsItsCutAndSurfaceAndOuterBoundary) {
  std::vector<double> rows;
  for (int j = 0; j <= 30; ++j) rows.push_back(0.01 * (std::pow(1.15, j) - 1.0) / 0.15);
  const int nw = 20;
  Mesh m = c_mesh_with_wake(nw, 11, rows);
  const Mesh before = m;
  adjust_c_mesh_wake(m, m.im, nw, m.jm);
  bool moved = false;
  for (int s = 0; s <= nw; ++s) {
    EXPECT_EQ(m.Y(nw - s, 0), 0.0) << s;
    EXPECT_EQ(m.X(nw - s, 0), m.X(m.im - nw + s, 0));
    EXPECT_EQ(m.Y(nw - s, m.jm), before.Y(nw - s, m.jm));    // outer boundary
    EXPECT_EQ(m.Y(m.im - nw + s, m.jm), before.Y(m.im - nw + s, m.jm));
    for (int j = 1; j < m.jm; ++j) moved = moved || m.Y(m.im - nw + s, j) != before.Y(m.im - nw + s, j);
  }
  EXPECT_TRUE(moved);
  for (int i = nw + 1; i < m.im - nw; ++i)
    for (int j = 0; j <= m.jm; ++j) EXPECT_EQ(m.X(i, j), before.X(i, j));
  // Stations before nw/10 keep their points; the trailing-edge station does not move.
  for (int j = 0; j <= m.jm; ++j) {
    EXPECT_EQ(m.Y(nw, j), before.Y(nw, j));
    EXPECT_EQ(m.Y(nw - 1, j), before.Y(nw - 1, j));
  }
}

TEST(WakeAdjustment, WakeNotRunningDownstreamIsRefused) {
  std::vector<double> rows;
  for (int j = 0; j <= 10; ++j) rows.push_back(0.1 * j);
  Mesh m = c_mesh_with_wake(8, 11, rows);
  for (int j = 0; j <= m.jm; ++j)
    for (int i = 0; i <= 8; ++i) { m.X(i, j) = 1.0; m.X(m.im - i, j) = 1.0; }
  EXPECT_THROW(adjust_c_mesh_wake(m, m.im, 8, m.jm), FatalError);
}

// ---- Wake-line smoothing ---------------------------------------------------------------------

TEST(WakeLineSmoothing, WindowsGrowDownstreamUnderTheirCapAndPassesGrowWithTheSquare) {
  std::vector<double> t;
  for (int s = 0; s <= 32; ++s) t.push_back(1.0 - s / 32.0);  // station i: t falls to the TE
  const std::vector<int> w = wake_line_windows(t, 48);
  ASSERT_EQ(w.size(), t.size());
  EXPECT_EQ(w.front(), 36);  // capped at three quarters of jm, end station held
  EXPECT_EQ(w.back(), 0);    // the trailing edge itself
  for (std::size_t i = 1; i < w.size(); ++i) {
    EXPECT_LE(w[i], w[i - 1]) << i;
    EXPECT_LE(w[i], 36) << i;
  }
  // Uniform t: the integer smoothing keeps a constant window.
  EXPECT_EQ(wake_line_windows(std::vector<double>(9, 0.25), 40), std::vector<int>(9, 20));
  EXPECT_EQ(wake_line_passes(32, 32, 48), 1);
  EXPECT_EQ(wake_line_passes(29, 32, 48), 1);
  EXPECT_EQ(wake_line_passes(16, 32, 48), 13);
  EXPECT_EQ(wake_line_passes(0, 32, 48), 49);
}

TEST(WakeLineSmoothing, UniformCrossSpacingIsAFixedPoint) {
  std::vector<double> rows;
  for (int j = 0; j <= 30; ++j) rows.push_back(0.1 * j);
  Mesh m = c_mesh_with_wake(20, 11, rows);
  const Mesh before = m;
  smooth_c_mesh_wake_lines(m, m.im, 20, m.jm);
  for (std::size_t k = 0; k < m.x.size(); ++k) {
    EXPECT_NEAR(m.x[k], before.x[k], 1e-13);
    EXPECT_NEAR(m.y[k], before.y[k], 1e-13);
  }
}

// Rows clustered at the cut: downstream the first spacing across the cut widens, the cut stays on
// its line, the lines do not cross, and the surface, the outer boundary and the stations next to
// the trailing edge keep their points.
TEST(WakeLineSmoothing, ClusteringAcrossTheCutRelaxesDownstream) {
  std::vector<double> rows;
  for (int j = 0; j <= 30; ++j) rows.push_back(0.01 * (std::pow(1.15, j) - 1.0) / 0.15);
  const int nw = 20;
  Mesh m = c_mesh_with_wake(nw, 11, rows);
  const Mesh before = m;
  smooth_c_mesh_wake_lines(m, m.im, nw, m.jm);
  for (int i = 0; i <= nw; ++i) {
    EXPECT_EQ(m.Y(i, 0), 0.0) << i;
    EXPECT_EQ(m.X(i, 0), m.X(m.im - i, 0)) << i;
    EXPECT_EQ(m.Y(i, 0), m.Y(m.im - i, 0)) << i;
    EXPECT_EQ(m.Y(i, m.jm), before.Y(i, m.jm)) << i;
    EXPECT_EQ(m.Y(m.im - i, m.jm), before.Y(m.im - i, m.jm)) << i;
    for (int j = 1; j <= m.jm; ++j) {
      EXPECT_GT(m.Y(m.im - i, j), m.Y(m.im - i, j - 1)) << i << " " << j;
      EXPECT_LT(m.Y(i, j), m.Y(i, j - 1)) << i << " " << j;
      EXPECT_EQ(m.Y(i, j), -m.Y(m.im - i, j)) << i << " " << j;  // the mirror image stays
    }
  }
  for (int i = nw - nw / 10 + 1; i <= nw; ++i)
    for (int j = 0; j <= m.jm; ++j) EXPECT_EQ(m.Y(i, j), before.Y(i, j)) << i << " " << j;
  for (int i = nw + 1; i < m.im - nw; ++i)
    for (int j = 0; j <= m.jm; ++j) {
      EXPECT_EQ(m.X(i, j), before.X(i, j));
      EXPECT_EQ(m.Y(i, j), before.Y(i, j));
    }
  // The first spacing across the cut: wider than before downstream, more so the further down.
  const double first_te = m.Y(m.im - (nw - 3), 1), first_down = m.Y(m.im, 1);
  EXPECT_GT(first_down, 1.3 * before.Y(m.im, 1));
  EXPECT_GT(first_down / before.Y(m.im, 1), first_te / before.Y(m.im - (nw - 3), 1));
}

TEST(WakeLineSmoothing, WakeNotRunningDownstreamIsRefused) {
  std::vector<double> rows;
  for (int j = 0; j <= 10; ++j) rows.push_back(0.1 * j);
  Mesh m = c_mesh_with_wake(8, 11, rows);
  for (int j = 0; j <= m.jm; ++j)
    for (int i = 0; i <= 8; ++i) { m.X(i, j) = 1.0; m.X(m.im - i, j) = 1.0; }
  EXPECT_THROW(smooth_c_mesh_wake_lines(m, m.im, 8, m.jm), FatalError);
}

}  // namespace
}  // namespace kes::tarvel
