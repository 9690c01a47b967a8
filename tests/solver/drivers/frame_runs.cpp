// An elliptic cylinder turning about its axis in air at rest, computed twice: on the fixed grid in
// a frame of reference turning with the body (run type 1), and on a grid turning with the body
// (run type 2). Both store the absolute velocity, the first in the turning axes, so at the end of
// the runs the first run's momentum turned by the angle the grid has turned must give the second
// run's, and both must have the same density and pressure in every cell, within the
// discretisation error: the difference falls as the grid and the time step are refined together.
//
// What makes the two runs solve the same problem:
// - the far field is the j-max face of an O-grid at zero free-stream Mach number, whose ghost
//   state (the total conditions, the velocity toward the origin) is the same in both frames; a
//   far-field face with the ordinary subsonic-inflow state carries the free-stream direction in
//   the grid's own axes, which are the turning axes in run type 1, and the two runs then differ
//   by the boundary condition itself, whatever the refinement;
// - every step takes all its cycles (the residual tolerance is out of reach): a rigidly rotating
//   step would otherwise end its cycles at the convergence test, a step in a turning frame never,
//   and the difference would hold the iteration error of the looser one.
// What remains is the discretisation: the flow is steady in the turning frame but turns in the
// absolute frame, where the backward differences in time err by O(dt^2); and the limiter of the
// face reconstruction acts on each Cartesian momentum component, which differ between the two
// frames' axes, so the limited states differ where a component has an extremum. (On
// three-dimensional grids the limiter is also reduced above a Mach threshold drawn from the speed
// of the turning body; it must be drawn alike from a turning frame and from a turning grid.)
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "common/console.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/setup/startup.hpp"
#include "support/grids.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

