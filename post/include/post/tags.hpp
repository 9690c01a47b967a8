#pragma once
// Block connectivity: for every cell next to a linked block face, the cells of the neighbour
// block that supply the face's ghost layers (`ConnectivityTags`), kept in the temporary file
// `tagfile.temp` between the grid scan and the ghost fills.
#include <array>
#include <filesystem>
#include <vector>

#include "common/console.hpp"
#include "post/fields.hpp"
#include "post/grid.hpp"

namespace kes::post {

inline constexpr const char* kTagFile = "tagfile.temp";

// A partner cell of the first and of the second ghost layer.
struct PartnerCells {
  int i1 = 0, j1 = 0, k1 = 0;
  int i2 = 0, j2 = 0, k2 = 0;
};

// The layer-1 and layer-2 partners of face cell (a, c) of own face `face` (a, c: (j, k) on
// faces 1 and 2, (i, k) on 3 and 4, (i, j) on 5 and 6), linked to face `neighbour_face` of a
// block with node counts `nb`; `own_kmax` is the own block's KMAX (used by the i-max/k-min pair).
PartnerCells partner_cells(int face, int a, int c, int neighbour_face, const BlockDims& nb,
                           int own_kmax);

// Face cells of face f: a = 1..na (inner loop), c = 1..nc (outer loop).
std::array<int, 2> face_cell_counts(int face, const BlockDims& d);

// One tag record as kept in memory.
struct TagRecord {
  int code = 0;
  int block = 0;
  int i = 0, j = 0, k = 0;  // partner cell of the first ghost layer
};

struct FaceTags {
  int np = 0;
  int na = 0, nc = 0;
  std::array<std::vector<TagRecord>, kMaxPatchesPerFace> patch;
  // Turn of vectors across a periodic link, chosen by the code of the sending (partner) face:
  // +1 for 3 and 30 (by +2pi/NSYM), -1 for 4 and 40, 0 otherwise.
  std::array<int, kMaxPatchesPerFace> turn{};

  const TagRecord& at(int p, int a, int c) const {
    return patch[static_cast<std::size_t>(p - 1)][static_cast<std::size_t>((a - 1) + na * (c - 1))];
  }
};

using BlockTags = std::array<FaceTags, 6>;
using ConnectivityTags = std::vector<BlockTags>;

// Works out every face's records from the grid and writes `tagfile.temp`, with the console line
// "COMPUTING CONNECTIVITY TAGS FOR ", NBLOCK (I4), " BLOCK MESH". Link patches whose faces do not
// match cell for cell are refused with a message before anything is written.
void compute_connectivity_tags(const PostGrid& grid, Console& console,
                               const std::filesystem::path& tag_file = kTagFile);

// Reads `tagfile.temp` back for blocks of the given node counts (after the 2D extrusion).
ConnectivityTags load_connectivity_tags(const std::vector<BlockDims>& dims,
                                        const std::filesystem::path& tag_file = kTagFile);

// Sets the vector turn of every periodic link patch from the code of the face it draws from.
void set_periodic_turns(const PostGrid& grid, ConnectivityTags& tags);

}  // namespace kes::post
