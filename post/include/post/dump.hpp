#pragma once
// Choice and reading of the solution dump `./SOLUTION/block_out_BBBB_NNNN_1`.
#include <vector>

#include "common/console.hpp"
#include "post/fields.hpp"

namespace kes::post {

inline constexpr int kListedDumps = 100;  // dump numbers 1..100 are listed
inline constexpr int kMaxDumpNumber = 9999;

// Dump numbers 1..100 whose block-1 file exists.
std::vector<int> list_solution_dumps();

// Lists the dumps on the console, asks "INPUT SOLUTION DUMP NUMBER TO USE ?" and returns the
// answer. An answer that is not a whole number of 1 .. 9999 is refused with a message.
int select_solution_dump(Console& console);

// Reads dump n of every block into the interior cells and derives the static pressure. On a
// two-dimensional grid the one layer of the dump is copied to all eight cell layers. Before
// anything is read every block's file must exist; a missing one is refused by name.
void read_solution_dump(int dump_number, const std::vector<BlockDims>& dims, bool two_d,
                        bool turbulent, std::vector<BlockCells>& cells);

}  // namespace kes::post
