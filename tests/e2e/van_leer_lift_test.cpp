// The transonic lift of van Leer's splitting against Roe's on the bundled section and its
// refinement (Mach 0.8, 1.25 degrees, Euler; each run converged): the measured behaviour of the
// scheme, which these runs hold. Van Leer's lift stands 5 to 6 % above Roe's on the 129 x 49
// O-mesh and about 4 % above on the 257 x 97 one: the gap narrows with the grid, but far more
// slowly than a second-order error would (about as h^0.5, not h^2), while Roe's lift moves by
// about 1 %. The shocks stand at the same places for both schemes. The extra lift shows along the
// whole chord: behind the lower shock the lower surface carries a nearly even higher pressure,
// the suction plateau of the upper surface is a little deeper, and the upper shock is a little
// steeper at its foot (about half of the gap). It is made at the leading edge: Roe's splitting
// everywhere but on the faces across the flow around the stagnation point (normal Mach number
// below 0.3), which take van Leer's, gives 98 % of van Leer's extra lift on the coarse grid and
// 86 % on the fine one. There the flow's own fluxes vanish, and van Leer's dissipation, of the
// order of the speed of sound on every wave, is not small beside them as Roe's (of the order of
// the flow speed on the entropy and shear waves) is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "chain.hpp"
#include "common/gridfile.hpp"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

constexpr double kMach = 0.8, kGamma = 1.4;

// The settings under which the three schemes converge on both grids: CFL_SCALE 0.6, the
// coarse-level corrections from 0.6 down to 0.3, the wall cell's pressure at the wall, five stages.
ChainOptions upwind_case(const std::string& scheme, int ni, int nj) {
  ChainOptions o;
  o.name = scheme + std::to_string(ni);
  o.keys = {{"FLOW.MACH", "0.8"},
            {"SOLVER.CONVECTIVE_SCHEME", scheme},
            {"SOLVER.STAGES", "5"},
            {"SOLVER.CFL_SCALE", "0.6"},
            {"SOLVER.MULTIGRID.PROLONG_MAX", "0.6"},
            {"SOLVER.MULTIGRID.PROLONG_MIN", "0.3"},
            {"SOLVER.WALL_PRESSURE_TYPE", "1ST"},
            // The figures below were measured with these two: the bundled case's 1E-8 stops the
            // run on the loads' scatter before the residual reaches the check below.
            {"SOLVER.RESID_TOLERANCE", "1.0E-10"},
            {"SOLVER.MULTIGRID.PROLONG_CFL", "1.0"}};
  o.tarvel_keys = {{"SURFACE.NI", std::to_string(ni)}, {"GRID.NJ", std::to_string(nj)}};
  o.run_post = false;
  return o;
}

// Pressure coefficient of the wall cells along the chord: x/c of each wall face and its Cp, for
// the upper and the lower surface, each in order of x.
struct Surface {
  std::vector<std::pair<double, double>> upper, lower;
};

Surface wall_pressure(const ChainResult& r) {
  Surface s;
  const grid::MultiblockGrid g =
      grid::read_raw_grid(r.folder / "naca0012.mxg", grid::CoordinatePrecision::Double);
  const grid::GridBlock& b = g.blocks.at(0);
  std::string loads;
  for (const auto& e : fs::directory_iterator(r.folder / "LOADS"))
    if (e.path().extension() != ".dat" && e.path().string() > loads) loads = e.path().string();
  std::ifstream in(loads);
  double angle = 0.0;
  in >> angle;
  for (int i = 1; i < b.dims.imax; ++i) {
    double p = 0.0;
    in >> p;
    EXPECT_TRUE(in) << loads << ": face " << i;
    const std::size_t a = b.node_index(i, 1, 1), c = b.node_index(i + 1, 1, 1);
    const double x = 0.5 * (b.x[a] + b.x[c]), z = 0.5 * (b.z[a] + b.z[c]);
    (z > 0 ? s.upper : s.lower).push_back({x, (p - 1 / kGamma) / (0.5 * kMach * kMach)});
  }
  std::sort(s.upper.begin(), s.upper.end());
  std::sort(s.lower.begin(), s.lower.end());
  return s;
}

// Cp at x/c, linear between the wall faces.
double cp_at(const std::vector<std::pair<double, double>>& side, double x) {
  for (std::size_t k = 1; k < side.size(); ++k)
    if (side[k].first >= x) {
      const auto& a = side[k - 1];
      const auto& b = side[k];
      return a.second + (x - a.first) / (b.first - a.first) * (b.second - a.second);
    }
  return side.back().second;
}

