// Turbulent flow past the NACA 0012 section through the real programs (tarvel -> kestranprep ->
// kestran), with the Spalart-Allmaras model.
//
// Validation: the NACA 0012 case of the public turbulence-modelling verification resource, Mach
// 0.15, Reynolds number 6e6 per chord, at 0, 10 and 15 degrees. Reference values of the model on
// the resource's finest grids: CL 1.091 at 10 degrees and 1.546 at 15 degrees (compared within
// 3 %); CD 0.00819, 0.01231 and 0.02124 (compared within 10 %, which covers the difference
// between this C-mesh and the resource's grid family). The loads are the window means of the
// solver's own finalloads.dat.
//
// The grid is tarvel's C-mesh of the bundled section, refined for a turbulent wall layer: the
// first cell 4e-6 chords high at the leading edge (the first cell centre at y+ below 1 where the
// skin friction peaks, Cf about 0.006 near the leading edge at 15 degrees), twice that at the
// trailing edge, where the layer is thicker and the friction lower; 513 points on the section, 97
// on each side of the wake cut and 193 outward to the far field 250 chords away. The cell counts
// (96 along each wake side, 512 round the section, 192 outward) halve three times: four
// multigrid levels.
//
// Why so fine a grid. The far field takes the free stream with no correction for the section's
// circulation, which at R chords lowers the incidence by about CL c / (4 pi R) and adds about CL
// times that to the drag: 0.24 degrees and 38 % of the drag at 10 degrees with R = 20, nothing
// that shows at R = 250. And the upwind schemes' limited face states drop to first order at
// every extremum, the suction peak among them, so the grid adds drag of its own. An inviscid run
// (KES_DIAG_METHOD=EULER, Roe scheme, first cell 1e-4, far field 250 chords) at 10 degrees gives
// that drag directly, since a two-dimensional section in inviscid flow has none:
//   points on the section x outward    257 x 97   257 x 193   513 x 97   1025 x 97   513 x 193
//   inviscid drag                       0.00327    0.00238     0.00196    0.00187     0.00079
// Only refining both directions brings it down. The turbulent runs follow the inviscid ones
// (Roe scheme, far field 250 chords, 10 degrees; the reference CL 1.091, CD 0.01231):
//   257 x 97, 20,000 cycles: CL 1.0853, CD 0.01578 (28 % high: the inviscid 0.0033 is the excess)
//   513 x 97, 13,900 cycles: CL 1.0917, CD 0.01471 (19 % high; the drag fell by 2.5e-5 per 1,000
//     cycles at the end, the lift rose by 4e-4)
//   513 x 193, 20,000 cycles: CL 1.0903 (0.06 % low), CD 0.01259 (2.3 % high): both figures met;
//     over the last 2,000 cycles CL rose by 3.7e-4 and CD fell by 1.2e-5; y+ of the wall cells
//     0.65 mean, 1.47 largest (eight threads, about 100 minutes on a shared machine)
// At the other two angles on 513 x 193 (seven threads each, two runs at a time):
//   15 degrees, 20,000 cycles: CL 1.5543 (0.5 % high), CD 0.02098 (1.2 % low); over the last
//     2,000 cycles CL rose by 2.0e-3 and CD fell by 1.3e-4; y+ 0.58 mean, 1.75 largest
//   0 degrees, stopped at 11,400 cycles: CL -7e-5, CD 0.00834 (1.9 % high; it fell by 6.7e-6
//     over the last 1,000 cycles)
// The zero-incidence run diverged at cycle 2,327 (on 257 x 97 at 2,545) until the update of
// rho nu~ took its diffusion implicitly: the wake then lies along the cut, in cells some 1e-5
// chords high with an eddy viscosity near 500, where the explicit diffusion outran its stability
// limit at the convective local step (see update_sa_variable_2d). The 10 and 15 degree runs
// were made before that change, which leaves a converged state as it is.
//
// A harness for one run by hand, with its settings from KES_DIAG_* variables, follows the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chain.hpp"

