/*
 * Records which grid file a split was made from and later detects that the file has changed.
 * measure_grid_file reads the file once for its size and FNV-1a hash; write_grid_source stores
 * name, size and hash as two lines of text, and read_grid_source parses them back.
 * check_grid_source joins these steps: it compares the recorded name first and the content last,
 * and ends in a fatal message or a SourceCheck value.
 */
#include "common/grid_source.hpp"

#include <cstdio>
#include <fstream>
#include <vector>

#include "common/error.hpp"
#include "common/listread.hpp"
#include "common/whole_file.hpp"

namespace kes::grid {

namespace fs = std::filesystem;

namespace {

// The padding to 16 digits matters because parse_hex16 refuses any other length; the 17th byte
// holds the terminating zero.
std::string hex16(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// v is built up digit by digit, so it holds a partial value if a later character is refused. Each
// digit shifts in four bits: a text ending in 1f after zeros gives 1 * 16 + 15 = 31.
bool parse_hex16(const std::string& t, std::uint64_t& v) {
  if (t.size() != 16) return false;
  v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  return true;
}

std::string describe(const GridSource& s) {
  return std::to_string(s.bytes) + " BYTES, CHECKSUM " + hex16(s.checksum);
}

[[noreturn]] void damaged(long record, const std::string& what) {
  fatal(std::string("ERROR: ") + kGridSourceFile + ": RECORD " + std::to_string(record) + ": " + what +
        ": THE RECORD OF THE GRID FILE THE SPLIT WAS MADE FROM IS DAMAGED. RUN kestranprep AGAIN");
}

}  // namespace

// Passing the previous result as hash continues the sum, so a file hashed in pieces gives the same
// value as in one go; size 0 returns hash unchanged.
std::uint64_t fnv1a(const char* data, std::size_t size, std::uint64_t hash) {
  for (std::size_t k = 0; k < size; ++k) {
    // The cast prevents sign extension: as a signed char, byte 0xff would flip all 64 bits instead
    // of the low eight.
    hash ^= static_cast<unsigned char>(data[k]);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

void check_grid_file_present(const std::string& grid_file) {
  std::error_code ec;
  if (fs::exists(grid_file, ec)) return;
  fatal("ERROR: CANNOT OPEN FILE " + grid_file + ", THE GRID FILE THAT SIM.MESH_FILENAME NAMES IN kestran.conf: "
        "MAKE IT FIRST (tarvel MAKES IT FROM tarvel.conf IN THE BUNDLED CASES; A GRID OF YOUR OWN COMES "
        "FROM YOUR GRID GENERATOR), OR CORRECT SIM.MESH_FILENAME");
}

GridSource measure_grid_file(const std::string& grid_file) {
  std::ifstream in(grid_file, std::ios::binary);
  if (!in) fatal("ERROR: CANNOT OPEN FILE " + grid_file);
  GridSource s;
  s.grid_file = grid_file;
  s.checksum = fnv1a(nullptr, 0);
  std::vector<char> buf(std::size_t{1} << 20);
  for (;;) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::streamsize n = in.gcount();
    // The last, short piece sets the stream's fail state but still arrives through gcount, so the
    // count ends the loop. bad() afterwards tells a read error from the end of the file.
    if (n <= 0) break;
    s.checksum = fnv1a(buf.data(), static_cast<std::size_t>(n), s.checksum);
    s.bytes += static_cast<std::uintmax_t>(n);
  }
  if (in.bad()) fatal("ERROR: CANNOT READ FILE " + grid_file);
  return s;
}

std::string grid_source_text(const GridSource& s) {
  return s.grid_file + "\n" + std::to_string(s.bytes) + " " + hex16(s.checksum) + "\n";
}

void write_grid_source(const fs::path& path, const GridSource& source) {
  WholeFile whole(path);
  whole.out() << grid_source_text(source);
  whole.commit();
}

// A missing record is a normal outcome and gives nullopt; one that exists but does not parse is
// fatal.
std::optional<GridSource> read_grid_source(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  ListReader in(path);
  GridSource s;
  std::string line;
  if (!in.try_line(line)) damaged(1, "THE FILE IS EMPTY");
  const auto name = split_tokens(line);
  if (name.size() != 1) damaged(1, "NO GRID FILE NAME");
  s.grid_file = name[0];
  if (!in.try_line(line)) damaged(2, "MISSING");
  const auto t = split_tokens(line);
  std::int64_t bytes = -1;
  if (t.size() != 2 || !parse_int(t[0], bytes) || bytes < 0 || !parse_hex16(t[1], s.checksum))
    damaged(2, "NOT A BYTE COUNT AND A CHECKSUM OF 16 HEX DIGITS");
  s.bytes = static_cast<std::uintmax_t>(bytes);
  return s;
}

SourceCheck check_grid_source(const std::string& grid_file, const std::string& advice) {
  const std::optional<GridSource> recorded = read_grid_source(kGridSourceFile);
  std::error_code ec;
  const bool present = fs::exists(grid_file, ec);
  // Tested before the file's presence, so a record that names another grid is reported even when
  // grid_file is missing.
  if (recorded && recorded->grid_file != grid_file)
    fatal(std::string("ERROR: ") + kGridSourceFile + ": THE SPLIT GRID IN THIS FOLDER WAS MADE FROM THE GRID FILE " +
          recorded->grid_file + ", BUT SIM.MESH_FILENAME IN kestran.conf NAMES " + grid_file +
          ": RUN kestranprep TO SPLIT " + grid_file + " (OR SET SIM.MESH_FILENAME BACK)");
  if (!present) return SourceCheck::NoGridFile;
  if (!recorded) return SourceCheck::NoRecord;
  // The full read of the grid file comes last, when both a file and a record are there to compare.
  const GridSource now = measure_grid_file(grid_file);
  if (!now.same_content(*recorded))
    fatal("ERROR: THE GRID FILE " + grid_file + " HAS CHANGED SINCE kestranprep SPLIT IT (" + kGridSourceFile +
          " RECORDS " + describe(*recorded) + "; THE FILE NOW HAS " + describe(now) +
          "): " + advice);
  return SourceCheck::Matches;
}

std::string no_grid_source_note(const std::string& grid_file) {
  return std::string("NOTE: NO ") + kGridSourceFile + ": THE SPLIT GRID WAS WRITTEN BY AN EARLIER kestranprep AND "
         "CANNOT BE CHECKED AGAINST " + grid_file + "; RUN kestranprep AGAIN IF " + grid_file + " HAS CHANGED SINCE";
}

}  // namespace kes::grid
