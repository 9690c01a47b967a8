/*
 * Carries cell values across block interfaces whose grids do not match, by way of files.
 * write_donors stages the cell layers beside interface faces; interpolate later reads the tags
 * file, walks the tasks of one process and forms ghost values as weighted sums of the staged
 * records, through interpolate_global and fill_side_global or through fill_face_local. The two
 * halves share no memory, only file names, so the donors a task needs must be complete on a level
 * before it is interpolated there, with the same mode, donor depth and column order. Input that
 * fails a check stops the run through fatal.
 */
#include "solver/boundary/interfaces.hpp"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/listread.hpp"
#include "common/records.hpp"
#include "solver/boundary/interface_tags.hpp"
#include "solver/exchange/faces.hpp"

namespace kes::solver::boundary {

namespace {

using exchange::face_cell;
using exchange::face_frame;
using exchange::FaceFrame;

std::string face_text(int b, int f) { return "FACE " + std::to_string(f) + " OF BLOCK " + std::to_string(b); }

// Reads the next record of `in` and stores its first `n` reals; a missing record or a short one
// stops the run naming the file. `record` counts the records already read, `needed` the total.
void read_reals(RecordReader& in, std::size_t n, double* out, std::size_t record, std::size_t needed) {
  std::vector<std::byte> bytes;
  if (!in.try_read(bytes)) {
    fatal("ERROR: FILE " + in.name() + " HOLDS " + std::to_string(record) + " RECORDS, " + std::to_string(needed) +
          " NEEDED");
  }
  // A longer record is accepted and its surplus ignored: for n = 5, which needs 40 bytes, a record
  // of 48 bytes serves and one of 32 stops the run.
  if (bytes.size() < n * 8) {
    fatal("ERROR: FILE " + in.name() + ": RECORD " + std::to_string(record + 1) + " HOLDS " +
          std::to_string(bytes.size() / 8) + " VALUES, " + std::to_string(n) + " NEEDED");
  }
  for (std::size_t v = 0; v < n; ++v) {
    std::uint64_t bits = 0;
    // Byte 0 is the least significant. Assembling the pattern by shifts makes the result
    // independent of the machine's byte order, and bit_cast then takes it as a double without
    // converting the number.
    for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(std::to_integer<unsigned>(bytes[8 * v + k])) << (8 * k);
    out[v] = std::bit_cast<double>(bits);
  }
}

// Keeps the donor layers inside the block, measured along the face normal on this level. A block 8
// cells thick accepts depths 1 to 8; a greater depth would take the layer ranges in write_donors
// past the opposite side.
void check_depth(const BlockTable& blocks, int b, int f, int level, int ndepth) {
  const int across = blocks.level_box(b, level).cells(face_frame(f).normal);
  if (ndepth < 1 || ndepth > across) {
    fatal("ERROR: DONOR DEPTH " + std::to_string(ndepth) + " DOES NOT FIT " + face_text(b, f) + ", WHICH IS " +
          std::to_string(across) + " CELLS THICK ON LEVEL " + std::to_string(level));
  }
}

void write_donors(const BlockTable& blocks, int level, std::span<const FlatArray* const> pack,
                  const InterfaceRun& run, int nfaces, int direction_set) {
  // Any other mode stages nothing, matching interpolate, which reads nothing for it.
  if (run.mode != 1 && run.mode != 2) return;
  const std::size_t nvar = pack.size();
  std::vector<double> rec(nvar);
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    for (int f = 1; f <= nfaces; ++f) {
      const int code = blocks.face(b, f).code;
      if (!is_interface(code)) continue;
      check_depth(blocks, b, f, level, run.ndepth);
      const FaceFrame fr = face_frame(f);
      const int nn = box.cells(fr.normal), n1 = box.cells(fr.t1), n2 = box.cells(fr.t2);
      const int D = run.ndepth;
      const int number = code < 0 ? -code : code;
      // One cell's record; a direction set takes the value normal to the face in every entry.
      auto record = [&](Index e) {
        for (std::size_t v = 0; v < nvar; ++v) rec[v] = (*pack[v])[static_cast<std::size_t>(e)];
        if (direction_set < 0) return;
        // Saved before the loop because the loop overwrites this entry too. With direction_set 5
        // on a j face in three dimensions, rec[6] is copied into rec[5], rec[6] and rec[7].
        const double across = rec[static_cast<std::size_t>(direction_set + fr.normal)];
        for (int d = 0; d < nfaces / 2; ++d) rec[static_cast<std::size_t>(direction_set + d)] = across;
      };
      if (run.mode == 1) {
        // One record per donor cell, storage order (i fastest) over the D layers next to the face.
        RecordWriter out(code < 0 ? build_cloud_name_n(number, b, level) : build_cloud_name_p(number, b, level));
        int lo[3] = {1, 1, 1}, hi[3] = {box.ni, box.nj, box.nk};
        // Only the range along the normal is narrowed. With nn = 8 and D = 2 a high face gives
        // layers 7 to 8, a low face 1 to 2. The index rises in both cases, so on a high face the
        // layer touching the interface comes last along the normal, unlike in local mode.
        lo[fr.normal] = fr.high ? nn - D + 1 : 1;
        hi[fr.normal] = fr.high ? nn : D;
        for (int k = lo[2]; k <= hi[2]; ++k)
          for (int j = lo[1]; j <= hi[1]; ++j)
            for (int i = lo[0]; i <= hi[0]; ++i) {
              record(box.index(i, j, k));
              out.write_reals(rec);
            }
        out.close();
      } else if (box.nk >= 1) {
        // One file per face cell: D records from the face cell inward.
        for (int t2 = 1; t2 <= n2; ++t2)
          for (int t1 = 1; t1 <= n1; ++t1) {
            // The name holds level, block and cell (k, j, i) but neither face nor interface
            // number, so a donor list can point to the file by block and cell alone.
            const auto c = face_cell(fr, fr.high ? nn : 1, t1, t2);
            RecordWriter out(build_cloud_local_name(level, b, c[2], c[1], c[0]));
            for (int d = 1; d <= D; ++d) {
              // Layer d = 1 is the face cell itself. fill_face_local reads from the front of the
              // file, so a stack of 2 points uses the two layers nearest the face.
              const auto x = face_cell(fr, exchange::interior_layer(fr, nn, d), t1, t2);
              record(box.index(x[0], x[1], x[2]));
              out.write_reals(rec);
            }
            out.close();
          }
      }
    }
  }
}

// Receiving ghost cells per layer of an entry's face on a level.
std::size_t face_cells(const BlockTable& blocks, const TagEntry& e, int level) {
  const FaceFrame fr = face_frame(e.face);
  const LevelBox& box = blocks.level_box(e.block, level);
  return static_cast<std::size_t>(box.cells(fr.t1)) * static_cast<std::size_t>(box.cells(fr.t2));
}

// Validates the entries of one interface before their block and face are used as indices. Faces
// above 6 are refused in both modes; faces 5 and 6 in a two-dimensional run pass only with
// skip_other_faces, because fill_face_local then leaves them out.
void check_entries(const BlockTable& blocks, const TagInterface& ti, int nfaces, bool skip_other_faces) {
  const int nblock = static_cast<int>(blocks.faces.size());
  for (const auto* side : {&ti.negative, &ti.positive}) {
    for (std::size_t a = 0; a < side->size(); ++a) {
      const TagEntry& e = (*side)[a];
      if (e.block < 1 || e.block > nblock || e.face < 1 || e.face > 6 || (e.face > nfaces && !skip_other_faces)) {
        fatal(std::string("ERROR: ") + kTagsFileName + ": INTERFACE " + std::to_string(ti.code) +
              " HAS AN ENTRY WITH BLOCK " + std::to_string(e.block) + " AND FACE " + std::to_string(e.face) +
              ", OUTSIDE THE GRID");
      }
      // Each entry is compared with the earlier ones of its own side only; the same block may
      // appear on both sides, as the two sides have separate halo names.
      for (std::size_t o = 0; o < a; ++o)
        if ((*side)[o].block == e.block && e.face <= nfaces && (*side)[o].face <= nfaces) {
          fatal(std::string("ERROR: ") + kTagsFileName + ": BLOCK " + std::to_string(e.block) +
                " HAS TWO FACES ON ONE SIDE OF INTERFACE " + std::to_string(ti.number()) +
                "; THEIR HALO FILES WOULD SHARE ONE NAME");
        }
    }
  }
}

// Global mode: fills one side of an interface from the cloud (C rows of nvar values).
void fill_side_global(const BlockTable& blocks, int level, int nvar, int depth, const TagInterface& ti,
                      bool negative, const std::vector<double>& cloud, std::size_t C) {
  const auto& entries = negative ? ti.negative : ti.positive;
  // A side without entries needs no matrix file and gets no halo file.
  if (entries.empty()) return;
  const int N = ti.number();
  const std::string name = negative ? build_neg_matrix_name(N, level) : build_pos_matrix_name(N, level);
  // S counts the receiving cells of one ghost layer over all entries of the side; the matrix has S
  // rows per layer and C columns.
  std::size_t S = 0;
  for (const auto& e : entries) S += face_cells(blocks, e, level);
  const std::size_t nv = static_cast<std::size_t>(nvar);

  // The matrix: one real per record, row by row. The outside builder writes the rows entry by
  // entry with all layers of an entry together, so the file's layer count follows from its
  // record count, and an exchange of fewer layers takes the leading layers of every entry.
  std::vector<double> matrix;
  // Stays 0 when S * C is 0, and the matrix size is then not tested. With no donor records the
  // sums below are empty and the halo records hold zeros.
  std::size_t layers = 0;
  {
    RecordReader in(name);
    std::vector<std::byte> bytes;
    while (in.try_read(bytes)) {
      if (bytes.size() < 8) {
        fatal("ERROR: FILE " + name + ": RECORD " + std::to_string(matrix.size() + 1) + " HOLDS NO VALUE");
      }
      std::uint64_t bits = 0;
      for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(std::to_integer<unsigned>(bytes[k])) << (8 * k);
      matrix.push_back(std::bit_cast<double>(bits));
    }
  }
  // For 10 receiving cells and 20 donor records, 200 values mean one layer and 400 mean two; other
  // sizes stop the run, since rows could not be matched to cells.
  if (S * C > 0) {
    const std::size_t n = matrix.size();
    if (n == S * C) layers = 1;
    else if (n == 2 * S * C) layers = 2;
    else {
      fatal("ERROR: INTERFACE MATRIX " + name + " HOLDS " + std::to_string(n) + " VALUES, WHICH FITS NEITHER ONE NOR " +
            "TWO GHOST LAYERS OF " + std::to_string(S) + " RECEIVING CELLS BY " + std::to_string(C) + " DONOR VALUES");
    }
    // A two-layer matrix can serve a one-layer exchange, but not the reverse: the second layer's
    // rows would be taken from the next entry or from beyond the end.
    if (static_cast<std::size_t>(depth) > layers) {
      fatal("ERROR: INTERFACE MATRIX " + name + " HOLDS ONE GHOST LAYER; THE EXCHANGE NEEDS " + std::to_string(depth));
    }
  }
  std::size_t row_base = 0;
  std::vector<double> value(nv);
  for (const auto& e : entries) {
    const std::size_t cells = face_cells(blocks, e, level);
    RecordWriter out(negative ? build_halo_name_n(N, e.block, level) : build_halo_name_p(N, e.block, level));
    for (int d = 1; d <= depth; ++d)
      for (std::size_t c = 0; c < cells; ++c) {
        // With entries of 4 and 6 cells in a two-layer matrix, the first entry owns rows 0 to 7
        // and the second starts at row 8; its cell c = 2 in layer d = 2 is row 8 + 6 + 2 = 16.
        const std::size_t row = row_base + static_cast<std::size_t>(d - 1) * cells + c;
        for (std::size_t v = 0; v < nv; ++v) {
          double sum = 0.0;
          for (std::size_t q = 0; q < C; ++q) sum += matrix[row * C + q] * cloud[q * nv + v];
          value[v] = sum;
        }
        out.write_reals(value);
      }
    out.close();
    // Advances by the layers held in the file, not by depth. With depth 1 and two layers the
    // unused second-layer rows must still be passed over, or the next entry would start on them.
    row_base += layers * cells;
  }
}

void interpolate_global(const BlockTable& blocks, int level, int nvar, int depth, const TagInterface& ti,
                        int side_flag) {
  const std::size_t nv = static_cast<std::size_t>(nvar);
  const int N = ti.number();
  // The cloud: donor records of the negative entries, then of the positive ones, in tags order.
  std::size_t C = 0;
  // Sizes the cloud from the tags file's counts for this level, which must agree with the matrix's
  // column count.
  for (const auto* side : {&ti.negative, &ti.positive})
    for (const auto& e : *side) C += static_cast<std::size_t>(e.donor_count[static_cast<std::size_t>(level - 1)]);
  std::vector<double> cloud(C * nv);
  std::size_t row = 0;
  for (bool negative : {true, false})
    for (const auto& e : negative ? ti.negative : ti.positive) {
      const std::size_t count = static_cast<std::size_t>(e.donor_count[static_cast<std::size_t>(level - 1)]);
      RecordReader in(negative ? build_cloud_name_n(N, e.block, level) : build_cloud_name_p(N, e.block, level));
      // Takes exactly the listed number of records: a shorter file stops the run, and further
      // records are left unread.
      for (std::size_t r = 0; r < count; ++r) read_reals(in, nv, &cloud[(row + r) * nv], r, count);
      row += count;
    }
  // Both sides draw on the same cloud. A one-sided task still needs the donor files of both sides,
  // because the matrix columns span them all.
  if (side_flag == -1 || side_flag == 2) fill_side_global(blocks, level, nvar, depth, ti, true, cloud, C);
  if (side_flag == 1 || side_flag == 2) fill_side_global(blocks, level, nvar, depth, ti, false, cloud, C);
}

// Local mode: one receiving face from the per-cell donor lists and coefficients.
void fill_face_local(const BlockTable& blocks, int level, int nvar, int depth, const InterfaceRun& run, int code,
                     bool negative, const TagEntry& entry, int nfaces, std::vector<double>& cloud) {
  if (entry.face > nfaces) return;
  // The code goes into the file names with its sign, so a negative one is refused here, whereas
  // global mode uses the absolute number.
  if (code < 100 || code > 999) {
    fatal(std::string("ERROR: ") + kTagsFileName + ": INTERFACE CODE " + std::to_string(code) +
          " CANNOT NAME THE LOCAL INTERPOLATION FILES; THEY NEED THE POSITIVE INTERFACE NUMBER (100 TO 999)");
  }
  const std::size_t nv = static_cast<std::size_t>(nvar);
  const int b = entry.block, f = entry.face;
  const LevelBox& box = blocks.level_box(b, level);
  const FaceFrame fr = face_frame(f);
  const int nn = box.cells(fr.normal), n1 = box.cells(fr.t1), n2 = box.cells(fr.t2);
  const std::size_t ncells = static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2);
  // The most points one receiving cell may gather. interpolate sizes cloud for this many rows, so
  // the two products must stay equal.
  const std::size_t room = static_cast<std::size_t>(run.nlocal) * static_cast<std::size_t>(run.ndepth);
  const int nblock = static_cast<int>(blocks.faces.size());
  // Values are collected for the whole face first, because the loop goes cell by cell while the
  // halo file is ordered layer by layer.
  std::vector<double> face(ncells * static_cast<std::size_t>(depth) * nv, 0.0);
  std::vector<double> coeff;
  std::size_t c = 0;
  for (int t2 = 1; t2 <= n2; ++t2)
    for (int t1 = 1; t1 <= n1; ++t1, ++c) {
      const auto cell = face_cell(fr, fr.high ? nn : 1, t1, t2);
      const std::string list_name = negative ? build_halodat_name_n(code, level, b, cell[2], cell[1], cell[0])
                                             : build_halodat_name_p(code, level, b, cell[2], cell[1], cell[0]);
      std::size_t nrows = 0;
      {
        ListReader list(list_name);
        list.skip(2);
        for (int s = 0; s < run.nlocal; ++s) {
          // Of the seven integers the last five are used: donor block, then k, j, i of its face
          // cell, then the number of points to take inward from there.
          const auto r = list.ints(7);
          const long long db = r[2], dk = r[3], dj = r[4], di = r[5], n = r[6];
          // An unused stack still occupies its entry in the list, so it is read and then passed
          // over before its block and cell are checked.
          if (n <= 0) continue;
          if (db < 1 || db > nblock) {
            fatal("ERROR: FILE " + list_name + ": POINT STACK " + std::to_string(s + 1) + " NAMES BLOCK " +
                  std::to_string(db) + ", OUTSIDE 1 TO " + std::to_string(nblock));
          }
          const LevelBox& dbox = blocks.level_box(static_cast<int>(db), level);
          if (di < 1 || di > dbox.ni || dj < 1 || dj > dbox.nj || dk < 1 || dk > dbox.nk) {
            fatal("ERROR: FILE " + list_name + ": POINT STACK " + std::to_string(s + 1) + " NAMES CELL (" +
                  std::to_string(di) + ", " + std::to_string(dj) + ", " + std::to_string(dk) + ") OUTSIDE BLOCK " +
                  std::to_string(db) + " ON LEVEL " + std::to_string(level));
          }
          // Tested before any record is read, as read_reals writes straight into cloud. With 4
          // stacks and depth 2 the limit is 8: after 7 points a stack of 2 stops the run.
          if (nrows + static_cast<std::size_t>(n) > room) {
            fatal("ERROR: FILE " + list_name + ": THE POINT STACKS HOLD MORE THAN " + std::to_string(room) +
                  " POINTS (POINT STACKS x DONOR DEPTH)");
          }
          RecordReader donor(build_cloud_local_name(level, static_cast<int>(db), static_cast<int>(dk),
                                                    static_cast<int>(dj), static_cast<int>(di)));
          for (long long q = 0; q < n; ++q)
            read_reals(donor, nv, &cloud[(nrows + static_cast<std::size_t>(q)) * nv], static_cast<std::size_t>(q),
                       static_cast<std::size_t>(n));
          nrows += static_cast<std::size_t>(n);
        }
      }
      // The size follows the points actually found, not room. Coefficients stand layer by layer:
      // with 5 points and depth 2, values 1 to 5 belong to the first ghost layer and 6 to 10 to
      // the second. With no points none are read and the cell's ghost values are zero.
      coeff.assign(static_cast<std::size_t>(depth) * nrows, 0.0);
      {
        RecordReader mc(negative ? build_mc_name_n(code, level, b, cell[2], cell[1], cell[0])
                                 : build_mc_name_p(code, level, b, cell[2], cell[1], cell[0]));
        for (std::size_t q = 0; q < coeff.size(); ++q) read_reals(mc, 1, &coeff[q], q, coeff.size());
      }
      for (int d = 0; d < depth; ++d)
        for (std::size_t v = 0; v < nv; ++v) {
          double sum = 0.0;
          for (std::size_t r = 0; r < nrows; ++r) sum += coeff[static_cast<std::size_t>(d) * nrows + r] * cloud[r * nv + v];
          // Cell c = 3 in the second layer (d = 1) of a 12-cell face with 5 values puts value v =
          // 2 at (3 + 12) * 5 + 2 = 77.
          face[(c + static_cast<std::size_t>(d) * ncells) * nv + v] = sum;
        }
    }
  RecordWriter out(negative ? build_halo_name_n(code, b, level) : build_halo_name_p(code, b, level));
  for (std::size_t r = 0; r < ncells * static_cast<std::size_t>(depth); ++r)
    out.write_reals(std::span<const double>(&face[r * nv], nv));
  out.close();
}

