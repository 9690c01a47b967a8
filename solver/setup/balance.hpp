#pragma once
// Block balancing: distributes the blocks of the split grid over processor shares by their size
// (node counts widened by the halo) and writes the assignment to blockproc.dat and a report to
// blockdata.dat. The solver runs as one process: one share holds every block, largest first,
// equal sizes in ascending block number -- the order of the boxes in the flat arrays.
#include <memory>
#include <vector>

#include "common/whole_file.hpp"

#include "common/console.hpp"

namespace kes::solver::setup {

struct Balance {
  std::vector<int> size;                    // per block (b - 1)
  std::vector<std::vector<int>> share;      // per share: block numbers in assignment order
  std::vector<long long> load;              // per share
  long long total = 0;
};

// The distribution itself, from the block sizes (no files).
Balance balance_sizes(const std::vector<int>& sizes, int nproc, Console& console);

// Reads grid.dims, balances over `nproc` shares, writes blockdata.dat and blockproc.dat: at once,
// or, given `staged`, whole under temporary names that `staged` holds and that the start-up puts
// in place once the run has been accepted.
// FatalError for a grid without blocks, more shares than blocks, a total beyond 32-bit
// integers or a share of more than 999 blocks (the count field of blockproc.dat).
Balance balance_blocks(int nproc, Console& console, std::unique_ptr<WholeFile>* staged_data = nullptr,
                       std::unique_ptr<WholeFile>* staged_proc = nullptr);

}  // namespace kes::solver::setup
