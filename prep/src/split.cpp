/*
 * Splits one grid file into a file per block plus the header, dimension and source files that go
 * with them. Everything is first written under temporary names held by StagedFiles and takes its
 * final name only in commit, after the whole grid has been read and checked and the caller's
 * before_commit has agreed. Any failure before that unwinds the stack, and the StagedFiles
 * destructor removes what was staged. The patch codes seen on the way are condensed into the flags
 * of SplitResult, which the caller uses to choose folders and later steps.
 */
#include "prep/split.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/grid_source.hpp"
#include "common/listread.hpp"
#include "common/whole_file.hpp"

namespace kes::prep {

namespace fs = std::filesystem;
using grid::FacePatches;

namespace {

// The same text stands in is_prep_leftover_name and in write_text_file of the scans; all three
// must change together, or leftovers would no longer be recognised.
constexpr const char* kStagedSuffix = ".kestranprep-new";

// Indexed by the face number, so the order has to follow the grid's own face numbering.
const char* const kFaceNames[grid::kFaceCount] = {"I-MIN", "I-MAX", "J-MIN",
                                                  "J-MAX", "K-MIN", "K-MAX"};

// New files under temporary names; renamed into place by commit(), removed otherwise.
class StagedFiles {
 public:
  ~StagedFiles() {
    // After a successful commit the list is empty and nothing is removed here.
    for (const auto& f : files_) remove_own_file(temporary(f));
  }
  fs::path stage(const fs::path& final_name) {
    // The name is recorded before the caller starts writing, so a half-written file is also
    // cleaned up.
    files_.push_back(final_name);
    return temporary(final_name);
  }
  void commit() {
    // Every target first: a device or a folder in the way leaves all split files as they were.
    for (const auto& f : files_) check_replaceable(f);
    for (const auto& f : files_) {
      std::error_code ec;
      fs::rename(temporary(f), f, ec);
      if (ec) fatal("ERROR: CANNOT RENAME " + temporary(f).string() + " TO " + f.string() + ": " +
                    ec.message());
    }
    files_.clear();
  }

