#include "solver/exchange/import.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory_resource>
#include <string>

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/records.hpp"
#include "common/axis_rotation.hpp"
#include "solver/core/parallel.hpp"
#include "solver/core/stack_arena.hpp"
#include "solver/exchange/faces.hpp"

namespace kes::solver::exchange {

namespace {

enum class Vectors { None, Xyz, Xz };

const char* face_word(int f) {
  static const char* const words[] = {"I-MIN", "I-MAX", "J-MIN", "J-MAX", "K-MIN", "K-MAX"};
  return f >= 1 && f <= 6 ? words[f - 1] : "?";
}

std::string face_text(int b, int f) {
  return "FACE " + std::to_string(f) + " (" + face_word(f) + ") OF BLOCK " + std::to_string(b);
}

std::array<int, 3> counts(const LevelBox& box) { return {box.ni, box.nj, box.nk}; }

// Slot (0-based position in the process's block list) of every block number; -1 if not listed.
std::pmr::vector<int> block_slots(const BlockTable& blocks, std::pmr::memory_resource* room) {
  const int nblock = static_cast<int>(blocks.faces.size());
  std::pmr::vector<int> slot(static_cast<std::size_t>(nblock) + 1, -1, room);
  for (std::size_t n = 0; n < blocks.block_order.size(); ++n) {
    const int b = blocks.block_order[n];
    if (b < 1 || b > nblock || b > static_cast<int>(blocks.levels.size())) {
      fatal("ERROR: BLOCK LIST OF THE PROCESS NAMES BLOCK " + std::to_string(b) + ", BUT THE GRID HAS " +
            std::to_string(nblock) + " BLOCKS");
    }
    slot[static_cast<std::size_t>(b)] = static_cast<int>(n);
  }
  return slot;
}

// A linked face (code 2, 3, 4) of block b takes part in the import when its neighbour face is a
// face of the grid's dimension; then the link must be consistent. Returns whether it takes part.
bool check_link(const BlockTable& blocks, std::span<const int> slot, int level, int nfaces, int b,
                int f) {
  const FaceLink& link = blocks.face(b, f);
  if (link.neighbour_face < 1 || link.neighbour_face > nfaces) return false;  // sends and receives nothing
  const int nb = link.neighbour_block, nf = link.neighbour_face;
  if (nb < 1 || nb >= static_cast<int>(slot.size()) || slot[static_cast<std::size_t>(nb)] < 0) {
    fatal("ERROR: BLOCK LINK: " + face_text(b, f) + " IS LINKED TO BLOCK " + std::to_string(nb) +
          ", WHICH IS NOT A BLOCK OF THIS PROCESS");
  }
  const FaceLink& back = blocks.face(nb, nf);
  if (!is_block_link(back.code) || back.neighbour_block != b || back.neighbour_face != f) {
    fatal("ERROR: BLOCK LINK: " + face_text(b, f) + " IS LINKED TO " + face_text(nb, nf) +
          ", WHICH DOES NOT LINK BACK TO IT");
  }
  const std::array<int, 3> mine = counts(blocks.level_box(b, level));
  const std::array<int, 3> theirs = counts(blocks.level_box(nb, level));
  const FaceFrame nframe = face_frame(nf);
  for (int a : {nframe.t1, nframe.t2}) {
    const int term = std::abs(link_term(f, nf, a));
    if (theirs[a] != mine[term - 1]) {
      fatal("ERROR: BLOCK LINK: " + face_text(b, f) + " (" + std::to_string(mine[face_frame(f).t1]) + " X " +
            std::to_string(mine[face_frame(f).t2]) + " CELLS ON LEVEL " + std::to_string(level) +
            ") DOES NOT MATCH " + face_text(nb, nf) + " (" + std::to_string(theirs[nframe.t1]) + " X " +
            std::to_string(theirs[nframe.t2]) + " CELLS)");
    }
  }
  return true;
}

void check_periodic_axis_2d(int rotation_axis, int b, int f) {
  if (rotation_axis != 0 && rotation_axis != 2) {
    fatal("ERROR: " + face_text(b, f) +
          " IS A PERIODIC BLOCK LINK (FACE CODE 3 OR 4) OF A TWO-DIMENSIONAL GRID, WHICH LIES IN THE "
          "X-Z PLANE: ITS VECTORS CAN ONLY BE TURNED ABOUT THE Y AXIS. SET FLOW.ROTATION.AXIS TO Y");
  }
}

// A receiving face of the one-pass import: block b, face f, its neighbour, the turn of the
// values it receives and its rows of cells.
struct LinkedFace {
  int b, f, nb, nf;
  bool turn;
  double alpha;
  int rows;
};

// The import of a call whose faces are all block links with true interior layers on both sides
// (every linked block at least `depth` cells deep along the link's normal): each ghost cell takes
// its value straight from the neighbour's interior cell, in one loop over the rows of the
// receiving faces. No cell read is written by the call, so the result is the gathered one. The
// links are checked first, face by face in block order, as the gathering call checks them.
// Returns false, having written nothing, where the call needs the gathering import: interface
// faces that read halo files, or a block thinner than the depth (its far ghost layer is both read
// and written).
//
// The columns [0, nvec) are the components of the vector (turned on periodic links); the rest
// are scalars, copied on every link.
bool import_links_directly(const BlockTable& blocks, int level, int nfaces,
                           std::span<FlatArray* const> cols, std::size_t nvec,
                           const ImportSettings& s, Vectors vectors, bool read_halos,
                           std::span<const int> slot) {
  const std::size_t ncols = cols.size();
  const int depth = s.depth;
  for (int b : blocks.block_order)
    for (int f = 1; f <= nfaces; ++f) {
      const FaceLink& link = blocks.face(b, f);
      if (is_interface(link.code) && read_halos) return false;
      if (!is_imported_link(link, nfaces)) continue;
      const int nb = link.neighbour_block;
      if (nb >= 1 && nb < static_cast<int>(slot.size()) && slot[static_cast<std::size_t>(nb)] >= 0 &&
          blocks.level_box(nb, level).cells(face_frame(link.neighbour_face).normal) < depth)
        return false;
    }
  const double sector = s.nsym != 0 ? 6.283185307179586 / static_cast<double>(s.nsym) : 0.0;
  StackArena<2048> arena;
  std::pmr::vector<LinkedFace> faces(arena.resource());
  faces.reserve(blocks.block_order.size() * static_cast<std::size_t>(nfaces));
  Index cells = 0;
  for (int b : blocks.block_order)
    for (int f = 1; f <= nfaces; ++f) {
      const int code = blocks.face(b, f).code;
      if (!is_block_link(code) || !check_link(blocks, slot, level, nfaces, b, f)) continue;
      // The checks of the face as the sender of its own layers.
      const bool turn = vectors != Vectors::None && code != 2;
      if (turn && s.nsym < 1) {
        fatal("ERROR: " + face_text(b, f) + " IS A PERIODIC BLOCK LINK, BUT THE GRID HAS " + std::to_string(s.nsym) +
              " PERIODIC SECTORS");
      }
      if (turn && vectors == Vectors::Xz) check_periodic_axis_2d(s.rotation_axis, b, f);
      const FaceLink& link = blocks.face(b, f);
      const LevelBox& box = blocks.level_box(b, level);
      const FaceFrame fr = face_frame(f);
      const int n1 = box.cells(fr.t1), n2 = box.cells(fr.t2);
      if (n1 < 1 || n2 < 1) continue;
      // The values a face receives are turned by the code of the face that sends them.
      const int sender_code = blocks.face(link.neighbour_block, link.neighbour_face).code;
      faces.push_back({b, f, link.neighbour_block, link.neighbour_face,
                       vectors != Vectors::None && sender_code != 2,
                       sender_code == 3 ? sector : -sector, n2});
      cells += Index(depth) * n2 * n1;
    }
  if (faces.empty() || ncols == 0) return true;
  // Fills both ghost layers of row t2 of receiving face `at` from the neighbour's cells.
  auto fill_row = [&](const LinkedFace& face, int t2) {
    const LevelBox& box = blocks.level_box(face.b, level);
    const LevelBox& nbox = blocks.level_box(face.nb, level);
    const FaceFrame fr = face_frame(face.f);
    const int n1 = box.cells(fr.t1), nn = box.cells(fr.normal);
    const std::array<int, 3> ncount = counts(nbox);
    // Both ghost layers of a row of the face on one thread: beside an i face they lie side by
    // side, on the cache lines of their row.
    for (int d = 1; d <= depth; ++d) {
      const int g = ghost_layer(fr, nn, d);
      // Along a row of the receiving face the ghost cells lie a fixed stride apart, and the cells
      // that feed them a fixed (possibly negative) stride apart in the neighbour.
      const auto c1 = face_cell(fr, g, 1, t2);
      const auto source = [&](const std::array<int, 3>& c) {
        const auto src = link_source_cell(face.f, face.nf, c, d, ncount);
        return nbox.index(src[0], src[1], src[2]);
      };
      const Index e1 = box.index(c1[0], c1[1], c1[2]), step = box.stride(fr.t1);
      const Index s1 = source(c1), ds = n1 > 1 ? source(face_cell(fr, g, 2, t2)) - s1 : 0;
      for (std::size_t v = face.turn ? nvec : 0; v < ncols; ++v) {
        const double* from = cols[v]->data() + s1;
        double* to = cols[v]->data() + e1;
        for (int q = 0; q < n1; ++q) to[q * step] = from[q * ds];
      }
      if (!face.turn) continue;
      const double alpha = face.alpha;
      for (int q = 0; q < n1; ++q) {
        const Index from = s1 + q * ds, to = e1 + q * step;
        if (vectors == Vectors::Xyz) {
          const double x = (*cols[0])[from], y = (*cols[1])[from], z = (*cols[2])[from];
          (*cols[0])[to] = rotate_x_component(s.rotation_axis, x, y, z, alpha);
          (*cols[1])[to] = rotate_y_component(s.rotation_axis, x, y, z, alpha);
          (*cols[2])[to] = rotate_z_component(s.rotation_axis, x, y, z, alpha);
        } else {
          const double x = (*cols[0])[from], z = (*cols[1])[from];
          (*cols[0])[to] = rotate_x_component(s.rotation_axis, x, 0.0, z, alpha);
          (*cols[1])[to] = rotate_z_component(s.rotation_axis, x, 0.0, z, alpha);
        }
      }
    }
  };

  // The items of the loop: the rows t2 of the receiving faces of a block, row t2 of every face of
  // the block in one item, so that one thread fills the same rows of all the faces of a block.
  // The ghost cells beside an i face share their cache lines with the interior cells that the
  // face on the other side of the block sends (the cut of an O-mesh): threads that took the two
  // faces apart wrote and read the same lines at once, and the loop ran slower on eight threads
  // than on one.
  struct BlockFaces {
    std::size_t face_begin, face_end;  // the block's faces
    Index first;                       // the block's first item, for its row t2 = 1
  };
  std::pmr::vector<BlockFaces> groups(arena.resource());
  groups.reserve(blocks.block_order.size());
  Index items = 0;
  for (std::size_t first = 0; first < faces.size();) {
    std::size_t last = first;
    int most = 0;
    for (; last < faces.size() && faces[last].b == faces[first].b; ++last)
      most = std::max(most, faces[last].rows);
    groups.push_back({first, last, items});
    items += most;
    first = last;
  }
  // Two copied values count as a cell of a sweep's kernels: along the rows of an i face the cells
  // lie a row of the array apart, each value on a cache line of its own (about 3 ns a value).
  const Index row_work = std::max<Index>(1, cells * Index(ncols) / (2 * items));
  parallel::for_each(items, row_work, [&](Index item) {
    const BlockFaces& g = parallel::run_of(groups, item);
    const int t2 = static_cast<int>(item - g.first) + 1;
    for (std::size_t n = g.face_begin; n < g.face_end; ++n)
      if (t2 <= faces[n].rows) fill_row(faces[n], t2);
  });
  return true;
}

// The checks of a call's level and settings for `ncols` columns; returns whether its interface
// faces read their halo files (only with a positive switch and a record position).
bool check_import(int level, const ImportSettings& s, std::size_t ncols) {
  if (level < 1 || level > kMaxLevels) fatal("ERROR: GHOST-CELL IMPORT: LEVEL " + std::to_string(level) + " OUT OF RANGE");
  if (s.depth < 1 || s.depth > 2) {
    fatal("ERROR: GHOST-CELL IMPORT: DEPTH " + std::to_string(s.depth) + " (ONE OR TWO GHOST LAYERS ONLY)");
  }
  const bool read_halos = s.interface_switch > 0 && !s.value_index.empty() && s.value_index[0] > 0;
  if (read_halos && ncols > 0) {
    if (s.value_index.size() < ncols) fatal("ERROR: GHOST-CELL IMPORT: TOO FEW HALO RECORD POSITIONS");
    for (std::size_t v = 0; v < ncols; ++v) {
      if (s.value_index[v] < 1 || s.value_index[v] > s.halo_record_length) {
        fatal("ERROR: GHOST-CELL IMPORT: HALO RECORD POSITION " + std::to_string(s.value_index[v]) +
              " OUTSIDE 1 TO " + std::to_string(s.halo_record_length));
      }
    }
  }
  return read_halos;
}

// What a gathering import call works on: its level, its columns (the first `nvec` the components
// of a vector when `vectors` says so), its settings, and the slot of every block.
struct ImportCall {
  const BlockTable& blocks;
  int level, nfaces;
  std::span<FlatArray* const> cols;
  const ImportSettings& s;
  Vectors vectors;
  bool read_halos;
  std::span<const int> slot;
  double sector;  // the turn of a periodic link
};

// The buffer of a gathering call: face (n, f) packs into data[start[n * 6 + f - 1] ...], room
// for its depth layers of every array (only faces that send or read halos use theirs); `filled`
// marks the faces whose buffer the gather pass wrote.
struct HaloBuffer {
  std::vector<std::size_t> start;
  std::vector<double> data;
  std::vector<char> filled;
  std::size_t at(std::size_t n, int f) const { return n * 6 + static_cast<std::size_t>(f - 1); }
  double* face(std::size_t n, int f) { return data.data() + start[at(n, f)]; }
  const double* face(std::size_t n, int f) const { return data.data() + start[at(n, f)]; }
};

HaloBuffer halo_buffer(const ImportCall& call) {
  const BlockTable& blocks = call.blocks;
  const std::size_t nslots = blocks.block_order.size();
  HaloBuffer h;
  h.start.assign(nslots * 6 + 1, 0);
  for (std::size_t n = 0; n < nslots; ++n) {
    const int b = blocks.block_order[n];
    const LevelBox& box = blocks.level_box(b, call.level);
    for (int f = 1; f <= 6; ++f) {
      std::size_t room = 0;
      if (f <= call.nfaces) {
        const int code = blocks.face(b, f).code;
        if (is_block_link(code) || (is_interface(code) && call.read_halos)) {
          const FaceFrame fr = face_frame(f);
          room = static_cast<std::size_t>(std::max(box.cells(fr.t1), 0)) *
                 static_cast<std::size_t>(std::max(box.cells(fr.t2), 0)) *
                 static_cast<std::size_t>(call.s.depth) * call.cols.size();
        }
      }
      h.start[n * 6 + static_cast<std::size_t>(f)] = h.start[n * 6 + static_cast<std::size_t>(f - 1)] + room;
    }
  }
  h.data.assign(h.start.back(), 0.0);
  h.filled.assign(nslots * 6, 0);
  return h;
}

// Gather pass, linked face f of block b (slot n): checks the link and packs the face's interior
// layers into its buffer, turned if the link is periodic and the arrays are a vector.
void pack_linked_face(const ImportCall& call, HaloBuffer& h, std::size_t n, int b, int f) {
  const BlockTable& blocks = call.blocks;
  const ImportSettings& s = call.s;
  const std::span<FlatArray* const> cols = call.cols;
  const std::size_t ncols = cols.size();
  const Vectors vectors = call.vectors;
  const int depth = s.depth;
  const LevelBox& box = blocks.level_box(b, call.level);
  const int code = blocks.face(b, f).code;
  const FaceFrame fr = face_frame(f);
  const int n1 = box.cells(fr.t1), n2 = box.cells(fr.t2), nn = box.cells(fr.normal);
  const std::size_t layer = static_cast<std::size_t>(std::max(n1, 0)) * static_cast<std::size_t>(std::max(n2, 0));
  const std::size_t m = layer * static_cast<std::size_t>(depth);
  double* const buf = h.face(n, f);
  if (!check_link(blocks, call.slot, call.level, call.nfaces, b, f)) return;
  h.filled[h.at(n, f)] = 1;
  const bool turn = vectors != Vectors::None && code != 2;
  if (turn && s.nsym < 1) {
    fatal("ERROR: " + face_text(b, f) + " IS A PERIODIC BLOCK LINK, BUT THE GRID HAS " + std::to_string(s.nsym) +
          " PERIODIC SECTORS");
  }
  if (turn && vectors == Vectors::Xz) check_periodic_axis_2d(s.rotation_axis, b, f);
  const double alpha = code == 3 ? call.sector : -call.sector;
  // Along a row of the face (t1) the cells lie a fixed stride apart.
  const Index step = box.stride(fr.t1);
  for (int d = 1; d <= depth; ++d) {
    const int normal_index = interior_layer(fr, nn, d);
    for (int t2 = 1; t2 <= n2; ++t2) {
      const auto c1 = face_cell(fr, normal_index, 1, t2);
      const Index e1 = box.index(c1[0], c1[1], c1[2]);
      const std::size_t p1 = static_cast<std::size_t>(d - 1) * layer +
                             static_cast<std::size_t>(t2 - 1) * static_cast<std::size_t>(n1);
      if (!turn) {
        for (std::size_t v = 0; v < ncols; ++v) {
          const double* from = cols[v]->data() + e1;
          double* to = buf + v * m + p1;
          for (int q = 0; q < n1; ++q) to[q] = from[q * step];
        }
        continue;
      }
      for (int q = 0; q < n1; ++q) {
        const Index e = e1 + q * step;
        const std::size_t p = p1 + static_cast<std::size_t>(q);
        if (vectors == Vectors::Xyz) {
          const double x = (*cols[0])[e], y = (*cols[1])[e], z = (*cols[2])[e];
          buf[p] = rotate_x_component(s.rotation_axis, x, y, z, alpha);
          buf[m + p] = rotate_y_component(s.rotation_axis, x, y, z, alpha);
          buf[2 * m + p] = rotate_z_component(s.rotation_axis, x, y, z, alpha);
        } else {
          const double x = (*cols[0])[e], z = (*cols[1])[e];
          buf[p] = rotate_x_component(s.rotation_axis, x, 0.0, z, alpha);
          buf[m + p] = rotate_z_component(s.rotation_axis, x, 0.0, z, alpha);
        }
      }
    }
  }
}

// Gather pass, interface face f of block b (slot n): reads the face's halo file into its buffer,
// one record per ghost cell, the call's values at their record positions.
void read_interface_face(const ImportCall& call, HaloBuffer& h, std::size_t n, int b, int f) {
  const BlockTable& blocks = call.blocks;
  const ImportSettings& s = call.s;
  const std::size_t ncols = call.cols.size();
  const int level = call.level;
  const LevelBox& box = blocks.level_box(b, level);
  const int code = blocks.face(b, f).code;
  const FaceFrame fr = face_frame(f);
  const int n1 = box.cells(fr.t1), n2 = box.cells(fr.t2);
  const std::size_t layer = static_cast<std::size_t>(std::max(n1, 0)) * static_cast<std::size_t>(std::max(n2, 0));
  const std::size_t m = layer * static_cast<std::size_t>(s.depth);
  double* const buf = h.face(n, f);
  const int number = code < 0 ? -code : code;
  const std::string name = code < 0 ? build_halo_name_n(number, b, level) : build_halo_name_p(number, b, level);
  RecordReader in(name);
  for (std::size_t r = 0; r < m; ++r) {
    std::vector<std::byte> bytes;
    if (!in.try_read(bytes)) {
      fatal("ERROR: HALO FILE " + name + " HOLDS " + std::to_string(r) + " RECORDS, BUT " + face_text(b, f) +
            " NEEDS " + std::to_string(m) + " ON LEVEL " + std::to_string(level));
    }
    if (bytes.size() < static_cast<std::size_t>(s.halo_record_length) * 8) {
      fatal("ERROR: HALO FILE " + name + ": RECORD " + std::to_string(r + 1) + " HOLDS " +
            std::to_string(bytes.size() / 8) + " VALUES, " + std::to_string(s.halo_record_length) + " NEEDED");
    }
    for (std::size_t v = 0; v < ncols; ++v) {
      std::uint64_t bits = 0;
      const std::size_t at = static_cast<std::size_t>(s.value_index[v] - 1) * 8;
      for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(std::to_integer<unsigned>(bytes[at + k])) << (8 * k);
      buf[v * m + r] = std::bit_cast<double>(bits);
    }
  }
  h.filled[h.at(n, f)] = 1;
}

// Fill pass, linked face f of block b: its ghost cells from the buffer of the neighbour face
// that feeds them.
void fill_linked_face(const ImportCall& call, const HaloBuffer& h, int b, int f) {
  const BlockTable& blocks = call.blocks;
  const std::span<FlatArray* const> cols = call.cols;
  const std::size_t ncols = cols.size();
  const int level = call.level;
  const int depth = call.s.depth;
  const LevelBox& box = blocks.level_box(b, level);
  const FaceLink& link = blocks.face(b, f);
  const FaceFrame fr = face_frame(f);
  const int n1 = box.cells(fr.t1), n2 = box.cells(fr.t2), nn = box.cells(fr.normal);
  if (link.neighbour_face < 1 || link.neighbour_face > call.nfaces) return;
  const int nb = link.neighbour_block, nf = link.neighbour_face;
  const std::size_t ns = static_cast<std::size_t>(call.slot[static_cast<std::size_t>(nb)]);
  if (!h.filled[h.at(ns, nf)]) return;  // cannot happen after check_link
  const double* const buf = h.face(ns, nf);
  const LevelBox& nbox = blocks.level_box(nb, level);
  const std::array<int, 3> ncount = counts(nbox);
  const FaceFrame nfr = face_frame(nf);
  const Index nn1 = nbox.cells(nfr.t1);
  const Index nlayer = nn1 * nbox.cells(nfr.t2);
  const std::size_t m = static_cast<std::size_t>(nlayer) * static_cast<std::size_t>(depth);
  // Position in the sending face's buffer of the cell that feeds ghost cell c.
  auto packed = [&](const std::array<int, 3>& c, int d) {
    const auto src = link_source_cell(f, nf, c, d, ncount);
    return Index(d - 1) * nlayer + Index(src[nfr.t2] - 1) * nn1 + Index(src[nfr.t1] - 1);
  };
  // Along a row of the receiving face the ghost cells lie a fixed stride apart, and the
  // cells that feed them a fixed (possibly negative) distance apart in the buffer.
  const Index step = box.stride(fr.t1);
  for (int d = 1; d <= depth; ++d) {
    const int g = ghost_layer(fr, nn, d);
    for (int t2 = 1; t2 <= n2; ++t2) {
      const auto c1 = face_cell(fr, g, 1, t2);
      const Index p1 = packed(c1, d);
      const Index dp = n1 > 1 ? packed(face_cell(fr, g, 2, t2), d) - p1 : 0;
      const Index e1 = box.index(c1[0], c1[1], c1[2]);
      for (std::size_t v = 0; v < ncols; ++v) {
        const double* from = buf + v * m + p1;
        double* to = cols[v]->data() + e1;
        for (int q = 0; q < n1; ++q) to[q * step] = from[q * dp];
      }
    }
  }
}

// Fill pass, interface face f of block b (slot n): its ghost cells from its own buffer, in the
// order of the halo file's records.
void fill_interface_face(const ImportCall& call, const HaloBuffer& h, std::size_t n, int b, int f) {
  const std::span<FlatArray* const> cols = call.cols;
  const std::size_t ncols = cols.size();
  const int depth = call.s.depth;
  const LevelBox& box = call.blocks.level_box(b, call.level);
  const FaceFrame fr = face_frame(f);
  const int n1 = box.cells(fr.t1), n2 = box.cells(fr.t2), nn = box.cells(fr.normal);
  const double* const buf = h.face(n, f);
  const std::size_t layer = static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2);
  const std::size_t m = layer * static_cast<std::size_t>(depth);
  const Index step = box.stride(fr.t1);
  for (int d = 1; d <= depth; ++d) {
    const int g = ghost_layer(fr, nn, d);
    for (int t2 = 1; t2 <= n2; ++t2) {
      const auto c1 = face_cell(fr, g, 1, t2);
      const Index e1 = box.index(c1[0], c1[1], c1[2]);
      const std::size_t p1 = static_cast<std::size_t>(d - 1) * layer +
                             static_cast<std::size_t>(t2 - 1) * static_cast<std::size_t>(n1);
      for (std::size_t v = 0; v < ncols; ++v) {
        const double* from = buf + v * m + p1;
        double* to = cols[v]->data() + e1;
        for (int q = 0; q < n1; ++q) to[q * step] = from[q];
      }
    }
  }
}

void import_halo(const BlockTable& blocks, int level, int nfaces, std::span<FlatArray* const> cols,
                 const ImportSettings& s, Vectors vectors) {
  const bool read_halos = check_import(level, s, cols.size());
  const std::size_t ncols = cols.size();
  StackArena<1024> arena;
  const std::pmr::vector<int> slot = block_slots(blocks, arena.resource());
  const std::size_t nslots = blocks.block_order.size();
  const int depth = s.depth;

  if (import_links_directly(blocks, level, nfaces, cols, vectors == Vectors::None ? 0 : ncols, s,
                            vectors, read_halos, slot))
    return;

  // Gather pass: every linked face packs its interior layers (turned if it is periodic and the
  // arrays are a vector), every interface face reads its halo file, into the buffer of the
  // sending (or receiving) face itself. Nothing is written to the arrays yet.
  // The work of one face, on average, for the choice between one thread and many.
  Index face_cells = 0;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    face_cells += Index(box.nj) * box.nk + Index(box.ni) * box.nk + (nfaces == 6 ? Index(box.ni) * box.nj : 0);
  }
  face_cells = nslots > 0 ? 2 * face_cells * depth * Index(ncols) / (Index(nslots) * nfaces) : 0;
  const double sector = s.nsym != 0 ? 6.283185307179586 / static_cast<double>(s.nsym) : 0.0;
  const ImportCall call{blocks, level, nfaces, cols, s, vectors, read_halos, slot, sector};
  HaloBuffer h = halo_buffer(call);
  parallel::for_each(static_cast<Index>(nslots) * nfaces, face_cells, [&](Index item) {
    const std::size_t n = static_cast<std::size_t>(item / nfaces);
    const int f = static_cast<int>(item % nfaces) + 1;
    const int b = blocks.block_order[n];
    const int code = blocks.face(b, f).code;
    if (is_block_link(code))
      pack_linked_face(call, h, n, b, f);
    else if (is_interface(code) && read_halos && ncols > 0)
      read_interface_face(call, h, n, b, f);
  });