// x/c of the steepest rise of Cp between 10 % and 90 % chord: the shock.
double shock_at(const std::vector<std::pair<double, double>>& side) {
  double best = -1e300, at = 0.0;
  for (std::size_t k = 1; k < side.size(); ++k) {
    const auto& a = side[k - 1];
    const auto& b = side[k];
    if (a.first < 0.1 || b.first > 0.9) continue;
    const double rise = (b.second - a.second) / (b.first - a.first);
    if (rise > best) {
      best = rise;
      at = 0.5 * (a.first + b.first);
    }
  }
  return at;
}

struct SchemeRun {
  double cl = 0.0, cd = 0.0;
  Surface wall;
};

SchemeRun converged(const ChainOptions& o) {
  const ChainResult r = run_chain(o);
  SchemeRun out;
  EXPECT_EQ(r.solver.exit_status, 0) << r.summary();
  EXPECT_FALSE(r.dumps.empty()) << "the run did not converge\n" << r.summary();
  EXPECT_TRUE(r.has_final_loads) << r.summary();
  if (r.history.empty() || !r.has_final_loads) return out;
  EXPECT_LE(r.history.back().log_residual, -5.0) << r.summary();
  out.cl = r.loads.cl;
  out.cd = r.loads.cd;
  out.wall = wall_pressure(r);
  remove_run_folder(r);
  return out;
}

TEST(Physics, VanLeerTransonicLiftAboveRoesClosesSlowlyWithTheGrid) {
  struct Grid {
    int ni, nj;
    double gap_low, gap_high;  // van Leer's lift over Roe's, less 1
  };
  // Measured: +5.65 % and +3.82 %.
  const Grid grids[2] = {{129, 49, 0.045, 0.070}, {257, 97, 0.028, 0.048}};
  double gap[2] = {0, 0}, roe_cl[2] = {0, 0};
  for (int g = 0; g < 2; ++g) {
    const Grid& grid = grids[g];
    SCOPED_TRACE(::testing::Message() << grid.ni << " x " << grid.nj);
    const SchemeRun roe = converged(upwind_case("ROE", grid.ni, grid.nj));
    const SchemeRun vl = converged(upwind_case("VANLEER", grid.ni, grid.nj));
    ASSERT_GT(roe.cl, 0.3);
    roe_cl[g] = roe.cl;
    gap[g] = vl.cl / roe.cl - 1;
    EXPECT_GE(gap[g], grid.gap_low) << "van Leer CL " << vl.cl << ", Roe CL " << roe.cl;
    EXPECT_LE(gap[g], grid.gap_high) << "van Leer CL " << vl.cl << ", Roe CL " << roe.cl;
    // The drag stands higher too (measured +5.6 % and +3.2 %).
    EXPECT_GT(vl.cd, roe.cd);
    EXPECT_LT(vl.cd, 1.1 * roe.cd);
    // Both shocks at the same places: the upper one within 1 % chord, the lower (weak) one within
    // about a cell of the coarse grid.
    for (bool upper : {true, false}) {
      const auto& a = upper ? vl.wall.upper : vl.wall.lower;
      const auto& b = upper ? roe.wall.upper : roe.wall.lower;
      EXPECT_NEAR(shock_at(a), shock_at(b), upper ? 0.01 : 0.03) << (upper ? "upper" : "lower");
    }
    // Where the lift comes from: behind the lower shock the lower surface carries a nearly even
    // higher pressure (measured +0.0043 to +0.0056 in Cp on the coarse grid, +0.0027 to +0.0040
    // on the fine one), and the suction plateau of the upper surface is deeper (-0.0032 to
    // -0.0039, and -0.0024 to -0.0027).
    for (double x : {0.45, 0.55, 0.7, 0.8, 0.9}) {
      const double d = cp_at(vl.wall.lower, x) - cp_at(roe.wall.lower, x);
      EXPECT_GT(d, 0.002) << "lower surface at x/c " << x;
      EXPECT_LT(d, 0.008) << "lower surface at x/c " << x;
    }
    for (double x : {0.15, 0.3, 0.45, 0.55}) {
      const double d = cp_at(vl.wall.upper, x) - cp_at(roe.wall.upper, x);
      EXPECT_LT(d, -0.001) << "upper surface at x/c " << x;
      EXPECT_GT(d, -0.006) << "upper surface at x/c " << x;
    }
    std::cout << "[ figures  ] " << grid.ni << " x " << grid.nj << ": van Leer CL " << vl.cl
              << ", CD " << vl.cd << "; Roe CL " << roe.cl << ", CD " << roe.cd << "; gap "
              << 100 * gap[g] << " %" << std::endl;
  }
  // The gap narrows to about 0.68 of itself on the twice finer grid (a second-order error would
  // fall to a quarter), while Roe's lift moves by little.
  EXPECT_GT(gap[1], 0.5 * gap[0]);
  EXPECT_LT(gap[1], 0.85 * gap[0]);
  EXPECT_NEAR(roe_cl[1], roe_cl[0], 0.02 * roe_cl[0]);
}

}  // namespace
}  // namespace kes::e2e
