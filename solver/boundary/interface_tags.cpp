/*
 * Reads the interface tags file, shares its interfaces out among the processes, and stops the run
 * when the file, the block table and the donor depth disagree. setup_interfaces ties the steps
 * together: it checks the mode, lets read_interface_tags fill the caller's tags, then passes the
 * fully read file to check_interface_layout. The file is opened twice, since the sharing needs
 * only the interface count while the check needs every entry. Later checks index arrays with
 * values that earlier ones have bounded, so their order matters.
 */
#include "solver/boundary/interface_tags.hpp"

#include "common/error.hpp"
#include "common/listread.hpp"
#include "solver/exchange/faces.hpp"

namespace kes::solver::boundary {

namespace {

// The accepted range is symmetric: -2147483648 is refused too, so a value that passes can be
// negated without overflow.
int as_int(std::int64_t v, const std::string& name, const char* what) {
  if (v < -2147483647LL || v > 2147483647LL) {
    fatal("ERROR: " + name + ": " + what + " " + std::to_string(v) + " OUT OF RANGE");
  }
  return static_cast<int>(v);
}

// The side comes as an argument because the caller knows it from the list the entry is in.
std::string entry_text(const TagInterface& ti, bool negative, const TagEntry& e) {
  return "INTERFACE " + std::to_string(ti.code) + (negative ? " NEGATIVE" : " POSITIVE") + " SIDE ENTRY (BLOCK " +
         std::to_string(e.block) + ", FACE " + std::to_string(e.face) + ")";
}

}  // namespace

// The file has a header, then one record of three integers per interface, then one record of four
// integers per entry. The entry records run by level, within a level by interface, and within an
// interface negative side before positive. Two interfaces with one entry on each side and 3 levels
// thus give 12 entry records.
TagsFile read_tags_file(const std::string& name) {
  ListReader in(name);
  TagsFile t;
  const auto head = in.ints(2);
  const int ntag = as_int(head[0], name, "INTERFACE COUNT");
  t.nlevel = as_int(head[1], name, "LEVEL COUNT");
  if (ntag < 0 || t.nlevel < 0) {
    fatal("ERROR: " + name + ": NEGATIVE INTERFACE OR LEVEL COUNT (" + std::to_string(ntag) + ", " +
          std::to_string(t.nlevel) + ")");
  }
  // Checked before the level count sizes the donor counts of each entry.
  if (t.nlevel > kMaxLevels) fatal("ERROR: " + name + ": " + std::to_string(t.nlevel) + " LEVELS, AT MOST 10");
  t.interfaces.resize(static_cast<std::size_t>(ntag));
  for (auto& ti : t.interfaces) {
    const auto r = in.ints(3);
    ti.code = as_int(r[0], name, "INTERFACE CODE");
    const int nneg = as_int(r[1], name, "ENTRY COUNT"), npos = as_int(r[2], name, "ENTRY COUNT");
    if (nneg < 0 || npos < 0) fatal("ERROR: " + name + ": NEGATIVE ENTRY COUNT FOR INTERFACE " + std::to_string(ti.code));
    ti.negative.resize(static_cast<std::size_t>(nneg));
    ti.positive.resize(static_cast<std::size_t>(npos));
    // Sized here for all levels, because the loop below returns to each entry once per level and
    // stores by level index.
    for (auto* side : {&ti.negative, &ti.positive})
      for (auto& e : *side) e.donor_count.assign(static_cast<std::size_t>(t.nlevel), 0);
  }
  for (int l = 0; l < t.nlevel; ++l)
    for (auto& ti : t.interfaces)
      for (auto* side : {&ti.negative, &ti.positive})
        for (auto& e : *side) {
          // The first of the four integers is read but not used. Block and face are repeated on
          // every level, and the values of the last level stay in the entry; only the donor count
          // is kept per level.
          const auto r = in.ints(4);
          e.block = as_int(r[1], name, "BLOCK NUMBER");
          e.face = as_int(r[2], name, "FACE NUMBER");
          e.donor_count[static_cast<std::size_t>(l)] = as_int(r[3], name, "DONOR RECORD COUNT");
          if (e.donor_count[static_cast<std::size_t>(l)] < 0) {
            fatal("ERROR: " + name + ": NEGATIVE DONOR RECORD COUNT FOR INTERFACE " + std::to_string(ti.code));
          }
        }
  return t;
}

// Gives every process, counted from 1, a list of interface numbers and sides. Side 2 hands an
// interface to one process whole, while -1 and 1 split it between two processes. The lists depend
// only on the interface count and the process count, so each process that calls this with the same
// input gets the same table.
void read_interface_tags(int nproc, int interface_mode, InterfaceTags& tags) {
  const std::size_t np = static_cast<std::size_t>(nproc < 1 ? 1 : nproc);
  // Set before the early return, so that without interfaces every process has a valid count of
  // zero; number and side are then left as they were.
  tags.count.assign(np, 0);
  if (interface_mode <= 0) return;
  ListReader in(kTagsFileName);
  const int T = as_int(in.ints(2)[0], kTagsFileName, "INTERFACE COUNT");
  if (T < 0) fatal(std::string("ERROR: ") + kTagsFileName + ": NEGATIVE INTERFACE COUNT");
  // The interface records are read past without using them: interfaces go by their position in the
  // file here, not by their code.
  for (int k = 0; k < T; ++k) in.ints(3);
  const int P = static_cast<int>(np);
  // No process gets more than T interfaces, so the row has room for each list; max keeps a
  // nonempty row for T = 0.
  const std::size_t width = static_cast<std::size_t>(std::max(T, 1)) + 1;
  tags.number.assign(np, std::vector<int>(width, 0));
  tags.side.assign(np, std::vector<int>(width, 0));
  // Appends to the list of process p, so whole interfaces added first come before a share of the
  // remainder.
  auto add = [&](int p, int k, int side) {  // p from 1
    auto& n = tags.count[static_cast<std::size_t>(p - 1)];
    tags.number[static_cast<std::size_t>(p - 1)][static_cast<std::size_t>(n)] = k;
    tags.side[static_cast<std::size_t>(p - 1)][static_cast<std::size_t>(n)] = side;
    ++n;
  };
  if (T == 0) return;
  if (T == P) {
    for (int p = 1; p <= P; ++p) add(p, p, 2);
  } else if (P < T) {
    // Each process takes q consecutive interfaces, and r are left over. With T = 7 and P = 3, q =
    // 2 and r = 1: the processes take 1-2, 3-4 and 5-6.
    const int q = T / P, r = T % P;
    for (int p = 1; p <= P; ++p)
      for (int k = (p - 1) * q + 1; k <= p * q; ++k) add(p, k, 2);
    // Leftover interfaces are split when there are two processes for each. For T = 7, P = 3,
    // interface 7 goes to process 1 (side -1) and process 2 (side 1). For T = 5, P = 3, two are
    // left over and 3 < 4, so processes 1 and 2 take 4 and 5 whole.
    if (P >= 2 * r) {
      for (int d = 1; d <= r; ++d) {
        add(2 * d - 1, P * q + d, -1);
        add(2 * d, P * q + d, 1);
      }
    } else {
      for (int d = 1; d <= r; ++d) add(d, P * q + d, 2);
    }
  } else if (P >= 2 * T) {
    // With T = 2 and P = 5, processes 1 and 2 share interface 1, 3 and 4 share interface 2, and
    // process 5 keeps a count of zero.
    for (int t = 1; t <= T; ++t) {
      add(2 * t - 1, t, -1);
      add(2 * t, t, 1);
    }
  } else {
    // Here T < P < 2T: too few processes to split every interface, so none is split and the
    // processes after T stay idle.
    for (int t = 1; t <= T; ++t) add(t, t, 2);
  }
}

// Works in two passes: first from the file to the block table, over all entries, then from the
// block table over the interface faces of this process's blocks. The second pass also covers
// interface faces that the file does not list.
void check_interface_layout(const BlockTable& blocks, int nlevels, int interface_mode, int ndepth,
                            const TagsFile& tags) {
  if (interface_mode != 1 && interface_mode != 2) return;
  const bool local = interface_mode == 2;
  const int nfaces = blocks.two_d ? 4 : 6;
  const int nblock = static_cast<int>(blocks.faces.size());
  const std::string file = kTagsFileName;
  // Must come first: the donor counts below are indexed up to nlevels but hold only tags.nlevel
  // values.
  if (nlevels > tags.nlevel) {
    fatal("ERROR: " + file + " DESCRIBES " + std::to_string(tags.nlevel) + " MULTIGRID LEVELS, BUT THE RUN USES " +
          std::to_string(nlevels));
  }
  for (const auto& ti : tags.interfaces) {
    if (ti.number() < 100 || ti.number() > 999) {
      fatal("ERROR: " + file + ": INTERFACE CODE " + std::to_string(ti.code) + " OUTSIDE 100 TO 999");
    }
    if (local && ti.code < 0) {
      fatal("ERROR: " + file + ": INTERFACE CODE " + std::to_string(ti.code) +
            " IS NEGATIVE; THE LOCAL INTERPOLATION NAMES ITS FILES BY THE CODE AS LISTED AND NEEDS THE POSITIVE "
            "INTERFACE NUMBER");
    }
    for (bool negative : {true, false}) {
      const auto& side = negative ? ti.negative : ti.positive;
      for (std::size_t a = 0; a < side.size(); ++a) {
        const TagEntry& e = side[a];
        // Block and face are bounded before they are used to look up the face code.
        if (e.block < 1 || e.block > nblock) {
          fatal("ERROR: " + file + ": " + entry_text(ti, negative, e) + " NAMES A BLOCK OUTSIDE 1 TO " +
                std::to_string(nblock));
        }
        if (e.face < 1 || e.face > 6 || (e.face > nfaces && !local)) {
          fatal("ERROR: " + file + ": " + entry_text(ti, negative, e) + " NAMES A FACE OUTSIDE 1 TO " +
                std::to_string(nfaces));
        }
        if (e.face > nfaces) continue;  // skipped by the two-dimensional local interpolation
        // The sign of a face code tells the side: for interface 120, a negative entry needs a face
        // with code -120 and a positive one a face with 120.
        const int want = negative ? -ti.number() : ti.number();
        if (blocks.face(e.block, e.face).code != want) {
          fatal("ERROR: " + file + ": " + entry_text(ti, negative, e) + ": THE FACE HAS FACE CODE " +
                std::to_string(blocks.face(e.block, e.face).code) + ", NOT " + std::to_string(want));
        }
        // Compares with the earlier entries of the same side only; a block may appear on both
        // sides of one interface.
        for (std::size_t o = 0; o < a; ++o)
          if (side[o].block == e.block) {
            fatal("ERROR: " + file + ": BLOCK " + std::to_string(e.block) + " HAS TWO FACES (" +
                  std::to_string(side[o].face) + " AND " + std::to_string(e.face) + ") ON THE " +
                  (negative ? "NEGATIVE" : "POSITIVE") + " SIDE OF INTERFACE " + std::to_string(ti.number()) +
                  "; THEIR STAGING FILES WOULD SHARE ONE NAME");
          }
        if (!local) {
          const exchange::FaceFrame fr = exchange::face_frame(e.face);
          for (int l = 1; l <= nlevels; ++l) {
            const LevelBox& box = blocks.level_box(e.block, l);
            // One record per donor cell: a face of 16 by 8 cells with donor depth 2 needs 256.
            // Widening the first factor keeps the whole product in 64 bits.
            const long long want_count = static_cast<long long>(ndepth) * box.cells(fr.t1) * box.cells(fr.t2);
            if (e.donor_count[static_cast<std::size_t>(l - 1)] != want_count) {
              fatal("ERROR: " + file + ": " + entry_text(ti, negative, e) + " GIVES " +
                    std::to_string(e.donor_count[static_cast<std::size_t>(l - 1)]) + " DONOR RECORDS ON LEVEL " +
                    std::to_string(l) + "; THE DONOR DEPTH " + std::to_string(ndepth) + " GIVES " +
                    std::to_string(want_count));
            }
          }
        }
      }
    }
  }

  // The interface faces of the process's blocks, from the block table.
  for (int b : blocks.block_order) {
    for (int f = 1; f <= nfaces; ++f) {
      const int code = blocks.face(b, f).code;
      if (!is_interface(code)) continue;
      const exchange::FaceFrame fr = exchange::face_frame(f);
      for (int l = 1; l <= nlevels; ++l) {
        const int across = blocks.level_box(b, l).cells(fr.normal);
        // Tested on every level, as the thinnest one decides: a block 8 cells thick on level 1 but
        // 2 on level 3 allows a depth of at most 2.
        if (ndepth < 1 || ndepth > across) {
          fatal("ERROR: DONOR DEPTH " + std::to_string(ndepth) + " (rbfinterface.ctr) DOES NOT FIT FACE " +
                std::to_string(f) + " OF BLOCK " + std::to_string(b) + ", WHICH IS " + std::to_string(across) +
                " CELLS THICK ON LEVEL " + std::to_string(l));
        }
      }
      // Going only up to f - 1 takes each pair of faces once.
      for (int g = 1; g < f; ++g) {
        const int other = blocks.face(b, g).code;
        if (!is_interface(other)) continue;
        if (other == code) {
          fatal("ERROR: FACES " + std::to_string(g) + " AND " + std::to_string(f) + " OF BLOCK " + std::to_string(b) +
                " ARE BOTH ON THE " + (code < 0 ? "NEGATIVE" : "POSITIVE") + " SIDE OF INTERFACE " +
                std::to_string(code < 0 ? -code : code) + "; THEIR STAGING FILES WOULD SHARE ONE NAME");
        }
        if (!local) continue;
        const exchange::FaceFrame gr = exchange::face_frame(g);
        // Faces of different directions meet at an edge and share its cells. Two faces of the same
        // direction are opposite ones and share cells only where the block is a single cell thick,
        // which one level is enough to cause.
        bool shared = gr.normal != fr.normal;
        for (int l = 1; l <= nlevels && !shared; ++l) shared = blocks.level_box(b, l).cells(fr.normal) < 2;
        if (shared) {
          fatal("ERROR: FACES " + std::to_string(g) + " AND " + std::to_string(f) + " OF BLOCK " + std::to_string(b) +
                " ARE BOTH NON-MATCHING INTERFACE FACES AND SHARE FACE CELLS; IN LOCAL INTERPOLATION THEIR PER-CELL "
                "DONOR FILES WOULD OVERWRITE EACH OTHER");
        }
      }
    }
  }
}

void setup_interfaces(const BlockTable& blocks, int nlevels, int nproc, int interface_mode, int ndepth,
                      InterfaceTags& tags) {
  if (interface_mode < 0 || interface_mode > 2) {
    fatal("ERROR: INTERFACE MODE " + std::to_string(interface_mode) +
          " (rbfinterface.ctr): 0 NO INTERFACES, 1 GLOBAL OR 2 LOCAL INTERPOLATION");
  }
  // Called in mode 0 too, because it resets the counts; the file itself is opened only for modes 1
  // and 2.
  read_interface_tags(nproc, interface_mode, tags);
  if (interface_mode > 0) check_interface_layout(blocks, nlevels, interface_mode, ndepth, read_tags_file());
}

}  // namespace kes::solver::boundary