  // Fill pass: ghost cells only, from the buffers of the gather pass.
  parallel::for_each(static_cast<Index>(nslots) * nfaces, face_cells, [&](Index item) {
    const std::size_t n = static_cast<std::size_t>(item / nfaces);
    const int f = static_cast<int>(item % nfaces) + 1;
    const int b = blocks.block_order[n];
    const int code = blocks.face(b, f).code;
    if (is_block_link(code))
      fill_linked_face(call, h, b, f);
    else if (is_interface(code) && h.filled[h.at(n, f)])
      fill_interface_face(call, h, n, b, f);
  });
}

// A vector's components and scalars, as the vector's import followed by the scalars' would
// fill them. Where the links allow the direct copy, both go in one loop over the rows of the
// faces: a flow exchange made two loops over the same rows, and the second found the cache lines
// that the first had read gone.
void import_halo_vector_and_scalars(const BlockTable& blocks, int level, int nfaces,
                                    std::span<FlatArray* const> vector,
                                    std::span<FlatArray* const> scalars,
                                    const ImportSettings& vector_settings,
                                    const ImportSettings& scalar_settings, Vectors vectors) {
  const bool read_halos = check_import(level, vector_settings, vector.size());
  const bool scalar_halos = check_import(level, scalar_settings, scalars.size());
  if (read_halos == scalar_halos && vector_settings.depth == scalar_settings.depth) {
    StackArena<1024> arena;
    const std::pmr::vector<int> slot = block_slots(blocks, arena.resource());
    std::pmr::vector<FlatArray*> cols(vector.begin(), vector.end(), arena.resource());
    cols.insert(cols.end(), scalars.begin(), scalars.end());
    if (import_links_directly(blocks, level, nfaces, cols, vector.size(), vector_settings,
                              vectors, read_halos, slot))
      return;
  }
  import_halo(blocks, level, nfaces, vector, vector_settings, vectors);
  import_halo(blocks, level, nfaces, scalars, scalar_settings, Vectors::None);
}

}  // namespace

