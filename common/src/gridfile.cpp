/*
 * Reads and writes multiblock grids in two text forms: one raw file with all blocks, and a split
 * form with header files and one file per block. Reading runs through ListReader and small readers
 * for dimensions, nodes and faces, which have to be called in that order; writing refuses a value
 * that overflows its fixed-width field and ends with the commit of a WholeFile. The version in the
 * header decides in both directions whether a patch count precedes the patches of each face, so
 * header and block files have to agree.
 */
#include "common/gridfile.hpp"
#include "common/whole_file.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"

namespace kes::grid {

namespace fs = std::filesystem;

namespace {

// Largest node count of one block: the solver indexes its flat arrays with 32-bit integers.
constexpr std::int64_t kMaxBlockNodes = std::numeric_limits<std::int32_t>::max();

std::string record_place(const ListReader& in) {
  return in.name() + ": RECORD " + std::to_string(in.record());
}

// A token of a text grid file that holds bytes no text file of the suite holds: a binary or
// damaged copy. Named by file and record; the bytes themselves are not shown.
void check_text(const std::string& token, const ListReader& in) {
  for (unsigned char c : token)
    if (c < 32 || c >= 127)
      fatal("ERROR: " + record_place(in) + ": BINARY DATA WHERE A TEXT NUMBER BELONGS: " + in.name() +
            " IS NOT A TEXT GRID FILE OF THIS SUITE (A BINARY OR DAMAGED COPY?)");
}

// The range test has to precede the cast, which would turn 3000000000 into a negative number where
// int has 32 bits.
int to_int(std::int64_t v, const ListReader& in) {
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    fatal("ERROR: " + record_place(in) + ": INTEGER " + std::to_string(v) + " IS OUT OF RANGE");
  return static_cast<int>(v);
}

// The shortest decimal text that reads back as exactly `value` as a 4-byte real.
std::string float_text(float value) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, ptr);
  // The 'n' in the set keeps "inf" and "nan" from gaining a ".0"; a whole number does gain it, so
  // 3 becomes "3.0".
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

double read_coordinate(const std::string& token, CoordinatePrecision precision,
                       const ListReader& in) {
  double v = 0.0;
  bool ok;
  if (precision == CoordinatePrecision::Single) {
    float f = 0.0f;
    ok = parse_float(token, f);
    v = f;
  } else {
    ok = parse_real(token, v);
  }
  // Comes before the test of ok, so binary bytes get their own message and are not echoed by the
  // one that quotes the token.
  check_text(token, in);
  if (!ok) fatal("ERROR: " + record_place(in) + ": CANNOT READ A REAL FROM \"" + token + "\"");
  if (!std::isfinite(v))
    fatal("ERROR: " + record_place(in) + ": COORDINATE \"" + token + "\" IS NOT A FINITE NUMBER");
  return v;
}

// One list-directed read of n integers, refusing binary bytes by file and record.
std::vector<std::int64_t> read_ints(ListReader& in, std::size_t n) {
  const auto t = in.tokens(n);
  std::vector<std::int64_t> v(n);
  for (std::size_t k = 0; k < n; ++k) {
    check_text(t[k], in);
    if (!parse_int(t[k], v[k]))
      fatal("ERROR: " + record_place(in) + ": CANNOT READ AN INTEGER FROM \"" + t[k] + "\"");
  }
  return v;
}

BlockDims read_dims(ListReader& in) {
  auto v = read_ints(in, 3);
  BlockDims d{to_int(v[0], in), to_int(v[1], in), to_int(v[2], in)};
  // The product is limited as well as each dimension: 2000 by 2000 by 1000 makes 4000000000 nodes,
  // above the limit of 2147483647.
  if (d.imax < 1 || d.jmax < 1 || d.kmax < 1 || d.node_count() > kMaxBlockNodes)
    fatal("ERROR: " + record_place(in) + ": BLOCK DIMENSIONS " + std::to_string(d.imax) + " " +
          std::to_string(d.jmax) + " " + std::to_string(d.kmax) + " ARE NOT VALID");
  return d;
}

Patch read_patch(ListReader& in) {
  auto v = read_ints(in, 3);
  return Patch{to_int(v[0], in), to_int(v[1], in), to_int(v[2], in)};
}

// Without counts each face takes exactly one patch record; with counts a face may hold none. The
// face lists are cleared first, so nothing from an earlier read remains.
void read_faces(ListReader& in, bool counts, FacePatches& faces) {
  for (int f = 0; f < kFaceCount; ++f) {
    faces[f].clear();
    if (counts) {
      std::int64_t n = read_ints(in, 1)[0];
      if (n < 0)
        fatal("ERROR: " + record_place(in) + ": PATCH COUNT " + std::to_string(n) +
              " IS NEGATIVE");
      for (std::int64_t p = 0; p < n; ++p) faces[f].push_back(read_patch(in));
    } else {
      faces[f].push_back(read_patch(in));
    }
  }
}

void read_nodes(ListReader& in, GridBlock& b, CoordinatePrecision precision) {
  // The arrays grow with the records actually read: a header that claims more nodes than the
  // file holds ends at the file's end with a message, not in an allocation of the claimed size.
  const auto n = static_cast<std::size_t>(b.dims.node_count());
  const std::size_t first = std::min<std::size_t>(n, std::size_t{1} << 16);
  b.x.clear();
  b.y.clear();
  b.z.clear();
  b.x.reserve(first);
  b.y.reserve(first);
  b.z.reserve(first);
  for (std::size_t p = 0; p < n; ++p) {
    auto t = in.tokens(3);
    b.x.push_back(read_coordinate(t[0], precision, in));
    b.y.push_back(read_coordinate(t[1], precision, in));
    b.z.push_back(read_coordinate(t[2], precision, in));
  }
}

// A field of a fixed-width record: refused when it overflows (asterisks) or, after the first
// field of the record, fills its width so that it would run into the value before it.
std::string field(std::string text, bool first, const std::string& file, const std::string& value,
                  const std::string& code) {
  // The leading blank is what separates a field from the one before it: in I6, 12345 keeps one
  // blank and fits anywhere, while 123456 fills all six columns and passes just as the first
  // field.
  if (text.find('*') != std::string::npos || (!first && !text.empty() && text[0] != ' '))
    fatal("ERROR: " + file + ": VALUE " + value + " DOES NOT FIT THE FIELD " + code +
          " OF THE SPLIT GRID FORMAT");
  return text;
}

std::string int_field(long long v, int w, bool first, const std::string& file) {
  return field(fmt::I(v, w), first, file, std::to_string(v), "I" + std::to_string(w));
}

// fixed selects the six-column records of the split form, otherwise the values go out free-form.
// Below 2.6 no count is written, so read_faces expects one patch per face and would misread the
// rest of the block after a missing or extra one.
void write_faces(std::ostream& out, const GridBlock& block, float version, const std::string& file,
                 bool fixed) {
  const bool counts = has_patch_counts(version);
  for (int f = 0; f < kFaceCount; ++f) {
    const auto& patches = block.faces[f];
    if (!counts && patches.size() != 1)
      fatal("ERROR: " + file + ": FACE " + std::to_string(f + 1) + " HOLDS " +
            std::to_string(patches.size()) +
            " PATCHES; A GRID OF VERSION BELOW 2.6 HOLDS EXACTLY ONE PATCH PER FACE");
    if (counts) {
      if (fixed)
        out << int1_record(static_cast<int>(patches.size()), file) << '\n';
      else
        out << (fmt::FreeLine() << static_cast<int>(patches.size())).str() << '\n';
    }
    for (const Patch& p : patches) {
      if (fixed)
        out << int3_record(p.code, p.block, p.face, file) << '\n';
      else
        out << (fmt::FreeLine() << p.code << p.block << p.face).str() << '\n';
    }
  }
}

// Runs before any node is written, because the writing loops go by the size of x and would read
// past the end of a shorter y or z.
void check_block_coordinates(const GridBlock& block, const std::string& file) {
  const auto n = static_cast<std::size_t>(block.dims.node_count());
  if (block.x.size() != n || block.y.size() != n || block.z.size() != n)
    fatal("ERROR: " + file + ": BLOCK HOLDS " + std::to_string(block.x.size()) +
          " NODES, ITS DIMENSIONS CALL FOR " + std::to_string(n));
}

}  // namespace

