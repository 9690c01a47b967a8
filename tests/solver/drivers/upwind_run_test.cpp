// Whole cycles of the drivers with the upwind schemes: a uniform stream stays uniform (also in a
// rotating frame, for a stream along the axis), convergence waits for the wall-treatment blend,
// and the set-up refuses what the schemes cannot run.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "run_fixture.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::testing;

NodeMap curved_map() {
  return NodeMap{[](int, int i, int j, int k, double& x, double& y, double& z) {
    const double u = (i - 1) * 0.1, v = (j - 1) * 0.1, w = (k - 1) * 0.1;
    x = 0.6 + u + 0.03 * std::sin(2.0 * v);
    z = v + 0.02 * std::cos(3.0 * u) + 0.01 * w;
    y = w + 0.02 * std::sin(u + v);
  }};
}

struct UniformCase {
  bool two_d;
  int nmesh;
  kes::SchemeKey scheme;
  int face_type;
};

TEST(UpwindRun, UniformStreamStaysUniformThroughWholeCycles) {
  const UniformCase cases[] = {
      {true, 1, kes::SchemeKey::VAN, 4},  {true, 3, kes::SchemeKey::ROE, 2},
      {false, 1, kes::SchemeKey::ROE, 3}, {false, 3, kes::SchemeKey::VAN, 1},
  };
  for (const UniformCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "2D " << c.two_d << " levels " << c.nmesh);
    kes::testing::TempDir dir;
    SolverContext ctx;
    RunSpec spec;
    spec.two_d = c.two_d;
    spec.nmesh = c.nmesh;
    spec.cells = {{8, 8, 8}};
    spec.max_cycles = 3;
    make_run(ctx, spec, curved_map());
    ctx.settings.scheme = c.scheme;
    ctx.settings.stages = 5;
    ctx.settings.wall_face_type = c.face_type;
    std::ostringstream out;
    std::istringstream in;
    kes::Console console(out, in, true);
    run_solver(ctx, console);
    EXPECT_LT(max_deviation(ctx), 1e-12);
  }
}

// A stream along the rotation axis (z), seen from a frame turning about it: the face speeds are
// those of the rotation, the source vanishes, and the stream stays as it is.
TEST(UpwindRun, RotatingFrameKeepsAStreamAlongTheAxis) {
  for (int run_type : {0, 1}) {
    for (kes::SchemeKey scheme : {kes::SchemeKey::VAN, kes::SchemeKey::ROE}) {
      SCOPED_TRACE(::testing::Message() << "run type " << run_type);
      kes::testing::TempDir dir;
      kes::testing::make_run_folders();
      SolverContext ctx;
      RunSpec spec;
      spec.nmesh = 2;
      spec.cells = {{8, 8, 4}};
      spec.incidence_degrees = 90.0;  // the free stream along +z
      make_run(ctx, spec, curved_map());
      ctx.settings.scheme = scheme;
      ctx.settings.stages = 5;
      ctx.settings.wall_face_type = 4;
      ctx.settings.rotation_axis = 3;
      ctx.settings.rotation_omega = 0.5;
      ctx.case_values.frame_rotation_rate = 0.5;
      Centres centres;
      centres.allocate(ctx.sizes.nijknb);
      std::ostringstream sink;
      geometry::compute_face_metrics(ctx.blocks, ctx.grid.current, centres, ctx.metrics, 3, 0.5,
                                     sink);
      if (run_type == 1) {  // two physical steps of a fixed grid in the rotating frame
        make_unsteady_fixed(ctx, 2);
        ctx.settings.max_cycles = 4;
      }
      double fastest = 0.0;
      // A grid that does not move holds its rotating-frame speeds as its face grid speeds.
      EXPECT_TRUE(ctx.metrics.i.rotation_face_speed.empty());
      for (double v : ctx.metrics.i.face_grid_speed) fastest = std::max(fastest, std::fabs(v));
      EXPECT_GT(fastest, 0.1);  // the faces do move
      std::ostringstream out;
      std::istringstream in;
      kes::Console console(out, in, true);
      run_solver(ctx, console);
      EXPECT_LT(max_deviation(ctx), 1e-12);
    }
  }
}

// A tolerance that every cycle meets: the central scheme converges at once, an upwind multigrid
// run only once the wall treatment has its full weight (cycle 3m).
TEST(UpwindRun, ConvergenceWaitsForTheWallBlend) {
  for (kes::SchemeKey scheme : {kes::SchemeKey::JAM, kes::SchemeKey::VAN}) {
    kes::testing::TempDir dir;
    SolverContext ctx;
    RunSpec spec;
    spec.two_d = true;
    spec.nmesh = 2;
    spec.cells = {{8, 8, 1}};
    spec.max_cycles = 30;
    kes::testing::make_run_folders();  // a converged run writes its dumps
    make_run(ctx, spec, curved_map());
    ctx.settings.scheme = scheme;
    ctx.settings.stages = scheme == kes::SchemeKey::JAM ? 4 : 5;
    ctx.settings.wall_face_type = 1;
    ctx.settings.num_samples = 3;
    ctx.settings.resid_tolerance = 1e10;
    // A small pressure bump keeps the residual, and so every history row written, non-zero.
    const Index bump = ctx.blocks.level_box(1, 1).index(4, 4, 1);
    ctx.flow.p[bump] *= 1.01;
    ctx.flow.rho_e[bump] += 0.01 * ctx.flow.p[bump] / 1.01 / 0.4;
    std::ostringstream out;
    std::istringstream in;
    kes::Console console(out, in, true);
    // The run of run_solver, with the driver kept for its monitor's history.
    check_driver_settings(ctx);
    SolutionDriver driver(ctx, console);
    driver.run();
    // The history row of the last monitor call (rows 1..31, row fastest; column 1 the density
    // residual): rows after it stay zero.
    const std::vector<double>& history = driver.monitor_state().history.data();
    int last_row = 0;
    for (int n = 1; n <= 30; ++n)
      if (history[static_cast<std::size_t>(n - 1)] != 0.0) last_row = n;
    if (scheme == kes::SchemeKey::JAM)
      EXPECT_LT(last_row, 9);
    else
      EXPECT_EQ(last_row, 9);
  }
}

