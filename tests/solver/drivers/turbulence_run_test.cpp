// Two-dimensional Spalart-Allmaras runs through the driver: a converged turbulent state is a fixed
// point of a whole multigrid cycle, and one block runs as the same grid split into linked blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/error.hpp"
#include "run_fixture.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "solver/turbulence/sa_model.hpp"
#include "support/tempdir.hpp"

namespace {

using namespace kes;
using namespace kes::solver;
using namespace kes::solver::testing;

// A gently curved two-dimensional grid with its wall (j-min) along z = 0.
NodeMap wall_map() {
  return NodeMap{[](int b, int i, int j, int, double& x, double& y, double& z) {
    const double u = (i - 1) * 0.1 + (b - 1) * 0.8, v = (j - 1) * 0.1;
    x = u + 0.02 * std::sin(2.0 * v);
    z = v * v * 0.5 + 0.02 * v;
    y = 0.0;
  }};
}

// A turbulent run on `spec` with a wall on the j-min face of every block: nu~ of the free stream
// on the finest interior cells, wall distances from the cell centres (the wall at z = 0).
void make_turbulent_run(SolverContext& ctx, const RunSpec& spec) {
  make_run(ctx, spec, wall_map());
  ControlSettings& s = ctx.settings;
  s.method = MethodKey::TURB;
  s.turbulence_model = TurbulenceModelKey::SPAALL;
  s.reynolds_number = 2.0e4;
  s.prolong_min_turbmodel = 0.5;
  s.prolong_max_turbmodel = 0.9;
  for (int b : ctx.blocks.block_order) ctx.blocks.face(b, JMin) = FaceLink{0, 0, 0};
  ctx.sizes.nvisc = ctx.sizes.nijknb;
  ctx.viscous.allocate(ctx.sizes.nvisc);
  kes::solver::testing::compute_geometry(ctx);
  kes::solver::testing::fill_free_stream(ctx);
  for (int b : ctx.blocks.block_order)
    for (int level = 1; level <= ctx.sizes.nmesh; ++level)
      for_interior_cells(ctx.blocks.level_box(b, level), [&](int i, int j, int k, Index n) {
        const LevelBox& box = ctx.blocks.level_box(b, level);
        double z = 0.0;
        for (int c = 0; c < 4; ++c) z += ctx.grid.current.z[box.node_index(i + c % 2, j + c / 2, k)];
        ctx.viscous.wall_distance[n] = 0.25 * z;
        if (level == 1) {
          ctx.viscous.nu_tilde[n] = 3.0;
          ctx.viscous.rho_nu_tilde[n] = 3.0;
          ctx.viscous.eddy_viscosity[n] = turbulence::kFreeStreamEddyViscosity;
        }
      });
}

double largest_change(const SolverContext& a, const FlowState& w, const FlatArray& q) {
  double d = 0.0;
  for (int b : a.blocks.block_order)
    for_interior_cells(a.blocks.level_box(b, 1), [&](int, int, int, Index n) {
      d = std::max({d, std::fabs(a.flow.rho[n] - w.rho[n]), std::fabs(a.flow.rho_u[n] - w.rho_u[n]),
                    std::fabs(a.flow.rho_e[n] - w.rho_e[n]),
                    std::fabs(a.viscous.rho_nu_tilde[n] - q[n]) / 100.0});
    });
  return d;
}

// Converged to round-off, a turbulent state goes through a whole three-level cycle unchanged: the
// coarse levels are entered from and forced at the same state, with the same ghost values.
TEST(TurbulentRun, ConvergedStateIsAFixedPointOfAWholeCycle) {
  kes::testing::TempDir dir;
  SolverContext ctx;
  RunSpec spec;
  spec.two_d = true;
  spec.nmesh = 3;
  spec.mach = 0.5;
  spec.incidence_degrees = 0.0;
  spec.cells = {{16, 8, 1}};
  spec.max_cycles = 6000;
  make_turbulent_run(ctx, spec);
  ctx.settings.resid_tolerance = 0.0;
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in, true);
  SolutionDriver driver(ctx, console);
  FlowState w = ctx.flow;
  FlatArray q = ctx.viscous.rho_nu_tilde;
  double change = 1.0;
  int n = 1;
  for (; n < spec.max_cycles && change > 1e-14; ++n) {
    w = ctx.flow;
    q = ctx.viscous.rho_nu_tilde;
    ASSERT_FALSE(driver.run_cycle(n));
    change = largest_change(ctx, w, q);
  }
  // The fixed point is the converged state of the finest level: its turbulence residual (of the
  // cycle's last stage) vanishes.
  double mut = 0.0, residual = 0.0;
  for_interior_cells(ctx.blocks.level_box(1, 1), [&](int, int, int, Index c) {
    mut = std::max(mut, ctx.viscous.eddy_viscosity[c]);
    residual = std::max(residual, std::fabs(driver.turbulence_work().sa_residual[c]) /
                                      ctx.metrics.cell_volume[c]);
  });
  EXPECT_LT(residual, 1e-9);
  EXPECT_GT(mut, 0.5);  // a turbulent layer
  EXPECT_LT(change, 1e-13);
}

