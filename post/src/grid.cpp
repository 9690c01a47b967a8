/*
 * Loads the grid from the split block files or from the raw grid file, checks it, and lays the
 * coordinates out block by block. write_grid_block_list looks for the .head file and writes the
 * list that read_post_grid needs when `split` is true. validate_post_grid belongs between reading
 * and use, since later steps rely on the sizes and numbers it checks. A two-dimensional grid is
 * stored with nine node planes, of which read_block_coordinates fills the first and
 * extrude_two_d_grid the rest.
 */
#include "post/grid.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "common/grid_source.hpp"
#include "common/listread.hpp"

namespace kes::post {

namespace fs = std::filesystem;

namespace {

std::string block_text(int b) { return "BLOCK " + std::to_string(b); }

// A coordinate as the split grid holds it: the 4-byte value written with 16 decimals and read
// back as an 8-byte real. The solver ran on these values; a grid read from the raw file takes
// them too, so that both forms of the grid give the same geometry to the last bit.
void round_as_split(GridBlock& g, const std::string& file) {
  for (std::size_t p = 0; p < g.x.size(); ++p) {
    const auto t = split_tokens(grid::node_record(g.x[p], g.y[p], g.z[p], file));
    parse_real(t[0], g.x[p]);
    parse_real(t[1], g.y[p]);
    parse_real(t[2], g.z[p]);
  }
}

}  // namespace

// Ends the run through fatal. An error number of 0 means that no system reason is known, and a
// general text takes its place.
void temporary_write_failed(const fs::path& file, const std::string& what, int error) {
  fatal("ERROR: CANNOT WRITE THE TEMPORARY FILE " + file.string() + " (" + what + "): " +
        (error != 0 ? std::string(std::strerror(error)) : std::string("THE WRITE FAILED (A FULL DISK?)")) +
        ". NO OUTPUT FILE HAS BEEN WRITTEN");
}

// Code 2 is a plain link; 3, 4, 30 and 40 are periodic ones, which also need NSYM.
bool is_link_code(int code) {
  return code == 2 || code == 3 || code == 4 || code == 30 || code == 40;
}

std::string grid_base_name(const std::string& mesh_filename) {
  std::string s = mesh_filename;
  std::size_t start = s.find_first_not_of(' ');
  s = start == std::string::npos ? std::string() : s.substr(start);
  // Only the first word counts: "  wing.grd old" gives "wing.grd". Where no blank follows, find
  // returns npos and substr takes the whole string.
  std::string base = s.substr(0, s.find(' '));
  if (base.empty()) fatal("ERROR: SIM.MESH_FILENAME GIVES NO GRID FILE NAME");
  if (base.size() > 75)
    fatal("ERROR: GRID FILE NAME " + base + " IS LONGER THAN 75 CHARACTERS");
  return base;
}

// Returns false, with list_file untouched, when the grid has no .head file; read_post_grid must
// then be given split = false, or it would read a list that this call did not write.
bool write_grid_block_list(const std::string& mesh_filename, Console& console,
                           const fs::path& list_file) {
  const std::string base = grid_base_name(mesh_filename);
  const fs::path head = base + ".head";
  std::error_code ec;
  if (!fs::is_regular_file(head, ec)) return false;
  console.progress("GRID ALREADY SPLIT");
  const grid::GridHeader h = grid::read_grid_head(head).header;
  std::ofstream out(list_file, std::ios::trunc);
  if (!out) fatal("ERROR: CANNOT WRITE " + list_file.string());
  // The version shown to one decimal selects the same face layout as the value it stands for.
  out << fmt::I(h.nblock, 5) << fmt::I(h.nsym, 5) << grid::header_version_text(h.version).substr(1)
      << '\n';
  // Names take 80 columns, and the limit of 75 on the base name leaves five for the block suffix.
  for (int b = 1; b <= h.nblock; ++b) out << fmt::A(base + block_file_suffix(b), 80) << '\n';
  // A short list is written only when the stream is closed: a full disk shows there.
  errno = 0;
  // errno was cleared just before, so a value left by an earlier call cannot be reported as the
  // cause.
  out.close();
  if (out.fail()) temporary_write_failed(list_file, "THE BLOCK LIST OF " + head.string(), errno);
  return true;
}

PostGrid read_post_grid(const std::string& mesh_filename, bool split, const fs::path& list_file) {
  PostGrid grid;
  grid.split = split;
  if (split) {
    // The block list names the block files; its header carries the version to one decimal.
    const grid::SplitHeader list = grid::read_gridfile_head(list_file);
    grid.nblock = list.header.nblock;
    grid.nsym = list.header.nsym;
    grid.version = list.header.version;
    // Too many blocks end the run inside validate_post_grid, before memory is reserved or a block
    // is read.
    if (grid.nblock > kMaxBlocks) validate_post_grid(grid);
    grid.blocks.reserve(static_cast<std::size_t>(grid.nblock));
    const std::string head = grid_base_name(mesh_filename) + ".head";
    for (const std::string& name : list.block_files) {
      std::size_t start = name.find_first_not_of(' ');
      grid.blocks.push_back(grid::read_block_file(fs::path(name.substr(start)), grid.version,
                                                  grid::BlockContent::Everything, head));
    }
  } else {
    // The solver ran on the split of this grid file: when the split left its record, the file
    // must still be the one it split.
    const std::string base = grid_base_name(mesh_filename);
    grid::check_grid_file_present(base);
    grid::check_grid_source(
        base, "THE SOLUTION IN THIS FOLDER WAS COMPUTED ON THE GRID AS IT WAS SPLIT, NOT ON THIS FILE. RUN "
              "kestranprep AND kestran AGAIN FOR THE NEW GRID, OR PUT BACK THE GRID FILE THE SPLIT WAS MADE FROM");
    grid::RawGridReader raw(fs::path(base), grid::CoordinatePrecision::Single);
    grid.nblock = raw.header().nblock;
    grid.nsym = raw.header().nsym;
    grid.version = raw.header().version;
    if (grid.nblock > kMaxBlocks) validate_post_grid(grid);
    grid.blocks.reserve(static_cast<std::size_t>(grid.nblock));
    for (int b = 1; b <= grid.nblock; ++b) {
      grid.blocks.push_back(raw.next_block());
      round_as_split(grid.blocks.back(), base);
    }
  }
  // One block with KMAX = 1 makes the whole grid two-dimensional; validate_post_grid then refuses
  // a block with any other KMAX.
  grid.two_d = std::any_of(grid.blocks.begin(), grid.blocks.end(),
                           [](const GridBlock& g) { return g.dims.kmax == 1; });
  return grid;
}

void validate_post_grid(const PostGrid& grid) {
  if (grid.nblock < 0 || grid.nblock > kMaxBlocks)
    fatal("ERROR: GRID HAS " + std::to_string(grid.nblock) + " BLOCKS; THE POST-PROCESSOR TAKES 0 TO " +
          std::to_string(kMaxBlocks));
  for (int b = 1; b <= grid.nblock; ++b) {
    const GridBlock& g = grid.blocks[static_cast<std::size_t>(b - 1)];
    const auto& d = g.dims;
    if (d.imax < 2 || d.jmax < 2)
      fatal("ERROR: " + block_text(b) + " HAS FEWER THAN 2 NODES IN I OR J");
    if (grid.two_d && d.kmax != 1)
      fatal("ERROR: " + block_text(b) + " HAS KMAX = " + std::to_string(d.kmax) +
            " IN A TWO-DIMENSIONAL GRID (ANOTHER BLOCK HAS KMAX = 1)");
    if (!grid.two_d && d.kmax < 2)
      fatal("ERROR: " + block_text(b) + " HAS FEWER THAN 2 NODES IN K");
    for (int f = 1; f <= 6; ++f) {
      const auto& patches = g.faces[static_cast<std::size_t>(f - 1)];
      if (patches.size() > static_cast<std::size_t>(kMaxPatchesPerFace))
        fatal("ERROR: " + block_text(b) + " FACE " + std::to_string(f) + " HAS MORE THAN " +
              std::to_string(kMaxPatchesPerFace) + " PATCHES");
      for (const Patch& p : patches) {
        // The neighbour block and face of other codes are not looked at. For links they must be in
        // range, because the ghost fills use the partner's block number as an index.
        if (!is_link_code(p.code)) continue;
        if (p.block < 1 || p.block > grid.nblock)
          fatal("ERROR: " + block_text(b) + " FACE " + std::to_string(f) + ": LINK CODE " +
                std::to_string(p.code) + " NAMES NEIGHBOUR BLOCK " +
                std::to_string(p.block) + "; THE GRID HAS BLOCKS 1 TO " +
                std::to_string(grid.nblock));
        // sector_turn divides the full circle by NSYM, so a periodic link needs at least one
        // sector.
        if (p.code != 2 && grid.nsym < 1)
          fatal("ERROR: " + block_text(b) + " FACE " + std::to_string(f) + ": PERIODIC LINK CODE " +
                std::to_string(p.code) + " IN A GRID OF " + std::to_string(grid.nsym) +
                " PERIODIC SECTORS");
        if (p.face < 1 || p.face > 6)
          fatal("ERROR: " + block_text(b) + " FACE " + std::to_string(f) + ": LINK CODE " +
                std::to_string(p.code) + " NAMES NEIGHBOUR FACE " +
                std::to_string(p.face) + "; FACES ARE NUMBERED 1 TO 6");
      }
    }
  }
}

// Each direction is taken on its own, so the result need not be the size of any one block: 10 x 5
// x 3 and 4 x 20 x 3 give 10 x 20 x 3.
BlockDims find_grid_maxima(const PostGrid& grid) {
  BlockDims m;
  for (const GridBlock& g : grid.blocks) {
    m.imax = std::max(m.imax, g.dims.imax);
    m.jmax = std::max(m.jmax, g.dims.jmax);
    m.kmax = std::max(m.kmax, g.dims.kmax);
  }
  if (grid.two_d) m.kmax = 9;
  return m;
}

void report_grid_scan(const PostGrid& grid, Console& console) {
  console.progress("SCANNING " + fmt::I(grid.nblock, 4) + " BLOCK MESH");
  BlockDims m = find_grid_maxima(grid);
  fmt::FreeLine line;
  line << m.imax << m.jmax << m.kmax << grid.nblock;
  console.progress(line.str());
}

std::vector<BlockDims> block_dimensions(const PostGrid& grid) {
  std::vector<BlockDims> dims;
  dims.reserve(grid.blocks.size());
  for (const GridBlock& g : grid.blocks) {
    BlockDims d{g.dims.imax, g.dims.jmax, g.dims.kmax};
    // Nine node planes give eight layers of cells, matching the planes that extrude_two_d_grid
    // adds.
    if (grid.two_d) d.kmax = 9;
    dims.push_back(d);
  }
  return dims;
}

std::vector<BlockNodes> read_block_coordinates(const PostGrid& grid) {
  std::vector<BlockDims> dims = block_dimensions(grid);
  std::vector<BlockNodes> nodes;
  nodes.reserve(grid.blocks.size());
  for (std::size_t b = 0; b < grid.blocks.size(); ++b) {
    const GridBlock& g = grid.blocks[b];
    // Sized with the extruded KMAX, while the loops run over the KMAX of the file: in two
    // dimensions only plane 0 is filled here.
    BlockNodes n(dims[b]);
    std::size_t idx = 0;
    for (int k = 0; k < g.dims.kmax; ++k)
      for (int j = 0; j < g.dims.jmax; ++j)
        for (int i = 0; i < g.dims.imax; ++i, ++idx) {
          // The flat arrays hold i fastest, then j, then k: with 3 x 2 nodes per plane, node (2,
          // 1, 0) is entry 2 + 3 * 1 = 5.
          n.x(i, j, k) = g.x[idx];
          n.y(i, j, k) = g.y[idx];
          n.z(i, j, k) = g.z[idx];
        }
    nodes.push_back(std::move(n));
  }
  return nodes;
}

// For two-dimensional grids only, as it overwrites planes 1 to 8. The copies keep x and z and are
// spaced 0.1 apart in y, so plane 8 lies 0.8 from plane 0. The nodes must already have room for
// nine planes, as read_block_coordinates gives them.
void extrude_two_d_grid(std::vector<BlockNodes>& nodes, std::vector<BlockDims>& dims) {
  for (std::size_t b = 0; b < nodes.size(); ++b) {
    BlockNodes& n = nodes[b];
    for (int k = 1; k <= 8; ++k)
      for (int j = 0; j < dims[b].jmax; ++j)
        for (int i = 0; i < dims[b].imax; ++i) {
          n.x(i, j, k) = n.x(i, j, 0);
          n.z(i, j, k) = n.z(i, j, 0);
          const double dy = 0.1 * static_cast<double>(k);
          n.y(i, j, k) = n.y(i, j, 0) + dy;
        }
  }
  // Also covers dims that still hold the KMAX of 1 from the file.
  for (BlockDims& d : dims) d.kmax = 9;
}

}  // namespace kes::post
