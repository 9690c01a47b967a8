#pragma once
// What a split grid was made from. The preprocessor's split writes, beside the split files, the
// record "grid.source": the name of the grid file it read, its length in bytes and a checksum of
// its bytes. A grid file regenerated under the same name (another grid line count, another far
// field) then no longer matches the split, and the programs that read the split grid can say so
// instead of running on the old one.
//
// "grid.source", text:
//   record 1   the grid file name (the SIM.MESH_FILENAME up to its first blank)
//   record 2   the length in bytes and the checksum: 64-bit FNV-1a of every byte, 16 hex digits
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kes::grid {

inline constexpr const char* kGridSourceFile = "grid.source";

struct GridSource {
  std::string grid_file;
  std::uintmax_t bytes = 0;
  std::uint64_t checksum = 0;
  bool same_content(const GridSource& o) const { return bytes == o.bytes && checksum == o.checksum; }
};

// 64-bit FNV-1a of a byte string, continued from `hash` (the offset basis when omitted).
std::uint64_t fnv1a(const char* data, std::size_t size, std::uint64_t hash = 0xcbf29ce484222325ULL);

// FatalError when the grid file `grid_file` (SIM.MESH_FILENAME up to its first blank) is not
// there: the message names the key and the programs that make the file.
void check_grid_file_present(const std::string& grid_file);

// Length and checksum of a file, read in binary; `grid_file` is the name given. FatalError naming
// the file when it cannot be read.
GridSource measure_grid_file(const std::string& grid_file);

// The record's text (both records with their line ends), and the record written whole.
std::string grid_source_text(const GridSource& source);
void write_grid_source(const std::filesystem::path& path, const GridSource& source);

// The record as read; nullopt when there is none. A record that is not of the layout above is a
// FatalError naming the file and the record.
std::optional<GridSource> read_grid_source(const std::filesystem::path& path);

// How a split grid's record compares with its grid file.
enum class SourceCheck {
  Matches,     // the grid file is the one the split was made from
  NoRecord,    // a split from before the record was kept: nothing to compare with
  NoGridFile,  // the grid file is not in the folder: the split stands alone
};

// Compares the record of the current folder with the grid file `grid_file` (the grid stem).
// FatalError with "RUN kestranprep" when the record names another grid file or when the grid
// file's length or checksum differ from the record's; `advice` ends that message (what the old
// split means to the program, and what to run; it holds "RUN kestranprep").
SourceCheck check_grid_source(const std::string& grid_file, const std::string& advice);

// The one-line note for a split without a record whose grid file is present.
std::string no_grid_source_note(const std::string& grid_file);

}  // namespace kes::grid
