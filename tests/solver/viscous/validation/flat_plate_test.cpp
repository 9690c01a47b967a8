// Validation: the laminar flat plate at Mach 0.2 and Re_L = 1e5 against Blasius' solution, in
// two dimensions and extruded into three between symmetry planes; and the turbulent flat plate of
// the public turbulence-modelling verification cases (Spalart-Allmaras, Mach 0.2, Re 5e6 per unit
// length, plate from x = 0 to 2, nu~ = 3 nu in the free stream) against the case's skin friction
// at x = 0.97 and plate drag.
//
// The grid: block 1 ahead of the plate (x from -0.25 to 0, its floor a symmetry plane: the flow
// ahead of a plate of no thickness is symmetric about its plane), block 2 over the plate (x from
// 0 to 1, its floor a no-slip wall); i along x, j along z (away from the wall), k along y. The
// wall-normal nodes grow geometrically from the first cell height.
//
// The turbulent plate (KES_PLATE_TURBULENT set, or its test) runs from x = -0.33 to 2 with the
// plate cells clustered at the leading edge and the first cell centre at y+ of about 1.
//
// The KES_PLATE_* variables change the run for a look by hand (the defaults are the case):
//   KES_PLATE_TURBULENT                              the turbulent plate with the disabled test;
//   KES_PLATE_AHEAD, KES_PLATE_N, KES_PLATE_NORMAL   cells ahead, along and across the plate;
//   KES_PLATE_LEAD                                   length ahead of the plate;
//   KES_PLATE_FIRST, KES_PLATE_RATIO                 first cell height and growth ratio;
//   KES_PLATE_BETA                                   > 0 clusters the cells at the leading edge;
//   KES_PLATE_LEVELS, KES_PLATE_CYCLES, KES_PLATE_CFL  multigrid levels, cycles, the file's
//                                                    SOLVER.CFL_SCALE;
//   KES_PLATE_SCHEME ("ROE" or "VAN"), KES_PLATE_WALLFACE   an upwind scheme and its wall face;
//   KES_PLATE_FARFIELD_AHEAD                         a far-field floor ahead of the plate;
//   KES_PLATE_TOP                                    the face code of the upper edge (far field);
//   KES_PLATE_MACH, KES_PLATE_RE                     Mach number, Reynolds number per length;
//   KES_PLATE_DIAG                                   progress of the momentum thickness.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../../drivers/run_fixture.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "solver/turbulence/sa_model.hpp"
#include "solver/viscous/gradients.hpp"
#include "support/tempdir.hpp"