 private:
  static fs::path temporary(const fs::path& f) { return fs::path(f.string() + kStagedSuffix); }
  std::vector<fs::path> files_;
};

}  // namespace

std::string grid_stem(const std::string& grid_name) {
  auto start = grid_name.find_first_not_of(' ');
  if (start == std::string::npos)
    fatal("ERROR: NO GRID FILE NAME: SIM.MESH_FILENAME IS BLANK IN kestran.conf");
  // Cuts leading blanks and stops at the next blank: "  wing.grd  " becomes "wing.grd", and its
  // header file is then wing.grd.head. With no blank after the name, find returns npos and substr
  // simply runs to the end. A name containing a blank is cut there.
  std::string stem = grid_name.substr(start, grid_name.find(' ', start) - start);
  if (static_cast<int>(stem.size()) > kMaxStemLength)
    fatal("ERROR: GRID FILE NAME " + stem + " HAS " + std::to_string(stem.size()) +
          " CHARACTERS; AT MOST " + std::to_string(kMaxStemLength) +
          " FIT THE SPLIT FILE NAMES");
  return stem;
}

void classify_patches(const FacePatches& faces, SplitResult& result) {
  for (const auto& face : faces)
    for (const auto& p : face) {
      // The flags are only ever raised, so calling this for block after block adds up the whole
      // grid. Code 100 or -100 sets the interface flag, -5 sets the boundary flag to 2, and -2 and
      // -99 set neither.
      const int magnitude = std::abs(p.code);
      if (magnitude >= 100) result.interface_flag = 1;
      if (p.code < -2 && magnitude < 99) result.boundary_data_flag = 2;
    }
}

namespace {
SplitResult split_staged(const std::string& stem, Console& console,
                         const std::function<void(const SplitResult&)>& before_commit);
}  // namespace

SplitResult split_grid_file(const std::string& grid_name, Console& console,
                            const std::function<void(const SplitResult&)>& before_commit) {
  const std::string stem = grid_stem(grid_name);
  grid::check_grid_file_present(stem);
  try {
    return split_staged(stem, console, before_commit);
  } catch (const FatalError& e) {
    // Messages about the new files name them as the user will know them.
    std::string m = e.what();
    // Searches again after each erase, because a message may name several staged files:
    // "grid.dims.kestranprep-new" is shown as "grid.dims". The staged files themselves are already
    // gone by now, since unwinding out of split_staged ran their destructor.
    for (auto at = m.find(kStagedSuffix); at != std::string::npos; at = m.find(kStagedSuffix))
      m.erase(at, std::string_view(kStagedSuffix).size());
    throw FatalError(m);
  }
}

namespace {

SplitResult split_staged(const std::string& stem, Console& console,
                         const std::function<void(const SplitResult&)>& before_commit) {
  {
    // The first record alone, so that its own message can be shown before stopping.
    ListReader first(stem);
    if (!grid::try_read_header_record(first)) {
      for (const auto& l : grid::version_error_lines()) console.line(" " + l);
      fatal("ERROR: GRID FILE " + stem + " NOT SPLIT; NO SPLIT FILES WRITTEN");
    }
  }

  // What the split is made from, so that the split grid can later be told from a grid file
  // regenerated under the same name.
  const grid::GridSource source = grid::measure_grid_file(stem);
  grid::RawGridReader raw(stem, grid::CoordinatePrecision::Single);
  const grid::GridHeader header = raw.header();
  if (header.nblock > kMaxBlocks)
    fatal("ERROR: GRID FILE " + stem + " HOLDS " + std::to_string(header.nblock) +
          " BLOCKS; BLOCK FILES ARE NUMBERED UP TO " + std::to_string(kMaxBlocks));
  // Checks the header's fields (and the version's) before any block is read.
  grid::header_record(header, stem + ".head");

  if (header.nsym < 0)
    fatal("ERROR: GRID FILE " + stem + ": RECORD 1: THE SECOND VALUE (NSYM, THE NUMBER OF PERIODIC "
          "SECTORS) IS " + std::to_string(header.nsym) + "; IT CANNOT BE NEGATIVE");
  const bool counts = grid::has_patch_counts(header.version);
  StagedFiles staged;
  SplitResult result;
  result.nblock = header.nblock;
  std::vector<grid::BlockDims> dims;
  std::vector<std::string> names;
  for (int b = 1; b <= header.nblock; ++b) {
    grid::GridBlock block = raw.next_block();
    // Versions without patch counts skip this test, as their files state no count that could be
    // wrong.
    if (counts) {
      for (int f = 0; f < grid::kFaceCount; ++f)
        if (block.faces[f].size() != 1)
          fatal("ERROR: GRID FILE " + stem + ", BLOCK " + std::to_string(b) + ", FACE " +
                kFaceNames[f] + ": PATCH COUNT " + std::to_string(block.faces[f].size()) +
                "; THE SOLVER READS EXACTLY ONE PATCH PER FACE");
    }
    classify_patches(block.faces, result);
    // Negative values were refused above, so this means NSYM is 0; a grid without codes 3 and 4
    // may leave it so.
    if (header.nsym < 1)
      for (int f = 0; f < grid::kFaceCount; ++f)
        for (const grid::Patch& p : block.faces[f])
          if (p.code == 3 || p.code == 4)
            fatal("ERROR: GRID FILE " + stem + ", BLOCK " + std::to_string(b) + ", FACE " +
                  kFaceNames[f] + ": A PERIODIC LINK (CODE " + std::to_string(p.code) +
                  "), BUT RECORD 1 GIVES NSYM = " + std::to_string(header.nsym) +
                  " PERIODIC SECTORS; GIVE THE NUMBER OF SECTORS AS ITS SECOND VALUE");
    const std::string name = grid::block_file_name(stem, b);
    // Each block is written as soon as it is checked, so the whole grid need not be held in
    // memory; only the dimensions and names are kept for the files written at the end.
    grid::write_block_file(staged.stage(name), block, header.version);
    dims.push_back(block.dims);
    names.push_back(name);
  }

  // The header's block count must account for the whole file: blocks after the last one it
  // counts would be dropped without a word.
  if (const long extra = raw.trailing_record(); extra > 0)
    fatal("ERROR: GRID FILE " + stem + ": RECORD 1 COUNTS " + std::to_string(header.nblock) +
          " BLOCKS, BUT THE FILE GOES ON AFTER BLOCK " + std::to_string(header.nblock) + " (RECORD " +
          std::to_string(extra) + "): CORRECT NBLOCK OR REMOVE THE EXTRA TEXT");
  // The flags are complete only after the last block, and no file has its final name yet, so a
  // callback that throws leaves earlier split files untouched.
  if (before_commit) before_commit(result);
  grid::write_grid_dims(staged.stage("grid.dims"), dims);
  grid::write_gridfile_head(staged.stage("gridfile.head"), header, names);
  grid::write_grid_head(staged.stage(stem + ".head"), header);
  grid::write_grid_source(staged.stage(grid::kGridSourceFile), source);
  // Everything, the source record included, must be staged before this call, because commit
  // renames only what is on the list.
  staged.commit();

  console.progress("GRID SPLIT INTO " + fmt::I(header.nblock, 4) + " GRID FILES");
  return result;
}

}  // namespace

}  // namespace kes::prep
