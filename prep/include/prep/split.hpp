#pragma once
// The grid split: the raw multiblock grid file named in the control file becomes the split grid
// the solver reads -- `<grid>.head`, `gridfile.head`, `grid.dims` and one `<grid>.NNNN` per
// block (layouts in common/gridfile.hpp) -- and the grid is classified for the rest of the
// preprocessor (interface faces, boundary-data faces).
#include <functional>
#include <string>

#include "common/console.hpp"
#include "common/gridfile.hpp"

namespace kes::prep {

// Longest grid stem: the stem plus ".head" or ".NNNN" must fit an 80-character name.
inline constexpr int kMaxStemLength = 75;
// Block files are numbered in four digits.
inline constexpr int kMaxBlocks = 9999;

// The grid stem: the grid file name up to its first blank (leading blanks skipped). FatalError
// when it is empty or longer than kMaxStemLength.
std::string grid_stem(const std::string& grid_name);

struct SplitResult {
  int nblock = 0;
  int interface_flag = 0;      // 1 when a patch has |code| >= 100 (non-matching interface)
  int boundary_data_flag = 0;  // 2 when a patch has a code from -98 to -3
};

// Updates the two flags from one block's patches.
void classify_patches(const kes::grid::FacePatches& faces, SplitResult& result);

// Splits the raw grid file. Everything is read and checked before any split file takes its name:
// the new files are written under temporary names and renamed into place only when the whole
// grid has been read and written, so a bad grid file leaves the split files of an earlier run
// untouched and no mixture of the two. Stops (FatalError) on:
//   - a first record that is not two integers and a real: the five version-error lines go to the
//     console first;
//   - a missing, short or malformed raw file (the reader's message naming file and record);
//   - a face of a version-2.6 file whose patch count is not 1 (the solver reads one patch a face);
//   - more than kMaxBlocks blocks, or a value that does not fit its field in the split files.
//   - a header whose block count disagrees with the blocks that follow (text after the last
//     block), a negative sector count, or periodic faces (codes 3, 4) with no sector count;
//   - whatever `before_commit` refuses: it is called with the classification once the whole grid
//     is read and written under the temporary names, before any split file takes its name (the
//     preprocessor checks there that it can make the run folders).
// When the console is not quiet, writes "GRID SPLIT INTO ",I4," GRID FILES" at the end.
SplitResult split_grid_file(const std::string& grid_name, Console& console,
                            const std::function<void(const SplitResult&)>& before_commit = {});

}  // namespace kes::prep