namespace {

using namespace kes::solver;
using kes::solver::testing::make_run;
using kes::solver::testing::NodeMap;
using kes::solver::testing::RunSpec;

constexpr int kSpan = 4;

double env_or(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v ? std::atof(v) : fallback;
}

// The case: the laminar plate's defaults, or the turbulent plate's; the variables override them.
struct PlateCase {
  explicit PlateCase(bool turb) : turbulent(turb) {}
  bool turbulent;
  double mach = env_or("KES_PLATE_MACH", 0.2);
  double reynolds = env_or("KES_PLATE_RE", turbulent ? 5e6 : 1e5);
  double length = env_or("KES_PLATE_LENGTH", turbulent ? 2.0 : 1.0);
  int ahead = int(env_or("KES_PLATE_AHEAD", turbulent ? 16 : 32));
  int plate = int(env_or("KES_PLATE_N", turbulent ? 64 : 128));
  int normal = int(env_or("KES_PLATE_NORMAL", turbulent ? 64 : 56));
  double lead = env_or("KES_PLATE_LEAD", turbulent ? 0.33 : 0.25);
  double first = env_or("KES_PLATE_FIRST", turbulent ? 1e-5 : 1e-4);
  double ratio = env_or("KES_PLATE_RATIO", turbulent ? 1.1637 : 1.12);
  double beta = env_or("KES_PLATE_BETA", turbulent ? 3.0 : 0.0);
  int levels = int(env_or("KES_PLATE_LEVELS", turbulent ? 4 : 3));
  int cycles = int(env_or("KES_PLATE_CYCLES", turbulent ? 30000 : 40000));
  // The laminar plate's leading-edge cells diverge in the first cycles at the file's CFL scale 1.
  double cfl = env_or("KES_PLATE_CFL", turbulent ? 1.0 : 0.5);
  std::string scheme = std::getenv("KES_PLATE_SCHEME") ? std::getenv("KES_PLATE_SCHEME")
                                                       : turbulent ? "ROE" : "JAM";
  int wall_face = int(env_or("KES_PLATE_WALLFACE", 4));
  bool diag = std::getenv("KES_PLATE_DIAG") != nullptr;
};

const PlateCase* active_setup = nullptr;

const PlateCase& setup() {
  static const PlateCase by_hand(std::getenv("KES_PLATE_TURBULENT") != nullptr);
  return active_setup ? *active_setup : by_hand;
}

double normal_node(int j) {
  const PlateCase& s = setup();
  return s.first * (std::pow(s.ratio, j - 1) - 1.0) / (s.ratio - 1.0);
}

// Plate nodes, i = 1..N+1: uniform, or clustered at the leading edge.
double plate_node(int i) {
  const PlateCase& s = setup();
  if (s.beta <= 0.0) return s.length * (i - 1) / s.plate;
  return s.length * std::expm1(s.beta * (i - 1) / s.plate) / std::expm1(s.beta);
}

// Nodes ahead of the plate, i = 1..N+1: uniform for a uniform plate, else growing geometrically
// away from the leading edge from the plate's first spacing.
double ahead_node(int i) {
  const PlateCase& s = setup();
  if (s.beta <= 0.0) return -s.lead + s.lead * (i - 1) / s.ahead;
  const double d0 = plate_node(2);
  double lo = 1.0, hi = 4.0;
  for (int it = 0; it < 100; ++it) {
    const double r = 0.5 * (lo + hi);
    (d0 * (std::pow(r, s.ahead) - 1.0) / (r - 1.0) > s.lead ? hi : lo) = r;
  }
  const int m = s.ahead + 1 - i;  // cells between the node and the leading edge
  return -s.lead * (std::pow(lo, m) - 1.0) / (std::pow(lo, s.ahead) - 1.0);
}

double plate_centre(int i) { return 0.5 * (plate_node(i) + plate_node(i + 1)); }
double normal_centre(int j) { return 0.5 * (normal_node(j) + normal_node(j + 1)); }

NodeMap plate_map() {
  NodeMap m;
  m.position = [](int b, int i, int j, int k, double& x, double& y, double& z) {
    x = b == 1 ? ahead_node(i) : plate_node(i);
    z = normal_node(j);
    y = 0.01 * (k - 1);
  };
  return m;
}

// The plate cells i and i + 1 around x, and the weight of cell i + 1.
int cell_before(double x, double& weight) {
  int i = 1;
  while (i + 1 < setup().plate && plate_centre(i + 1) < x) ++i;
  weight = (x - plate_centre(i)) / (plate_centre(i + 1) - plate_centre(i));
  return i;
}

double velocity(const FlowState& f, Index n) { return f.rho_u[n] / f.rho[n] / setup().mach; }

// Momentum and displacement thickness at x in Blasius' variable (0.664 and 1.7208).
void thicknesses(const FlowState& f, const LevelBox& box, int k, double x, double& theta,
                 double& dstar) {
  double w;
  const int i = cell_before(x, w);
  theta = dstar = 0.0;
  double prev_u = 0.0, prev_z = 0.0;
  for (int j = 1; j <= box.nj; ++j) {
    const double u = (1.0 - w) * velocity(f, box.index(i, j, k)) + w * velocity(f, box.index(i + 1, j, k));
    const double z = normal_centre(j) * std::sqrt(setup().reynolds / x);
    theta += 0.5 * (u * (1.0 - u) + prev_u * (1.0 - prev_u)) * (z - prev_z);
    dstar += 0.5 * ((1.0 - u) + (1.0 - prev_u)) * (z - prev_z);
    prev_u = u;
    prev_z = z;
  }
}

struct PlateResult {
  std::vector<double> x, cf;        // wall cells of the plate block
  std::vector<double> eta, u, t;    // profile at x = 0.5 (t: temperature over the free stream's)
  double theta = 0.0, dstar = 0.0;  // thicknesses at x = 0.5 in Blasius' variable
  int cycles = 0;
  double last_change = 0.0;
  std::vector<std::array<double, 4>> cells;  // rho, rho u, rho w, rho E of every cell, 2D runs
  double cf_097 = 0.0, drag = 0.0;           // turbulent plate: Cf at x = 0.97, drag coefficient
  double wall_cell_u_plus = 0.0, wall_cell_y_plus = 0.0;  // at x = 0.97
};

void turbulent_report(const SolverContext& ctx, const LevelBox& box, int k, PlateResult& r);

// A 2D run starts from the free stream; the 3D run starts from the converged 2D flow in every
// plane across the span, so that it only has to settle to its own fixed point.
PlateResult run_plate(bool two_d, const PlateResult* start = nullptr) {
  const PlateCase& set = setup();
  kes::testing::TempDir dir;
  SolverContext ctx;
  RunSpec spec;
  spec.two_d = two_d;
  spec.nmesh = set.levels;
  spec.cells = {{set.ahead, set.normal, kSpan}, {set.plate, set.normal, kSpan}};
  spec.mach = setup().mach;
  spec.incidence_degrees = 0.0;
  spec.max_cycles = set.cycles;
  make_run(ctx, spec, plate_map());
  ctx.settings.method = kes::MethodKey::LAMR;
  ctx.settings.reynolds_number = setup().reynolds;
  // The reader halves SOLVER.CFL_SCALE for viscous runs.
  ctx.settings.cfl_scale = 0.5 * set.cfl;
  if (set.scheme != "JAM") {
    ctx.settings.scheme = set.scheme == "ROE" ? kes::SchemeKey::ROE : kes::SchemeKey::VAN;
    ctx.settings.stages = 5;
    ctx.settings.wall_face_type = set.wall_face;
  }
  ctx.settings.resid_tolerance = 0.0;
  ctx.settings.min_cycles = 1 << 20;
  ctx.sizes.nvisc = ctx.sizes.nijknb;
  ctx.viscous.allocate(ctx.sizes.nvisc);
  if (set.turbulent) {
    ctx.settings.method = kes::MethodKey::TURB;
    ctx.settings.turbulence_model = kes::TurbulenceModelKey::SPAALL;
    ctx.settings.prolong_min_turbmodel = env_or("KES_PLATE_TMIN", 0.1);
    ctx.settings.prolong_max_turbmodel = env_or("KES_PLATE_TMAX", 0.9);
  }
  BlockTable& t = ctx.blocks;
  t.face(1, 2) = FaceLink{2, 2, 1};
  t.face(2, 1) = FaceLink{2, 1, 2};
  t.face(1, 3) = FaceLink{std::getenv("KES_PLATE_FARFIELD_AHEAD") ? 1 : -2, 0, 0};
  t.face(2, 3) = FaceLink{-1, 0, 0};  // the plate
  if (const char* top = std::getenv("KES_PLATE_TOP"))
    for (int b = 1; b <= 2; ++b) t.face(b, 4) = FaceLink{std::atoi(top), 0, 0};
  if (!two_d)
    for (int b = 1; b <= 2; ++b) {
      t.face(b, 5).code = -2;
      t.face(b, 6).code = -2;
    }
  kes::solver::testing::compute_geometry(ctx);
  kes::solver::testing::fill_free_stream(ctx);
  if (set.turbulent) {
    // Wall distances to the midpoints of the plate's wall faces, as the preprocessor's wall
    // points give them; nu~ of the free stream.
    std::vector<double> wall_x;
    for (int i = 1; i <= set.plate; ++i) wall_x.push_back(plate_centre(i));
    for (int b = 1; b <= 2; ++b)
      for (int level = 1; level <= set.levels; ++level) {
        const LevelBox& lb = t.level_box(b, level);
        for_interior_cells(lb, [&](int i, int j, int kk, Index n) {
          double x = 0.0, z = 0.0;
          for (int c = 0; c < 4; ++c) {
            const Index q = lb.node_index(i + c % 2, j + c / 2, kk);
            x += 0.25 * ctx.grid.current.x[q];
            z += 0.25 * ctx.grid.current.z[q];
          }
          double d = 1e5;
          for (double wx : wall_x) d = std::min(d, std::sqrt((wx - x) * (wx - x) + z * z));
          ctx.viscous.wall_distance[n] = d;
        });
      }
    for (Index n = 0; n <= ctx.sizes.nvisc; ++n) {
      ctx.viscous.nu_tilde[n] = 3.0;
      ctx.viscous.rho_nu_tilde[n] = 3.0;
      ctx.viscous.eddy_viscosity[n] = turbulence::kFreeStreamEddyViscosity;
    }
  }
  if (start) {
    std::size_t at = 0;
    for (int b = 1; b <= 2; ++b) {
      const LevelBox& lb = t.level_box(b, 1);
      for (int j = 1; j <= lb.nj; ++j)
        for (int i = 1; i <= lb.ni; ++i, ++at) {
          const auto& c = start->cells.at(at);
          for (int kk = 1; kk <= lb.nk; ++kk) {
            const Index e = lb.index(i, j, kk);
            ctx.flow.rho[e] = c[0];
            ctx.flow.rho_u[e] = c[1];
            ctx.flow.rho_v[e] = 0.0;
            ctx.flow.rho_w[e] = c[2];
            ctx.flow.rho_e[e] = c[3];
            ctx.flow.p[e] = 0.4 * (c[3] - 0.5 * (c[1] * c[1] + c[2] * c[2]) / c[0]);
          }
        }
    }
  }

  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in, true);
  SolutionDriver driver(ctx, console);
  PlateResult r;
  const LevelBox& box = t.level_box(2, 1);
  const int k = two_d ? 1 : kSpan / 2;
  FlowState before;
  for (int n = 1; n <= set.cycles; ++n) {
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
      if (set.diag && n % 2000 == 0) {
        double theta, dstar;
        thicknesses(ctx.flow, box, k, 0.5, theta, dstar);
        std::fprintf(stderr, "  cycle %d: largest change of rho u %.3e, at x = 0.5 theta %.4f "
                     "(0.664) dstar %.4f (1.7208)\n", n, d, theta, dstar);
      }
      if (d < 1e-9) break;
    }
  }

  if (set.diag) {
    const LevelBox& ab = t.level_box(1, 1);
    for (int i : {1, ab.ni / 2, ab.ni}) {
      std::fprintf(stderr, "ahead i %d x %.4f u/U:", i, 0.5 * (ahead_node(i) + ahead_node(i + 1)));
      for (int j = 1; j <= 12; ++j) std::fprintf(stderr, " %.4f", velocity(ctx.flow, ab.index(i, j, k)));
      std::fprintf(stderr, "\n");
    }
  }
  // Skin friction as the solver applies it: the velocity of the wall cell over its distance from
  // the wall.
  const FaceMetrics& fj = ctx.metrics.j;
  for (int i = 1; i <= box.ni; ++i) {
    const Index c1 = box.index(i, 1, k);
    const double dudz = (ctx.flow.rho_u[c1] / ctx.flow.rho[c1]) / fj.low_face_distance[c1];
    r.x.push_back(plate_centre(i));
    r.cf.push_back(2.0 * dudz / (setup().reynolds * setup().mach));
  }
  if (set.turbulent) {
    // The monitor's measure beside it: the Green-Gauss du/dz of the first two cells extrapolated
    // linearly to the wall.
    viscous::VelocityGradients g;
    g.allocate(ctx.sizes.nijknb, two_d);
    viscous::velocity_gradients_2d(kes::MethodKey::LAMR, t, 1, ctx.flow, ctx.metrics, g);
    double w;
    const int i = cell_before(0.97, w);
    double cf[2];
    for (int q = 0; q < 2; ++q) {
      const Index c1 = box.index(i + q, 1, k), c2 = box.index(i + q, 2, k);
      const double g1 = g.du_dz[c1], g2 = g.du_dz[c2];
      cf[q] = 2.0 * (g1 - ((g2 - g1) * fj.low_face_distance[c1]) * fj.inverse_spacing[c2]) /
              (setup().reynolds * setup().mach);
    }
    std::fprintf(stderr, "  Cf(0.97) extrapolated from the cell gradients: %.6f\n",
                 (1.0 - w) * cf[0] + w * cf[1]);
    turbulent_report(ctx, box, k, r);
  }
  const double xm = 0.5;
  double wb;
  const int imid = cell_before(xm, wb);
  for (int j = 1; j <= box.nj; ++j) {
    const Index a = box.index(imid, j, k), b = box.index(imid + 1, j, k);
    r.eta.push_back(normal_centre(j) * std::sqrt(setup().reynolds / xm));
    r.u.push_back((1.0 - wb) * velocity(ctx.flow, a) + wb * velocity(ctx.flow, b));
    // Temperature relative to the free stream: (p / rho) / (1 / gamma).
    r.t.push_back(1.4 * ((1.0 - wb) * ctx.flow.p[a] / ctx.flow.rho[a] +
                         wb * ctx.flow.p[b] / ctx.flow.rho[b]));
  }
  thicknesses(ctx.flow, box, k, xm, r.theta, r.dstar);
  if (two_d)
    for (int b = 1; b <= 2; ++b) {
      const LevelBox& lb = t.level_box(b, 1);
      for (int j = 1; j <= lb.nj; ++j)
        for (int i = 1; i <= lb.ni; ++i) {
          const Index e = lb.index(i, j, 1);
          r.cells.push_back({ctx.flow.rho[e], ctx.flow.rho_u[e], ctx.flow.rho_w[e], ctx.flow.rho_e[e]});
        }
    }
  return r;
}

