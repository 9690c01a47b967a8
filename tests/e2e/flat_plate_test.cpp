// Turbulent runs of the real solver on a flat plate: a short run of every build (start-up with the
// wall distances, the Spalart-Allmaras model through the cycle, the turbulence columns of the
// run log and the eddy viscosity of the dumps), and the validation case.
//
// Validation: the zero-pressure-gradient turbulent flat plate of the public turbulence-modelling
// verification cases (Mach 0.2, Re 5e6 per unit length, plate from x = 0 to 2, nu~ = 3 nu in the
// free stream), on a two-block grid that the test makes (symmetry plane ahead of the plate, the
// plate a load surface, the first cell centre at y+ about 1). Reference values of the case for
// the model: skin friction 0.00271 at x = 0.97 and plate drag coefficient 0.00286 (plate length
// as reference).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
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

constexpr double kHeight = 1.0, kLead = 1.0 / 3.0, kLength = 2.0, kMach = 0.2, kRe = 5.0e6;

struct Plate {
  int upstream = 24, plate = 96, normal = 96;  // cells
  double first_height = 1.0e-5;                // wall-normal size of the first cell
  int cycles = 10000;
  int levels = 4;
  int top = 1, ahead_floor = -2, plate_floor = -1;  // face codes: upper edge, floor ahead, plate
  std::map<std::string, std::string> keys;  // further keys of kestran.conf
};

// Node heights: geometric growth from the wall with the first height given, up to kHeight.
std::vector<double> heights(const Plate& p) {
  double lo = 1.0, hi = 2.0;
  for (int it = 0; it < 200; ++it) {
    const double r = 0.5 * (lo + hi);
    const double top = p.first_height * (std::pow(r, p.normal) - 1.0) / (r - 1.0);
    (top > kHeight ? hi : lo) = r;
  }
  std::vector<double> z(static_cast<std::size_t>(p.normal) + 1, 0.0);
  double h = p.first_height;
  for (std::size_t j = 1; j < z.size(); ++j, h *= lo) z[j] = z[j - 1] + h;
  for (double& v : z) v *= kHeight / z.back();
  return z;
}

GridBlock block(int ni, const std::vector<double>& xs, const std::vector<double>& zs) {
  const int nj = static_cast<int>(zs.size()) - 1;
  GridBlock b = kes::testing::suite_block(ni + 1, nj + 1, 1);
  for (int j = 1; j <= nj + 1; ++j)
    for (int i = 1; i <= ni + 1; ++i) {
      const std::size_t n = b.node_index(i, j, 1);
      b.x[n] = xs[static_cast<std::size_t>(i - 1)];
      b.y[n] = 0.0;
      b.z[n] = zs[static_cast<std::size_t>(j - 1)];
    }
  return b;
}

struct PlateResult {
  kes::testing::ProgramRun run;
  std::string run_log;
  std::vector<double> x;            // face-cell centres along the plate
  std::vector<double> cf;           // skin friction there
  std::vector<double> eddy_first;   // eddy viscosity of the plate block's cells, file order
  double drag = 0.0;                // plate drag coefficient (plate length as reference)
  double cf_097 = 0.0;
};

