// Validation of the Spalart-Allmaras model: the zero-pressure-gradient turbulent flat plate of the
// public turbulence-modelling verification cases (Mach 0.2, Re 5e6 per unit length, plate from
// x = 0 to 2, nu~ = 3 nu in the free stream), run through the real solver on a two-block grid
// that the test makes (symmetry plane ahead of the plate, the plate a load surface, y+ about 1 at
// the wall). Reference values of the case for the model: skin friction 0.00271 at x = 0.97 and
// plate drag coefficient 0.00286 (plate length as reference).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/gridfile.hpp"
#include "support/grids.hpp"
#include "support/program_run.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

namespace {

namespace fs = std::filesystem;
using kes::grid::GridBlock;
using kes::grid::Patch;

constexpr int kUpstream = 24, kPlate = 96, kNormal = 96;
constexpr double kHeight = 1.0, kLead = 1.0 / 3.0, kLength = 2.0;

// Node heights: geometric growth from the wall with first height kFirstHeight up to kHeight.
std::vector<double> heights(double kFirstHeight) {
  double lo = 1.0, hi = 2.0;
  for (int it = 0; it < 200; ++it) {
    const double r = 0.5 * (lo + hi);
    const double top = kFirstHeight * (std::pow(r, kNormal) - 1.0) / (r - 1.0);
    (top > kHeight ? hi : lo) = r;
  }
  std::vector<double> z(kNormal + 1, 0.0);
  double h = kFirstHeight;
  for (int j = 1; j <= kNormal; ++j, h *= lo) z[j] = z[j - 1] + h;
  for (double& v : z) v *= kHeight / z[kNormal];
  return z;
}

// Plate stations, clustered towards the leading edge; the upstream stretch mirrors them.
double plate_x(int i) { return kLength * (1.0 - std::cos(0.5 * M_PI * i / kPlate)); }
double upstream_x(int i) {  // i = 0 at the inflow, kUpstream at the leading edge
  const double s = double(kUpstream - i) / kUpstream;
  return -kLead * (1.0 - std::cos(0.5 * M_PI * s));
}

GridBlock block(int ni, const std::vector<double>& xs, const std::vector<double>& zs) {
  GridBlock b = kes::testing::suite_block(ni + 1, kNormal + 1, 1);
  for (int j = 1; j <= kNormal + 1; ++j)
    for (int i = 1; i <= ni + 1; ++i) {
      const std::size_t n = b.node_index(i, j, 1);
      b.x[n] = xs[static_cast<std::size_t>(i - 1)];
      b.y[n] = 0.0;
      b.z[n] = zs[static_cast<std::size_t>(j - 1)];
    }
  return b;
}

struct Dump {
  std::vector<double> rho, ru, rw;
};

Dump read_dump(const fs::path& file) {
  Dump d;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    double r, u, v, w, e;
    if (!(s >> r >> u >> v >> w >> e)) break;
    d.rho.push_back(r);
    d.ru.push_back(u);
    d.rw.push_back(w);
  }
  return d;
}