// Skin friction at x = 0.97, plate drag and the wall-law profile there (turbulent runs).
void turbulent_report(const SolverContext& ctx, const LevelBox& box, int k, PlateResult& r) {
  const PlateCase& set = setup();
  double drag = 0.0, cf097 = 0.0;
  for (std::size_t i = 0; i < r.x.size(); ++i) {
    drag += r.cf[i] * (plate_node(int(i) + 2) - plate_node(int(i) + 1));
    if (i + 1 < r.x.size() && r.x[i] <= 0.97 && 0.97 < r.x[i + 1])
      cf097 = r.cf[i] + (r.cf[i + 1] - r.cf[i]) * (0.97 - r.x[i]) / (r.x[i + 1] - r.x[i]);
  }
  drag /= set.length;
  r.cf_097 = cf097;
  r.drag = drag;
  std::fprintf(stderr, "turbulent plate: Cf(0.97) %.6f (0.00271), drag %.6f (0.00286)\n", cf097,
               drag);
  for (std::size_t i = 0; i < r.x.size(); i += std::max<std::size_t>(1, r.x.size() / 12))
    std::fprintf(stderr, "  x %.4f Cf %.6f\n", r.x[i], r.cf[i]);
  double w;
  const int i = cell_before(0.97, w);
  const double tau = 0.5 * cf097;  // tau_w / (rho U^2)
  const double utau = std::sqrt(tau);
  double peak = 0.0;
  for (int j = 1; j <= box.nj; ++j) {
    const Index n = box.index(i, j, k);
    peak = std::max(peak, ctx.viscous.eddy_viscosity[n]);
    const double yp = normal_centre(j) * setup().reynolds * utau;
    const double up = velocity(ctx.flow, n) / utau;
    if (j == 1) {
      r.wall_cell_y_plus = yp;
      r.wall_cell_u_plus = up;
    }
    if (j <= 40 || j % 4 == 0)
      std::fprintf(stderr,
                   "  j %2d y %.3e y+ %9.2f u+ %7.3f (log %7.3f) mut %9.3f nut %9.3f d %.3e "
                   "T %.4f\n",
                   j, normal_centre(j), yp, up, std::log(yp) / 0.41 + 5.0,
                   ctx.viscous.eddy_viscosity[n], ctx.viscous.nu_tilde[n],
                   ctx.viscous.wall_distance[n], 1.4 * ctx.flow.p[n] / ctx.flow.rho[n]);
  }
  std::fprintf(stderr, "  peak mu_t/mu at x = 0.97: %.2f\n", peak);
}

