#pragma once
// The solution drivers: they carry a started-up run through its physical steps, coupling
// sub-iterations, multigrid cycles, levels, sweeps and stages, and decide when output is written.
// The two-dimensional driver is the three-dimensional frame with the two-dimensional kernels and
// a few differences of its own (see SolutionDriver).
#include "common/console.hpp"
#include "solver/core/context.hpp"

namespace kes::solver {

// Refuses, before the first cycle, what this version of the drivers cannot run or what would
// leave the cycle undefined: aeroelastic grids, moving and deforming grids with the central
// scheme (it has no grid-speed terms), turbulent runs (a 3D one or another model than
// Spalart-Allmaras with their own messages), stage
// counts without coefficients, and the convective and output settings that their own checks
// refuse. FatalError with the reason.
void check_driver_settings(const SolverContext& ctx);

// Runs the computation: the two-dimensional driver on two-dimensional grids, else the
// three-dimensional one.
void run_solver(SolverContext& ctx, Console& console);

}  // namespace kes::solver
