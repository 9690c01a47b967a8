/*
 * Packs blocks into shares first-fit under a load cap, raising the cap and starting again until
 * every block has a place. balance_blocks turns the dimensions in grid.dims into sizes, hands them
 * to balance_sizes, which touches no file, and writes the returned Balance to the report and the
 * assignment. Block numbers count from 1 while the vectors count from 0, hence the b - 1 in the
 * lookups. The checks on the grid and on the shares come before either output file is created.
 */
#include "solver/setup/balance.hpp"

#include <fstream>
#include <limits>

#include "common/error.hpp"
#include "common/whole_file.hpp"
#include "common/format.hpp"
#include "common/gridfile.hpp"

namespace kes::solver::setup {

// With sizes 500, 300, 200 and two shares the cap is 500: block 1 seeds the second share, block 2
// the first, and block 3 joins the first (300 + 200 = 500), so the shares are {2, 3} and {1}.
Balance balance_sizes(const std::vector<int>& sizes, int nproc, Console& console) {
  const int nblock = static_cast<int>(sizes.size());
  if (nblock < 1) fatal("ERROR: grid.dims: THE GRID HAS NO BLOCKS");
  if (nproc < 1 || nproc > nblock)
    fatal("ERROR: CANNOT BALANCE " + std::to_string(nblock) + " BLOCKS OVER " +
          std::to_string(nproc) + " PROCESSORS");
  Balance r;
  r.size = sizes;
  long long maxsize = 0;
  for (int s : sizes) {
    // The sum is kept in 64 bits so that a total beyond the 32-bit range is still exact when it is
    // tested below.
    r.total += s;
    if (s > maxsize) maxsize = s;
  }
  if (r.total > std::numeric_limits<int>::max())
    fatal("ERROR: grid.dims: THE GRID IS TOO LARGE: TOTAL BLOCK SIZE " + std::to_string(r.total) +
          " EXCEEDS 2147483647");
  // Integer division: sizes 500, 300, 100 give 900 / 500 = 1, so two shares already draw the
  // warning. The warning does not stop the run.
  const long long ratio = r.total / maxsize;
  if (ratio < nproc) {
    console.line((fmt::FreeLine() << "WARNING - Grid contains" << nblock << " blocks").str());
    console.line((fmt::FreeLine() << "Total points/max block size =" << ratio).str());
    console.line((fmt::FreeLine() << "Using more CPUs than this is inefficient").str());
  }
  long long cap = r.total / nproc;
  // A cap below the largest block could never admit that block, so the average load is raised to
  // it.
  if (cap < maxsize) cap = maxsize;

  // Bubble sort, descending by size; equal sizes keep ascending block numbers.
  std::vector<int> order(static_cast<std::size_t>(nblock));
  for (int b = 0; b < nblock; ++b) order[static_cast<std::size_t>(b)] = b + 1;
  for (int sweep = 0; sweep < nblock; ++sweep)
    for (int m = 1; m < nblock; ++m)
      if (sizes[static_cast<std::size_t>(order[m] - 1)] > sizes[static_cast<std::size_t>(order[m - 1] - 1)])
        std::swap(order[static_cast<std::size_t>(m)], order[static_cast<std::size_t>(m - 1)]);

  for (;;) {
    // Each attempt starts from empty shares, because a higher cap can change where the earlier
    // blocks go.
    r.share.assign(static_cast<std::size_t>(nproc), {});
    r.load.assign(static_cast<std::size_t>(nproc), 0);
    std::vector<bool> placed(static_cast<std::size_t>(nblock), false);
    // The nproc largest blocks seed one share each, the largest in the last share. No share stays
    // empty, since nproc is at most nblock.
    for (int i = 1; i <= nproc; ++i) {
      const auto p = static_cast<std::size_t>(nproc - i);
      const int b = order[static_cast<std::size_t>(i - 1)];
      r.share[p].push_back(b);
      r.load[p] = sizes[static_cast<std::size_t>(b - 1)];
      // placed is indexed by position in order, not by block number.
      placed[static_cast<std::size_t>(i - 1)] = true;
    }
    bool done = false;
    // Loads only grow, so a pass after the first places nothing new: one pass decides.
    for (int p = 0; p < nproc; ++p)
      for (int q = 0; q < nblock; ++q) {
        if (placed[static_cast<std::size_t>(q)]) continue;
        const int b = order[static_cast<std::size_t>(q)];
        const int s = sizes[static_cast<std::size_t>(b - 1)];
        // First fit: a share takes, in descending size, whatever still fits under the cap before
        // the next share is looked at.
        if (r.load[static_cast<std::size_t>(p)] + s <= cap) {
          r.share[static_cast<std::size_t>(p)].push_back(b);
          r.load[static_cast<std::size_t>(p)] += s;
          placed[static_cast<std::size_t>(q)] = true;
        }
      }
    done = true;
    for (bool f : placed) done = done && f;
    if (done) break;
    // Raise the cap by 1 % in single precision, as the attempt would after its 101st pass.
    cap = static_cast<long long>(static_cast<float>(cap) * 1.01f);
  }
  return r;
}

Balance balance_blocks(int nproc, Console& console, std::unique_ptr<WholeFile>* staged_data,
                       std::unique_ptr<WholeFile>* staged_proc) {
  const std::vector<grid::BlockDims> dims = grid::read_grid_dims("grid.dims");
  std::vector<int> sizes;
  for (const auto& d : dims) {
    // In 64 bits: a dimension near 2^31 would overflow the 32-bit sum before the product.
    const long long s = (static_cast<long long>(d.imax) + 4) * (static_cast<long long>(d.jmax) + 4) *
                        (static_cast<long long>(d.kmax) + 4);
    // Tested before the narrowing to int. A block of 33 x 17 x 2 nodes counts as 37 x 21 x 6 =
    // 4662.
    if (s > std::numeric_limits<int>::max())
      fatal("ERROR: grid.dims: BLOCK " + std::to_string(sizes.size() + 1) + " IS TOO LARGE");
    sizes.push_back(static_cast<int>(s));
  }
  Balance r = balance_sizes(sizes, nproc, console);
  for (const auto& s : r.share)
    if (s.size() > 999)
      fatal("ERROR: blockproc.dat: A PROCESSOR HOLDS " + std::to_string(s.size()) +
            " BLOCKS; THE COUNT FIELD HOLDS AT MOST 999");

  auto data_file = std::make_unique<WholeFile>("blockdata.dat");
  auto proc_file = std::make_unique<WholeFile>("blockproc.dat");
  std::ofstream& data = data_file->out();
  std::ofstream& proc = proc_file->out();
  const int nblock = static_cast<int>(sizes.size());
  data << (fmt::FreeLine() << nblock).str() << '\n';
  proc << fmt::I(nblock, 8) << fmt::I(nproc, 8) << '\n';
  for (std::size_t p = 0; p < r.share.size(); ++p) {
    data << "processor " << fmt::I(static_cast<long long>(p) + 1, 5) << '\n';
    proc << fmt::I(static_cast<long long>(r.share[p].size()), 3) << '\n';
    for (int b : r.share[p]) {
      data << fmt::I(b, 8) << fmt::I(sizes[static_cast<std::size_t>(b - 1)], 8) << '\n';
      proc << fmt::I(b, 8) << '\n';
    }
    data << (fmt::FreeLine() << static_cast<long long>(r.load[p])).str() << '\n';
  }
  // Staging needs both pointers. With just one of them given, both files are committed here and
  // the pointer is left untouched.
  if (staged_data && staged_proc) {
    data_file->finish();
    proc_file->finish();
    *staged_data = std::move(data_file);
    *staged_proc = std::move(proc_file);
  } else {
    data_file->commit();
    proc_file->commit();
  }
  return r;
}

}  // namespace kes::solver::setup