// The turbulent plate with the Roe scheme (five stages, upwind wall faces), four levels, the
// file's CFL scale 1: the run settles after about 30,000 cycles (largest change of rho u per 50
// cycles 1.2e-7), with Cf(0.97) = 0.002704 and drag 0.002865, the wall cell at u+ = y+ = 0.92
// and the profile on the log law above y+ = 30 (peak mu_t / mu about 210 at x = 0.97). The
// central scheme on the same grid gives Cf(0.97) 15 % high: its fourth-difference dissipation
// takes the wall cell's values as ghost values, which shears the viscous sublayer.
TEST(FlatPlate, TurbulentSkinFrictionAndDragOfTheVerificationCase) {
  static const PlateCase turbulent(true);
  active_setup = &turbulent;
  PlateResult r = run_plate(true);
  active_setup = nullptr;
  std::printf("turbulent flat plate: %d cycles (last change %.2e); Cf(0.97) = %.6f (reference "
              "0.00271), plate drag = %.6f (0.00286); wall cell y+ %.3f u+ %.3f\n",
              r.cycles, r.last_change, r.cf_097, r.drag, r.wall_cell_y_plus, r.wall_cell_u_plus);
  EXPECT_NEAR(r.cf_097, 0.00271, 0.04 * 0.00271);
  EXPECT_NEAR(r.drag, 0.00286, 0.04 * 0.00286);
  // The viscous sublayer: u+ = y+ in the wall cell.
  EXPECT_NEAR(r.wall_cell_u_plus / r.wall_cell_y_plus, 1.0, 0.05);
}

