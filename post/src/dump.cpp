/*
 * Lists the dumps under ./SOLUTION, asks on the console which one to use, and loads a dump into
 * the interior cells of every block. read_solution_dump turns the dump number into one file name
 * per block. It stores the five conserved values and the eddy viscosity, works out the pressure
 * from them, and leaves the ghost cells to later steps.
 */
#include "post/dump.hpp"

#include <cmath>
#include <filesystem>

#include "common/dump_layout.hpp"
#include "common/error.hpp"
#include "common/folder_listing.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"

namespace kes::post {

namespace fs = std::filesystem;

std::vector<int> list_solution_dumps() {
  std::vector<int> found;
  for (int n = 1; n <= kListedDumps; ++n) {
    std::error_code ec;
    if (fs::is_regular_file(solution_dump_file_name_1(1, n), ec)) found.push_back(n);
  }
  return found;
}

namespace {

// Whether ./SOLUTION holds a dump file of block 1 with any number (the list shows 1 to 100 only).
bool any_block_one_dump() {
  for (const auto& entry : list_folder("SOLUTION")) {
    const std::string name = entry.path().filename().string();
    // The prefix takes 15 characters and the number four, so "_1" must start at 19:
    // block_out_0001_0250_1 matches.
    if (name.size() == 21 && name.rfind("block_out_0001_", 0) == 0 && name.substr(19) == "_1")
      return true;
  }
  return false;
}

}  // namespace

int select_solution_dump(Console& console) {
  const std::vector<int> listed = list_solution_dumps();
  // A dump numbered above the listed range leaves the list empty but can still be chosen, so only
  // a folder with no block 1 dump at all stops here.
  if (listed.empty() && !any_block_one_dump())
    fatal("ERROR: NO SOLUTION DUMP IN ./SOLUTION (NO FILE ./SOLUTION/block_out_0001_NNNN_1): RUN "
          "kestran FIRST (EVERY RUN THAT ENDS WITHOUT AN ERROR WRITES A FINAL DUMP)");
  console.line("DIRECTORY CONTAINS SOLUTION FILES WITH THE FOLLOWING NUMBERS:");
  for (int n : listed) {
    fmt::FreeLine line;
    line << n;
    console.line(line.str());
  }
  console.line("  ");
  console.line("INPUT SOLUTION DUMP NUMBER TO USE ?");
  std::string answer;
  if (!console.read_line(answer)) fatal("ERROR: NO SOLUTION DUMP NUMBER GIVEN");
  const auto tokens = split_tokens(answer);
  // Held in 64 bits so that the range test sees the full number before the cast to int.
  std::int64_t n = 0;
  if (tokens.empty() || !parse_int(tokens[0], n))
    fatal("ERROR: SOLUTION DUMP NUMBER \"" + answer + "\" IS NOT A WHOLE NUMBER");
  if (n < 1 || n > kMaxDumpNumber)
    fatal("ERROR: SOLUTION DUMP NUMBER " + std::to_string(n) + " IS OUTSIDE 1 TO " +
          std::to_string(kMaxDumpNumber));
  return static_cast<int>(n);
}

void read_solution_dump(int dump_number, const std::vector<BlockDims>& dims, bool two_d,
                        bool turbulent, std::vector<BlockCells>& cells) {
  const int nblock = static_cast<int>(dims.size());
  // Every block's file must be there before anything is read.
  for (int b = 1; b <= nblock; ++b) {
    const std::string name = solution_dump_file_name_1(b, dump_number);
    std::error_code ec;
    if (!fs::is_regular_file(name, ec))
      fatal("ERROR: SOLUTION DUMP " + std::to_string(dump_number) + " DOES NOT EXIST FOR BLOCK " +
            std::to_string(b) + ": NO FILE " + name);
  }
  // A turbulent dump carries the eddy viscosity as a sixth value; otherwise mut is set to 0.
  const std::size_t nvalues = turbulent ? 6 : 5;
  for (int b = 1; b <= nblock; ++b) {
    const BlockDims& d = dims[static_cast<std::size_t>(b - 1)];
    BlockCells& q = cells[static_cast<std::size_t>(b - 1)];
    const std::string name = solution_dump_file_name_1(b, dump_number);
    // The same checks as the restart's: every record a sound flow state in the writers' layout.
    DumpRecordReader r(name, b, "SOLUTION DUMP");
    auto read_cell = [&](int i, int j, int k) {
      const std::vector<double>& v = r.next(nvalues, i, j, k);
      const double rho = v[0], mx = v[1], my = v[2], mz = v[3], e = v[4];
      q.rho(i, j, k) = rho;
      q.mx(i, j, k) = mx;
      q.my(i, j, k) = my;
      q.mz(i, j, k) = mz;
      q.e(i, j, k) = e;
      q.mut(i, j, k) = turbulent ? v[5] : 0.0;
      const double sum = (mx * mx + my * my) + mz * mz;
      // Ideal gas with gamma = 1.4: rho = 1, momentum (1, 0, 0) and e = 2.5 give 0.4 * (2.5 - 0.5)
      // = 0.8.
      q.p(i, j, k) = 0.4 * (e - (0.5 * sum) / rho);
    };
    if (!two_d) {
      for (int k = 1; k <= d.kmax - 1; ++k)
        for (int j = 1; j <= d.jmax - 1; ++j)
          for (int i = 1; i <= d.imax - 1; ++i) read_cell(i, j, k);
      r.finish();
    } else {
      // The file holds one layer of cells. The loops after it copy that layer to k = 2 and up, so
      // dims must already carry the extruded KMAX: 9 gives layers 1 to 8.
      for (int j = 1; j <= d.jmax - 1; ++j)
        for (int i = 1; i <= d.imax - 1; ++i) read_cell(i, j, 1);
      r.finish();
      for (int k = 2; k <= d.kmax - 1; ++k)
        for (int j = 1; j <= d.jmax - 1; ++j)
          for (int i = 1; i <= d.imax - 1; ++i)
            for (BlockArray* a : {&q.rho, &q.mx, &q.my, &q.mz, &q.e, &q.p, &q.mut})
              (*a)(i, j, k) = (*a)(i, j, 1);
    }
  }
}

}  // namespace kes::post