// One block and the same grid split across the stream into two linked blocks run alike, flow and
// turbulence, on one level. (With more levels the flow's own correction differs at the block
// corners next to the link, whose ghost values are means of their two face neighbours; the
// turbulence transfers across links are compared cell by cell in the turbulence tests.)
TEST(TurbulentRun, SplitBlocksRunAsOne) {
  kes::testing::TempDir dir;
  RunSpec one_spec;
  one_spec.two_d = true;
  one_spec.nmesh = 1;
  one_spec.mach = 0.5;
  one_spec.incidence_degrees = 2.0;
  one_spec.cells = {{16, 8, 1}};
  one_spec.max_cycles = 30;
  SolverContext one, two;
  make_turbulent_run(one, one_spec);
  make_turbulent_run(two, split_across_i(one_spec));
  join_blocks_across_i(two);
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in, true);
  run_solver(one, console);
  run_solver(two, console);
  const LevelBox& whole = one.blocks.level_box(1, 1);
  double difference = 0.0, turbulence = 0.0;
  for (int b = 1; b <= 2; ++b)
    for_interior_cells(two.blocks.level_box(b, 1), [&](int i, int j, int, Index n2) {
      const Index n1 = whole.index(i + 8 * (b - 1), j, 1);
      turbulence = std::max(turbulence, std::fabs(one.viscous.rho_nu_tilde[n1] - 3.0));
      difference = std::max({difference, std::fabs(one.flow.rho[n1] - two.flow.rho[n2]),
                             std::fabs(one.flow.rho_u[n1] - two.flow.rho_u[n2]),
                             std::fabs(one.flow.p[n1] - two.flow.p[n2]),
                             std::fabs(one.viscous.rho_nu_tilde[n1] -
                                       two.viscous.rho_nu_tilde[n2]),
                             std::fabs(one.viscous.eddy_viscosity[n1] -
                                       two.viscous.eddy_viscosity[n2])});
    });
  EXPECT_GT(turbulence, 0.1);
  EXPECT_LT(difference, 1e-12);
}

}  // namespace

namespace {

// "TURB" runs go ahead in two dimensions with the Spalart-Allmaras model; a three-dimensional
// turbulent run and another model are refused before the first cycle.
TEST(TurbulentRun, SettingsTwoDimensionalSpalartAllmarasOnly) {
  struct Row {
    bool two_d;
    TurbulenceModelKey model;
    bool refused;
  };
  const Row rows[] = {{true, TurbulenceModelKey::SPAALL, false},
                      {false, TurbulenceModelKey::SPAALL, true},
                      {true, TurbulenceModelKey::KEPSLN, true},
                      {true, TurbulenceModelKey::KOMSST, true}};
  for (const Row& row : rows) {
    SolverContext ctx;
    RunSpec spec;
    spec.two_d = row.two_d;
    spec.cells = {{4, 4, 4}};
    make_run(ctx, spec, wall_map());
    ctx.settings.method = MethodKey::TURB;
    ctx.settings.turbulence_model = row.model;
    if (row.refused)
      EXPECT_THROW(check_driver_settings(ctx), FatalError) << row.two_d;
    else
      EXPECT_NO_THROW(check_driver_settings(ctx));
  }
}

}  // namespace