// The f matters: 2.6 as a float is about 2.5999999, so a version read from "2.6" would fall below
// the double 2.6 and be taken for the layout without counts.
bool has_patch_counts(float version) { return version >= 2.6f; }

// One decimal can round a version across the 2.6 boundary: 2.58 prints as 2.6, which would tell a
// reader to expect patch counts. The text is therefore read back, and if it implies the other
// layout, 2.5 is written instead. A leading blank is required because the field follows another
// one in the record.
std::string header_version_text(float version) {
  std::string text = fmt::F(static_cast<double>(version), 8, 1);
  if (!std::isfinite(version) || text.find('*') != std::string::npos || text[0] != ' ')
    fatal("ERROR: GRID VERSION NUMBER " + float_text(version) +
          " DOES NOT FIT THE FIELD F8.1 OF THE SPLIT GRID HEADER");
  float shown = 0.0f;
  if (parse_float(text.substr(text.find_first_not_of(' ')), shown) &&
      has_patch_counts(shown) != has_patch_counts(version))
    text = fmt::F(2.5, 8, 1);
  return text;
}

// Multiplies the two dimensions the face runs along: for 5 by 4 by 3 nodes, IMin has 4 * 3 = 12,
// JMin 5 * 3 = 15 and the remaining faces 5 * 4 = 20. The first factor is widened so that the
// product is formed in 64 bits.
std::int64_t face_node_count(const BlockDims& d, int face) {
  switch (face) {
    case IMin: case IMax: return static_cast<std::int64_t>(d.jmax) * d.kmax;
    case JMin: case JMax: return static_cast<std::int64_t>(d.imax) * d.kmax;
    default: return static_cast<std::int64_t>(d.imax) * d.jmax;
  }
}