// Runs the tasks of one process on one level. The tests go from cheap to costly: a process without
// tasks returns before the argument checks and before the tags file is read.
void interpolate(const BlockTable& blocks, int level, int nvar, int depth, const InterfaceRun& run, int nfaces) {
  if (run.mode <= 0) return;
  if (!run.tasks) fatal("ERROR: INTERFACE INTERPOLATION WITHOUT INTERFACE TASKS");
  const auto p = static_cast<std::size_t>(run.process);
  // The sign test must come first: a negative process has already wrapped to a large unsigned p.
  if (run.process < 0 || p >= run.tasks->count.size()) fatal("ERROR: INTERFACE INTERPOLATION: NO TASKS FOR PROCESS");
  const int count = run.tasks->count[p];
  if (count <= 0 || (run.mode != 1 && run.mode != 2)) return;
  // More than two layers cannot be served, since fill_side_global recognises only one-layer and
  // two-layer matrices.
  if (depth < 1 || depth > 2 || nvar < 1) {
    fatal("ERROR: INTERFACE INTERPOLATION: " + std::to_string(depth) + " GHOST LAYERS, " + std::to_string(nvar) +
          " VALUES");
  }
  const TagsFile tags = read_tags_file();
  if (level < 1 || level > tags.nlevel) {
    fatal("ERROR: LEVEL " + std::to_string(level) + " IS ABOVE THE " + std::to_string(tags.nlevel) +
          " MULTIGRID LEVELS OF " + kTagsFileName);
  }
  const int ntag = static_cast<int>(tags.interfaces.size());
  std::vector<double> cloud;
  // Scratch space shared by all local faces. Each receiving cell overwrites it from row 0 and sums
  // only the rows it has just read, so it needs no clearing in between.
  if (run.mode == 2) {
    cloud.assign(static_cast<std::size_t>(std::max(run.nlocal, 0)) * static_cast<std::size_t>(std::max(run.ndepth, 0)) *
                     static_cast<std::size_t>(nvar), 0.0);
  }
  for (int t = 0; t < count; ++t) {
    const int k = run.tasks->number[p][static_cast<std::size_t>(t)];
    const int s = run.tasks->side[p][static_cast<std::size_t>(t)];
    if (k < 1 || k > ntag) {
      fatal("ERROR: INTERFACE TASK " + std::to_string(t + 1) + " NAMES INTERFACE POSITION " + std::to_string(k) +
            "; " + kTagsFileName + " LISTS " + std::to_string(ntag));
    }
    const TagInterface& ti = tags.interfaces[static_cast<std::size_t>(k - 1)];
    check_entries(blocks, ti, nfaces, run.mode == 2);
    if (run.mode == 1) {
      interpolate_global(blocks, level, nvar, depth, ti, s);
    } else {
      for (bool negative : {true, false}) {
        // Side flag 2 passes for both sides, -1 and 1 for one; another value does nothing, as in
        // interpolate_global.
        if (negative ? (s != -1 && s != 2) : (s != 1 && s != 2)) continue;
        for (const auto& e : negative ? ti.negative : ti.positive)
          fill_face_local(blocks, level, nvar, depth, run, ti.code, negative, e, nfaces, cloud);
      }
    }
  }
}

}  // namespace

// Six faces also mean three grid directions, so a direction set covers three consecutive arrays of
// pack.
void write_interface_donors_3d(const BlockTable& blocks, int level, std::span<const FlatArray* const> pack,
                               const InterfaceRun& run, int direction_set) {
  write_donors(blocks, level, pack, run, 6, direction_set);
}

// Only faces 1 to 4 are staged, and a direction set covers two arrays.
void write_interface_donors_2d(const BlockTable& blocks, int level, std::span<const FlatArray* const> pack,
                               const InterfaceRun& run, int direction_set) {
  write_donors(blocks, level, pack, run, 4, direction_set);
}

void interpolate_interface_halos_3d(const BlockTable& blocks, int level, int nvar, int depth, const InterfaceRun& run) {
  interpolate(blocks, level, nvar, depth, run, 6);
}

// With four faces, a tags entry on face 5 or 6 is left out in local mode and stops the run in
// global mode.
void interpolate_interface_halos_2d(const BlockTable& blocks, int level, int nvar, int depth, const InterfaceRun& run) {
  interpolate(blocks, level, nvar, depth, run, 4);
}

}  // namespace kes::solver::boundary