// Makes the grid, the wall points and kestran.conf in the current folder, runs the solver and
// reads the last solution dump of the plate block.
PlateResult run_plate(const Plate& p, const fs::path& folder) {
  PlateResult out;
  const std::vector<double> z = heights(p);
  std::vector<double> xu, xp;
  for (int i = 0; i <= p.upstream; ++i)  // clustered towards the leading edge
    xu.push_back(-kLead * (1.0 - std::cos(0.5 * M_PI * (p.upstream - i) / p.upstream)));
  for (int i = 0; i <= p.plate; ++i)
    xp.push_back(kLength * (1.0 - std::cos(0.5 * M_PI * i / p.plate)));

  kes::grid::MultiblockGrid grid;
  grid.header = {2, 1, 2.5f};
  GridBlock up = block(p.upstream, xu, z), plate = block(p.plate, xp, z);
  // Faces: i-min, i-max, j-min, j-max, k-min, k-max.
  kes::testing::set_faces(up, {Patch{1, 0, 0}, Patch{2, 2, 1}, Patch{p.ahead_floor, 0, 0},
                               Patch{p.top, 0, 0}, Patch{1, 0, 0}, Patch{1, 0, 0}});
  kes::testing::set_faces(plate, {Patch{2, 1, 2}, Patch{1, 0, 0}, Patch{p.plate_floor, 1, 0},
                                  Patch{p.top, 0, 0}, Patch{1, 0, 0}, Patch{1, 0, 0}});
  grid.blocks = {up, plate};
  kes::testing::write_split_grid("plate.mxg", grid);
  kes::testing::make_run_folders();
  {
    // The wall points as the preprocessor's scan gives them: midpoints of the wall edges.
    std::ofstream points("surfacedatacc.dat");
    points << p.plate << '\n';
    for (int i = 0; i < p.plate; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, " %.15e %.15e %.15e\n", 0.5 * (xp[i] + xp[i + 1]), 0.0,
                    0.0);
      points << line;
    }
  }
  std::map<std::string, std::string> keys = kes::testing::steady_euler_keys();
  keys["SIM.MESH_FILENAME"] = "plate.mxg";
  keys["FLOW.MACH"] = "0.2";
  keys["FLOW.INCIDENCE"] = "0.0";
  keys["FLOW.REYNOLDS_NUM"] = "1.0E7";  // per chord of 2: 5e6 per unit length
  keys["SOLVER.CHORD"] = "2.0";
  keys["SOLVER.SPAN"] = "1.0";
  keys["SOLVER.METHOD"] = "TURBULENT";
  keys["SOLVER.TURBULENCE_MODEL"] = "SPALART-ALLMARAS";
  keys["SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL"] = "0.1";
  keys["SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL"] = "0.9";
  keys["SOLVER.MULTIGRID.NUM_LEVELS"] = std::to_string(p.levels);
  keys["SOLVER.CFL_SCALE"] = "0.5";  // the multigrid cycle diverges at 1.0 on these cells
  keys["SOLVER.RESID_TOLERANCE"] = "1.0E-12";
  keys["SOLVER.MAX_CYCLES"] = std::to_string(p.cycles);
  keys["SOLVER.MIN_CYCLES"] = "1";
  keys["OUTPUT.STEADY.SOLN_FREQ"] = std::to_string(p.cycles);
  keys["OUTPUT.STEADY.VORT_FREQ"] = std::to_string(10 * p.cycles);
  keys["OUTPUT.STEADY.STATE_FREQ"] = std::to_string(10 * p.cycles);
  keys["OUTPUT.VERBOSE"] = "NO";
  for (const auto& [k, v] : p.keys) keys[k] = v;
  kes::testing::write_control_file(keys);

  out.run = kes::testing::run_program_in(KES_KESTRAN, folder, "", "console.txt");
  {
    std::ifstream log("run.log");
    std::stringstream s;
    s << log.rdbuf();
    out.run_log = s.str();
  }
  if (out.run.exit_status != 0) return out;

  int last = 0;
  for (int n = 1; n <= 9999; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "SOLUTION/block_out_0002_%04d_1", n);
    if (fs::exists(name)) last = n;
  }
  if (last == 0) return out;
  char name[64];
  std::snprintf(name, sizeof name, "SOLUTION/block_out_0002_%04d_1", last);
  std::vector<double> rho, ru;
  std::ifstream in(name);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    double r, u, v, w, e, mut;
    if (!(s >> r >> u >> v >> w >> e >> mut)) break;
    rho.push_back(r);
    ru.push_back(u);
    out.eddy_first.push_back(mut);
  }
  if (rho.size() != static_cast<std::size_t>(p.plate) * p.normal) return out;
  // Skin friction as the solver applies it, the wall cell's velocity over its distance from the
  // wall: Cf = 2 tau_w / (rho U^2), tau_w = (M / Re) du/dz, in the flow's non-dimensional units.
  const double z1 = 0.5 * (z[0] + z[1]);
  for (int i = 0; i < p.plate; ++i) {
    const double dudz = (ru[i] / rho[i]) / z1;
    out.x.push_back(0.5 * (xp[i] + xp[i + 1]));
    out.cf.push_back(2.0 * (kMach / kRe) * dudz / (kMach * kMach));
    out.drag += out.cf.back() * (xp[i + 1] - xp[i]);
  }
  out.drag /= kLength;
  for (std::size_t i = 0; i + 1 < out.x.size(); ++i)
    if (out.x[i] <= 0.97 && 0.97 <= out.x[i + 1])
      out.cf_097 = out.cf[i] + (out.cf[i + 1] - out.cf[i]) * (0.97 - out.x[i]) /
                                   (out.x[i + 1] - out.x[i]);
  return out;
}

