// Laminar Navier-Stokes through the real programs: the NACA 0012 section at Mach 0.5, Reynolds
// number 5000 and zero incidence on tarvel's C-mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "chain.hpp"

namespace {

using kes::e2e::ChainOptions;
using kes::e2e::ChainResult;
using kes::e2e::run_chain;

// The section is symmetric, and so must be its grid for the lift at zero incidence to be zero:
// the generator's C-mesh is only nearly so (about 1e-3 chords), so the test makes the upper half
// the mirror image of the lower one. Blocks: lower wake, section (i running round it from the
// trailing edge), upper wake (i running the other way).
void symmetrise_c_mesh(kes::grid::MultiblockGrid& g) {
  // Node i of block a and node n + 1 - i of block b (n nodes along i) become mirror images.
  auto pair = [](kes::grid::GridBlock& a, kes::grid::GridBlock& b, int count, int n, int nj) {
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= count; ++i) {
        const std::size_t p = a.node_index(i, j, 1), q = b.node_index(n + 1 - i, j, 1);
        const double x = 0.5 * (a.x[p] + b.x[q]), z = 0.5 * (a.z[p] - b.z[q]);
        a.x[p] = x;
        b.x[q] = x;
        a.z[p] = z;
        b.z[q] = -z;
      }
  };
  kes::grid::GridBlock& section = g.blocks[1];
  const int ni = section.dims.imax, nj = section.dims.jmax;
  pair(section, section, (ni - 1) / 2, ni, nj);
  for (int j = 1; j <= nj; ++j) section.z[section.node_index((ni + 1) / 2, j, 1)] = 0.0;
  const int nw = g.blocks[0].dims.imax;
  pair(g.blocks[0], g.blocks[2], nw, nw, g.blocks[0].dims.jmax);
}

// Separation on each surface of the section: the first chord position aft of x = 0.3 where the
// velocity along the wall in the wall cells turns against the stream, from the final solution
// dump of the section block and the grid. Returns the mean of the two surfaces (-1 if none).
double separation_point(const ChainResult& r, double* upper, double* lower) {
  const kes::grid::MultiblockGrid g = kes::grid::read_raw_grid(
      r.folder / "naca0012c.mxg", kes::grid::CoordinatePrecision::Double);
  const kes::grid::GridBlock& s = g.blocks[1];
  const int ni = s.dims.imax - 1;
  char name[64];
  std::snprintf(name, sizeof name, "SOLUTION/block_out_%04d_%04d_1", 2, r.dumps.back());
  std::ifstream in(r.folder / name);
  std::vector<double> xc, zc, ut;
  std::string line;
  for (int i = 1; i <= ni && std::getline(in, line); ++i) {
    std::istringstream f(line);
    double rho, ru, rv, rw, re;
    f >> rho >> ru >> rv >> rw >> re;
    const std::size_t n1 = s.node_index(i, 1, 1), n2 = s.node_index(i + 1, 1, 1);
    const std::size_t n3 = s.node_index(i, 2, 1), n4 = s.node_index(i + 1, 2, 1);
    double tx = s.x[n2] - s.x[n1], tz = s.z[n2] - s.z[n1];
    if (tx < 0) {
      tx = -tx;
      tz = -tz;
    }
    const double len = std::sqrt(tx * tx + tz * tz);
    xc.push_back(0.25 * (s.x[n1] + s.x[n2] + s.x[n3] + s.x[n4]));
    zc.push_back(0.25 * (s.z[n1] + s.z[n2] + s.z[n3] + s.z[n4]));
    ut.push_back((ru * tx + rw * tz) / (rho * len));
  }
  auto find = [&](bool up) {
    // Cells of the surface ordered from the leading edge aft.
    std::vector<int> cells;
    for (int i = 0; i < static_cast<int>(xc.size()); ++i)
      if ((zc[i] > 0) == up && xc[i] > 0.3) cells.push_back(i);
    std::sort(cells.begin(), cells.end(), [&](int a, int b) { return xc[a] < xc[b]; });
    for (std::size_t n = 1; n < cells.size(); ++n) {
      const int a = cells[n - 1], b = cells[n];
      if (ut[a] > 0 && ut[b] <= 0) return xc[a] + (xc[b] - xc[a]) * ut[a] / (ut[a] - ut[b]);
    }
    return -1.0;
  };
  *upper = find(true);
  *lower = find(false);
  return 0.5 * (*upper + *lower);
}

TEST(Laminar, Naca0012AtReynolds5000) {
  ChainOptions o;
  o.name = "laminar";
  o.tarvel_conf = "tarvel-cmesh.conf";
  o.tarvel_keys = {{"SURFACE.FIRSTCELLHEIGHT", "0.001"}};
  o.grid_file = "naca0012c.mxg";
  o.change_grid = symmetrise_c_mesh;
  o.run_post = false;
  o.keys = {{"SIM.MESH_FILENAME", "naca0012c.mxg"}, {"FLOW.INCIDENCE", "0.0"},
            {"FLOW.REYNOLDS_NUM", "5000.0"},       {"SOLVER.METHOD", "LAMINAR"},
            {"SOLVER.MIN_CYCLES", "2000"},         {"SOLVER.MAX_CYCLES", "4000"},
            // The bundled tolerance (1e-10) is set for five settled digits of the Euler case's
            // loads; this run's drag settles to four digits by cycle 2000 (the figures compared
            // are CD within 8 % and CL within 0.001) while the flow-sum scatter stays near 1e-8,
            // so the run stops on the tolerance it was measured with and writes its final dump.
            {"SOLVER.RESID_TOLERANCE", "1.0E-6"},
            // The figures were measured with the CFL scale and coarse-level CFL that the bundled
            // case had then (1.0 and 1.0; the reader halves the scale of laminar runs); with the
            // bundled 0.65 and 0.8 this run turns unsteady after 2,000 cycles.
            {"SOLVER.CFL_SCALE", "1.0"}, {"SOLVER.MULTIGRID.PROLONG_CFL", "1.0"}};
  const ChainResult r = run_chain(o);
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_TRUE(r.has_final_loads) << r.summary();
  ASSERT_FALSE(r.dumps.empty()) << r.summary();
  double up = 0, low = 0;
  const double sep = separation_point(r, &up, &low);
  std::cout << "[ figures  ] laminar NACA 0012, M 0.5, Re 5000, 0 deg: CL " << r.loads.cl
            << ", CD " << r.loads.cd << ", separation x/c " << up << " (upper), " << low
            << " (lower), cycles " << r.history.back().cycle << ", log10 residual "
            << r.history.back().log_residual << std::endl;
  EXPECT_LT(std::fabs(r.loads.cl), 0.001) << r.summary();
  EXPECT_LT(std::fabs(r.loads.cd / 0.055 - 1.0), 0.08) << r.summary();
  EXPECT_NEAR(sep, 0.81, 0.05) << r.summary();
  kes::e2e::remove_run_folder(r);
}

}  // namespace
