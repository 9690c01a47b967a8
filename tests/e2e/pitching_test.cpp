// A NACA 0012 section pitching harmonically about its quarter chord, as a prescribed motion of a
// deforming grid (run type 3) on the bundled grid: Mach 0.6, amplitude 2.41 degrees, reduced
// frequency w c / 2 U = 0.0808, three periods. About a mean incidence of 0 the lift is
// antisymmetric over a period: CL(t + T/2) = -CL(t).
//
// The preprocessor runs its set-up for the deforming case with the outside tools replaced by
// stand-ins in a HOME of the test's own; the test then writes what those tools would: the
// centres of the interpolant and rbfmesh.ctr (a two-dimensional run reads no neighbour files).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "chain.hpp"

namespace {

namespace fs = std::filesystem;
using kes::e2e::ChainOptions;
using kes::e2e::ChainResult;
using kes::e2e::run_chain;

struct ForceLine {
  int step = 0;
  double time = 0.0, cl = 0.0;
};

std::vector<ForceLine> read_force_history(const fs::path& file) {
  std::vector<ForceLine> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    ForceLine f;
    double angle = 0.0, cd = 0.0;
    if (!(s >> f.step >> f.time >> angle >> f.cl >> cd)) continue;
    lines.push_back(f);
  }
  return lines;
}

// A HOME whose bin folder holds stand-ins of the preprocessor's outside tools; restored at the end.
class StandInHome {
 public:
  explicit StandInHome(const fs::path& home) {
    fs::create_directories(home / "bin");
    for (const char* tool : {"pelvar.x", "faxlen.x", "morbel.x"}) {
      const fs::path p = home / "bin" / tool;
      std::ofstream(p) << "#!/bin/sh\necho " << tool << " >> tools.log\n";
      fs::permissions(p, fs::perms::owner_all);
    }
    if (const char* h = std::getenv("HOME")) old_ = h;
    setenv("HOME", home.c_str(), 1);
  }
  ~StandInHome() { setenv("HOME", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(Validation, PitchingAerofoilLiftIsAntisymmetricAboutZeroMeanIncidence) {
  const fs::path home = fs::temp_directory_path() / ("kes-pitch-home-" + std::to_string(getpid()));
  StandInHome stand_in(home);
  const double mach = 0.6, reduced = 0.0808, amplitude = 2.41;
  const double omega = 2.0 * reduced * mach;  // chord 1, free-stream speed = Mach
  const int steps_per_period = 32;
  ChainOptions o;
  o.name = "pitching";
  o.run_post = false;
  o.keys = {{"SIM.TYPE", "UNSTEADY"},
            {"SIM.UNSTEADY.TYPE", "DEFORM"},
            {"FLOW.MACH", "0.6"},
            {"FLOW.INCIDENCE", "0.0"},
            {"FLOW.ROTATION.OMEGA", "0.0"},
            {"FLOW.ROTATION.AXIS", "Y"},
            {"SOLVER.CONVECTIVE_SCHEME", "ROE"},
            {"SOLVER.STAGES", "5"},
            {"SOLVER.WALL_FACE_TYPE", "UPWIND"},
            {"SOLVER.WALL_PRESSURE_TYPE", "2ND2"},
            {"SOLVER.PERIOD_TIMESTEPS", std::to_string(steps_per_period)},
            {"SOLVER.NUM_PERIODS", "3"},
            {"SOLVER.MAX_CYCLES", "30"},
            {"SOLVER.MIN_CYCLES", "1"},
            {"OUTPUT.VERBOSE", "NO"},
            {"OUTPUT.UNSTEADY.SOLN_PERIOD", "1.0"},
            {"OUTPUT.UNSTEADY.STATE_PERIOD", "1.0"},
            {"OUTPUT.UNSTEADY.VORT_PERIOD", "100.0"}};
  // The aerofoil's wall is moving surface 1.
  o.change_grid = [](kes::grid::MultiblockGrid& g) {
    for (auto& b : g.blocks)
      for (auto& face : b.faces)
        for (auto& p : face)
          if (p.code == 0 || p.code == -1) p.block = 1;
  };
  o.before_prep = [&](const fs::path& folder) {
    std::ofstream gm(folder / "gridmotion.ctr");
    gm.precision(17);
    gm << "1\n0.0 0.0 0.0\n0.0  0.0  0.0  0.0  0.0  0.0  0.0\n"
       << "0.25 0.0 0.0\n" << amplitude << " 0.0 " << omega << "\n0.0\n"
       << "0.0  0.0  0.0  0.0  0.0  0.0  0.0\n";
  };
  o.before_solver = [](const fs::path& folder) {
    std::ifstream surf(folder / "MOTION/surfdata.dat");
    int patches = 0, points = 0;
    surf >> patches >> points;
    std::ofstream centres(folder / "MOTION/surfpoints.dat");
    centres << points << "\n";
    for (int p = 1; p <= points; ++p) centres << p << "\n";
    std::ofstream(folder / "rbfmesh.ctr") << "5\n8.0\n1.0\n0.0\n0\n";
  };
  const ChainResult r = run_chain(o);
  ASSERT_EQ(r.prep.exit_status, 0) << r.summary();
  EXPECT_EQ(r.solver.exit_status, 0) << r.summary();
  std::ifstream tools(r.folder / "tools.log");
  std::stringstream tl;
  tl << tools.rdbuf();
  EXPECT_EQ(tl.str(), "pelvar.x\nfaxlen.x\nmorbel.x\n");
  const std::vector<ForceLine> f = read_force_history(r.folder / "kestran.out");
  ASSERT_EQ(static_cast<int>(f.size()), 3 * steps_per_period + 6) << r.summary();
  // The third period: steps 2 N + 6 .. 3 N + 5 (the start-up steps advance 2 dt over 5 steps).
  const int half = steps_per_period / 2;
  const int first = 2 * steps_per_period + 5;  // index of step 2N + 6
  double amp = 0.0, worst = 0.0;
  for (int s = first - half; s < first + steps_per_period; ++s)
    amp = std::max(amp, std::fabs(f[static_cast<std::size_t>(s)].cl));
  for (int s = first - half; s < first - half + steps_per_period; ++s) {
    const double a = f[static_cast<std::size_t>(s)].cl, b = f[static_cast<std::size_t>(s + half)].cl;
    worst = std::max(worst, std::fabs(a + b));
  }
  EXPECT_GT(amp, 0.05);
  EXPECT_LT(worst, 0.02 * amp) << "CL amplitude " << amp;
  std::cout << "[ figures  ] pitching NACA 0012, Mach 0.6, k 0.0808, 2.41 deg about 0: CL amplitude "
            << amp << ", largest |CL(t) + CL(t + T/2)| " << worst << " (" << 100.0 * worst / amp
            << " % of the amplitude)" << std::endl;
  kes::e2e::remove_run_folder(r);
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
