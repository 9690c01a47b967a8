#pragma once
// Solution dumps: one text file per block and dump number, ./SOLUTION/block_out_BBBB_NNNN_1
// (and _2 for restart pairs), one line per interior cell of the finest level, k outermost, i
// fastest; every line begins with rho, rho u, rho v, rho w, rho E in five F18.14 fields.
//
//   write_solution_dump      the blocks whose dump flag is 1      (5F18.14[,F16.10 eddy visc.])
//   write_state_dump         every block                          (5F18.14[,F20.14 eddy visc.])
//   write_restart_dump_pair  every block, _1: W, x(n), y(n), z(n), V; _2: W(n), x(n-1), y(n-1),
//                            z(n-1), V(n)                          (9F18.14 each)
// The eddy viscosity is written in "TURB" runs only. Two-dimensional grids write their one cell
// layer (the second plane of the box). Every writer advances the dump number by 1, the state
// dump and the restart pair also the state-dump count, even when no file was written. The writers
// print nothing. FatalError when a file cannot be written or a number does not fit the name.
// The files of one dump are put in place together once every one of them is written: a dump
// that fails part way leaves none of its files, and the earlier files of those names as they were.
// The files are named by the dump number plus ctx.motion.dump_name_offset (0 but in a restart that
// keeps the earlier dumps of ./SOLUTION); the counters themselves advance by 1 as above.
#include <string>

#include "solver/core/context.hpp"

namespace kes::solver::output {

void write_solution_dump(const SolverContext& ctx, int& dump_number);
void write_state_dump(const SolverContext& ctx, int& dump_number, int& state_dump_count);
void write_restart_dump_pair(const SolverContext& ctx, int& dump_number, int& state_dump_count);

}  // namespace kes::solver::output