namespace {

using kes::e2e::ChainOptions;
using kes::e2e::ChainResult;
using kes::e2e::run_chain;

// The grid and the solver settings of one run.
struct TurbulentRun {
  double incidence = 0.0;
  // tarvel's C-mesh (see the head of the file).
  int surface_points = 513, wake_points = 97, normal_points = 193;
  double first_height = 4.0e-6, trailing_edge_ratio = 2.0, far_field = 250.0;
  // The solver. The Roe scheme with five stages and upwind wall faces: the central scheme's
  // fourth differences take the wall cell's own values beyond the no-slip wall and shear the
  // viscous sublayer (on the turbulent flat plate the skin friction comes out 15 % high; here
  // the drag at zero incidence 11 % high after 20,000 cycles). The turbulent wall layers settle
  // in some 30,000 explicit multigrid cycles (the flat plate's), and the run goes its whole
  // length (see the tolerance below). Four levels: the grid's cell counts allow no more.
  int max_cycles = 30000, min_cycles = 30000, levels = 4, stages = 5;
  std::string scheme = "ROE", wall_faces = "UPWIND", cfl = "1.0", tolerance = "1.0E-12",
              samples = "200";
  std::map<std::string, std::string> keys;  // further keys of kestran.conf
};

std::string exponent_form(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6e", v);
  return text;
}

ChainOptions options_of(const TurbulentRun& t, const std::string& name) {
  ChainOptions o;
  o.name = name;
  o.tarvel_conf = "tarvel-cmesh.conf";
  o.tarvel_keys = {{"SURFACE.NI", std::to_string(t.surface_points)},
                   {"GRID.NWAKE", std::to_string(t.wake_points)},
                   {"GRID.NJ", std::to_string(t.normal_points)},
                   {"GRID.FARFIELD", exponent_form(t.far_field)},
                   {"SURFACE.FIRSTCELLHEIGHT", exponent_form(t.first_height)},
                   {"SURFACE.FCHRATIO", exponent_form(t.trailing_edge_ratio)}};
  o.grid_file = "naca0012c.mxg";
  o.run_post = false;
  char incidence[32];
  std::snprintf(incidence, sizeof incidence, "%.4f", t.incidence);
  o.keys = {
      {"SIM.MESH_FILENAME", "naca0012c.mxg"},
      {"FLOW.MACH", "0.15"},
      {"FLOW.INCIDENCE", incidence},
      {"FLOW.REYNOLDS_NUM", "6.0E6"},
      {"SOLVER.METHOD", "TURBULENT"},
      {"SOLVER.TURBULENCE_MODEL", "SPALART-ALLMARAS"},
      {"SOLVER.CONVECTIVE_SCHEME", t.scheme},
      {"SOLVER.STAGES", std::to_string(t.stages)},
      {"SOLVER.WALL_FACE_TYPE", t.wall_faces},
      // The reader halves the CFL scale of viscous runs. The cells of the wall layer are some
      // thousand times longer than high; 1.0 is the flat plate's largest scale with the Roe
      // scheme (the central scheme's cycle oscillates without settling at 0.75 here and runs at
      // 0.5).
      {"SOLVER.CFL_SCALE", t.cfl},
      {"SOLVER.MULTIGRID.NUM_LEVELS", std::to_string(t.levels)},
      // The coarse-level corrections of the eddy-viscosity variable: the factor falls from 0.9
      // to 0.1 as the turbulence residual settles (as on the flat plate); larger corrections
      // late in the run kick the wall layer's production about.
      {"SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL", "0.1"},
      {"SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL", "0.9"},
      // The monitor's convergence test takes the smallest of the residual and the scatters of
      // the loads and of the flow sums over the window. The flow sums settle long before the
      // loads of the wall layers do (at 10 degrees, after 3000 cycles the drag still falls 2 %
      // per thousand cycles while the flow sums' scatter is near 1e-7), so no tolerance stops
      // the run at the right time: the run goes its whole length (MIN_CYCLES = MAX_CYCLES,
      // a tolerance that nothing reaches) and the test checks the drift of the loads over its
      // last cycles instead. finalloads.dat then holds the loads averaged over the window.
      {"SOLVER.NUM_SAMPLES", t.samples},
      {"SOLVER.RESID_TOLERANCE", t.tolerance},
      {"SOLVER.MIN_CYCLES", std::to_string(t.min_cycles)},
      {"SOLVER.MAX_CYCLES", std::to_string(t.max_cycles)},
      // The quiet log: the console gets no line per cycle.
      {"OUTPUT.VERBOSE", "NO"},
      // One solution dump, at the last cycle, for the y+ of the wall cells.
      {"OUTPUT.STEADY.SOLN_FREQ", std::to_string(t.max_cycles)},
      {"OUTPUT.STEADY.VORT_FREQ", std::to_string(t.max_cycles + 1)},
      {"OUTPUT.STEADY.STATE_FREQ", std::to_string(t.max_cycles + 1)}};
  for (const auto& [k, v] : t.keys) o.keys[k] = v;
  return o;
}

// The first cell heights on the section (block 2, j-min face) of the run's grid: smallest and
// largest over the section.
std::pair<double, double> first_cell_heights(const ChainResult& r) {
  const kes::grid::MultiblockGrid g = kes::grid::read_raw_grid(
      r.folder / "naca0012c.mxg", kes::grid::CoordinatePrecision::Double);
  const kes::grid::GridBlock& s = g.blocks.at(1);
  double lo = 1e30, hi = 0.0;
  for (int i = 1; i <= s.dims.imax; ++i) {
    const std::size_t a = s.node_index(i, 1, 1), b = s.node_index(i, 2, 1);
    const double h = std::hypot(s.x[b] - s.x[a], s.z[b] - s.z[a]);
    lo = std::min(lo, h);
    hi = std::max(hi, h);
  }
  return {lo, hi};
}

// y+ of the first cell centres on the section, from the run's last solution dump of the section
// block: y+ = d u_tau / nu with the wall shear from the tangential velocity of the first cell
// over its wall distance d (the viscous sublayer's linear profile), in the solver's units (free
// stream density 1, speed Mach, viscosity Mach / Re at the free-stream temperature, which the
// wall of this low-speed flow keeps to a few parts in a thousand). Largest and mean over the
// section's wall cells; zeros when there is no dump.
std::pair<double, double> first_cell_y_plus(const ChainResult& r, double mach, double reynolds) {
  if (r.dumps.empty()) return {0.0, 0.0};
  const kes::grid::MultiblockGrid g = kes::grid::read_raw_grid(
      r.folder / "naca0012c.mxg", kes::grid::CoordinatePrecision::Double);
  const kes::grid::GridBlock& s = g.blocks.at(1);
  char name[64];
  std::snprintf(name, sizeof name, "SOLUTION/block_out_0002_%04d_1", r.dumps.back());
  std::ifstream in(r.folder / name);
  double largest = 0.0, sum = 0.0;
  int cells = 0;
  std::string line;
  for (int i = 1; i < s.dims.imax && std::getline(in, line); ++i) {
    std::istringstream f(line);
    double rho = 0, ru = 0, rv = 0, rw = 0;
    if (!(f >> rho >> ru >> rv >> rw)) break;
    const std::size_t n1 = s.node_index(i, 1, 1), n2 = s.node_index(i + 1, 1, 1);
    const std::size_t n3 = s.node_index(i, 2, 1), n4 = s.node_index(i + 1, 2, 1);
    const double tx = s.x[n2] - s.x[n1], tz = s.z[n2] - s.z[n1], len = std::hypot(tx, tz);
    const double cx = 0.25 * (s.x[n1] + s.x[n2] + s.x[n3] + s.x[n4]) - s.x[n1];
    const double cz = 0.25 * (s.z[n1] + s.z[n2] + s.z[n3] + s.z[n4]) - s.z[n1];
    const double d = std::fabs(tx * cz - tz * cx) / len;  // centre to the wall face
    const double ut = std::fabs(ru * tx + rw * tz) / (rho * len);
    const double y_plus = std::sqrt(rho * ut * d * reynolds / mach);
    largest = std::max(largest, y_plus);
    sum += y_plus;
    ++cells;
  }
  return {largest, cells ? sum / cells : 0.0};
}

// The cycles over which the drift of the loads is measured at the end of a run.
constexpr int kDriftCycles = 2000;

// The central scheme's run on the thin wall cells (TurbulentCentral below): its cycles and the
// window means it ends with (measured: CL 1.09778, CD 0.016899; over its last 2,000 cycles the
// lift rose by 1.4e-3 and the drag fell by 3.1e-4, log10 residual -6.06).
constexpr int kCentralCycles = 10000;
constexpr double kCentralCl = 1.0978, kCentralCd = 0.01690;

struct Figures {
  double cl = 0.0, cd = 0.0;
  int cycles = 0;
  double log_residual = 0.0, log_turbulence_residual = 0.0;
  // Change of the loads over the last kDriftCycles cycles of the run log.
  double cl_drift = 0.0, cd_drift = 0.0;
};

Figures figures_of(const ChainResult& r) {
  Figures f;
  f.cl = r.loads.cl;
  f.cd = r.loads.cd;
  if (r.history.empty()) return f;
  const kes::e2e::ConvergenceLine& last = r.history.back();
  f.cycles = last.cycle;
  f.log_residual = last.log_residual;
  f.log_turbulence_residual = last.log_turbulence_residual;
  for (const kes::e2e::ConvergenceLine& l : r.history)
    if (l.cycle == last.cycle - kDriftCycles) {
      f.cl_drift = last.cl - l.cl;
      f.cd_drift = last.cd - l.cd;
    }
  return f;
}

// One angle of the verification case: the incidence and the reference loads (a lift of zero is
// not compared in ratio: at zero incidence the lift must be zero to the grid's asymmetry).
struct VerificationAngle {
  const char* name;
  double incidence, cl, cd;
};

class TurbulentNaca0012 : public ::testing::TestWithParam<VerificationAngle> {};

TEST_P(TurbulentNaca0012, LiftAndDragOfTheVerificationCase) {
  const VerificationAngle& a = GetParam();
  TurbulentRun t;
  t.incidence = a.incidence;
  const ChainResult r = run_chain(options_of(t, std::string("turbulent-") + a.name));
  ASSERT_EQ(r.tarvel.exit_status, 0) << r.tarvel.console;
  ASSERT_EQ(r.prep.exit_status, 0) << r.prep.console;
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_TRUE(r.has_final_loads) << r.summary();
  const auto [h_lo, h_hi] = first_cell_heights(r);
  const Figures f = figures_of(r);
  const auto [y_max, y_mean] = first_cell_y_plus(r, 0.15, 6.0e6);
  std::cout << "[ figures  ] turbulent NACA 0012, M 0.15, Re 6e6, " << a.incidence
            << " deg: CL " << f.cl << " (reference " << a.cl << "), CD " << f.cd
            << " (reference " << a.cd << "), cycles " << f.cycles << " of " << r.max_cycles
            << ", change over the last " << kDriftCycles << " cycles CL " << f.cl_drift
            << ", CD " << f.cd_drift << ", log10 residual " << f.log_residual << " (turbulence "
            << f.log_turbulence_residual << "), first cell " << h_lo << " to " << h_hi
            << " chords, y+ of the first cell centres " << y_mean << " mean, " << y_max
            << " largest" << std::endl;
  // The grid is the one the figures were obtained on, and the wall cells resolve the viscous
  // sublayer.
  EXPECT_NEAR(h_lo, t.first_height, 0.05 * t.first_height);
  EXPECT_LT(y_mean, 1.0);
  EXPECT_LT(y_max, 5.0);
  // The loads have settled: their drift over the last cycles is well inside the tolerances.
  EXPECT_LT(std::fabs(f.cl_drift), 0.003) << r.summary();
  EXPECT_LT(std::fabs(f.cd_drift), 0.02 * a.cd) << r.summary();
  if (a.cl == 0.0)
    EXPECT_LT(std::fabs(f.cl), 0.005) << r.summary();
  else
    EXPECT_LT(std::fabs(f.cl / a.cl - 1.0), 0.03) << r.summary();
  EXPECT_LT(std::fabs(f.cd / a.cd - 1.0), 0.10) << r.summary();
  kes::e2e::remove_run_folder(r);
}

INSTANTIATE_TEST_SUITE_P(Turbulent, TurbulentNaca0012,
                         ::testing::Values(VerificationAngle{"Alpha0", 0.0, 0.0, 0.00819},
                                           VerificationAngle{"Alpha10", 10.0, 1.091, 0.01231},
                                           VerificationAngle{"Alpha15", 15.0, 1.546, 0.02124}),
                         [](const ::testing::TestParamInfo<VerificationAngle>& i) {
                           return std::string(i.param.name);
                         });

// The central scheme on a user's turbulent O-mesh: 257 points round the section, the far field
// 20 chords out, wall cells 1e-6 chords high (y+ below 1), 129 points outward. tarvel's O-mesh
// with 513 points outward, each outward line redistributed along its own arc length to a
// geometric spacing from the first cell (ratio 1.12): the grid o0012-257x129-r20-h1e-6 of
// bench/grid_family.py. Cells of the wall rows 630 to 12,000 times longer than high.
void redistribute_outward_lines(kes::grid::MultiblockGrid& g, int nodes, double first) {
  for (kes::grid::GridBlock& b : g.blocks) {
    const int ni = b.dims.imax, nj0 = b.dims.jmax, cells = nodes - 1;
    std::vector<double> x(static_cast<std::size_t>(ni) * nodes), z(x.size()), y(x.size(), 0.0);
    for (int i = 1; i <= ni; ++i) {
      std::vector<double> s(1, 0.0);
      for (int j = 2; j <= nj0; ++j) {
        const std::size_t a = b.node_index(i, j - 1, 1), c = b.node_index(i, j, 1);
        s.push_back(s.back() + std::hypot(b.x[c] - b.x[a], b.z[c] - b.z[a]));
      }
      // The ratio whose geometric cells from `first` add up to the line's length.
      auto total = [&](double r) { return first * (std::pow(r, cells) - 1.0) / (r - 1.0); };
      double lo = 1.0 + 1e-9, hi = 3.0;
      for (int n = 0; n < 200; ++n) (total(0.5 * (lo + hi)) < s.back() ? lo : hi) = 0.5 * (lo + hi);
      const double r = 0.5 * (lo + hi), scale = s.back() / total(r);
      int seg = 0;
      double t = 0.0;
      for (int j = 1; j <= nodes; ++j) {
        if (j > 1) t += first * std::pow(r, j - 2) * scale;
        while (seg < nj0 - 2 && s[seg + 1] < t) ++seg;
        const double w = std::clamp((t - s[seg]) / (s[seg + 1] - s[seg]), 0.0, 1.0);
        const std::size_t a = b.node_index(i, seg + 1, 1), c = b.node_index(i, seg + 2, 1);
        const int jj = j == nodes ? nj0 : 0;  // the far-field node itself
        const std::size_t out = static_cast<std::size_t>(j - 1) * ni + (i - 1);
        x[out] = jj ? b.x[b.node_index(i, nj0, 1)] : b.x[a] + w * (b.x[c] - b.x[a]);
        z[out] = jj ? b.z[b.node_index(i, nj0, 1)] : b.z[a] + w * (b.z[c] - b.z[a]);
      }
    }
    b.dims.jmax = nodes;
    b.x = std::move(x);
    b.y = std::move(y);
    b.z = std::move(z);
  }
}

// The recommendation for the central scheme in turbulent runs on such cells: four stages at
// CFL scale 0.65 (0.325 after the viscous halving) and coarse-level corrections of 0.5. With
// the turbulent example's 0.8 the cycle itself is unstable on wall cells this thin (the
// divergence of this grid at cycle 1,276, bench/lowmach_study.md): a smooth mode that the fine
// sweeps leave alone grows by the coarse levels' over-correction. The figures: the run
// o6-turb-p05 of bench/lowmach_study.md (10,000 of its 12,000 cycles).
TEST(TurbulentCentral, Naca0012AtTenDegreesOnThinWallCells) {
  TurbulentRun t;
  t.incidence = 10.0;
  t.scheme = "JAMESON";
  t.stages = 4;
  t.cfl = "0.65";
  t.levels = 6;
  t.max_cycles = t.min_cycles = kCentralCycles;
  t.keys = {{"SOLVER.MULTIGRID.PROLONG_MIN", "0.5"}, {"SOLVER.MULTIGRID.PROLONG_MAX", "0.5"},
            {"SOLVER.MULTIGRID.PROLONG_CFL", "1.0"}, {"SIM.MESH_FILENAME", "naca0012.mxg"}};
  ChainOptions o = options_of(t, "turbulent-central-o257");
  o.tarvel_conf = "tarvel.conf";
  o.tarvel_keys = {{"SURFACE.NI", "257"}, {"GRID.NJ", "513"}, {"GRID.FARFIELD", "20.0"}};
  o.grid_file = "naca0012.mxg";
  o.change_grid = [](kes::grid::MultiblockGrid& g) { redistribute_outward_lines(g, 129, 1e-6); };
  const ChainResult r = run_chain(o);
  ASSERT_EQ(r.tarvel.exit_status, 0) << r.tarvel.console;
  ASSERT_EQ(r.prep.exit_status, 0) << r.prep.console;
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_TRUE(r.has_final_loads) << r.summary();
  const Figures f = figures_of(r);
  std::cout << "[ figures  ] central scheme, turbulent NACA 0012 on the 257 x 129 O-mesh with wall "
            << "cells of 1e-6, 10 deg: CL " << f.cl << ", CD " << f.cd << ", cycles " << f.cycles
            << ", change over the last " << kDriftCycles << " cycles CL " << f.cl_drift << ", CD "
            << f.cd_drift << ", log10 residual " << f.log_residual << std::endl;
  // The loads of the study's run. The verification case's lift is 1.091; on this grid an
  // implicit upwind code gives CL 1.0845, CD 0.01445, and the Roe scheme with the turbulent
  // example's settings CL 1.0909, CD 0.0186 to 0.0188 (its limited face states add pressure drag
  // at the suction peak at this Mach number; the far field at 20 chords adds drag to every
  // scheme). The central drag still falls by 1.5e-4 per 1,000 cycles here.
  EXPECT_NEAR(f.cl, kCentralCl, 0.005) << r.summary();
  EXPECT_NEAR(f.cd, kCentralCd, 0.0003) << r.summary();
  EXPECT_LT(f.cd, 0.0180) << r.summary();  // below the Roe scheme's on this grid
  EXPECT_LT(std::fabs(f.cl_drift), 0.003) << r.summary();
  EXPECT_LT(std::fabs(f.cd_drift), 0.0005) << r.summary();
  kes::e2e::remove_run_folder(r);
}

}  // namespace