const std::vector<std::string>& version_error_lines() {
  static const std::vector<std::string> lines = {
      "************************************************",
      "***  ERROR: Grid file has no version number  ***",
      "***  First line in grid file should be:      ***",
      "***  NBLOCK(INT)   NSYM(INT)  Vnumber(REAL)  ***",
      "************************************************",
  };
  return lines;
}

namespace {
std::string version_error_message() {
  std::string m;
  for (const auto& l : version_error_lines()) {
    if (!m.empty()) m += '\n';
    m += l;
  }
  return m;
}

// The version lines and one line that names the file and says what to do.
[[noreturn]] void header_unreadable(const fs::path& path, const std::string& advice) {
  std::error_code ec;
  const bool empty = fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0;
  fatal(version_error_message() + "\nERROR: " + path.string() + ": RECORD 1 IS NOT \"NBLOCK NSYM Vnumber\" (" +
        (empty ? "THE FILE IS EMPTY" : "THE FILE IS DAMAGED, BINARY OR NOT A GRID FILE") + "): " + advice);
}
}  // namespace

// Keeps two kinds of failure apart: a record without the shape of a header returns nullopt, so
// that the caller can word the advice, while a readable header with fewer than one block, or with
// an integer beyond int, is fatal at once. Tokens after the third are ignored.
std::optional<GridHeader> try_read_header_record(ListReader& in) {
  std::string line;
  if (!in.try_line(line)) return std::nullopt;
  auto t = split_tokens(line);
  if (t.size() < 3) return std::nullopt;
  std::int64_t nblock = 0, nsym = 0;
  float version = 0.0f;
  if (!parse_int(t[0], nblock) || !parse_int(t[1], nsym) || !parse_float(t[2], version))
    return std::nullopt;
  GridHeader h{to_int(nblock, in), to_int(nsym, in), version};
  if (h.nblock < 1)
    fatal("ERROR: " + in.name() + ": THE GRID HOLDS " + std::to_string(h.nblock) + " BLOCKS");
  return h;
}

// ---------------------------------------------------------------------------------------------

