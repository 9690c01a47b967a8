#pragma once
// The multiblock grid files of the suite, read and written in one place.
//
// Raw multiblock grid file (the grid generator's `<stem>.mxg`, the preprocessor's input):
//   first record            NBLOCK NSYM Vnumber          (integer, integer, 4-byte real)
//   per block b = 1..NBLOCK:
//     dimension record      IMAX JMAX KMAX               (node counts; KMAX = 1 in two dimensions)
//     IMAX*JMAX*KMAX nodes  x y z, one node per read     (i fastest, then j, then k)
//     six faces             i-min, i-max, j-min, j-max, k-min, k-max:
//        Vnumber >= 2.6:    a patch count n, then n patch records  code neighbour-block neighbour-face
//        Vnumber <  2.6:    exactly one patch record
//   Every group is one list-directed read (a new record; values may run onto following records;
//   the rest of the last record is dropped). The version test compares 4-byte reals:
//   Vnumber >= 2.6f (has_patch_counts).
//
// Split grid (written by the preprocessor; read by the solver, the preprocessor's scans and the
// post-processor), all fixed-width text:
//   <grid>.head     (2I6,F8.1)   NBLOCK NSYM Vnumber
//   gridfile.head   (2I6,F8.1)   NBLOCK NSYM Vnumber, then one block file name per record
//   grid.dims       (3I6)        NBLOCK alone, then IMAX JMAX KMAX per block
//   <grid>.NNNN     (3I6)        IMAX JMAX KMAX
//                   (3F22.16)    x y z per node, i fastest, then j, then k
//                   (3I6)        per face: [patch count when Vnumber >= 2.6] then the patch records
//   <grid> is the raw grid file name itself (extension included) and NNNN the block number in
//   four digits (kes::block_file_suffix).
//
// Writers never produce a record that reads back wrong: a value that does not fit its field, or
// that fills it so exactly that it would run into the value before it, is a FatalError naming the
// file and the value (header version shown with one decimal is chosen so that it selects the same
// face layout as the value it stands for; see header_version_text).
//
// Readers open files read-only; a missing file, a short file, text where a number belongs, a
// negative or zero dimension, a negative patch count or a non-finite coordinate is a FatalError
// naming the file and the record.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kes {
class ListReader;
}

namespace kes::grid {

// Faces of a block, in file order.
enum Face : int { IMin = 0, IMax = 1, JMin = 2, JMax = 3, KMin = 4, KMax = 5 };
inline constexpr int kFaceCount = 6;

// One patch record: the face code and the two integers after it. On a linked face the second and
// third are the neighbour block and face; on a wall face (code 0 or -1) the second carries the
// moving-surface number.
struct Patch {
  int code = 0;
  int block = 0;  // neighbour block, or surface number on a wall
  int face = 0;   // neighbour face 1..6
  bool operator==(const Patch&) const = default;
};

using FacePatches = std::array<std::vector<Patch>, kFaceCount>;

// The first record of the raw file, of <grid>.head and of gridfile.head.
struct GridHeader {
  int nblock = 0;
  int nsym = 0;
  float version = 0.0f;  // Vnumber, a 4-byte real
};

// True when the face records carry a patch count (Vnumber >= 2.6, compared as 4-byte reals).
bool has_patch_counts(float version);

// The version as the split headers show it (F8.1). A version from 2.55 up to just below 2.6 would
// show as "2.6" and make readers expect patch counts that the block files do not hold; it is shown
// as "2.5" instead, so that every header selects the layout its block files have. All other
// versions are shown rounded to one decimal. FatalError when the value does not fit eight columns.
std::string header_version_text(float version);

struct BlockDims {
  int imax = 0, jmax = 0, kmax = 0;
  std::int64_t node_count() const {
    return static_cast<std::int64_t>(imax) * jmax * kmax;
  }
  bool operator==(const BlockDims&) const = default;
};

// Node counts of the face's node plane: JMAX*KMAX for i-faces, IMAX*KMAX for j-faces,
// IMAX*JMAX for k-faces.
std::int64_t face_node_count(const BlockDims& dims, int face);

// One block: dimensions, node coordinates (empty when only dimensions and faces were read) and
// the six faces' patches.
struct GridBlock {
  BlockDims dims;
  std::vector<double> x, y, z;  // node (i, j, k), 1-based, at node_index(i, j, k)
  FacePatches faces;

