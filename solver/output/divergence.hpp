#pragma once
// The divergence watch of a run: after every finest-level monitor call the flow state is
// scanned, and a state that has left the physical range (a value that is not a finite number, a
// density or a pressure at or below zero) ends the run with a message that names the cycle, the
// first such cell and how far the residual has grown from its lowest value. Such a state cannot
// come back: the next local time step takes the square root of a negative or undefined sound
// speed, and every later cycle would only spread it.
#include <string>

#include "solver/core/context.hpp"

namespace kes::solver::output {

// The first cell, in block order and then k, j, i, of the finest level whose state lies outside
// the physical range; found = false when every cell is physical.
struct UnphysicalCell {
  bool found = false;
  int block = 0, i = 0, j = 0, k = 0;
  double rho = 0.0, p = 0.0;
  bool finite = true;  // every conserved value and the pressure of the cell are finite numbers
};
UnphysicalCell find_unphysical_cell(const SolverContext& ctx);

// The lowest residual of the run so far, kept by the driver.
struct DivergenceWatch {
  double lowest_residual = -1.0;  // below 0: no residual seen yet
  double last_residual = -1.0;    // the latest finite residual
};

// Records the residual of a finest-level monitor call and refuses to go on when the state has
// left the physical range or the residual is not a finite number: FatalError with the message of
// divergence_message.
void check_divergence(const SolverContext& ctx, DivergenceWatch& watch, int cycle,
                      double residual);

// The message: "ERROR: THE SOLUTION HAS DIVERGED AT CYCLE <n>: ..." with the cell, its density and
// pressure, the growth of the residual (the latest finite one) in orders of magnitude, and the
// advice (check_divergence gives the run's own, output/advice.hpp).
std::string divergence_message(const UnphysicalCell& cell, int cycle, double residual,
                               double lowest_residual,
                               const std::string& advice =
                                   "LOWER SOLVER.CFL_SCALE OR SOLVER.MULTIGRID.PROLONG_MAX");

}  // namespace kes::solver::output
