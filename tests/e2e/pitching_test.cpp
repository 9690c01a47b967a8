// A NACA 0012 section pitching harmonically about its quarter chord, as a prescribed motion of a
// deforming grid (run type 3) on the bundled grid: Mach 0.6, amplitude 2.41 degrees, reduced
// frequency w c / 2 U = 0.0808, three periods. About a mean incidence of 0 the lift is
// antisymmetric over a period: CL(t + T/2) = -CL(t); about a mean incidence of 2.89 degrees its
// loop is the inviscid counterpart of a published experiment.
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

constexpr double kMach = 0.6, kReduced = 0.0808, kAmplitude = 2.41;
constexpr int kStepsPerPeriod = 32;
constexpr double kOmega = 2.0 * kReduced * kMach;  // chord 1, free-stream speed = Mach

struct PitchingRun {
  ChainResult chain;
  std::vector<ForceLine> forces;
};

// Three periods of the pitching motion about the given mean incidence (degrees): the pitch angle
// is the mean plus kAmplitude sin(w t), the amplitude ramped up over the first quarter period.
PitchingRun run_pitching(const std::string& name, double mean_incidence) {
  const fs::path home = fs::temp_directory_path() / ("kes-" + name + "-home-" + std::to_string(getpid()));
  PitchingRun run;
  {
    kes::e2e::StandInHome stand_in(home, kes::e2e::StandInHome::LogCalls);
    std::ostringstream incidence;
    incidence << mean_incidence;
    ChainOptions o;
    o.name = name;
    o.run_post = false;
    o.keys = {{"SIM.TYPE", "UNSTEADY"},
              {"SIM.UNSTEADY.TYPE", "DEFORM"},
              {"FLOW.MACH", "0.6"},
              {"FLOW.INCIDENCE", incidence.str()},
              {"FLOW.ROTATION.OMEGA", "0.0"},
              {"FLOW.ROTATION.AXIS", "Y"},
              {"SOLVER.CONVECTIVE_SCHEME", "ROE"},
              {"SOLVER.STAGES", "5"},
              {"SOLVER.WALL_FACE_TYPE", "UPWIND"},
              {"SOLVER.WALL_PRESSURE_TYPE", "2ND2"},
              {"SOLVER.PERIOD_TIMESTEPS", std::to_string(kStepsPerPeriod)},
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
    // Pitch about the quarter chord: a rotation about y through (0.25, 0, 0), positive nose up.
    o.before_prep = [&](const fs::path& folder) {
      std::ofstream gm(folder / "gridmotion.ctr");
      gm.precision(17);
      gm << "1\n0.0 0.0 0.0\n0.0  0.0  0.0  0.0  0.0  0.0  0.0\n"
         << "0.25 0.0 0.0\n" << kAmplitude << " 0.0 " << kOmega << "\n0.0\n"
         << "0.0  0.0  0.0  0.0  0.0  0.0  0.0\n";
    };
    o.before_solver = kes::e2e::write_interpolant_files;
    run.chain = run_chain(o);
    std::ifstream tools(run.chain.folder / "tools.log");
    std::stringstream tl;
    tl << tools.rdbuf();
    EXPECT_EQ(tl.str(), "pelvar.x\nfaxlen.x\nmorbel.x\n");
    run.forces = read_force_history(run.chain.folder / "kestran.out");
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return run;
}

// The first force-history line of the third period: steps 2 N + 6 .. 3 N + 5 (the start-up steps
// advance 2 dt over 5 steps).
constexpr int kThirdPeriod = 2 * kStepsPerPeriod + 5;

TEST(Validation, PitchingAerofoilLiftIsAntisymmetricAboutZeroMeanIncidence) {
  const PitchingRun run = run_pitching("pitching", 0.0);
  const ChainResult& r = run.chain;
  ASSERT_EQ(r.prep.exit_status, 0) << r.summary();
  EXPECT_EQ(r.solver.exit_status, 0) << r.summary();
  const std::vector<ForceLine>& f = run.forces;
  ASSERT_EQ(static_cast<int>(f.size()), 3 * kStepsPerPeriod + 6) << r.summary();
  const int half = kStepsPerPeriod / 2;
  const int first = kThirdPeriod;
  double amp = 0.0, worst = 0.0;
  for (int s = first - half; s < first + kStepsPerPeriod; ++s)
    amp = std::max(amp, std::fabs(f[static_cast<std::size_t>(s)].cl));
  for (int s = first - half; s < first - half + kStepsPerPeriod; ++s) {
    const double a = f[static_cast<std::size_t>(s)].cl, b = f[static_cast<std::size_t>(s + half)].cl;
    worst = std::max(worst, std::fabs(a + b));
  }
  EXPECT_GT(amp, 0.05);
  EXPECT_LT(worst, 0.02 * amp) << "CL amplitude " << amp;
  std::cout << "[ figures  ] pitching NACA 0012, Mach 0.6, k 0.0808, 2.41 deg about 0: CL amplitude "
            << amp << ", largest |CL(t) + CL(t + T/2)| " << worst << " (" << 100.0 * worst / amp
            << " % of the amplitude)" << std::endl;
  kes::e2e::remove_run_folder(r);
}

// The pitching case about a mean incidence of 2.89 degrees (the conditions of the AGARD CT1
// experiment): three periods run and stay finite, and the lift loop of the third period is a
// sensible one. The measured lift of that experiment swings between about 0.0 and 0.6 over the
// cycle; the inviscid loop is expected in that range, its mean positive and its first harmonic
// lagging the incidence by a small angle.
TEST(Validation, PitchingAerofoilAboutAPositiveMeanIncidenceGivesAPositiveLiftLoop) {
  const double mean_incidence = 2.89;
  const PitchingRun run = run_pitching("pitching-ct1", mean_incidence);
  const ChainResult& r = run.chain;
  ASSERT_EQ(r.prep.exit_status, 0) << r.summary();
  EXPECT_EQ(r.solver.exit_status, 0) << r.summary();
  const std::vector<ForceLine>& f = run.forces;
  ASSERT_EQ(static_cast<int>(f.size()), 3 * kStepsPerPeriod + 6) << r.summary();
  for (const ForceLine& line : f) ASSERT_TRUE(std::isfinite(line.cl)) << "step " << line.step;
  // First harmonic of CL over the third period against the pitch angle's sin(w t): CL = c0 +
  // a sin(w t) + b cos(w t), by the discrete Fourier sums over the period's equal steps.
  double c0 = 0.0, a = 0.0, b = 0.0, lo = 1e30, hi = -1e30;
  for (int s = kThirdPeriod; s < kThirdPeriod + kStepsPerPeriod; ++s) {
    const ForceLine& l = f[static_cast<std::size_t>(s)];
    const double phase = kOmega * l.time;
    c0 += l.cl;
    a += l.cl * std::sin(phase);
    b += l.cl * std::cos(phase);
    lo = std::min(lo, l.cl);
    hi = std::max(hi, l.cl);
  }
  c0 /= kStepsPerPeriod;
  a *= 2.0 / kStepsPerPeriod;
  b *= 2.0 / kStepsPerPeriod;
  const double amplitude = std::hypot(a, b);
  const double lag = -std::atan2(b, a) * 180.0 / 3.141592653589793;  // degrees, positive = lag
  std::cout << "[ figures  ] pitching NACA 0012, Mach 0.6, k 0.0808, 2.89 +- 2.41 deg: CL mean "
            << c0 << ", first-harmonic amplitude " << amplitude << ", CL from " << lo << " to "
            << hi << ", phase lag of CL behind the incidence " << lag << " deg, CL/alpha slope "
            << amplitude / (kAmplitude * 3.141592653589793 / 180.0) << " per radian"
            << std::endl;
  EXPECT_GT(c0, 0.1);
  EXPECT_GT(amplitude, 0.1);
  EXPECT_GT(lo, -0.1);
  EXPECT_LT(hi, 0.8);
  EXPECT_LT(std::fabs(lag), 30.0);
  kes::e2e::remove_run_folder(r);
}

}  // namespace
