// The bundled settings on grids the suite's bundled case does not use: grids of the family of
// bench/grid_family.py, made the same way (tarvel's grid with many points outward, each outward
// line redistributed to a geometric spacing from a given first cell). Each run must converge,
// stop by itself and give a lift within 1 % of the long-run value of its grid (the loads of a
// run 3,000 cycles long in the settings study, bench/settings_study.md, "The dissipation scaled
// by direction").
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "chain.hpp"

namespace kes::e2e {
namespace {

// Node arc lengths 0 .. length of n cells with first cell h and a constant ratio (bisection on
// the ratio, as the grid-family script does), scaled to end exactly at `length`.
std::vector<double> geometric_spacing(double h, int n, double length) {
  auto total = [&](double r) {
    return std::abs(r - 1.0) < 1e-12 ? h * n : h * (std::pow(r, n) - 1.0) / (r - 1.0);
  };
  double lo = 0.2, hi = 3.0;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (total(mid) < length ? lo : hi) = mid;
  }
  const double r = 0.5 * (lo + hi);
  std::vector<double> s{0.0};
  for (int k = 0; k < n; ++k) s.push_back(s.back() + h * std::pow(r, k));
  const double scale = length / s.back();
  for (double& v : s) v *= scale;
  return s;
}

// Every outward line (constant i, from the wall or wake cut at j = 1 to the far field) of every
// block gets nj nodes spaced geometrically from the first cell h along the line's own arc length.
void redistribute_outward_lines(kes::grid::MultiblockGrid& grid, int nj, double h) {
  for (kes::grid::GridBlock& b : grid.blocks) {
    const int ni = b.dims.imax, nj0 = b.dims.jmax;
    std::vector<double> x(static_cast<std::size_t>(ni) * nj), y(x.size()), z(x.size());
    for (int i = 1; i <= ni; ++i) {
      // The line's nodes and their arc lengths, from 0 at the wall or wake cut.
      std::vector<std::array<double, 3>> line;
      for (int j = 1; j <= nj0; ++j) {
        const std::size_t n = b.node_index(i, j, 1);
        line.push_back({b.x[n], b.y[n], b.z[n]});
      }
      std::vector<double> s{0.0};
      for (int j = 1; j < nj0; ++j)
        s.push_back(s.back() + std::hypot(line[j][0] - line[j - 1][0], line[j][1] - line[j - 1][1],
                                          line[j][2] - line[j - 1][2]));
      const std::vector<double> target = geometric_spacing(h, nj - 1, s.back());
      int seg = 0;
      for (int j = 0; j < nj; ++j) {
        while (seg < nj0 - 2 && s[seg + 1] < target[j]) ++seg;
        double w = s[seg + 1] == s[seg] ? 0.0 : (target[j] - s[seg]) / (s[seg + 1] - s[seg]);
        w = std::min(1.0, std::max(0.0, w));
        std::array<double, 3> p;
        for (int d = 0; d < 3; ++d) p[d] = line[seg][d] + w * (line[seg + 1][d] - line[seg][d]);
        if (j == 0) p = line.front();
        if (j == nj - 1) p = line.back();
        const std::size_t out = static_cast<std::size_t>(j) * ni + (i - 1);
        x[out] = p[0];
        y[out] = p[1];
        z[out] = p[2];
      }
    }
    b.x = std::move(x);
    b.y = std::move(y);
    b.z = std::move(z);
    b.dims.jmax = nj;
  }
}

struct FamilyCase {
  const char* name;
  const char* tarvel_conf;  // of the example folder
  const char* mach;
  double long_run_cl;       // the grid's lift after 3,000 cycles of the bundled settings
};

class SettingsFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(SettingsFamily, BundledSettingsConvergeStopAndGiveTheLongRunLift) {
  const FamilyCase& c = GetParam();
  ChainOptions o;
  o.name = c.name;
  o.run_post = false;
  o.tarvel_conf = c.tarvel_conf;
  // 513 nodes outward before the redistribution; the C-mesh written under the name the case
  // reads, with the family's first cell.
  o.tarvel_keys = {{"GRID.NJ", "513"}, {"OUTPUT.GRIDFILE", "naca0012"}};
  if (std::string(c.tarvel_conf) != "tarvel.conf")
    o.tarvel_keys["SURFACE.FIRSTCELLHEIGHT"] = "0.002";
  o.keys = {{"FLOW.MACH", c.mach}};
  // 49 nodes outward, first cell 0.002 chords: a stretching ratio of about 1.17 out to the far
  // field 20 chords away.
  o.change_grid = [](kes::grid::MultiblockGrid& g) { redistribute_outward_lines(g, 49, 0.002); };
  const ChainResult r = run_chain(o);
  ASSERT_EQ(r.tarvel.exit_status, 0) << r.tarvel.console;
  ASSERT_EQ(r.prep.exit_status, 0) << r.prep.console;
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_FALSE(r.history.empty()) << r.summary();
  // Stopped by the convergence test: before SOLVER.MAX_CYCLES, with the final solution dump.
  EXPECT_LT(r.history.back().cycle, r.max_cycles) << r.summary();
  EXPECT_FALSE(r.dumps.empty()) << r.summary();
  ASSERT_TRUE(r.has_final_loads) << r.summary();
  EXPECT_NEAR(r.loads.cl, c.long_run_cl, 0.01 * std::abs(c.long_run_cl)) << r.summary();
  std::cout << "[ figures  ] " << c.name << ": CL " << r.loads.cl << " (long run " << c.long_run_cl
            << "), stopped at cycle " << r.history.back().cycle << std::endl;
  remove_run_folder(r);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, SettingsFamily,
    ::testing::Values(FamilyCase{"o20-m05", "tarvel.conf", "0.5", 0.17376},
                      FamilyCase{"o20-m08", "tarvel.conf", "0.8", 0.33686},
                      FamilyCase{"c20-m05", "tarvel-cmesh.conf", "0.5", 0.17360},
                      FamilyCase{"c20-m08", "tarvel-cmesh.conf", "0.8", 0.34334}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

}  // namespace
}  // namespace kes::e2e
