#pragma once
// Writers of the files that the outside interface builder produces for non-matching interfaces,
// in their documented formats, so that tests can run interfaces without the builder:
//  - the tags file ./INTERFACE/cloudtag.dat (free-form integers);
//  - the interpolation matrices ./INTERFACE/Mconegmatrix.CCC.L / Mcoposmatrix.CCC.L (binary
//    records of one real each, row by row);
//  - per receiving cell of the local mode, the donor list ./INTERFACE/halodat.* (text: two
//    header records, then one record of seven integers per point stack) and the coefficients
//    ./INTERFACE/Mc.* (binary records of one real: the layer-1 weights, then the layer-2 ones).
#include <filesystem>
#include <string>
#include <vector>

namespace kes::testing {

struct TagsEntry {
  int block = 0;
  int face = 0;
  std::vector<int> donor_counts;  // per level
};

struct TagsInterface {
  int code = 0;
  std::vector<TagsEntry> negative, positive;
};

// Writes the tags file for `nlevel` levels (each entry needs nlevel donor counts). Creates the
// folder of the file when needed.
void write_interface_tags(const std::vector<TagsInterface>& interfaces, int nlevel,
                          const std::filesystem::path& path = "./INTERFACE/cloudtag.dat");

// Writes `values` (row by row) as one binary record per value.
void write_interface_matrix(const std::filesystem::path& path, const std::vector<double>& values);

struct PointStack {
  int block = 0, k = 0, j = 0, i = 0;  // donor block and face cell
  int count = 0;                        // donor records of the stack
};

void write_halodat(const std::filesystem::path& path, const std::vector<PointStack>& stacks);

// The coefficients of one receiving cell: depth x nrows values, layer 1 first.
void write_local_coefficients(const std::filesystem::path& path, const std::vector<double>& values);

}  // namespace kes::testing