// The turbulent plate by hand: KES_PLATE_TURBULENT with the other variables.
TEST(FlatPlate, DISABLED_Turbulent) {
  const PlateResult r = run_plate(true);
  (void)r;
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
    const double blasius = 0.664 / std::sqrt(setup().reynolds * r.x[i]);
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

// The run reaches the 40,000-cycle cap, the largest change of rho u per 50 cycles at 7.4e-9. On
// this grid the skin friction lies within 0.7 % of 0.664/sqrt(Re_x) over x = 0.3..0.7 (mean ratio
// 1.0003) and the profile within 2.1 % of Blasius' (u/U = 0.624, 0.829, 0.938, 0.988 at
// eta = 2, 3, 4, 5). With half the cells along the plate the skin friction near x = 0.3 lies
// 3.2 % low: the leading edge needs the resolution. The profile lies a little below Blasius'
// mainly because the energy equation has no heat conduction: the wall temperature rises to 1.05
// times the free stream's, where an adiabatic wall with conduction would stay near 1.007, and the
// hotter, thinner gas near the wall thickens the layer. At Mach 0.4 the wall reaches 1.13 times the free-stream temperature
// and the skin friction lies 3.4 % low; with a first cell of 5e-5 it lies lower still, since
// without conduction the wall cell's temperature grows as the cell shrinks.
TEST(FlatPlate, SkinFrictionAndProfileFollowBlasius) {
  const PlateResult& r = two_d_plate();
  double mean = 0.0;
  const double err = mid_plate_cf_error(r, &mean);
  std::printf("2D flat plate: %d cycles (last change %.2e); mid-plate Cf/Blasius worst deviation "
              "%.4f, mean ratio %.4f\n",
              r.cycles, r.last_change, err, mean);
  for (std::size_t i = 0; i < r.x.size(); i += 8)
    std::printf("  x = %.4f  Cf = %.6e  Blasius %.6e\n", r.x[i], r.cf[i],
                0.664 / std::sqrt(setup().reynolds * r.x[i]));
  std::printf("  at x = 0.5: momentum thickness %.4f (Blasius 0.664), displacement thickness "
              "%.4f (1.7208), in units of sqrt(x nu / U)\n",
              r.theta, r.dstar);
  EXPECT_LT(err, 0.03);
  const double eta[4] = {2, 3, 4, 5}, fp[4] = {0.6298, 0.8461, 0.9555, 0.9916};
  for (std::size_t j = 0; j < r.eta.size(); j += (j < 30 ? 1 : 4))
    std::printf("  profile: eta %.3f u/U %.4f T/T0 %.4f\n", r.eta[j], r.u[j], r.t[j]);
  for (int q = 0; q < 4; ++q) {
    const double u = profile_at(r, eta[q]);
    std::printf("  eta %.0f: u/U = %.4f, Blasius %.4f\n", eta[q], u, fp[q]);
    EXPECT_LT(std::fabs(u / fp[q] - 1.0), 0.03) << "eta " << eta[q];
  }
}

// The same plate extruded into three dimensions, four cells across the span between symmetry
// planes, started from the settled two-dimensional flow: it runs to the 40,000-cycle cap, the
// largest change of rho u per 50 cycles falling slowly to 3.9e-9 (the three-dimensional scheme
// has its own dissipation constants, step and smoothing), with its mid-plate skin friction within
// 0.2 % of the two-dimensional one.
TEST(FlatPlate, ExtrudedBetweenSymmetryPlanesGivesTheTwoDimensionalSkinFriction) {
  const PlateResult& r2 = two_d_plate();
  const PlateResult r3 = run_plate(false, &r2);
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