// The run log names the cycle at which the wall treatment has its full weight: cycle 3m of the
// monitor's window m, which is SOLVER.NUM_SAMPLES in a steady run and one cycle in an unsteady
// one (a window of 50 would name cycle 150 in steps of a few cycles).
TEST(UpwindRun, TheRunLogNamesTheCycleTheWallBlendEndsAt) {
  struct Case {
    bool unsteady;
    std::string line;
  };
  const Case cases[] = {
      {false, " UPWIND WALL TREATMENT BLENDS IN UNTIL CYCLE 150: CONVERGENCE IS NOT DECLARED BEFORE IT\n"},
      {true, " UPWIND WALL TREATMENT BLENDS IN UNTIL CYCLE 3 OF EVERY STEP: CONVERGENCE IS NOT DECLARED "
             "BEFORE IT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unsteady ? "unsteady" : "steady");
    kes::testing::TempDir dir;
    kes::testing::make_run_folders();
    SolverContext ctx;
    RunSpec spec;
    spec.two_d = true;
    spec.nmesh = 2;
    spec.cells = {{8, 8, 1}};
    spec.max_cycles = 4;
    make_run(ctx, spec, curved_map());
    ctx.settings.scheme = kes::SchemeKey::ROE;
    ctx.settings.stages = 5;
    ctx.settings.wall_face_type = 1;
    ctx.settings.num_samples = 50;
    if (c.unsteady) make_unsteady_fixed(ctx, 1);
    ctx.files->run_log.open("run.log");
    std::ostringstream out;
    std::istringstream in;
    kes::Console console(out, in, true);
    check_driver_settings(ctx);
    SolutionDriver driver(ctx, console);
    driver.run();
    ctx.files->run_log.close();
    std::ifstream log("run.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.line), std::string::npos) << text.substr(0, 400);
  }
}

TEST(UpwindRun, SetUpRefusesWhatTheSchemesCannotRun) {
  struct Case {
    const char* name;
    bool two_d;
    int face_type, axis, run_type;
    double omega;
    const char* key;
  };
  const Case cases[] = {
      {"unknown wall face type", false, 0, 1, 0, 0.0, "SOLVER.WALL_FACE_TYPE"},
      {"2D frame about x", true, 1, 1, 0, 0.4, "FLOW.ROTATION.AXIS"},
      {"2D frame about z", true, 1, 3, 1, 0.4, "FLOW.ROTATION.AXIS"},
      // Dynamic aeroelastic runs are available with the upwind schemes; structure.ctr's
      // sub-iteration count must leave cycles to every sub-iteration.
      {"aeroelastic grid without sub-iterations", false, 1, 3, 5, 0.0, "COUPLING SUB-ITERATIONS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SolverContext ctx;
    RunSpec spec;
    spec.two_d = c.two_d;
    spec.cells = {{4, 4, 4}};
    make_run(ctx, spec, curved_map());
    ctx.settings.scheme = kes::SchemeKey::ROE;
    ctx.settings.stages = 5;
    ctx.settings.wall_face_type = c.face_type;
    ctx.settings.rotation_axis = c.axis;
    ctx.settings.rotation_omega = c.omega;
    ctx.case_values.frame_rotation_rate = c.run_type <= 1 ? c.omega : 0.0;
    ctx.settings.run_type = static_cast<kes::RunType>(c.run_type);
    try {
      check_driver_settings(ctx);
      ADD_FAILURE() << "accepted";
    } catch (const kes::FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
    }
  }
  // Accepted: a 2D frame about y, a 3D frame about any axis.
  for (bool two_d : {true, false}) {
    SolverContext ctx;
    RunSpec spec;
    spec.two_d = two_d;
    spec.cells = {{4, 4, 4}};
    make_run(ctx, spec, curved_map());
    ctx.settings.scheme = kes::SchemeKey::VAN;
    ctx.settings.stages = 5;
    ctx.settings.wall_face_type = 4;
    ctx.settings.rotation_axis = two_d ? 2 : 1;
    ctx.settings.rotation_omega = ctx.case_values.frame_rotation_rate = 0.3;
    EXPECT_NO_THROW(check_driver_settings(ctx));
    // Rigidly rotating and deforming grids run with the upwind schemes; the central scheme
    // refuses them.
    ctx.case_values.frame_rotation_rate = 0.0;
    ctx.case_values.grid_rotation_rate = 0.3;
    for (kes::RunType rt : {kes::RunType::UnsteadyRigid, kes::RunType::UnsteadyDeforming}) {
      ctx.settings.run_type = rt;
      ctx.settings.scheme = kes::SchemeKey::VAN;
      EXPECT_NO_THROW(check_driver_settings(ctx));
      ctx.settings.scheme = kes::SchemeKey::JAM;
      ctx.settings.stages = 4;
      EXPECT_THROW(check_driver_settings(ctx), kes::FatalError);
      ctx.settings.stages = 5;
    }
  }
}

}  // namespace
