/*
 * Works out array sizes from a split grid and the block lists in blockproc.dat. Both public
 * reports go through run_report, which scans the blocks, reads the processor lists, optionally
 * tallies surface points, and then derives the level count and flat length. The order matters: the
 * block count validates the lists, and the level count decides how many grids the flat length
 * covers. Results go to the console as they are found and to the files at the end.
 */
#include "prep/dimreport.hpp"

#include <algorithm>
#include <fstream>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/gridfile.hpp"
#include "common/listread.hpp"
#include "prep/fields.hpp"

namespace kes::prep {

namespace {

// Blocks keep the order of the header, so block number b is blocks[b - 1]. The three maxima are
// taken separately and may come from different blocks.
struct ScannedGrid {
  std::vector<grid::GridBlock> blocks;  // dimensions and faces
  int imax = 0, jmax = 0, kmax = 0;
  // Starts at the cap so that std::min can only lower it.
  int levels = kMaxReportLevels;
};

ScannedGrid scan_blocks(const std::string& header_file) {
  const grid::SplitHeader head = grid::read_gridfile_head(header_file);
  ScannedGrid g;
  for (const auto& name : head.block_files) {
    grid::GridBlock b =
        grid::read_block_file(name, head.header.version, grid::BlockContent::DimensionsAndFaces);
    g.imax = std::max(g.imax, b.dims.imax);
    g.jmax = std::max(g.jmax, b.dims.jmax);
    g.kmax = std::max(g.kmax, b.dims.kmax);
    // The grid supports only what its poorest block supports: blocks with 4 and 2 levels give 2.
    g.levels = std::min(g.levels, block_level_count(b.dims.imax, b.dims.jmax, b.dims.kmax));
    g.blocks.push_back(std::move(b));
  }
  return g;
}

// blockproc.dat: the block lists of the processors.
std::vector<std::vector<int>> read_block_lists(int nblock) {
  ListReader in("blockproc.dat");
  const auto first = in.ints(2);
  // The second value of the first record is the processor count, which sizes the table below.
  const std::int64_t nproc = first[1];
  if (nproc < 1)
    fatal("ERROR: blockproc.dat: " + std::to_string(nproc) + " PROCESSORS");
  std::vector<std::vector<int>> lists(static_cast<std::size_t>(nproc));
  for (auto& list : lists) {
    // Each processor gives a count followed by that many block numbers; a count of 0 leaves its
    // list empty.
    const std::int64_t count = in.read_int();
    if (count < 0 || count > nblock)
      fatal("ERROR: blockproc.dat: RECORD " + std::to_string(in.record()) + ": BLOCK COUNT " +
            std::to_string(count) + " OUTSIDE 0.." + std::to_string(nblock));
    for (std::int64_t n = 0; n < count; ++n) {
      const std::int64_t b = in.read_int();
      // flat_length uses these numbers as indices (b - 1) without checking them again, so the
      // range must be enforced here.
      if (b < 1 || b > nblock)
        fatal("ERROR: blockproc.dat: RECORD " + std::to_string(in.record()) + ": BLOCK " +
              std::to_string(b) + " OUTSIDE 1.." + std::to_string(nblock));
      list.push_back(static_cast<int>(b));
    }
  }
  return lists;
}

// For each processor, adds up its blocks over all levels, with 4 added to the cell count in each
// direction, and returns the largest sum, not the total. A block of 17 x 9 x 5 nodes has 16, 8, 4
// cells: level 1 needs 20*12*8 = 1920 and level 2 needs 12*8*6 = 576, so two levels take 2496.
std::int64_t flat_length(const ScannedGrid& g, const std::vector<std::vector<int>>& lists,
                         int nmesh) {
  std::int64_t largest = 0;
  for (const auto& list : lists) {
    std::int64_t sum = 0;
    for (int b : list) {
      const auto& d = g.blocks[static_cast<std::size_t>(b - 1)].dims;
      for (int l = 1; l <= nmesh; ++l) {
        // The shifts halve without remainder because nmesh never exceeds the level count of any
        // block. The 64-bit type keeps the product below from overflowing an int.
        const std::int64_t i = (d.imax - 1) >> (l - 1), j = (d.jmax - 1) >> (l - 1),
                           k = (d.kmax - 1) >> (l - 1);
        sum += (i + 4) * (j + 4) * (k + 4);
      }
    }
    largest = std::max(largest, sum);
  }
  return largest;
}

void write_i9_file(const std::string& file, const std::vector<std::int64_t>& values) {
  std::string text;
  // The whole text is built before the file is opened, so a value that does not fit leaves an
  // existing file untouched. Each value stands alone on its line and may therefore fill all nine
  // columns.
  for (auto v : values) text += checked_int(v, 9, true, file) + "\n";
  std::ofstream out(file, std::ios::out | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only then is still caught by the test that
  // follows.
  out.close();
  if (!out) fatal("ERROR: CANNOT WRITE " + file);
}

// Strips blanks only, not tabs. For an all-blank string the erase already removes everything, and
// the npos test returns an empty string.
std::string trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

int run_report(const std::string& header_file, int nblockmax, const std::string& level_switch,
               Console& console, DimensionReport* out, bool surfaces) {
  ScannedGrid g = scan_blocks(header_file);
  const int nblock = static_cast<int>(g.blocks.size());
  console.line("SCANNED " + fmt::I(nblock, 4) + " BLOCKS");
  const auto lists = read_block_lists(nblock);

  DimensionReport r;
  r.imax = g.imax;
  r.jmax = g.jmax;
  r.kmax = g.kmax;
  r.nblock = nblock;
  if (surfaces) {
    for (std::size_t b = 0; b < g.blocks.size(); ++b)
      for (int f = 0; f < grid::kFaceCount; ++f)
        for (const auto& p : g.blocks[b].faces[f]) {
          const std::int64_t nodes = grid::face_node_count(g.blocks[b].dims, f);
          // A patch with code 0 or below counts as wall only if it carries a surface number; code
          // 1 and codes from 3 up count as far field. Code 2 and unnumbered walls add to neither.
          // Each patch adds the nodes of its whole face, so a face with two counted patches is
          // counted twice.
          if (p.code <= 0 && p.block > 0) {
            if (p.block > kMaxReportSurfaces)
              fatal("ERROR: BLOCK " + std::to_string(b + 1) + ": WALL SURFACE NUMBER " +
                    std::to_string(p.block) + " ABOVE " + std::to_string(kMaxReportSurfaces));
            // Grows to the highest number met, so skipped numbers stay as zero entries: surfaces 1
            // and 3 alone give NSURFACES = 3 with 0 points for surface 2.
            if (static_cast<int>(r.surface_points.size()) < p.block)
              r.surface_points.resize(static_cast<std::size_t>(p.block), 0);
            r.surface_points[static_cast<std::size_t>(p.block - 1)] += nodes;
          } else if (p.code == 1 || p.code >= 3) {
            r.nfar += nodes;
          }
        }
    // The cast on the first factor makes the product 64-bit. Maxima of 17, 9 and 5 nodes give
    // 21*13*9 + 20 = 2477.
    r.max_block_size = static_cast<std::int64_t>(g.imax + 4) * (g.jmax + 4) * (g.kmax + 4) + 20;
    auto say = [&](const fmt::FreeLine& l) { console.line(l.str()); };
    for (auto n : r.surface_points) say(fmt::FreeLine() << static_cast<long long>(n));
    say(fmt::FreeLine() << static_cast<long long>(r.nfar));
    say(fmt::FreeLine() << "MAX GRID BLOCK = " << static_cast<long long>(r.max_block_size));
    say(fmt::FreeLine() << "NSURFACES = " << static_cast<int>(r.surface_points.size()));
    for (std::size_t s = 0; s < r.surface_points.size(); ++s)
      say(fmt::FreeLine() << "NPSURF " << static_cast<int>(s + 1) << " = "
                          << static_cast<long long>(r.surface_points[s]));
    say(fmt::FreeLine() << "NFAR = " << static_cast<long long>(r.nfar));
  }

  // The comparison is case-sensitive: " on " forces one level, "ON" does not.
  r.nmesh = trimmed(level_switch) == "on" ? 1 : g.levels;
  r.nijknb = flat_length(g, lists, r.nmesh);
  const std::pair<const char*, long long> lines[] = {
      {"IMAX      =", r.imax},   {"JMAX      =", r.jmax},   {"KMAX      =", r.kmax},
      {"NBLOCK    =", r.nblock}, {"NBLOCKMAX =", nblockmax}, {"NMESH     =", r.nmesh},
      {"NIJKNB    =", r.nijknb}};
  for (const auto& [label, value] : lines)
    console.line((fmt::FreeLine() << label << value).str());

  if (surfaces) {
    std::int64_t largest = 0;
    for (auto n : r.surface_points) largest = std::max(largest, n);
    write_i9_file("surfdims.dat", {static_cast<std::int64_t>(r.surface_points.size()), largest,
                                   r.nfar, r.max_block_size, nblock});
  }
  write_i9_file("blockprocdims.dat",
                {r.imax + 3, r.jmax + 3, r.kmax + 3, nblock, nblockmax, r.nijknb});
  // Filled only after the files are written, so a report that stops with an error leaves the
  // caller's structure unchanged.
  if (out) *out = r;
  return r.nmesh;
}

}  // namespace

// Counts 16, 8, 4 (17 x 9 x 5 nodes) halve to 8, 4, 2 and then 4, 2, 1, where the odd 1 stops the
// loop at 3 levels. A zero count stays even and so never limits the others: 17 x 9 x 1 nodes give
// 4 levels.
int block_level_count(int imax, int jmax, int kmax) {
  int ci = imax - 1, cj = jmax - 1, ck = kmax - 1;
  int levels = 1;
  while (levels < kMaxReportLevels && ci % 2 == 0 && cj % 2 == 0 && ck % 2 == 0) {
    ci /= 2;
    cj /= 2;
    ck /= 2;
    ++levels;
  }
  return levels;
}

int report_block_dims(const std::string& header_file, int nblockmax,
                      const std::string& level_switch, Console& console, DimensionReport* report) {
  return run_report(header_file, nblockmax, level_switch, console, report, false);
}

int report_surface_dims(const std::string& header_file, int nblockmax,
                        const std::string& level_switch, Console& console,
                        DimensionReport* report) {
  return run_report(header_file, nblockmax, level_switch, console, report, true);
}

}  // namespace kes::prep
