// Laminar runs through whole multigrid cycles of the drivers.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "../drivers/interface_fixture.hpp"
#include "../drivers/run_fixture.hpp"
#include "common/error.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "support/tempdir.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::testing;

// A small box over a wall (j-min, z = 0), i along x, j along z, k along y; far field elsewhere.
NodeMap box_map() {
  return NodeMap{[](int, int i, int j, int k, double& x, double& y, double& z) {
    x = 0.1 * (i - 1);
    z = 0.02 * (std::pow(1.3, j - 1) - 1.0) / 0.3;
    y = 0.05 * (k - 1);
  }};
}

void make_laminar(SolverContext& ctx, bool two_d, int nmesh) {
  RunSpec spec;
  spec.two_d = two_d;
  spec.nmesh = nmesh;
  spec.cells = {{8, 8, 4}};
  spec.mach = 0.4;
  spec.incidence_degrees = 0.0;
  spec.max_cycles = 30000;
  make_run(ctx, spec, box_map());
  ctx.settings.method = kes::MethodKey::LAMR;
  ctx.settings.reynolds_number = 500.0;
  ctx.settings.cfl_scale = 0.5;
  ctx.settings.resid_tolerance = 0.0;  // never converged: the test drives the cycles
  ctx.settings.min_cycles = 1 << 20;
  ctx.sizes.nvisc = ctx.sizes.nijknb;
  ctx.viscous.allocate(ctx.sizes.nvisc);
  ctx.blocks.face(1, 3).code = 0;  // the wall
  kes::solver::testing::compute_geometry(ctx);
  kes::solver::testing::fill_free_stream(ctx);
}

double max_change(const FlowState& a, const FlowState& b, const BlockTable& blocks) {
  double d = 0.0;
  for_interior_cells(blocks.level_box(1, 1), [&](int, int, int, Index n) {
    for (FlatArray FlowState::*m :
         {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_v, &FlowState::rho_w, &FlowState::rho_e})
      d = std::max(d, std::fabs((a.*m)[n] - (b.*m)[n]));
  });
  return d;
}

// The converged state of a laminar run over a wall (formed on the finest level alone, where it
// is the state of zero residual) is a fixed point of a whole multigrid cycle: the coarse levels
// carry the fine viscous balance through their forcing and add nothing once the fine residual
// vanishes. (Were the 3D coarse levels to evaluate a viscous flux of their own from gradients
// nobody formed there, the coarse correction would not vanish and the state would move.)
TEST(LaminarCycle, ConvergedStateIsAFixedPointOfAWholeCycle) {
  for (bool two_d : {true, false}) {
    kes::testing::TempDir dir;
    std::ostringstream out;
    std::istringstream in;
    kes::Console console(out, in, true);
    SolverContext one;
    make_laminar(one, two_d, 1);
    SolutionDriver single(one, console);
    int n = 1;
    double change = 1.0;
    FlowState before;
    for (; n <= 30000 && change > 1e-14; ++n) {
      before = one.flow;
      ASSERT_FALSE(single.run_cycle(n));
      change = max_change(before, one.flow, one.blocks);
    }
    ASSERT_LT(change, 1e-14) << (two_d ? "2D" : "3D") << " after " << n << " cycles: " << change;
    // The flow is viscous: the wall has slowed the stream near it.
    const LevelBox& box = one.blocks.level_box(1, 1);
    const Index w = box.index(4, 1, two_d ? 1 : 2);
    EXPECT_LT(one.flow.rho_u[w] / one.flow.rho[w], 0.8 * one.free_stream.u);

    // The same state on the finest level of a two-level run (the level-1 boxes coincide).
    SolverContext two;
    make_laminar(two, two_d, 2);
    for (Index e = box.begin(); e < box.end(); ++e)
      for (FlatArray FlowState::*m : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_v,
                                      &FlowState::rho_w, &FlowState::rho_e, &FlowState::p})
        (two.flow.*m)[e] = (one.flow.*m)[e];
    SolutionDriver multigrid(two, console);
    before = two.flow;
    for (int m = 0; m < 2; ++m) ASSERT_FALSE(multigrid.run_cycle(n + m));
    EXPECT_LT(max_change(before, two.flow, two.blocks), 1e-12) << (two_d ? "2D" : "3D");
  }
}