void import_halo_vector_and_scalars_3d(const BlockTable& blocks, int level, FlatArray& x,
                                       FlatArray& y, FlatArray& z,
                                       std::span<FlatArray* const> scalars,
                                       const ImportSettings& vector_settings,
                                       const ImportSettings& scalar_settings) {
  FlatArray* cols[3] = {&x, &y, &z};
  import_halo_vector_and_scalars(blocks, level, 6, cols, scalars, vector_settings,
                                 scalar_settings, Vectors::Xyz);
}
void import_halo_vector_and_scalars_2d(const BlockTable& blocks, int level, FlatArray& x,
                                       FlatArray& z, std::span<FlatArray* const> scalars,
                                       const ImportSettings& vector_settings,
                                       const ImportSettings& scalar_settings) {
  FlatArray* cols[2] = {&x, &z};
  import_halo_vector_and_scalars(blocks, level, 4, cols, scalars, vector_settings,
                                 scalar_settings, Vectors::Xz);
}

void import_halo_scalars_3d(const BlockTable& blocks, int level, std::span<FlatArray* const> arrays,
                            const ImportSettings& settings) {
  import_halo(blocks, level, 6, arrays, settings, Vectors::None);
}

void import_halo_scalars_3d(const BlockTable& blocks, int level, std::initializer_list<FlatArray*> arrays,
                            const ImportSettings& settings) {
  import_halo(blocks, level, 6, std::span<FlatArray* const>(arrays.begin(), arrays.size()), settings, Vectors::None);
}