RawGridReader::RawGridReader(const fs::path& path, CoordinatePrecision precision)
    : in_(std::make_unique<ListReader>(path)), precision_(precision) {
  // Reading the header here leaves the reader at the first block's dimensions, where next_block
  // has to start.
  auto h = try_read_header_record(*in_);
  if (!h) header_unreadable(path, "IS IT A MULTIBLOCK GRID FILE OF THIS SUITE?");
  header_ = *h;
}

RawGridReader::~RawGridReader() = default;

// Blocks come strictly in file order, one per call, and asking for more than the header names is
// fatal. The counter rises after the faces are read, so a block that failed half way is not
// counted.
GridBlock RawGridReader::next_block() {
  if (blocks_read_ >= header_.nblock)
    fatal("ERROR: " + in_->name() + ": ALL " + std::to_string(header_.nblock) +
          " BLOCKS HAVE BEEN READ");
  GridBlock b;
  b.dims = read_dims(*in_);
  read_nodes(*in_, b, precision_);
  read_faces(*in_, patch_counts(), b.faces);
  ++blocks_read_;
  return b;
}

// Belongs after the last block, since it reads on from the current position and would swallow grid
// data before that. Returns the record number of the first non-blank line, or 0 if there is none.
long RawGridReader::trailing_record() {
  std::string line;
  while (in_->try_line(line))
    if (line.find_first_not_of(" \t") != std::string::npos) return in_->record();
  return 0;
}

MultiblockGrid read_raw_grid(const fs::path& path, CoordinatePrecision precision) {
  RawGridReader reader(path, precision);
  MultiblockGrid g;
  g.header = reader.header();
  g.blocks.reserve(static_cast<std::size_t>(g.header.nblock));
  for (int b = 0; b < g.header.nblock; ++b) g.blocks.push_back(reader.next_block());
  return g;
}

void write_raw_grid(const fs::path& path, const MultiblockGrid& grid) {
  const std::string file = path.string();
  // Tested before the file is opened: a reader takes the number of blocks from the header and
  // would stop early or run past the end.
  if (grid.header.nblock != static_cast<int>(grid.blocks.size()))
    fatal("ERROR: " + file + ": HEADER NAMES " + std::to_string(grid.header.nblock) +
          " BLOCKS, " + std::to_string(grid.blocks.size()) + " GIVEN");
  WholeFile whole(path);
  std::ofstream& out = whole.out();
  // The raw header keeps the version exactly, 2.58 included, whereas the split header has one
  // decimal.
  out << (fmt::FreeLine() << grid.header.nblock << grid.header.nsym
                          << std::string_view(float_text(grid.header.version)))
             .str()
      << '\n';
  for (const auto& b : grid.blocks) {
    check_block_coordinates(b, file);
    out << (fmt::FreeLine() << b.dims.imax << b.dims.jmax << b.dims.kmax).str() << '\n';
    for (std::size_t p = 0; p < b.x.size(); ++p) out << node_record(b.x[p], b.y[p], b.z[p], file) << '\n';
    write_faces(out, b, grid.header.version, file, false);
  }
  whole.commit();
}

// ---------------------------------------------------------------------------------------------

std::string header_record(const GridHeader& h, const std::string& file) {
  return int_field(h.nblock, 6, true, file) + int_field(h.nsym, 6, false, file) +
         header_version_text(h.version);
}

std::string int3_record(int a, int b, int c, const std::string& file) {
  return int_field(a, 6, true, file) + int_field(b, 6, false, file) + int_field(c, 6, false, file);
}

std::string int1_record(int a, const std::string& file) { return int_field(a, 6, true, file); }

std::string node_record(double x, double y, double z, const std::string& file) {
  std::string r;
  bool first = true;
  for (double v : {x, y, z}) {
    if (!std::isfinite(v))
      fatal("ERROR: " + file + ": COORDINATE " + fmt::real_text(v) + " IS NOT A FINITE NUMBER");
    // F22.16 leaves 22 - 16 - 1 = 5 columns before the point. The first field may use all five,
    // but y and z need a blank in front, so 12345.0 passes as x and is refused as y.
    r += field(fmt::F(v, 22, 16), first, file, fmt::real_text(v), "F22.16");
    first = false;
  }
  return r;
}