// The set-up refusals of turbulent runs: the model serves two-dimensional runs only, and only
// the Spalart-Allmaras model is defined; laminar runs pass.
TEST(LaminarCycle, SetUpRefusesTurbulentRunsThatWouldRunAsSomethingElse) {
  for (bool two_d : {true, false}) {
    SolverContext ctx;
    RunSpec spec;
    spec.two_d = two_d;
    spec.cells = {{4, 4, 2}};
    make_run(ctx, spec, box_map());
    ctx.settings.method = kes::MethodKey::LAMR;
    EXPECT_NO_THROW(check_driver_settings(ctx));
    ctx.settings.method = kes::MethodKey::TURB;
    ctx.settings.turbulence_model = kes::TurbulenceModelKey::KEPSLN;
    try {
      check_driver_settings(ctx);
      ADD_FAILURE() << "a turbulent run passed the set-up";
    } catch (const kes::FatalError& e) {
      const std::string m = e.what();
      if (two_d)
        EXPECT_NE(m.find("SOLVER.TURBULENCE_MODEL KEPSLN"), std::string::npos) << m;
      else
        EXPECT_NE(m.find("TWO-DIMENSIONAL"), std::string::npos) << m;
    }
  }
}

// Two blocks over a wall, joined by a plain link or by a conforming non-matching interface whose
// files inject the facing cells: the velocity gradients cross the interface through the staging
// files as they cross the link (on the coarse level too), so whole laminar multigrid runs give
// the same flow, in global and local interpolation.
TEST(LaminarCycle, ConformingInterfaceRunsLikeAPlainLink) {
  for (bool two_d : {true, false}) {
      const int mode = two_d ? 1 : 2;  // global interpolation in 2D, local in 3D
      SCOPED_TRACE(std::string(two_d ? "2D" : "3D") + " mode " + std::to_string(mode));
      kes::testing::TempDir dir;
      RunSpec spec;
      spec.two_d = two_d;
      spec.nmesh = 2;
      spec.mach = 0.5;
      spec.incidence_degrees = 0.0;
      spec.cells = {{8, 8, 4}, {8, 8, 4}};
      spec.max_cycles = 4;
      NodeMap flat;
      flat.position = [](int b, int i, int j, int k, double& x, double& y, double& z) {
        x = (i - 1 + 8 * (b - 1)) * 0.1;
        z = 0.02 * (std::pow(1.3, j - 1) - 1.0) / 0.3;
        y = (k - 1) * 0.1;
      };
      SolverContext plain, coded;
      for (SolverContext* ctx : {&plain, &coded}) {
        make_run(*ctx, spec, flat);
        ctx->settings.method = kes::MethodKey::LAMR;
        ctx->settings.reynolds_number = 500.0;
        ctx->settings.cfl_scale = 0.5;
        ctx->sizes.nvisc = ctx->sizes.nijknb;
        ctx->viscous.allocate(ctx->sizes.nvisc);
        ctx->blocks.face(1, JMin).code = 0;
        ctx->blocks.face(2, JMin).code = 0;
        join_blocks_across_i(*ctx, ctx == &coded);
      }
      set_up_conforming_interface(coded, mode);

      std::ostringstream out;
      std::istringstream in;
      kes::Console console(out, in, true);
      run_solver(plain, console);
      run_solver(coded, console);
      double difference = 0.0, change = 0.0;
      for (int b = 1; b <= 2; ++b)
        for_interior_cells(plain.blocks.level_box(b, 1), [&](int, int, int, Index n) {
          change = std::max(change, std::fabs(plain.flow.rho_u[n] - plain.free_stream.u));
          difference = std::max(difference, std::fabs(plain.flow.rho_u[n] - coded.flow.rho_u[n]));
        });
      // As for inviscid runs, only the smoothing of the local time step sees the interface as a
      // boundary; gradients that did not cross it would differ by the wall's whole effect.
      EXPECT_GT(change, 1e-2);
      EXPECT_LT(difference, 1e-3 * change);
    }
}

}  // namespace
