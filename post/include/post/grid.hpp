#pragma once
// The grid as the post-processor sees it: the split grid (`<grid>.head`, the temporary block list
// `gridhead.temp` and the block files `<grid>.NNNN`) or the raw multiblock grid file, either
// version, read into memory once with every block's dimensions, nodes and face patches.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/gridfile.hpp"
#include "post/fields.hpp"

namespace kes::post {

inline constexpr const char* kGridListFile = "gridhead.temp";
inline constexpr int kMaxPatchesPerFace = 2;
inline constexpr int kMaxBlocks = 999;  // flowNNN.vtk holds three digits

// Blocks and patches as the suite's grid reader gives them (patch: code, neighbour block,
// neighbour face; nodes in file order, i fastest).
using Patch = kes::grid::Patch;
using GridBlock = kes::grid::GridBlock;

struct PostGrid {
  int nblock = 0;
  int nsym = 0;
  float version = 0.0f;
  bool split = false;
  bool two_d = false;  // TwoDFlag: the blocks have one node plane
  std::vector<GridBlock> blocks;
};

// FaceCode values that link a face to another block (the post-processor also knows 30 and 40).
bool is_link_code(int code);

// Ends the run for a temporary file of the run that could not be written whole (a full disk):
// names the file, what it holds and the system's reason (`error`, an errno value, 0 for none).
[[noreturn]] void temporary_write_failed(const std::filesystem::path& file, const std::string& what, int error);

// The grid base name: SIM.MESH_FILENAME up to its first blank. A name that is empty or longer
// than 75 characters (no room for the ".NNNN" and ".head" suffixes) is refused.
std::string grid_base_name(const std::string& mesh_filename);

// Tests for `<grid>.head`; when it exists writes "GRID ALREADY SPLIT" and the block list
// `gridhead.temp` (record 1 (2I5,F7.1), then one 80-character name per block) and returns true.
bool write_grid_block_list(const std::string& mesh_filename, Console& console,
                           const std::filesystem::path& list_file = kGridListFile);

// Reads the whole grid: through `gridhead.temp` for a split grid, else the raw grid file, with
// the suite's grid reader (face groups carry patch counts from version 2.6 on, as the
// preprocessor writes them). Sets `two_d` when the blocks have KMAX = 1. Every fault of the
// file is a FatalError naming it.
PostGrid read_post_grid(const std::string& mesh_filename, bool split,
                        const std::filesystem::path& list_file = kGridListFile);

// Checks what the working arrays and the tag tables rely on: a block count of 0 .. 999, node
// counts of at least 2 (KMAX 1 on every block of a two-dimensional grid, on none otherwise), at
// most two patches per face, link patches naming a block 1 .. NBLOCK and a face 1 .. 6.
void validate_post_grid(const PostGrid& grid);

// The scan's console report: "SCANNING ", NBLOCK (I4), " BLOCK MESH", then the largest IMAX,
// JMAX, KMAX (9 on a two-dimensional grid) and NBLOCK as a free-form line.
void report_grid_scan(const PostGrid& grid, Console& console);

// Largest node counts over all blocks, each taken on its own; KMAXG is 9 on a 2D grid.
BlockDims find_grid_maxima(const PostGrid& grid);

// Node counts of every block as the later stages see them (KMAX 9 on a two-dimensional grid).
std::vector<BlockDims> block_dimensions(const PostGrid& grid);

// Node coordinates of every block, and for a two-dimensional grid the nine node planes 0.1 apart
// in y that every later stage works on.
std::vector<BlockNodes> read_block_coordinates(const PostGrid& grid);
void extrude_two_d_grid(std::vector<BlockNodes>& nodes, std::vector<BlockDims>& dims);

}  // namespace kes::post
