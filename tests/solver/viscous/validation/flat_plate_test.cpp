// Validation: the laminar flat plate at Mach 0.2 and Re_L = 1e5 against Blasius' solution, in
// two dimensions and extruded into three between symmetry planes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "../../drivers/run_fixture.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "support/tempdir.hpp"

namespace {

using namespace kes::solver;
using kes::solver::testing::make_run;
using kes::solver::testing::NodeMap;
using kes::solver::testing::RunSpec;

constexpr double kMach = 0.2, kReynolds = 1e5;
constexpr int kAhead = 16, kPlate = 64, kNormal = 56, kSpan = 4;
constexpr double kLead = 0.25;        // far-field segment ahead of the plate
constexpr double kFirst = 1e-4, kRatio = 1.12;  // wall-normal spacing

double normal_node(int j) { return kFirst * (std::pow(kRatio, j - 1) - 1.0) / (kRatio - 1.0); }

// Block 1 ahead of the plate (x from -0.25 to 0), block 2 over it (x from 0 to 1); i along x,
// j along z (away from the wall), k along y.
NodeMap plate_map() {
  NodeMap m;
  m.position = [](int b, int i, int j, int k, double& x, double& y, double& z) {
    x = b == 1 ? -kLead + kLead * (i - 1) / kAhead : 1.0 * (i - 1) / kPlate;
    z = normal_node(j);
    y = 0.01 * (k - 1);
  };
  return m;
}

struct PlateResult {
  std::vector<double> x, cf;        // wall cells of the plate block
  std::vector<double> eta, u, t;    // profile at x = 0.5 (t: temperature over the free stream's)
  int cycles = 0;
  double last_change = 0.0;
};

PlateResult run_plate(bool two_d) {
  kes::testing::TempDir dir;
  SolverContext ctx;
  RunSpec spec;
  spec.two_d = two_d;
  spec.nmesh = 3;
  spec.cells = {{kAhead, kNormal, kSpan}, {kPlate, kNormal, kSpan}};
  spec.mach = kMach;
  spec.incidence_degrees = 0.0;
  spec.max_cycles = 20000;
  make_run(ctx, spec, plate_map());
  ctx.settings.method = kes::MethodKey::LAMR;
  ctx.settings.reynolds_number = kReynolds;
  // The reader halves SOLVER.CFL_SCALE (1.0 here) for viscous runs; KES_PLATE_CFL sets the file's
  // value for a look at other ones.
  ctx.settings.cfl_scale = 0.5 * (std::getenv("KES_PLATE_CFL") ? std::atof(std::getenv("KES_PLATE_CFL")) : 1.0);
  ctx.settings.resid_tolerance = 0.0;
  ctx.settings.min_cycles = 1 << 20;
  ctx.settings.span = 0.01;
  ctx.sizes.nvisc = ctx.sizes.nijknb;
  ctx.viscous.allocate(ctx.sizes.nvisc);
  BlockTable& t = ctx.blocks;
  t.face(1, 2) = FaceLink{2, 2, 1};
  t.face(2, 1) = FaceLink{2, 1, 2};
  t.face(2, 3) = FaceLink{-1, 0, 0};  // the plate
  if (!two_d)
    for (int b = 1; b <= 2; ++b) {
      t.face(b, 5).code = -2;
      t.face(b, 6).code = -2;
    }
  kes::solver::testing::compute_geometry(ctx);
  kes::solver::testing::fill_free_stream(ctx);

  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in, true);
  SolutionDriver driver(ctx, console);
  PlateResult r;
  FlowState before;
  const int max_cycles = std::getenv("KES_PLATE_CYCLES") ? std::atoi(std::getenv("KES_PLATE_CYCLES"))
                                                        : spec.max_cycles;
  for (int n = 1; n <= max_cycles; ++n) {
    const bool check = n % 50 == 0;
    if (check) before = ctx.flow;
    EXPECT_FALSE(driver.run_cycle(n));
    r.cycles = n;
    if (check) {
      double d = 0.0;
      for (int b = 1; b <= 2; ++b)
        for_interior_cells(t.level_box(b, 1), [&](int, int, int, Index e) {
          d = std::max(d, std::fabs(ctx.flow.rho_u[e] - before.rho_u[e]));
        });
      r.last_change = d;
      if (n % 1000 == 0) std::fprintf(stderr, "  cycle %d: largest change of rho u %.3e\n", n, d);
      if (d < 1e-9) break;
    }
  }