std::string tail(const std::string& s, std::size_t n = 3000) {
  return s.size() > n ? s.substr(s.size() - n) : s;
}

// A short run on a coarse plate: the solver starts a turbulent run, advances the model through
// whole multigrid cycles and writes its results.
TEST(TurbulentFlatPlate, ShortRunAdvancesTheModel) {
  kes::testing::TempDir dir;
  Plate p;
  p.upstream = 8;
  p.plate = 16;
  p.normal = 16;
  p.first_height = 1.0e-3;
  p.cycles = 60;
  p.levels = 2;
  const PlateResult r = run_plate(p, dir.path());
  ASSERT_EQ(r.run.exit_status, 0) << tail(r.run.console);
  EXPECT_NE(r.run_log.find("TURBULENCE MODEL: SPALART-ALLMARAS"), std::string::npos);
  ASSERT_EQ(r.eddy_first.size(), 16u * 16u);
  // Beside the wall the eddy viscosity falls below the free-stream 0.2104; inside the layer it
  // grows well above it.
  double lowest = 1e30, highest = 0.0;
  for (double m : r.eddy_first) {
    lowest = std::min(lowest, m);
    highest = std::max(highest, m);
  }
  EXPECT_LT(lowest, 0.2);
  EXPECT_GT(highest, 2.0);
}

// The validation case through the real programs. The Roe scheme with five stages and upwind wall
// faces: the central scheme's fourth differences take the wall cell's own values beyond the wall
// and shear the viscous sublayer (Cf 15 % high on this case). The CFL scale 1 (halved by the
// reader for viscous runs) is the largest at which the cycle runs on these wall cells; the
// boundary layer settles after about 30,000 cycles. KES_FLAT_PLATE_CYCLES sets the run length.
TEST(TurbulentFlatPlate, SkinFrictionAndDragOfTheVerificationCase) {
  kes::testing::TempDir dir;
  Plate p;
  p.cycles = 30000;
  p.keys["SOLVER.CONVECTIVE_SCHEME"] = "ROE";
  p.keys["SOLVER.STAGES"] = "5";
  p.keys["SOLVER.WALL_FACE_TYPE"] = "UPWIND";
  p.keys["SOLVER.CFL_SCALE"] = "1.0";
  // The multigrid settings with which the in-process plate settles in 30,000 cycles: with the
  // suite's test defaults (prolongation 0.1 to 0.9, two start and finish sweeps) the plate drag
  // is still falling after 30,000 cycles (0.0051, 0.0045, 0.0042 at cycles 1,000, 20,000, 25,500).
  p.keys["SOLVER.MULTIGRID.PROLONG_MIN"] = "0.5";
  p.keys["SOLVER.MULTIGRID.PROLONG_MAX"] = "1.0";
  p.keys["SOLVER.MULTIGRID.START"] = "1";
  p.keys["SOLVER.MULTIGRID.FINISH"] = "1";
  if (const char* env = std::getenv("KES_FLAT_PLATE_CYCLES")) p.cycles = std::atoi(env);
  const PlateResult r = run_plate(p, dir.path());
  ASSERT_EQ(r.run.exit_status, 0) << tail(r.run.console);
  ASSERT_FALSE(r.cf.empty()) << "no complete solution dump of the plate block";
  std::printf("flat plate after %d cycles: Cf(0.97) = %.6f (reference 0.00271), plate drag = "
              "%.6f (0.00286)\n",
              p.cycles, r.cf_097, r.drag);
  EXPECT_NEAR(r.cf_097, 0.00271, 0.04 * 0.00271);
  EXPECT_NEAR(r.drag, 0.00286, 0.04 * 0.00286);
}

}  // namespace