void import_halo_vectors_3d(const BlockTable& blocks, int level, FlatArray& x, FlatArray& y, FlatArray& z,
                            const ImportSettings& settings) {
  FlatArray* cols[3] = {&x, &y, &z};
  import_halo(blocks, level, 6, cols, settings, Vectors::Xyz);
}

void import_halo_scalars_2d(const BlockTable& blocks, int level, std::span<FlatArray* const> arrays,
                            const ImportSettings& settings) {
  import_halo(blocks, level, 4, arrays, settings, Vectors::None);
}

void import_halo_scalars_2d(const BlockTable& blocks, int level, std::initializer_list<FlatArray*> arrays,
                            const ImportSettings& settings) {
  import_halo(blocks, level, 4, std::span<FlatArray* const>(arrays.begin(), arrays.size()), settings, Vectors::None);
}

void import_halo_vectors_2d(const BlockTable& blocks, int level, FlatArray& x, FlatArray& z,
                            const ImportSettings& settings) {
  FlatArray* cols[2] = {&x, &z};
  import_halo(blocks, level, 4, cols, settings, Vectors::Xz);
}

void check_block_links(const BlockTable& blocks, int nlevels, int nfaces, int rotation_axis) {
  const std::pmr::vector<int> slot = block_slots(blocks, std::pmr::get_default_resource());
  for (int level = 1; level <= nlevels && level <= kMaxLevels; ++level)
    for (int b : blocks.block_order)
      for (int f = 1; f <= nfaces; ++f) {
        const int code = blocks.face(b, f).code;
        if (!is_block_link(code)) continue;
        if (check_link(blocks, slot, level, nfaces, b, f) && code != 2 && nfaces == 4) {
          check_periodic_axis_2d(rotation_axis, b, f);
        }
      }
}

}  // namespace kes::solver::exchange