void write_grid_head(const fs::path& path, const GridHeader& header) {
  // Built before WholeFile is created, so a value that does not fit throws before any writing has
  // begun.
  const std::string rec = header_record(header, path.string());
  WholeFile whole(path);
  std::ofstream& out = whole.out();
  out << rec << '\n';
  whole.commit();
}

void write_gridfile_head(const fs::path& path, const GridHeader& header,
                         const std::vector<std::string>& names) {
  const std::string rec = header_record(header, path.string());
  WholeFile whole(path);
  std::ofstream& out = whole.out();
  out << rec << '\n';
  for (const auto& n : names) {
    // Trailing blanks are dropped. A name of blanks alone becomes an empty line, which
    // read_gridfile_head refuses.
    auto end = n.find_last_not_of(' ');
    out << (end == std::string::npos ? std::string() : n.substr(0, end + 1)) << '\n';
  }
  whole.commit();
}

void write_grid_dims(const fs::path& path, const std::vector<BlockDims>& dims) {
  const std::string file = path.string();
  std::string text = int1_record(static_cast<int>(dims.size()), file) + '\n';
  for (const auto& d : dims) text += int3_record(d.imax, d.jmax, d.kmax, file) + '\n';
  WholeFile whole(path);
  std::ofstream& out = whole.out();
  out << text;
  whole.commit();
}

// Puts each count and each patch on a line of its own. read_block_file relies on this when it
// compares the number of records it used with the number expected.
void write_block_file(const fs::path& path, const GridBlock& block, float version) {
  const std::string file = path.string();
  check_block_coordinates(block, file);
  const std::string dims = int3_record(block.dims.imax, block.dims.jmax, block.dims.kmax, file);
  WholeFile whole(path);
  std::ofstream& out = whole.out();
  out << dims << '\n';
  for (std::size_t p = 0; p < block.x.size(); ++p)
    out << node_record(block.x[p], block.y[p], block.z[p], file) << '\n';
  write_faces(out, block, version, file, true);
  whole.commit();
}

SplitHeader read_grid_head(const fs::path& path) {
  ListReader in(path);
  auto h = try_read_header_record(in);
  if (!h) header_unreadable(path, "RUN kestranprep AGAIN TO WRITE THE SPLIT GRID");
  return SplitHeader{*h, {}};
}

SplitHeader read_gridfile_head(const fs::path& path) {
  ListReader in(path);
  auto h = try_read_header_record(in);
  if (!h) header_unreadable(path, "RUN kestranprep AGAIN TO WRITE THE SPLIT GRID");
  SplitHeader s{*h, {}};
  s.block_files.reserve(static_cast<std::size_t>(h->nblock));
  for (int b = 0; b < h->nblock; ++b) {
    std::string name = in.line();
    // Stripping \r as well lets a header with Windows line ends give usable names.
    auto end = name.find_last_not_of(" \r");
    name = end == std::string::npos ? std::string() : name.substr(0, end + 1);
    if (name.empty())
      fatal("ERROR: " + record_place(in) + ": BLANK BLOCK FILE NAME");
    for (unsigned char c : name)
      if (c < 32 || c >= 127)
        fatal("ERROR: " + record_place(in) + ": THE BLOCK FILE NAME HOLDS BINARY DATA: THE HEADER IS "
              "DAMAGED; RUN kestranprep AGAIN");
    s.block_files.push_back(name);
  }
  return s;
}

std::vector<BlockDims> read_grid_dims(const fs::path& path) {
  ListReader in(path);
  std::int64_t n = read_ints(in, 1)[0];
  if (n < 1)
    fatal("ERROR: " + record_place(in) + ": THE GRID HOLDS " + std::to_string(n) + " BLOCKS");
  std::vector<BlockDims> dims;
  // The list grows as records arrive, so a damaged, huge count is not used to size an allocation.
  for (std::int64_t b = 0; b < n; ++b) dims.push_back(read_dims(in));
  return dims;
}