  std::size_t node_index(int i, int j, int k) const {
    return (static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(dims.jmax) +
            static_cast<std::size_t>(j - 1)) * static_cast<std::size_t>(dims.imax) +
           static_cast<std::size_t>(i - 1);
  }
};

struct MultiblockGrid {
  GridHeader header;
  std::vector<GridBlock> blocks;
};

// The five lines written when a first record cannot be read as two integers and a real
// (without the list-directed leading blank).
const std::vector<std::string>& version_error_lines();

// Reads a first record NBLOCK NSYM Vnumber. Returns nullopt when the record cannot be read as two
// integers and a real -- including a record that holds fewer than three values, whose missing
// values a plain list-directed read would take from the next record -- and when the file is empty.
// A readable record with NBLOCK < 1 is a FatalError.
std::optional<GridHeader> try_read_header_record(ListReader& in);

// ---------------------------------------------------------------------------------------------
// Raw multiblock grid file.

// How the coordinates of a raw file are taken: each through a 4-byte real (the preprocessor's
// split and the specified reading of the format) or as 8-byte reals.
enum class CoordinatePrecision { Single, Double };

// Streaming reader: the header on opening, then one block at a time.
class RawGridReader {
 public:
  // Opens the file read-only and reads the first record. FatalError when the file is missing;
  // when the first record is unreadable, FatalError whose message is the five version_error_lines
  // joined by newlines.
  explicit RawGridReader(const std::filesystem::path& path,
                         CoordinatePrecision precision = CoordinatePrecision::Single);
  ~RawGridReader();
  RawGridReader(const RawGridReader&) = delete;
  RawGridReader& operator=(const RawGridReader&) = delete;

  const GridHeader& header() const { return header_; }
  bool patch_counts() const { return has_patch_counts(header_.version); }
  // Blocks read so far.
  int blocks_read() const { return blocks_read_; }
  // Reads the next block (dimensions, coordinates, faces). FatalError after the last block.
  GridBlock next_block();
  // After the last block: the record number of the first record that is not blank, or 0 when
  // nothing but blank records follows (the header's block count then accounts for the file).
  long trailing_record();

 private:
  std::unique_ptr<ListReader> in_;
  GridHeader header_;
  CoordinatePrecision precision_;
  int blocks_read_ = 0;
};

// Reads a whole raw grid file.
MultiblockGrid read_raw_grid(const std::filesystem::path& path,
                             CoordinatePrecision precision = CoordinatePrecision::Single);

// Writes a raw grid file: the header free-form, then per block its dimension record, one
// (3F22.16) record per node and the face records by the header's version (a count record per
// face from 2.6 on; exactly one patch per face below 2.6 -- FatalError otherwise).
void write_raw_grid(const std::filesystem::path& path, const MultiblockGrid& grid);

// ---------------------------------------------------------------------------------------------
// Split grid files.

// "<grid>.head": the header record alone.
void write_grid_head(const std::filesystem::path& path, const GridHeader& header);
// "gridfile.head": the header record and the block file names.
void write_gridfile_head(const std::filesystem::path& path, const GridHeader& header,
                         const std::vector<std::string>& block_file_names);
// "grid.dims": NBLOCK alone, then the dimensions of every block.
void write_grid_dims(const std::filesystem::path& path, const std::vector<BlockDims>& dims);
// Block file: dimensions, coordinates, faces in the layout of `version`. A block without
// coordinates (empty x) is an error. Below 2.6 every face must hold exactly one patch.
void write_block_file(const std::filesystem::path& path, const GridBlock& block, float version);

// Record formatters of the split files (the text of one record without its newline); FatalError
// (naming `file`) when a value does not fit or would run into the value before it.
std::string header_record(const GridHeader& header, const std::string& file);
std::string int3_record(int a, int b, int c, const std::string& file);
std::string int1_record(int a, const std::string& file);
std::string node_record(double x, double y, double z, const std::string& file);

// Split header as read: the first record; for gridfile.head also the block file names (each a
// whole record, trailing blanks removed).
struct SplitHeader {
  GridHeader header;
  std::vector<std::string> block_files;
};
// "<grid>.head" (names left empty). The unreadable first record is a FatalError carrying the
// version_error_lines.
SplitHeader read_grid_head(const std::filesystem::path& path);
// "gridfile.head" with its NBLOCK block file names.
SplitHeader read_gridfile_head(const std::filesystem::path& path);
// "grid.dims": the dimensions of every block.
std::vector<BlockDims> read_grid_dims(const std::filesystem::path& path);

// What to take from a block file.
enum class BlockContent { DimensionsAndFaces, Everything };
// Reads a block file in the layout of `version` (patch counts when has_patch_counts(version)).
// Coordinates are read as 8-byte reals; with DimensionsAndFaces they are passed over (x, y, z
// stay empty). `version_from` names the header that gave the version: face records that fail in
// its layout but read whole in the other are refused as a header that does not belong to the
// block files, naming that header's first record.
GridBlock read_block_file(const std::filesystem::path& path, float version,
                          BlockContent content = BlockContent::Everything,
                          const std::string& version_from = {});

// Name of block file b (1-based): the grid stem followed by kes::block_file_suffix(b).
std::string block_file_name(const std::string& stem, int block);

}  // namespace kes::grid