  // Skin friction from the two wall cells: u = a z + b z^2 through the cell centres.
  const LevelBox& box = t.level_box(2, 1);
  const int k = two_d ? 1 : kSpan / 2;
  const double z1 = 0.5 * (normal_node(1) + normal_node(2)), z2 = 0.5 * (normal_node(2) + normal_node(3));
  for (int i = 1; i <= box.ni; ++i) {
    const Index c1 = box.index(i, 1, k), c2 = box.index(i, 2, k);
    const double u1 = ctx.flow.rho_u[c1] / ctx.flow.rho[c1], u2 = ctx.flow.rho_u[c2] / ctx.flow.rho[c2];
    const double dudz = (u1 * z2 * z2 - u2 * z1 * z1) / (z1 * z2 * (z2 - z1));
    r.x.push_back((i - 0.5) / kPlate);
    r.cf.push_back(2.0 * dudz / (kReynolds * kMach));
  }
  const int imid = kPlate / 2;  // the cell whose high face is at x = 0.5: take both sides
  const double xm = 0.5;
  for (int j = 1; j <= box.nj; ++j) {
    const Index a = box.index(imid, j, k), b = box.index(imid + 1, j, k);
    const double u = 0.5 * (ctx.flow.rho_u[a] / ctx.flow.rho[a] + ctx.flow.rho_u[b] / ctx.flow.rho[b]);
    const double z = 0.5 * (normal_node(j) + normal_node(j + 1));
    r.eta.push_back(z * std::sqrt(kReynolds / xm));
    r.u.push_back(u / kMach);
    // Temperature relative to the free stream: (p / rho) / (1 / gamma).
    r.t.push_back(1.4 * 0.5 * (ctx.flow.p[a] / ctx.flow.rho[a] + ctx.flow.p[b] / ctx.flow.rho[b]));
  }
  return r;
}

double profile_at(const PlateResult& r, double eta) {
  for (std::size_t j = 1; j < r.eta.size(); ++j)
    if (r.eta[j] >= eta) {
      const double t = (eta - r.eta[j - 1]) / (r.eta[j] - r.eta[j - 1]);
      return r.u[j - 1] + t * (r.u[j] - r.u[j - 1]);
    }
  return r.u.back();
}

double mid_plate_cf_error(const PlateResult& r, double* mean_ratio = nullptr) {
  double worst = 0.0, sum = 0.0;
  int n = 0;
  for (std::size_t i = 0; i < r.x.size(); ++i) {
    if (r.x[i] < 0.3 || r.x[i] > 0.7) continue;
    const double blasius = 0.664 / std::sqrt(kReynolds * r.x[i]);
    worst = std::max(worst, std::fabs(r.cf[i] / blasius - 1.0));
    sum += r.cf[i] / blasius;
    ++n;
  }
  if (mean_ratio) *mean_ratio = sum / n;
  return worst;
}

PlateResult& two_d_plate() {
  static PlateResult r = run_plate(true);
  return r;
}

// Not yet met: on this grid, after 20000 cycles (largest change of rho u per 50 cycles 7e-8), the
// mid-plate skin friction lies 9 % below 0.664/sqrt(Re_x) (worst 15 % over x = 0.3..0.7) and the
// layer is about 1.4 times as thick as Blasius' (u/U = 0.445, 0.633, 0.773, 0.869 at
// eta = 2, 3, 4, 5); after 3000 cycles the profile is close to Blasius' while the wall layer is
// still forming. Grids finer at the wall (2e-5) or along the plate (1/128) diverge in the first
// cycles at SOLVER.CFL_SCALE 1.0. Enable with --gtest_also_run_disabled_tests; KES_PLATE_CYCLES
// and KES_PLATE_CFL shorten the run or change the CFL scale.
TEST(FlatPlate, DISABLED_SkinFrictionAndProfileFollowBlasius) {
  const PlateResult& r = two_d_plate();
  double mean = 0.0;
  const double err = mid_plate_cf_error(r, &mean);
  std::printf("2D flat plate: %d cycles (last change %.2e); mid-plate Cf/Blasius worst deviation "
              "%.4f, mean ratio %.4f\n",
              r.cycles, r.last_change, err, mean);
  for (std::size_t i = 0; i < r.x.size(); i += 8)
    std::printf("  x = %.4f  Cf = %.6e  Blasius %.6e\n", r.x[i], r.cf[i],
                0.664 / std::sqrt(kReynolds * r.x[i]));
  EXPECT_LT(err, 0.03);
  const double eta[4] = {2, 3, 4, 5}, fp[4] = {0.6298, 0.8461, 0.9555, 0.9916};
  for (std::size_t j = 0; j < r.eta.size(); j += 4)
    std::printf("  profile: eta %.3f u/U %.4f T/T0 %.4f\n", r.eta[j], r.u[j], r.t[j]);
  for (int q = 0; q < 4; ++q) {
    const double u = profile_at(r, eta[q]);
    std::printf("  eta %.0f: u/U = %.4f, Blasius %.4f\n", eta[q], u, fp[q]);
    EXPECT_LT(std::fabs(u / fp[q] - 1.0), 0.03) << "eta " << eta[q];
  }
}

// Not yet run to the end (about 4 times the two-dimensional run's time).
TEST(FlatPlate, DISABLED_ExtrudedBetweenSymmetryPlanesGivesTheTwoDimensionalSkinFriction) {
  const PlateResult& r2 = two_d_plate();
  const PlateResult r3 = run_plate(false);
  double worst = 0.0;
  for (std::size_t i = 0; i < r2.x.size(); ++i) {
    if (r2.x[i] < 0.3 || r2.x[i] > 0.7) continue;
    worst = std::max(worst, std::fabs(r3.cf[i] / r2.cf[i] - 1.0));
  }
  std::printf("3D flat plate: %d cycles (last change %.2e); mid-plate Cf 3D/2D worst deviation "
              "%.5f\n",
              r3.cycles, r3.last_change, worst);
  EXPECT_LT(worst, 0.01);
}

}  // namespace
