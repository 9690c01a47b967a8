/*
 * Puts bad flow values and residuals into a small block and checks when check_divergence ends the
 * run and what its error text says. DivergenceCase supplies a valid state, a test spoils chosen
 * cells, and message_of turns the thrown error into a string to search. The DivergenceWatch
 * carries the residual history from one call to the next, so the calls on one watch must follow
 * the order of the cycles.
 */
#include "solver/output/divergence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/error.hpp"
#include "fixture.hpp"
#include "solver/core/parallel.hpp"

namespace kes::solver::output {
namespace {

using testing::CartesianBlock;

// A 3 x 2 x 2 block at rest in free-stream density and pressure.
struct DivergenceCase {
  SolverContext ctx;
  CartesianBlock block;
  explicit DivergenceCase(bool two_d = false) {
    block.ni = 3;
    block.nj = 2;
    block.nk = two_d ? 1 : 2;
    testing::build_context(ctx, {block}, two_d);
    std::fill(ctx.flow.rho.begin(), ctx.flow.rho.end(), 1.0);
    std::fill(ctx.flow.p.begin(), ctx.flow.p.end(), 1.0 / 1.4);
    // Energy of gas at rest, p / (gamma - 1) with gamma 1.4: (1 / 1.4) / 0.4 = 1 / 0.56.
    std::fill(ctx.flow.rho_e.begin(), ctx.flow.rho_e.end(), 1.0 / 0.56);
  }
  Index cell(int i, int j, int k) const { return ctx.blocks.level_box(1, 1).index(i, j, k); }
};

// An empty result means that the run goes on. Only FatalError is caught, so another exception
// fails the test, and the watch is updated through the reference.
std::string message_of(const SolverContext& ctx, DivergenceWatch& watch, int cycle, double res) {
  try {
    check_divergence(ctx, watch, cycle, res);
  } catch (const FatalError& e) {
    return e.what();
  }
  return {};
}

TEST(Divergence, PhysicalStateAndFiniteResidualGoOn) {
  DivergenceCase c;
  DivergenceWatch watch;
  EXPECT_EQ(message_of(c.ctx, watch, 1, 1e-3), "");
  EXPECT_EQ(message_of(c.ctx, watch, 2, 1e-6), "");
  EXPECT_EQ(message_of(c.ctx, watch, 3, 1e-5), "");
  // The third residual is above the second, so the lowest stays at 1e-6 while the last one follows
  // to 1e-5.
  EXPECT_EQ(watch.lowest_residual, 1e-6);
  EXPECT_EQ(watch.last_residual, 1e-5);
}

// Every way out of the physical range, in a 2D and a 3D block; the halo cells do not count.
TEST(Divergence, StateOutsideThePhysicalRangeEndsTheRun) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* what;
    // A pointer to member lets each row choose the array that it spoils.
    FlatArray FlowState::*array;
    double value;
    const char* expected;
  };
  const Row rows[] = {
      {"density NaN", &FlowState::rho, nan, "NON-FINITE STATE IN CELL (2, 1, K) OF BLOCK 1"},
      {"negative density", &FlowState::rho, -0.5, "NON-PHYSICAL STATE IN CELL (2, 1, K) OF BLOCK 1, "
                                                  "DENSITY -0.5000E+00"},
      {"zero pressure", &FlowState::p, 0.0, "NON-PHYSICAL STATE IN CELL (2, 1, K)"},
      {"infinite energy", &FlowState::rho_e, inf, "NON-FINITE STATE IN CELL (2, 1, K)"},
      {"momentum NaN", &FlowState::rho_u, nan, "NON-FINITE STATE IN CELL (2, 1, K)"},
  };
  for (bool two_d : {true, false}) {
    for (const Row& r : rows) {
      // Built anew for each row, because the spoiled values stay in the arrays.
      DivergenceCase c(two_d);
      const int k = two_d ? 1 : 2;
      // A halo cell out of range is nobody's state.
      (c.ctx.flow.*r.array)[c.cell(0, 1, 1)] = r.value;
      DivergenceWatch watch;
      EXPECT_EQ(message_of(c.ctx, watch, 5, 1e-4), "") << r.what;
      (c.ctx.flow.*r.array)[c.cell(2, 1, k)] = r.value;
      // Overwrites the 1e-4 of the call above, so that the growth is 1e-2 / 1e-9, or 7.0 orders.
      watch.lowest_residual = 1e-9;
      const std::string m = message_of(c.ctx, watch, 7, 1e-2);
      std::string expected = r.expected;
      // The first capital K in each expected text is the placeholder, ahead of the one in BLOCK.
      expected.replace(expected.find('K'), 1, std::to_string(k));
      EXPECT_EQ(m.rfind("ERROR: THE SOLUTION HAS DIVERGED AT CYCLE 7: ", 0), 0u) << m;
      EXPECT_NE(m.find(expected), std::string::npos) << r.what << ": " << m;
      EXPECT_NE(m.find("THE RESIDUAL HAS GROWN BY 7.0 ORDERS OF MAGNITUDE"), std::string::npos)
          << m;
    }
  }
}

// Of several cells out of range, the first in cell order (k, then j, then i) is named, whatever
// rows the threads check.
TEST(Divergence, FirstCellInCellOrderIsNamed) {
  parallel::set_cells_per_thread(1);
  for (bool two_d : {true, false}) {
    DivergenceCase c(two_d);
    const int k = two_d ? 1 : 2;
    c.ctx.flow.rho[c.cell(3, 2, k)] = -1.0;
    c.ctx.flow.p[c.cell(1, 2, k)] = std::nan("");
    c.ctx.flow.rho_e[c.cell(2, 2, k)] = std::numeric_limits<double>::infinity();
    if (!two_d) c.ctx.flow.rho[c.cell(3, 1, 2)] = -2.0;
    const UnphysicalCell cell = find_unphysical_cell(c.ctx);
    ASSERT_TRUE(cell.found);
    // In 2D the NaN pressure at (1, 2, 1) comes first although it is set second. In 3D (3, 1, 2)
    // wins because j = 1 precedes j = 2, and its density of -2 is finite.
    EXPECT_EQ(cell.i, two_d ? 1 : 3);
    EXPECT_EQ(cell.j, two_d ? 2 : 1);
    EXPECT_EQ(cell.k, k);
    EXPECT_EQ(cell.finite, !two_d);
  }
  parallel::set_cells_per_thread(0);
}

TEST(Divergence, NonFiniteResidualEndsTheRunWithTheLastFiniteGrowth) {
  DivergenceCase c;
  DivergenceWatch watch;
  EXPECT_EQ(message_of(c.ctx, watch, 1, 1e-2), "");
  EXPECT_EQ(message_of(c.ctx, watch, 2, 1e-8), "");
  // The last finite residual, from which the growth is taken: 1e-1 / 1e-8 gives 7.0 orders. The
  // NaN that follows can give no ratio.
  EXPECT_EQ(message_of(c.ctx, watch, 3, 1e-1), "");
  const std::string m = message_of(c.ctx, watch, 4, std::nan(""));
  EXPECT_NE(m.find("CYCLE 4: THE RESIDUAL IS NOT A FINITE NUMBER; THE RESIDUAL HAS GROWN BY 7.0 "
                   "ORDERS OF MAGNITUDE"),
            std::string::npos)
      << m;
  EXPECT_NE(m.find("SOLVER.CFL_SCALE"), std::string::npos) << m;
}

}  // namespace
}  // namespace kes::solver::output