// A harness for looking at a plate run by hand (not part of the test set): run with
// --gtest_also_run_disabled_tests and the KES_DIAG_* variables below; it prints the tail of the
// run log and the wall-normal profile (u, w, eddy viscosity, temperature over the free stream's,
// density) of one column of plate cells.
namespace {

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

TEST(TurbulentFlatPlate, DISABLED_ProfileOfOneColumn) {
  kes::testing::TempDir dir;
  Plate p;
  p.upstream = env_int("KES_DIAG_AHEAD", 8);
  p.plate = env_int("KES_DIAG_PLATE", 32);
  p.normal = env_int("KES_DIAG_NORMAL", 32);
  if (const char* h = std::getenv("KES_DIAG_FIRST_HEIGHT")) p.first_height = std::atof(h);
  p.cycles = env_int("KES_DIAG_CYCLES", 200);
  p.levels = env_int("KES_DIAG_LEVELS", 1);
  p.top = env_int("KES_DIAG_TOP_CODE", p.top);
  p.ahead_floor = env_int("KES_DIAG_AHEAD_FLOOR_CODE", p.ahead_floor);
  p.plate_floor = env_int("KES_DIAG_PLATE_CODE", p.plate_floor);
  const std::pair<const char*, const char*> keys[] = {
      {"KES_DIAG_METHOD", "SOLVER.METHOD"},         {"KES_DIAG_CFL", "SOLVER.CFL_SCALE"},
      {"KES_DIAG_REYNOLDS", "FLOW.REYNOLDS_NUM"},   {"KES_DIAG_TOLERANCE", "SOLVER.RESID_TOLERANCE"},
      {"KES_DIAG_INCIDENCE", "FLOW.INCIDENCE"},     {"KES_DIAG_SCHEME", "SOLVER.CONVECTIVE_SCHEME"},
      {"KES_DIAG_WALL_FACE", "SOLVER.WALL_FACE_TYPE"}, {"KES_DIAG_STAGES", "SOLVER.STAGES"}};
  for (const auto& [env, key] : keys)
    if (const char* v = std::getenv(env)) p.keys[key] = v;
  const PlateResult r = run_plate(p, dir.path());
  std::printf("%s\nexit status %d, Cf(0.97) %.6f, plate drag %.6f\n", tail(r.run_log, 1500).c_str(),
              r.run.exit_status, r.cf_097, r.drag);
  if (r.run.exit_status != 0) {
    std::printf("%s\n", tail(r.run.console).c_str());
    return;
  }
  int last = 0;
  for (int n = 1; n <= 9999; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "SOLUTION/block_out_0002_%04d_1", n);
    if (fs::exists(dir.path() / name)) last = n;
  }
  char name[64];
  std::snprintf(name, sizeof name, "SOLUTION/block_out_0002_%04d_1", last);
  std::ifstream in(dir.path() / name);
  std::vector<std::array<double, 6>> v;  // rho, rho u, rho v, rho w, rho E, eddy viscosity
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::array<double, 6> a{};
    if (!(s >> a[0] >> a[1] >> a[2] >> a[3] >> a[4])) break;
    s >> a[5];  // laminar dumps have no eddy viscosity
    v.push_back(a);
  }
  ASSERT_EQ(v.size(), static_cast<std::size_t>(p.plate) * p.normal);
  const int i = std::min(env_int("KES_DIAG_COLUMN", p.plate / 2), p.plate - 1);
  for (int j = 0; j < std::min(p.normal, env_int("KES_DIAG_ROWS", 16)); ++j) {
    const auto& a = v[static_cast<std::size_t>(j) * p.plate + i];
    const double pr = 0.4 * (a[4] - 0.5 * (a[1] * a[1] + a[3] * a[3]) / a[0]);
    std::printf("j %2d u %.6e w %+.6e mut %.6e T %.4f rho %.4f\n", j + 1, a[1] / a[0],
                a[3] / a[0], a[5], 1.4 * pr / a[0], a[0]);
  }
}

}  // namespace