namespace {

using kes::grid::Patch;
constexpr double kPi = 3.141592653589793;
constexpr double kOmega = 0.3;  // the body's tip (x = 1) moves at Mach 0.3

// An O-grid of ni x nj cells in the x-z plane about the ellipse x = cos t, z = 0.5 sin t, out to
// a circle of radius 10 with geometric stretching; i runs clockwise round the body (so that the
// cells have positive volumes), its two ends linked to each other; j-min is the wall. With nk > 0
// the grid is extruded along y into nk layers of 0.25 between two symmetry planes (k faces).
kes::grid::GridBlock ellipse_o_grid(int ni, int nj, int nk) {
  kes::grid::GridBlock g;
  g.dims.imax = ni + 1;
  g.dims.jmax = nj + 1;
  g.dims.kmax = nk + 1;
  const std::size_t n = static_cast<std::size_t>(ni + 1) * static_cast<std::size_t>(nj + 1) *
                        static_cast<std::size_t>(nk + 1);
  g.x.assign(n, 0.0);
  g.y.assign(n, 0.0);
  g.z.assign(n, 0.0);
  const double radius = 10.0, ratio = std::pow(radius, 1.0 / nj);
  for (int j = 1; j <= nj + 1; ++j) {
    const double s = (std::pow(ratio, j - 1) - 1.0) / (std::pow(ratio, nj) - 1.0);
    for (int i = 1; i <= ni + 1; ++i) {
      const double t = -2.0 * kPi * (i - 1) / ni;
      const double xb = std::cos(t), zb = 0.5 * std::sin(t);
      for (int k = 1; k <= nk + 1; ++k) {
        const std::size_t m = g.node_index(i, j, k);
        g.x[m] = xb + s * (radius * std::cos(t) - xb);
        g.y[m] = 0.25 * (k - 1);
        g.z[m] = zb + s * (radius * std::sin(t) - zb);
      }
    }
  }
  const int kface = nk > 0 ? -2 : 1;
  kes::testing::set_faces(g, {Patch{2, 1, 2}, Patch{2, 1, 1}, Patch{-1, 0, 0}, Patch{1, 0, 0},
                              Patch{kface, 0, 0}, Patch{kface, 0, 0}});
  return g;
}

struct Refinement {
  const char* scheme;  // SOLVER.CONVECTIVE_SCHEME
  int ni, nj;          // cells round the body and outward
  int nk;              // layers along the axis; 0 for a two-dimensional grid
  int steps;           // physical steps per period (a run is one period and three steps)
  int levels;          // multigrid levels
};

struct Run {
  kes::solver::SolverContext ctx;
  double end_time = 0.0;
};

void run_in_here(int run_type, const Refinement& r, Run& out) {
  auto keys = kes::testing::steady_euler_keys();
  keys["SIM.TYPE"] = "UNSTEADY";
  keys["SIM.UNSTEADY.TYPE"] = run_type == 1 ? "FIXED" : "RIGID";
  keys["FLOW.MACH"] = "0.0";
  keys["FLOW.INCIDENCE"] = "0.0";
  keys["FLOW.ROTATION.OMEGA"] = "0.3";
  keys["FLOW.ROTATION.AXIS"] = "Y";
  keys["SOLVER.CONVECTIVE_SCHEME"] = r.scheme;
  keys["SOLVER.STAGES"] = "5";
  keys["SOLVER.NUM_PERIODS"] = "1";
  keys["SOLVER.PERIOD_TIMESTEPS"] = std::to_string(r.steps);
  keys["SOLVER.MAX_CYCLES"] = "60";
  keys["SOLVER.MIN_CYCLES"] = "1";
  keys["SOLVER.RESID_TOLERANCE"] = "1.0E-30";
  keys["SOLVER.MULTIGRID.NUM_LEVELS"] = std::to_string(r.levels);
  keys["SOLVER.MULTIGRID.START"] = "1";
  keys["SOLVER.MULTIGRID.FINISH"] = "1";
  keys["SOLVER.MULTIGRID.PROLONG_MIN"] = "0.6";
  keys["SOLVER.MULTIGRID.PROLONG_MAX"] = "0.6";
  keys["OUTPUT.VERBOSE"] = "NO";
  keys["OUTPUT.UNSTEADY.SOLN_PERIOD"] = "100.0";
  keys["OUTPUT.UNSTEADY.STATE_PERIOD"] = "100.0";
  keys["OUTPUT.UNSTEADY.VORT_PERIOD"] = "100.0";
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg",
                                 kes::testing::make_grid({ellipse_o_grid(r.ni, r.nj, r.nk)}));
  kes::testing::write_control_file(keys);
  std::ostringstream log;
  std::istringstream in;
  kes::Console console(log, in, true);
  out.ctx = kes::solver::setup::run_startup(console);
  kes::solver::run_solver(out.ctx, console);
  out.end_time = 0.0;
  for (int s = 1; s <= out.ctx.motion.step_count; ++s)
    out.end_time += out.ctx.motion.step_table[static_cast<std::size_t>(s)];
}

struct Gap {
  double max_p = 0.0, mean_p = 0.0, max_rho = 0.0, max_momentum = 0.0;
  double disturbance = 0.0;  // largest |p - p_inf| of the rotating-grid run
};