// A harness for one run by hand (not part of the test set): run with
// --gtest_also_run_disabled_tests --gtest_filter=Turbulent.DISABLED_Naca0012OneAngle and the
// variables below (unset ones keep the validation run's settings); KES_E2E_KEEP keeps the run
// folder. It prints the loads, the cycles used and every KES_DIAG_EVERY-th line of the run log.
//   KES_DIAG_INCIDENCE (degrees), KES_DIAG_CYCLES (SOLVER.MAX_CYCLES), KES_DIAG_MIN_CYCLES,
//   KES_DIAG_CFL (SOLVER.CFL_SCALE), KES_DIAG_LEVELS, KES_DIAG_STAGES, KES_DIAG_SCHEME
//   (JAMESON, ROE, VANLEER), KES_DIAG_WALL_FACE (SOLVER.WALL_FACE_TYPE), KES_DIAG_TOLERANCE,
//   KES_DIAG_SAMPLES (SOLVER.NUM_SAMPLES), KES_DIAG_PROLONG_MIN, KES_DIAG_PROLONG_MAX (the flow's
//   coarse-level factors), KES_DIAG_TURB_PROLONG_MIN, KES_DIAG_TURB_PROLONG_MAX; the grid:
//   KES_DIAG_SURFACE_POINTS, KES_DIAG_WAKE_POINTS, KES_DIAG_NORMAL_POINTS,
//   KES_DIAG_FIRST_HEIGHT, KES_DIAG_TE_RATIO, KES_DIAG_FARFIELD (chords); KES_DIAG_METHOD
//   (SOLVER.METHOD, e.g. EULER for the grid's spurious drag); KES_DIAG_KEYS, further keys of
//   kestran.conf as KEY=VALUE pairs separated by semicolons.
namespace {

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

double env_double(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v ? std::atof(v) : fallback;
}

std::string env_text(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : fallback;
}

TEST(Turbulent, DISABLED_Naca0012OneAngle) {
  TurbulentRun t;
  t.incidence = env_double("KES_DIAG_INCIDENCE", 10.0);
  t.max_cycles = env_int("KES_DIAG_CYCLES", 2000);
  t.min_cycles = env_int("KES_DIAG_MIN_CYCLES", t.max_cycles);
  t.levels = env_int("KES_DIAG_LEVELS", t.levels);
  t.stages = env_int("KES_DIAG_STAGES", t.stages);
  t.scheme = env_text("KES_DIAG_SCHEME", t.scheme);
  t.wall_faces = env_text("KES_DIAG_WALL_FACE", t.wall_faces);
  t.cfl = env_text("KES_DIAG_CFL", t.cfl);
  t.tolerance = env_text("KES_DIAG_TOLERANCE", t.tolerance);
  t.samples = env_text("KES_DIAG_SAMPLES", t.samples);
  t.surface_points = env_int("KES_DIAG_SURFACE_POINTS", t.surface_points);
  t.wake_points = env_int("KES_DIAG_WAKE_POINTS", t.wake_points);
  t.normal_points = env_int("KES_DIAG_NORMAL_POINTS", t.normal_points);
  t.first_height = env_double("KES_DIAG_FIRST_HEIGHT", t.first_height);
  t.trailing_edge_ratio = env_double("KES_DIAG_TE_RATIO", t.trailing_edge_ratio);
  t.far_field = env_double("KES_DIAG_FARFIELD", t.far_field);
  const std::pair<const char*, const char*> keys[] = {
      {"KES_DIAG_METHOD", "SOLVER.METHOD"},
      {"KES_DIAG_PROLONG_MIN", "SOLVER.MULTIGRID.PROLONG_MIN"},
      {"KES_DIAG_PROLONG_MAX", "SOLVER.MULTIGRID.PROLONG_MAX"},
      {"KES_DIAG_TURB_PROLONG_MIN", "SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL"},
      {"KES_DIAG_TURB_PROLONG_MAX", "SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL"}};
  for (const auto& [env, key] : keys)
    if (const char* v = std::getenv(env)) t.keys[key] = v;
  std::istringstream more(env_text("KES_DIAG_KEYS", ""));
  for (std::string pair; std::getline(more, pair, ';');)
    if (const std::size_t eq = pair.find('='); eq != std::string::npos)
      t.keys[pair.substr(0, eq)] = pair.substr(eq + 1);
  const ChainResult r = run_chain(options_of(t, "turbulent-diag"));
  const int every = std::max(1, env_int("KES_DIAG_EVERY", 500));
  for (std::size_t n = 0; n < r.history.size(); ++n)
    if (r.history[n].cycle % every == 0 || n + 1 == r.history.size())
      std::printf("cycle %6d log10 residual %6.2f (turbulence %6.2f) CL %.5f CD %.6f\n",
                  r.history[n].cycle, r.history[n].log_residual,
                  r.history[n].log_turbulence_residual, r.history[n].cl, r.history[n].cd);
  const Figures f = figures_of(r);
  std::printf("incidence %.2f: exit status %d, finalloads %s, CL %.5f CD %.6f, cycles %d of %d, "
              "change over the last %d cycles CL %.5f CD %.6f\n",
              t.incidence, r.solver.exit_status, r.has_final_loads ? "written" : "missing", f.cl,
              f.cd, f.cycles, r.max_cycles, kDriftCycles, f.cl_drift, f.cd_drift);
  if (r.tarvel.exit_status == 0) {
    const auto [lo, hi] = first_cell_heights(r);
    const auto [y_max, y_mean] = first_cell_y_plus(r, 0.15, 6.0e6);
    std::printf("first cell heights on the section: %.3e to %.3e chords; y+ of the first cell "
                "centres %.2f mean, %.2f largest\n",
                lo, hi, y_mean, y_max);
  }
  if (r.solver.exit_status != 0) std::printf("%s\n", r.summary().c_str());
  kes::e2e::remove_run_folder(r);
}

}  // namespace
