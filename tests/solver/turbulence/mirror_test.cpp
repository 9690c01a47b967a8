// A turbulent boundary layer computed with the wall on a block's low face and, on the mirror-image
// grid, on its high face gives the same nu~: the wall rule of the diffusion flux does not depend
// on the side the wall lies on.
#include <gtest/gtest.h>

#include <cmath>

#include "sa_fixture.hpp"

namespace kes::solver::turbulence::testing {
namespace {

using central::testing::Primitive;

constexpr int kNi = 6, kNj = 24;
constexpr double kDelta = 0.3, kU = 0.2;

// Distance from the wall of node row eta (0 at the wall), clustered towards it.
double height(double eta) {
  const double s = eta / kNj;
  return 0.6 * s * s + 0.004 * eta;
}
double speed(double y) { return kU * std::pow(std::min(std::fabs(y) / kDelta, 1.0), 1.0 / 7.0); }
// The shear of a logarithmic layer with friction velocity 0.01.
double shear(double y) { return 0.01 / (0.41 * (std::fabs(y) + 0.001)); }

// nu~ of the frozen flow of a logarithmic layer after local pseudo-time steps of the residual
// (symmetry planes at both ends of the rows: the layer does not change along x).
FlatArray boundary_layer(bool mirrored, SaCase& s) {
  const double sign = mirrored ? -1.0 : 1.0;
  std::vector<BlockSpec> specs(1);
  const Mapping map = [mirrored](double xi, double eta, double zeta) {
    return Vec{0.1 * xi, 0.1 * zeta, mirrored ? -height(kNj - eta) : height(eta)};
  };
  specs[0] = {kNi, kNj, 1, map,
              {code(-2), code(-2), code(mirrored ? 1 : 0), code(mirrored ? 0 : 1), code(1), code(1)}};
  s = make_sa_case(specs, 1);
  s.scales = {kU, 1e5 * kU};  // laminar kinematic viscosity M / Re = 1e-5
  s.c.set_flow([](Vec x) { return Primitive{1.0, speed(x.z), 0.0, 0.0, 1.0 / 1.4}; });
  s.set_all(s.v.wall_distance, [](Vec x) { return std::fabs(x.z); });
  s.set_all(s.du_dz, [sign](Vec x) { return sign * shear(x.z); });
  s.set_nu(1, [](Vec x) { return 3.0; });
  const LevelBox& box = s.c.blocks.level_box(1, 1);
  FlatArray& dt = s.work.correction;
  for_interior_cells(box, [&](int, int, int, Index n) {
    const CellMetrics& m = s.c.metrics;
    const double dx = m.cell_volume[n] / m.j.area[n], dz = m.cell_volume[n] / m.i.area[n];
    const double nu = 200.0 * 1e-5 * kOnePlusCb2 / kSigma;
    dt[n] = 0.4 / (kU / dx + 2.0 * nu * (1.0 / (dx * dx) + 1.0 / (dz * dz)));
  });
  for (int it = 0; it < 4000; ++it) {
    s.residual(1);
    s.work.rho_nu_tilde_start = s.v.rho_nu_tilde;
    update_sa_variable_2d(s.c.blocks, 1, 1, s.c.flow.rho, s.c.metrics.cell_volume, dt,
                          s.work.rho_nu_tilde_start, s.work.sa_residual, s.work.sa_forcing,
                          s.fields());
  }
  s.residual(1);
  FlatArray nu(static_cast<std::size_t>(kNi * kNj));
  for_interior_cells(box, [&](int i, int j, int, Index n) {
    const int jw = mirrored ? kNj + 1 - j : j;  // rows counted from the wall
    nu[static_cast<std::size_t>((jw - 1) * kNi + i - 1)] = s.v.nu_tilde[n];
  });
  return nu;
}

TEST(SaMirror, WallOnLowOrHighFaceGivesTheSameBoundaryLayer) {
  SaCase a, b;
  const FlatArray low = boundary_layer(false, a), high = boundary_layer(true, b);
  double largest = 0.0, worst = 0.0, worst_wall = 0.0;
  for (std::size_t c = 0; c < low.size(); ++c) {
    largest = std::max(largest, low[c]);
    worst = std::max(worst, std::fabs(low[c] - high[c]));
    if (c < kNi) worst_wall = std::max(worst_wall, std::fabs(low[c] - high[c]) / low[c]);
  }
  EXPECT_GT(largest, 6.0);  // a turbulent layer grows from the free-stream 3
  // The two grids are mirror images cell for cell: the layers agree to round-off (with the cb2
  // term on the high-side cell the low-wall layer breaks up into an odd-even pattern instead).
  EXPECT_LT(worst, 1e-10 * largest);
  EXPECT_LT(worst_wall, 1e-10);
}

}  // namespace
}  // namespace kes::solver::turbulence::testing