namespace {

// Whether the face records of a block file, from record `first` on, are exactly what the split
// writes in the layout `counts` selects -- a count record of one integer before each face's
// patches (counts) and a record of three integers per patch -- with nothing but blank records
// after them. Strict by records, unlike the list-directed read: a patch read across two records
// would take one layout for the other.
bool faces_written_as(const fs::path& path, long first, bool counts) {
  try {
    ListReader in(path);
    // This reader is a second one that starts at the top of the file, so the caller's own position
    // is not disturbed.
    in.skip(static_cast<std::size_t>(first));
    std::string line;
    auto record_of = [&](std::size_t n) {
      if (!in.try_line(line)) return false;
      const auto t = split_tokens(line);
      std::int64_t v = 0;
      if (t.size() != n) return false;
      for (const auto& x : t)
        if (!parse_int(x, v)) return false;
      return true;
    };
    for (int f = 0; f < kFaceCount; ++f) {
      std::int64_t n = 1;
      if (counts) {
        if (!record_of(1) || !parse_int(split_tokens(line)[0], n) || n < 0 || n > 2) return false;
      }
      for (std::int64_t p = 0; p < n; ++p)
        if (!record_of(3)) return false;
    }
    while (in.try_line(line))
      if (line.find_first_not_of(" \t\r") != std::string::npos) return false;
    return true;
  } catch (const FatalError&) {
    // A read error here means that the layout does not match; answering false lets the caller
    // report its own error instead.
    return false;
  }
}

std::string layout_text(bool counts) {
  return counts ? "FACE RECORDS WITH PATCH COUNTS (VERSION 2.6 AND LATER)"
                : "ONE PATCH RECORD PER FACE WITHOUT COUNTS (A VERSION BELOW 2.6)";
}

}  // namespace

// Reads dimensions, nodes and faces, and blames the header if the faces turn out to be in the
// other layout. That is tested in two places: when read_faces throws, and when it succeeds but
// used a different number of records than the split writes. For content other than Everything the
// coordinates stay empty while dims and faces are filled.
GridBlock read_block_file(const fs::path& path, float version, BlockContent content,
                          const std::string& version_from) {
  ListReader in(path);
  GridBlock b;
  b.dims = read_dims(in);
  if (content == BlockContent::Everything) {
    read_nodes(in, b, CoordinatePrecision::Double);
  } else {
    // The nodes still have to be stepped over to reach the faces; their tokens are checked for
    // binary bytes but not converted.
    for (std::int64_t p = 0; p < b.dims.node_count(); ++p)
      for (const std::string& t : in.tokens(3)) check_text(t, in);
  }
  // Taken right after the last node, so the count of records below covers the faces alone.
  const long faces_start = in.record();
  const bool counts = has_patch_counts(version);
  // Face records of the other layout than the header's: the header's version is the fault, not
  // the block file.
  auto other_layout = [&] {
    if (faces_written_as(path, faces_start, !counts))
      fatal("ERROR: " + (version_from.empty() ? std::string("THE GRID HEADER") : version_from) +
            ": RECORD 1 GIVES THE GRID VERSION " + float_text(version) + ", WHICH MEANS " +
            layout_text(counts) + ", BUT THE BLOCK FILE " + path.string() + " HOLDS " + layout_text(!counts) +
            ": THE HEADER DOES NOT BELONG TO THE BLOCK FILES. RUN kestranprep AGAIN");
  };
  try {
    read_faces(in, counts, b.faces);
  } catch (const FatalError&) {
    // Throws its own message if the other layout fits exactly; otherwise it returns and the first
    // error goes on unchanged.
    other_layout();
    throw;
  }
  // The split writes one record per count and per patch. Reads that ran on over more records
  // than that may have taken the other layout's records for these (a count record and the patch
  // after it read as one patch): refused when the records are the other layout's exactly.
  long records = kFaceCount * (counts ? 1 : 0);
  for (const auto& f : b.faces) records += static_cast<long>(f.size());
  // A different count is not an error by itself: if the records do not fit the other layout, the
  // call returns and the block is accepted as read.
  if (in.record() - faces_start != records) other_layout();
  return b;
}

// The suffix brings its own dot: stem "grid" and block 7 give "grid.0007".
std::string block_file_name(const std::string& stem, int block) {
  return stem + block_file_suffix(block);
}

}  // namespace kes::grid