TEST(TurbulentFlatPlate, SkinFrictionAndDragOfTheVerificationCase) {
  kes::testing::TempDir dir;
  const char* h1 = std::getenv("KES_FLAT_PLATE_H1");
  const std::vector<double> z = heights(h1 ? std::atof(h1) : 1.0e-5);
  std::vector<double> xu, xp;
  for (int i = 0; i <= kUpstream; ++i) xu.push_back(upstream_x(i));
  for (int i = 0; i <= kPlate; ++i) xp.push_back(plate_x(i));

  kes::grid::MultiblockGrid grid;
  grid.header = {2, 1, 2.5f};
  GridBlock up = block(kUpstream, xu, z), plate = block(kPlate, xp, z);
  // Faces: i-min, i-max, j-min, j-max, k-min, k-max.
  kes::testing::set_faces(up, {Patch{1, 0, 0}, Patch{2, 2, 1}, Patch{-2, 0, 0}, Patch{1, 0, 0},
                               Patch{1, 0, 0}, Patch{1, 0, 0}});
  kes::testing::set_faces(plate, {Patch{2, 1, 2}, Patch{1, 0, 0}, Patch{-1, 1, 0},
                                  Patch{1, 0, 0}, Patch{1, 0, 0}, Patch{1, 0, 0}});
  grid.blocks = {up, plate};
  kes::testing::write_split_grid("plate.mxg", grid);
  kes::testing::make_run_folders();
  {
    // The wall points: midpoints of the plate's wall edges.
    std::ofstream out("surfacedatacc.dat");
    out << kPlate << '\n';
    for (int i = 0; i < kPlate; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, " %.15e %.15e %.15e\n", 0.5 * (xp[i] + xp[i + 1]), 0.0,
                    0.0);
      out << line;
    }
  }
  // KES_FLAT_PLATE_CYCLES shortens the run for a look at its start.
  const char* env = std::getenv("KES_FLAT_PLATE_CYCLES");
  const int cycles = env ? std::atoi(env) : 3000;
  std::map<std::string, std::string> keys = kes::testing::steady_euler_keys();
  keys["SIM.MESH_FILENAME"] = "plate.mxg";
  keys["FLOW.MACH"] = "0.2";
  keys["FLOW.INCIDENCE"] = "0.0";
  keys["FLOW.REYNOLDS_NUM"] = "1.0E7";  // per chord: 5e6 per unit length
  keys["SOLVER.CHORD"] = "2.0";
  keys["SOLVER.SPAN"] = "1.0";
  keys["SOLVER.METHOD"] = "TURBULENT";
  keys["SOLVER.TURBULENCE_MODEL"] = "SPALART-ALLMARAS";
  keys["SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL"] = "0.1";
  keys["SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL"] = "0.9";
  keys["SOLVER.MULTIGRID.NUM_LEVELS"] = "4";
  keys["SOLVER.CFL_SCALE"] = "1.0";
  keys["SOLVER.RESID_TOLERANCE"] = "1.0E-12";
  keys["SOLVER.MAX_CYCLES"] = std::to_string(cycles);
  keys["SOLVER.MIN_CYCLES"] = "10";
  keys["OUTPUT.STEADY.SOLN_FREQ"] = std::to_string(cycles);
  keys["OUTPUT.STEADY.VORT_FREQ"] = std::to_string(10 * cycles);
  keys["OUTPUT.STEADY.STATE_FREQ"] = std::to_string(10 * cycles);
  keys["OUTPUT.VERBOSE"] = "NO";
  if (const char* m = std::getenv("KES_FLAT_PLATE_METHOD")) keys["SOLVER.METHOD"] = m;
  if (const char* l = std::getenv("KES_FLAT_PLATE_LEVELS")) keys["SOLVER.MULTIGRID.NUM_LEVELS"] = l;
  if (const char* extra = std::getenv("KES_FLAT_PLATE_KEYS")) {  // "KEY=VALUE;KEY=VALUE"
    std::istringstream in(extra);
    std::string item;
    while (std::getline(in, item, ';'))
      if (const auto eq = item.find('='); eq != std::string::npos)
        keys[item.substr(0, eq)] = item.substr(eq + 1);
  }
  kes::testing::write_control_file(keys);

  const kes::testing::ProgramRun run =
      kes::testing::run_program_in(KES_KESTRAN, dir.path(), "", "console.txt");
  ASSERT_EQ(run.exit_status, 0) << run.console.substr(run.console.size() > 3000 ? run.console.size() - 3000 : 0);

  // The final dump of the plate block: skin friction from the wall-normal velocity profile of the
  // first two cells (u = 0 on the wall), Cf = 2 tau_w / (rho U^2), tau_w = (M / Re) du/dz.
  int last = 0;
  for (int n = 1; n <= 9999; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "SOLUTION/block_out_0002_%04d_1", n);
    if (fs::exists(name)) last = n;
  }
  ASSERT_GT(last, 0) << "no solution dump of the plate block";
  char name[64];
  std::snprintf(name, sizeof name, "SOLUTION/block_out_0002_%04d_1", last);
  const Dump d = read_dump(name);
  ASSERT_EQ(d.rho.size(), static_cast<std::size_t>(kPlate * kNormal));
  const double mach = 0.2, re = 5.0e6;
  const double z1 = 0.5 * (z[0] + z[1]), z2 = 0.5 * (z[1] + z[2]);
  std::vector<double> cf(kPlate);
  double drag = 0.0;
  for (int i = 0; i < kPlate; ++i) {
    const double u1 = d.ru[i] / d.rho[i], u2 = d.ru[kPlate + i] / d.rho[kPlate + i];
    const double dudz = (u1 * z2 * z2 - u2 * z1 * z1) / (z1 * z2 * (z2 - z1));
    cf[i] = 2.0 * (mach / re) * dudz / (mach * mach);
    drag += cf[i] * (xp[i + 1] - xp[i]);
  }
  drag /= kLength;
  // Skin friction at x = 0.97, interpolated between the face-cell centres beside it.
  double cf097 = 0.0;
  for (int i = 0; i + 1 < kPlate; ++i) {
    const double xa = 0.5 * (xp[i] + xp[i + 1]), xb = 0.5 * (xp[i + 1] + xp[i + 2]);
    if (xa <= 0.97 && 0.97 <= xb) cf097 = cf[i] + (cf[i + 1] - cf[i]) * (0.97 - xa) / (xb - xa);
  }
  {
    std::ifstream log("run.log");
    std::string line, last;
    while (std::getline(log, line)) last = line;
    std::printf("last convergence line: %s\n", last.c_str());
  }
  std::printf("flat plate: Cf(0.97) = %.6f (reference 0.00271), plate drag = %.6f (0.00286)\n",
              cf097, drag);
  EXPECT_NEAR(cf097, 0.00271, 0.04 * 0.00271);
  EXPECT_NEAR(drag, 0.00286, 0.04 * 0.00286);
}

}  // namespace
