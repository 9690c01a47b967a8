/*
 * Works out, for each cell on a block face, which cell of the linked block lies across it, and
 * passes the result through a temporary text file. compute_connectivity_tags writes the records
 * and load_connectivity_tags reads them back in the same nested order: block, face, patch, then
 * the in-plane indices with the first running fastest. The file holds no face sizes, so both sides
 * must work from the same block dimensions. set_periodic_turns then adds the turn of each patch,
 * which needs the grid's own patch lists as well as the loaded tags.
 */
#include "post/tags.hpp"

#include <cerrno>
#include <fstream>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"

namespace kes::post {

namespace fs = std::filesystem;

// Gives the cell counts along the two in-plane directions (a, c) of a face: (j, k) for faces 1 and
// 2, (i, k) for 3 and 4, (i, j) for 5 and 6. A direction with n nodes has n - 1 cells, hence the
// subtraction.
std::array<int, 2> face_cell_counts(int face, const BlockDims& d) {
  switch (face) {
    case 1: case 2: return {d.jmax - 1, d.kmax - 1};
    case 3: case 4: return {d.imax - 1, d.kmax - 1};
    default: return {d.imax - 1, d.jmax - 1};
  }
}

// Maps in-plane cell (a, c) of the own face to the cell touching it on face nf of the neighbour.
// Indices are 1-based, and a, c must lie within face_cell_counts of the own face. A face or nf
// outside 1 to 6 leaves the indices at 0, which link_partners then refuses as outside the block.
PartnerCells partner_cells(int face, int a, int c, int nf, const BlockDims& nb, int own_kmax) {
  const int IN = nb.imax, JN = nb.jmax, KN = nb.kmax;
  int i = 0, j = 0, k = 0;
  auto set = [&](int pi, int pj, int pk) { i = pi; j = pj; k = pk; };
  switch (face) {
    case 1:  // cell (j, k) = (a, c)
      switch (nf) {
        // A term such as JN - a runs the index backwards: with JN = 5 there are cells 1 to 4, and
        // a = 1 gives 4 while a = 4 gives 1.
        case 1: set(1, JN - a, c); break;
        case 2: set(IN - 1, a, c); break;
        case 3: set(a, 1, c); break;
        case 4: set(IN - a, JN - 1, c); break;
        case 5: set(c, a, 1); break;
        case 6: set(c, JN - a, KN - 1); break;
      }
      break;
    case 2:
      switch (nf) {
        case 1: set(1, a, c); break;
        case 2: set(IN - 1, JN - a, c); break;
        case 3: set(IN - a, 1, c); break;
        case 4: set(a, JN - 1, c); break;
        case 5: set(own_kmax - c, a, 1); break;
        case 6: set(c, a, KN - 1); break;
      }
      break;
    case 3:  // cell (i, k) = (a, c)
      switch (nf) {
        case 1: set(1, a, c); break;
        case 2: set(IN - 1, JN - a, c); break;
        case 3: set(IN - a, 1, c); break;
        case 4: set(a, JN - 1, c); break;
        case 5: set(c, JN - a, 1); break;
        case 6: set(c, a, KN - 1); break;
      }
      break;
    case 4:
      switch (nf) {
        case 1: set(1, JN - a, c); break;
        case 2: set(IN - 1, a, c); break;
        case 3: set(a, 1, c); break;
        case 4: set(IN - a, JN - 1, c); break;
        case 5: set(c, a, 1); break;
        case 6: set(c, JN - a, KN - 1); break;
      }
      break;
    case 5:  // cell (i, j) = (a, c)
      switch (nf) {
        case 1: set(1, c, a); break;
        case 2: set(IN - 1, c, KN - a); break;
        case 3: set(IN - c, 1, a); break;
        case 4: set(c, JN - 1, a); break;
        case 5: set(IN - a, c, 1); break;
        case 6: set(a, c, KN - 1); break;
      }
      break;
    case 6:
      switch (nf) {
        case 1: set(1, JN - c, a); break;
        case 2: set(IN - 1, c, a); break;
        case 3: set(c, 1, a); break;
        case 4: set(IN - c, JN - 1, a); break;
        case 5: set(a, c, 1); break;
        case 6: set(a, JN - c, KN - 1); break;
      }
      break;
  }
  PartnerCells p{i, j, k, i, j, k};
  // The second layer lies one cell further into the neighbour block.
  switch (nf) {
    case 1: p.i2 = 2; break;
    // IN - 1 is the last cell, so with IN = 5 the first layer is cell 4 and the second is cell 3.
    case 2: p.i2 = IN - 2; break;
    case 3: p.j2 = 2; break;
    case 4: p.j2 = JN - 2; break;
    case 5: p.k2 = 2; break;
    case 6: p.k2 = KN - 2; break;
  }
  return p;
}

namespace {

std::string where(int b, int f) {
  return "BLOCK " + std::to_string(b) + " FACE " + std::to_string(f);
}

// In-plane cell indices of cell (i, j, k) on face f, as (a, c).
std::array<int, 2> in_plane(int f, int i, int j, int k) {
  if (f <= 2) return {j, k};
  if (f <= 4) return {i, k};
  return {i, j};
}

// All partner cells of one link patch; refuses a link whose faces do not match cell for cell.
std::vector<PartnerCells> link_partners(int b, int f, const Patch& patch,
                                        const std::vector<BlockDims>& dims) {
  const BlockDims& own = dims[static_cast<std::size_t>(b - 1)];
  // The patch's block number is used as an index straight away, so it must already be known to lie
  // within 1 to the number of blocks.
  const BlockDims& nb = dims[static_cast<std::size_t>(patch.block - 1)];
  const auto [na, nc] = face_cell_counts(f, own);
  const auto [ma, mc] = face_cell_counts(patch.face, nb);
  const std::string link = where(b, f) + " LINKED TO BLOCK " +
                           std::to_string(patch.block) + " FACE " +
                           std::to_string(patch.face);
  // Compares totals, not shapes, since linked faces may have their directions exchanged: 4 X 3
  // against 3 X 4 passes with 12 cells each. The products are formed in long long so that large
  // faces do not overflow int.
  if (static_cast<long long>(na) * nc != static_cast<long long>(ma) * mc)
    fatal("ERROR: " + link + ": THE FACES DO NOT MATCH CELL FOR CELL (" + std::to_string(na) +
          " X " + std::to_string(nc) + " AGAINST " + std::to_string(ma) + " X " +
          std::to_string(mc) + " CELLS)");
  // One flag per neighbour face cell. With equal totals, finding that each partner is inside and
  // not used before proves the pairing one to one.
  std::vector<char> seen(static_cast<std::size_t>(ma) * static_cast<std::size_t>(mc), 0);
  std::vector<PartnerCells> out;
  out.reserve(static_cast<std::size_t>(na) * static_cast<std::size_t>(nc));
  for (int c = 1; c <= nc; ++c)
    for (int a = 1; a <= na; ++a) {
      PartnerCells p = partner_cells(f, a, c, patch.face, nb, own.kmax);
      // This catches shapes that the total let through: a 4 X 3 face 1 linked to a 3 X 4 face 1
      // has JN = 4, so a = 4 gives j = 0 and the link is refused.
      const bool inside = p.i1 >= 1 && p.i1 <= nb.imax - 1 && p.j1 >= 1 && p.j1 <= nb.jmax - 1 &&
                          p.k1 >= 1 && p.k1 <= nb.kmax - 1;
      bool fresh = false;
      if (inside) {
        auto [pa, pc] = in_plane(patch.face, p.i1, p.j1, p.k1);
        // The stride is ma, the neighbour's count, because pa and pc are positions on the
        // neighbour's face and not on the own one.
        auto& s = seen[static_cast<std::size_t>((pa - 1) + ma * (pc - 1))];
        fresh = !s;
        s = 1;
      }
      if (!inside || !fresh)
        fatal("ERROR: " + link + ": THE FACES DO NOT MATCH CELL FOR CELL (CELL " +
              std::to_string(a) + " " + std::to_string(c) + " HAS NO PARTNER OF ITS OWN)");
      out.push_back(p);
    }
  return out;
}

}  // namespace

void compute_connectivity_tags(const PostGrid& grid, Console& console, const fs::path& tag_file) {
  console.progress("COMPUTING CONNECTIVITY TAGS FOR " + fmt::I(grid.nblock, 4) + " BLOCK MESH");
  const std::vector<BlockDims> dims = block_dimensions(grid);
  // Work out every record first, so that a bad link stops the run before the file is written.
  std::string text;
  for (int b = 1; b <= grid.nblock; ++b) {
    const GridBlock& g = grid.blocks[static_cast<std::size_t>(b - 1)];
    for (int f = 1; f <= 6; ++f) {
      const auto& patches = g.faces[static_cast<std::size_t>(f - 1)];
      fmt::FreeLine count;
      // The patch count comes first on its own line, so the reader knows how many groups of
      // records follow; a face without patches leaves just a 0.
      count << static_cast<int>(patches.size());
      text += count.str();
      text += '\n';
      const auto [na, nc] = face_cell_counts(f, dims[static_cast<std::size_t>(b - 1)]);
      for (const Patch& patch : patches) {
        if (is_link_code(patch.code)) {
          for (const PartnerCells& p : link_partners(b, f, patch, dims)) {
            // Eight integers per cell: code, partner block, then i, j, k of the first and of the
            // second layer.
            text += fmt::I(patch.code, 5) + fmt::I(patch.block, 5) + fmt::I(p.i1, 5) +
                    fmt::I(p.j1, 5) + fmt::I(p.k1, 5) + fmt::I(p.i2, 5) + fmt::I(p.j2, 5) +
                    fmt::I(p.k2, 5) + '\n';
          }
        } else {
          const std::string rec = fmt::I(patch.code, 5) + fmt::I(0, 5) + fmt::I(0, 5) +
                                  fmt::I(0, 5) + fmt::I(0, 5) + fmt::I(0, 5) + fmt::I(0, 5) +
                                  fmt::I(0, 5) + '\n';
          // A patch that is no link still gets one record per face cell, so the reader can take na
          // * nc records for any patch without looking at its code.
          for (long n = 0; n < static_cast<long>(na) * nc; ++n) text += rec;
        }
      }
    }
  }
  std::ofstream out(tag_file, std::ios::trunc);
  if (!out) fatal("ERROR: CANNOT WRITE " + tag_file.string());
  // Cleared so that the value handed on below does not stem from an earlier, unrelated call.
  errno = 0;
  out << text;
  // Closing flushes the buffer, so a write that fails at that point, on a full disk for instance,
  // is seen by the test that follows.
  out.close();
  if (out.fail()) temporary_write_failed(tag_file, "THE CONNECTIVITY TAGS", errno);
}

ConnectivityTags load_connectivity_tags(const std::vector<BlockDims>& dims, const fs::path& tag_file) {
  ListReader r(tag_file);
  const int nblock = static_cast<int>(dims.size());
  ConnectivityTags tags(dims.size());
  for (int b = 1; b <= nblock; ++b) {
    for (int f = 1; f <= 6; ++f) {
      FaceTags& ft = tags[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(f - 1)];
      const std::int64_t np = r.read_int();
      // Tested as a 64-bit value before it is narrowed to int and used to index the patches of the
      // face.
      if (np < 0 || np > kMaxPatchesPerFace)
        fatal("ERROR: " + r.name() + ": " + where(b, f) + ": " + std::to_string(np) +
              " PATCHES; A FACE HOLDS 0 TO " + std::to_string(kMaxPatchesPerFace));
      ft.np = static_cast<int>(np);
      const auto [na, nc] = face_cell_counts(f, dims[static_cast<std::size_t>(b - 1)]);
      ft.na = na;
      ft.nc = nc;
      for (int p = 0; p < ft.np; ++p) {
        auto& recs = ft.patch[static_cast<std::size_t>(p)];
        recs.resize(static_cast<std::size_t>(na) * static_cast<std::size_t>(nc));
        for (int c = 1; c <= nc; ++c)
          for (int a = 1; a <= na; ++a) {
            // All eight values must be read to stay in step with the file, but the record keeps
            // the first five; the second-layer cell is dropped.
            auto v = r.ints(8);
            TagRecord t{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                        static_cast<int>(v[3]), static_cast<int>(v[4])};
            if (is_link_code(t.code)) {
              // The ghost fills index the partner block with these values: they must name one of
              // its interior cells.
              bool ok = t.block >= 1 && t.block <= nblock;
              if (ok) {
                const BlockDims& nd = dims[static_cast<std::size_t>(t.block - 1)];
                // Strictly below the node count: imax = 5 allows cells 1 to 4.
                ok = t.i >= 1 && t.i < nd.imax && t.j >= 1 && t.j < nd.jmax && t.k >= 1 &&
                     t.k < nd.kmax;
              }
              if (!ok)
                fatal("ERROR: " + r.name() + ": RECORD " + std::to_string(r.record()) + ": " +
                      where(b, f) + ": PARTNER CELL OUTSIDE THE GRID");
            }
            // The first in-plane index runs fastest, with stride na: on a face with na = 4, cell
            // (2, 3) is at 1 + 4 * 2 = 9.
            recs[static_cast<std::size_t>((a - 1) + na * (c - 1))] = t;
          }
      }
    }
  }
  return tags;
}

// Sets the turn of each patch to 1, -1 or 0. It reads grid.blocks, so it must run before
// postprocess_main empties them, and after the tags are loaded, as it relies on ft.np.
void set_periodic_turns(const PostGrid& grid, ConnectivityTags& tags) {
  for (int b = 1; b <= grid.nblock; ++b) {
    const GridBlock& g = grid.blocks[static_cast<std::size_t>(b - 1)];
    for (int f = 1; f <= 6; ++f) {
      FaceTags& ft = tags[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(f - 1)];
      const auto& patches = g.faces[static_cast<std::size_t>(f - 1)];
      for (int p = 0; p < ft.np && p < static_cast<int>(patches.size()); ++p) {
        ft.turn[static_cast<std::size_t>(p)] = 0;
        const Patch& own = patches[static_cast<std::size_t>(p)];
        if (!is_link_code(own.code)) continue;
        // The values come from the neighbour's face: as in the solver's exchange, the code of that
        // (sending) face decides the turn. Prefer its patch that links back to this face.
        const auto& sending = grid.blocks[static_cast<std::size_t>(own.block - 1)]
                                  .faces[static_cast<std::size_t>(own.face - 1)];
        const Patch* from = nullptr;
        for (const Patch& q : sending)
          if (is_link_code(q.code) && q.block == b && q.face == f) {
            from = &q;
            break;
          }
        // No patch there links back to this face, so the first link patch of the sending face
        // decides instead.
        if (!from)
          for (const Patch& q : sending)
            if (is_link_code(q.code)) {
              from = &q;
              break;
            }
        // Without a link on the sending face the turn stays 0.
        if (!from) continue;
        // The sender's code counts, not the own one: an own code of 3 facing a sender's 4 gives
        // -1.
        if (from->code == 3 || from->code == 30) ft.turn[static_cast<std::size_t>(p)] = 1;
        if (from->code == 4 || from->code == 40) ft.turn[static_cast<std::size_t>(p)] = -1;
      }
    }
  }
}

}  // namespace kes::post