// Both runs of one refinement, compared cell by cell in the absolute frame.
Gap frame_gap(const Refinement& r) {
  Run frame, grid;
  {
    kes::testing::TempDir dir;
    run_in_here(1, r, frame);
  }
  {
    kes::testing::TempDir dir;
    run_in_here(2, r, grid);
  }
  EXPECT_EQ(frame.end_time, grid.end_time);
  // The turning grid has turned by omega t about y: x' = c x + s z, z' = c z - s x.
  const double angle = kOmega * grid.end_time, c = std::cos(angle), s = std::sin(angle);
  const double p_inf = 1.0 / 1.4;
  const kes::solver::FlowState& a = frame.ctx.flow;
  const kes::solver::FlowState& b = grid.ctx.flow;
  Gap g;
  int cells = 0;
  kes::solver::for_interior_cells(
      grid.ctx.blocks.level_box(1, 1), [&](int, int, int, kes::solver::Index n) {
        const double mx = c * a.rho_u[n] + s * a.rho_w[n], mz = c * a.rho_w[n] - s * a.rho_u[n];
        const double dp = std::fabs(a.p[n] - b.p[n]);
        g.max_p = std::max(g.max_p, dp);
        g.mean_p += dp;
        g.max_rho = std::max(g.max_rho, std::fabs(a.rho[n] - b.rho[n]));
        g.max_momentum = std::max(g.max_momentum, std::hypot(mx - b.rho_u[n], mz - b.rho_w[n]));
        g.disturbance = std::max(g.disturbance, std::fabs(b.p[n] - p_inf));
        ++cells;
      });
  g.mean_p /= cells;
  std::cout << "[ figures  ] " << r.scheme << ", " << r.ni << " x " << r.nj << (r.nk > 0 ? " x " + std::to_string(r.nk) : std::string()) << " cells, " << r.steps
            << " steps a period: pressure difference largest " << g.max_p << ", mean "
            << g.mean_p << "; density " << g.max_rho << "; momentum " << g.max_momentum
            << "; largest |p - p_inf| " << g.disturbance << std::endl;
  return g;
}

// Two refinements: the grid and the time step halved together.
TEST(RotatingFrameAndGrid, AgreeCloserOnTheFinerGridAndStep) {
  const Gap coarse = frame_gap({"VANLEER", 16, 8, 0, 16, 2});
  const Gap fine = frame_gap({"VANLEER", 32, 16, 0, 32, 2});
  // The difference is a small part of the flow's own disturbance ...
  EXPECT_LT(fine.max_p, 0.5 * fine.disturbance);
  // ... and falls with the refinement, on the mean and in the largest difference.
  EXPECT_LT(fine.mean_p, 0.7 * coarse.mean_p);
  EXPECT_LT(fine.max_p, 0.85 * coarse.max_p);
  EXPECT_LT(fine.max_rho, 0.85 * coarse.max_rho);
}

// Three refinements (long: validation).
TEST(RotatingFrameAndGrid, AgreementFallsOverThreeRefinements) {
  const Refinement steps[] = {
      {"VANLEER", 16, 8, 0, 16, 2}, {"VANLEER", 32, 16, 0, 32, 2}, {"VANLEER", 64, 32, 0, 64, 3}};
  std::vector<Gap> gaps;
  for (const Refinement& r : steps) gaps.push_back(frame_gap(r));
  for (std::size_t k = 1; k < gaps.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "refinement " << k);
    EXPECT_LT(gaps[k].mean_p, 0.7 * gaps[k - 1].mean_p);
    EXPECT_LT(gaps[k].max_p, 0.85 * gaps[k - 1].max_p);
  }
  EXPECT_LT(gaps.back().max_p, 0.15 * gaps.back().disturbance);
}

// The same flow on the grid extruded along the axis between two symmetry planes: the
// three-dimensional reconstruction reduces its limiter where a cell's Mach number exceeds a
// threshold drawn from the speed of the turning body, which must be the same whether the frame or
// the grid turns; the two runs then differ exactly as on the two-dimensional grid.
TEST(RotatingFrameAndGrid, ExtrudedGridAgreesAsTheTwoDimensionalOne) {
  for (const char* scheme : {"VANLEER", "ROE"}) {
    SCOPED_TRACE(scheme);
    const Gap flat = frame_gap({scheme, 16, 8, 0, 16, 2});
    const Gap extruded = frame_gap({scheme, 16, 8, 2, 16, 2});
    EXPECT_NEAR(extruded.max_p, flat.max_p, 1e-3 * flat.max_p);
    EXPECT_NEAR(extruded.mean_p, flat.mean_p, 1e-3 * flat.mean_p);
    EXPECT_NEAR(extruded.max_rho, flat.max_rho, 1e-3 * flat.max_rho);
  }
}

}  // namespace
