#pragma once
// Dimension reports: the array sizes a split grid and its block-to-processor table call for
// (largest block dimensions, block counts, multigrid levels, the flat-array length NIJKNB) and,
// for the surface report, the wall-surface and far-field point counts. They write to the console
// and to blockprocdims.dat (and surfdims.dat). No step of the preprocessor calls them.
#include <cstdint>
#include <string>
#include <vector>

#include "common/console.hpp"

namespace kes::prep {

// Levels are counted up to this many (a block whose cell counts are all zero would otherwise
// halve for ever).
inline constexpr int kMaxReportLevels = 10;
// Wall-surface numbers the surface report accepts.
inline constexpr int kMaxReportSurfaces = 50;

// The multigrid levels a block of these node counts supports: 1, plus one for every halving of
// its three cell counts while all of them are even (zero counts included), at most
// kMaxReportLevels.
int block_level_count(int imax, int jmax, int kmax);

struct DimensionReport {
  int imax = 0, jmax = 0, kmax = 0;  // largest node counts
  int nblock = 0;
  int nmesh = 0;
  std::int64_t nijknb = 0;
  // Surface report only.
  std::vector<std::int64_t> surface_points;  // per wall surface 1..NSURFACES
  std::int64_t nfar = 0;
  std::int64_t max_block_size = 0;
};

// `header_file` is a grid header of the gridfile.head form; `nblockmax` is only reported;
// `level_switch` "on" forces one multigrid level. Block files are read in the face layout of the
// header's version. Returns NMESH.
int report_block_dims(const std::string& header_file, int nblockmax,
                      const std::string& level_switch, Console& console,
                      DimensionReport* report = nullptr);
int report_surface_dims(const std::string& header_file, int nblockmax,
                        const std::string& level_switch, Console& console,
                        DimensionReport* report = nullptr);

}  // namespace kes::prep
