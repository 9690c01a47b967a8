/*
 * Reads the split grid back and writes the surface point lists made from it. The wall scan puts
 * the face centres of wall patches into surfacedatacc.dat; the moving-surface scan gathers the
 * nodes of numbered wall surfaces, drops coincident ones, and writes ./MOTION/surfdata.dat and, if
 * it is absent, gridmotion.ctr from answers typed at the console. Both scans go over the blocks
 * twice, first for dimensions and faces to learn sizes and then with coordinates, and both need
 * the split files to be in place already. Text is built completely in memory and then handed to
 * write_text_file, which swaps it in by a rename.
 */
#include "prep/scans.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "common/error.hpp"
#include "common/whole_file.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"
#include "prep/fields.hpp"
#include "prep/split.hpp"

namespace kes::prep {

namespace fs = std::filesystem;
using grid::GridBlock;

namespace {

// Codes 0 and -1 both count as walls, in both scans.
bool is_wall(const grid::Patch& p) { return p.code == 0 || p.code == -1; }

void say(Console& console, const fmt::FreeLine& line) { console.line(line.str()); }

// The split grid as both scans read it: the header of `<grid>.head`, then the block files by the
// header's version.
struct SplitGrid {
  std::string stem;
  grid::GridHeader header;
  std::string block_file(int b) const { return grid::block_file_name(stem, b); }
  GridBlock read(int b, grid::BlockContent content) const {
    return grid::read_block_file(block_file(b), header.version, content);
  }
};

SplitGrid open_split_grid(const std::string& grid_name) {
  SplitGrid g;
  // The same trimming as the split applies, so the names built from the stem are those the split
  // wrote.
  g.stem = grid_stem(grid_name);
  g.header = grid::read_grid_head(g.stem + ".head").header;
  return g;
}

Point mean4(const GridBlock& b, std::size_t n1, std::size_t n2, std::size_t n3, std::size_t n4) {
  return Point{0.25 * b.x[n1] + 0.25 * b.x[n2] + 0.25 * b.x[n3] + 0.25 * b.x[n4],
               0.25 * b.y[n1] + 0.25 * b.y[n2] + 0.25 * b.y[n3] + 0.25 * b.y[n4],
               0.25 * b.z[n1] + 0.25 * b.z[n2] + 0.25 * b.z[n3] + 0.25 * b.z[n4]};
}

Point mean2(const GridBlock& b, std::size_t n1, std::size_t n2) {
  return Point{0.5 * b.x[n1] + 0.5 * b.x[n2], 0.5 * b.y[n1] + 0.5 * b.y[n2],
               0.5 * b.z[n1] + 0.5 * b.z[n2]};
}

// Cell-face centres of one face of a three-dimensional block.
void add_face_centres(const GridBlock& b, int face, std::vector<Point>& pts) {
  // Nodes run from 1 to I, J and K, and cells are one fewer each way, so an i-face with J = 3 and
  // K = 5 gives 2 * 4 = 8 centres. When K is 1 the k loop of an i- or j-face never runs, which is
  // why two-dimensional blocks use add_edge_midpoints for those faces.
  const int I = b.dims.imax, J = b.dims.jmax, K = b.dims.kmax;
  auto n = [&](int i, int j, int k) { return b.node_index(i, j, k); };
  switch (face) {
    case grid::IMin:
    case grid::IMax: {
      const int i = face == grid::IMin ? 1 : I;
      for (int k = 1; k <= K - 1; ++k)
        for (int j = 1; j <= J - 1; ++j)
          pts.push_back(mean4(b, n(i, j, k), n(i, j + 1, k), n(i, j, k + 1), n(i, j + 1, k + 1)));
      break;
    }
    case grid::JMin:
    case grid::JMax: {
      const int j = face == grid::JMin ? 1 : J;
      for (int k = 1; k <= K - 1; ++k)
        for (int i = 1; i <= I - 1; ++i)
          pts.push_back(mean4(b, n(i, j, k), n(i + 1, j, k), n(i, j, k + 1), n(i + 1, j, k + 1)));
      break;
    }
    default: {
      const int k = face == grid::KMin ? 1 : K;
      for (int j = 1; j <= J - 1; ++j)
        for (int i = 1; i <= I - 1; ++i)
          pts.push_back(mean4(b, n(i, j, k), n(i + 1, j, k), n(i, j + 1, k), n(i + 1, j + 1, k)));
      break;
    }
  }
}

// Edge midpoints of an i- or j-face of a two-dimensional block.
void add_edge_midpoints(const GridBlock& b, int face, std::vector<Point>& pts) {
  // A two-dimensional block has its nodes at k = 1, and a wall cell there is an edge between two
  // nodes: J = 5 on an i-face gives 4 midpoints.
  const int I = b.dims.imax, J = b.dims.jmax;
  auto n = [&](int i, int j) { return b.node_index(i, j, 1); };
  if (face == grid::IMin || face == grid::IMax) {
    const int i = face == grid::IMin ? 1 : I;
    for (int j = 1; j <= J - 1; ++j) pts.push_back(mean2(b, n(i, j), n(i, j + 1)));
  } else {
    // Whatever is not an i-face is taken as a j-face here, so the caller must send k-faces
    // elsewhere, as collect_wall_points does.
    const int j = face == grid::JMin ? 1 : J;
    for (int i = 1; i <= I - 1; ++i) pts.push_back(mean2(b, n(i, j), n(i + 1, j)));
  }
}

void write_text_file(const fs::path& path, const std::string& text) {
  // Asked before anything is staged, so a target that cannot be replaced stops the program with no
  // new file made.
  check_replaceable(path);
  // The staged file lies beside its target, so the rename stays within one folder and the old
  // contents remain until the new file is complete. The suffix is the one is_prep_leftover_name
  // looks for and must stay equal to it.
  const fs::path staged(path.string() + ".kestranprep-new");
  {
    std::ofstream out(staged, std::ios::out | std::ios::trunc);
    if (!out) fatal("ERROR: CANNOT CREATE FILE " + path.string());
    out << text;
    // Closing flushes the buffer, so a full disk shows in the test that follows and the partial
    // file is removed.
    out.close();
    if (!out) {
      remove_own_file(staged);
      fatal("ERROR: CANNOT WRITE FILE " + path.string());
    }
  }
  std::error_code ec;
  fs::rename(staged, path, ec);
  if (ec) {
    remove_own_file(staged);
    fatal("ERROR: CANNOT WRITE FILE " + path.string());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Wall surfaces.

void collect_wall_points(const GridBlock& block, bool two_d, Console& console,
                         std::vector<Point>& points) {
  // Each wall patch adds its whole face, whatever part of the face the patch covers. In a
  // two-dimensional grid a k-face marked as wall is reported as an error, but its centres still go
  // into the list and the scan carries on.
  for (int f = 0; f < grid::kFaceCount; ++f)
    for (const auto& patch : block.faces[f]) {
      if (!is_wall(patch)) continue;
      if (!two_d) {
        add_face_centres(block, f, points);
      } else if (f == grid::KMin || f == grid::KMax) {
        say(console, fmt::FreeLine() << (f == grid::KMin
                                             ? "ERROR in kmin FLAG: SET TO VISCOUS SURFACE"
                                             : "ERROR IN kmax FLAG: SET TO VISCOUS SURFACE"));
        add_face_centres(block, f, points);
      } else {
        add_edge_midpoints(block, f, points);
      }
    }
}

// Returns the number of points written, which is also the first line of surfacedatacc.dat.
long scan_wall_surfaces(const std::string& grid_name, Console& console) {
  const SplitGrid g = open_split_grid(grid_name);
  say(console, fmt::FreeLine() << " ");
  say(console, fmt::FreeLine() << " SCAN GRID FOR MOVING SURFACES TO COMPUTE WALL DISTANCES.");
  say(console, fmt::FreeLine() << " ");

  // First pass: dimensions and faces only, for the two-dimensional test and the list size.
  int kmax = 0;
  std::int64_t capacity = 0;
  for (int b = 1; b <= g.header.nblock; ++b) {
    GridBlock blk = g.read(b, grid::BlockContent::DimensionsAndFaces);
    // The largest kmax over all blocks decides, so one block with more than one k-plane makes the
    // whole grid three-dimensional.
    kmax = std::max(kmax, blk.dims.kmax);
    for (int f = 0; f < grid::kFaceCount; ++f)
      for (const auto& p : blk.faces[f])
        if (is_wall(p)) capacity += grid::face_node_count(blk.dims, f);
  }
  const bool two_d = kmax == 1;

  std::vector<Point> points;
  // The capacity only sizes the reserve. The count written to the file is points.size(), so an
  // estimate on the high side costs memory and nothing else.
  points.reserve(static_cast<std::size_t>(capacity));
  // Each block is a temporary that is released before the next one is read, so coordinates of just
  // one block are held at a time.
  for (int b = 1; b <= g.header.nblock; ++b)
    collect_wall_points(g.read(b, grid::BlockContent::Everything), two_d, console, points);

  say(console, fmt::FreeLine() << static_cast<long>(points.size())
                               << "SURFACE FACE POINTS IDENTIFIED");

  const std::string file = "surfacedatacc.dat";
  std::string text = (fmt::FreeLine() << static_cast<long>(points.size())).str() + "\n";
  // Three fields of width 18 with 12 decimals make one record, and the true marks its first field.
  // The point and decimals take 13 columns, leaving at most 5 for the sign and whole digits.
  for (const auto& p : points)
    text += checked_real(p.x, 18, 12, true, file) + checked_real(p.y, 18, 12, false, file) +
            checked_real(p.z, 18, 12, false, file) + "\n";
  write_text_file(file, text);
  return static_cast<long>(points.size());
}

// ---------------------------------------------------------------------------------------------
// Moving surfaces.

void append_face_nodes(const GridBlock& b, int face, std::vector<Point>& pts) {
  // Takes every node of the face, edges included, so J = 3 and K = 5 on an i-face give 15 points.
  // Nodes on an edge shared by neighbouring faces therefore arrive more than once, and
  // remove_common_points must follow.
  const int I = b.dims.imax, J = b.dims.jmax, K = b.dims.kmax;
  auto add = [&](int i, int j, int k) {
    const std::size_t n = b.node_index(i, j, k);
    pts.push_back(Point{b.x[n], b.y[n], b.z[n]});
  };
  switch (face) {
    case grid::IMin:
    case grid::IMax:
      for (int k = 1; k <= K; ++k)
        for (int j = 1; j <= J; ++j) add(face == grid::IMin ? 1 : I, j, k);
      break;
    case grid::JMin:
    case grid::JMax:
      for (int k = 1; k <= K; ++k)
        for (int i = 1; i <= I; ++i) add(i, face == grid::JMin ? 1 : J, k);
      break;
    default:
      for (int j = 1; j <= J; ++j)
        for (int i = 1; i <= I; ++i) add(i, j, face == grid::KMin ? 1 : K);
      break;
  }
}

std::vector<Point> remove_common_points(const std::vector<Point>& points) {
  // Every point is compared with the kept points near it; a bucket grid of twice the merge
  // distance finds every kept point within that distance among the 27 buckets around a point, so
  // the result is that of comparing with every kept point.
  constexpr double kMerge = 1.0e-8;
  // Two points within the merge distance differ by at most half a bucket on each axis, so their
  // bucket numbers differ by at most one. For x = 1.9e-8 and 2.1e-8 the buckets are 0 and 1, and
  // the search of neighbours still finds the pair. A bucket smaller than the merge distance would
  // break this.
  constexpr double kBucket = 2.0e-8;
  struct Key {
    std::int64_t i, j, k;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    // Unsigned arithmetic is used because it wraps without undefined behaviour. Two keys with the
    // same hash do no harm, since operator== tells them apart.
    std::size_t operator()(const Key& k) const {
      std::uint64_t h = static_cast<std::uint64_t>(k.i) * 0x9E3779B97F4A7C15ull;
      h ^= static_cast<std::uint64_t>(k.j) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
      h ^= static_cast<std::uint64_t>(k.k) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
      return static_cast<std::size_t>(h);
    }
  };
  auto key = [&](const Point& p) {
    // floor keeps the buckets even across zero: -1.0e-8 / 2.0e-8 = -0.5 goes to bucket -1, where a
    // plain cast would put it in bucket 0 with the positive values. The quotient must fit 64 bits,
    // which holds for coordinates up to about 1.8e11 in size.
    return Key{static_cast<std::int64_t>(std::floor(p.x / kBucket)),
               static_cast<std::int64_t>(std::floor(p.y / kBucket)),
               static_cast<std::int64_t>(std::floor(p.z / kBucket))};
  };
  std::vector<Point> kept;
  // Buckets hold positions in kept rather than pointers, so they stay valid when kept grows and
  // moves its storage.
  std::unordered_map<Key, std::vector<std::size_t>, KeyHash> buckets;
  for (const Point& p : points) {
    const Key c = key(p);
    bool common = false;
    for (std::int64_t di = -1; di <= 1 && !common; ++di)
      for (std::int64_t dj = -1; dj <= 1 && !common; ++dj)
        for (std::int64_t dk = -1; dk <= 1 && !common; ++dk) {
          // find is used because operator[] would add an empty bucket for every neighbour looked
          // at.
          auto it = buckets.find(Key{c.i + di, c.j + dj, c.k + dk});
          if (it == buckets.end()) continue;
          for (std::size_t n : it->second) {
            const Point& q = kept[n];
            const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
            // The negated test merges points exactly 1.0e-8 apart as well as closer ones.
            if (!(std::sqrt(dx * dx + dy * dy + dz * dz) > kMerge)) {
              common = true;
              break;
            }
          }
        }
    // Comparison is with kept points only, so merging does not chain. For points at 0, 0.8e-8 and
    // 1.6e-8 the second merges into the first, while the third is 1.6e-8 from the only kept point
    // and is kept. The first of a group stays and input order is preserved, so the order of blocks
    // and faces affects the result.
    if (common) continue;
    // The size before push_back is the index the point is about to get, so this line must come
    // before the next.
    buckets[c].push_back(kept.size());
    kept.push_back(p);
  }
  return kept;
}

namespace {

// One list-directed answer of `n` values from the console. A value that is not a number of the
// wanted kind (a finite real; an integer; for a (0/1) question 0 or 1) makes the question be
// asked again, naming the value; the end of input stops the program.
std::vector<std::string> read_answer(Console& console, const std::vector<std::string>& prompt,
                                     std::size_t n, bool integers, bool zero_or_one = false) {
  for (;;) {
    // The prompt is repeated on each round, since one bad value discards all the answers given to
    // that question.
    for (const auto& l : prompt) console.line(l);
    std::vector<std::string> values;
    std::string bad;
    // Values may be spread over several lines: for three reals, "0 0" followed by "5" is a
    // complete answer.
    while (values.size() < n) {
      std::string line;
      if (!console.read_line(line))
        fatal("ERROR: END OF INPUT BEFORE ALL ANSWERS WERE GIVEN; gridmotion.ctr NOT WRITTEN");
      for (const auto& t : split_tokens(line)) {
        if (values.size() == n) break;  // the rest of the line is dropped
        values.push_back(t);
      }
    }
    const char* why = "";
    for (const auto& v : values) {
      std::int64_t i = 0;
      float f = 0.0f;
      // Only one of i and f is filled. For reals i stays 0, so the 0 or 1 test has meaning only
      // together with integers.
      if (integers ? !parse_int(v, i) : !parse_float(v, f)) {
        bad = v;
        why = integers ? " NOT AN INTEGER: " : " NOT A NUMBER: ";
        break;
      }
      if (!integers && !std::isfinite(f)) {
        bad = v;
        why = " NOT A FINITE NUMBER: ";
        break;
      }
      if (zero_or_one && i != 0 && i != 1) {
        bad = v;
        why = " ANSWER 0 OR 1, NOT: ";
        break;
      }
    }
    if (bad.empty()) return values;
    console.line(std::string(why) + bad + " - PLEASE ANSWER AGAIN");
  }
}

std::vector<float> read_reals(Console& console, const std::vector<std::string>& prompt,
                              std::size_t n) {
  std::vector<float> out;
  for (const auto& t : read_answer(console, prompt, n, false)) {
    float f = 0.0f;
    // The result needs no test, because read_answer has already parsed the same token as a finite
    // real.
    parse_float(t, f);
    out.push_back(f);
  }
  return out;
}

std::string padded(std::string text, std::size_t width) {
  // The larger of the two sizes is used, so text longer than the width is never cut.
  text.resize(std::max(width, text.size()), ' ');
  return text;
}

std::string at_column(const std::string& text, std::size_t column, std::size_t width) {
  // Columns count from 1, so column must be at least 1. at_column("y", 18, 48) gives 17 blanks,
  // the letter, and blanks up to 48 characters.
  return padded(std::string(column - 1, ' ') + text, width);
}

}  // namespace

// Gives one SurfaceMotion per surface in the order of the list, so entry s belongs to surface s +
// 1. The extent of each surface is shown before its questions so that the user can tell which one
// is meant.
std::vector<SurfaceMotion> ask_surface_motion(const std::vector<std::vector<Point>>& surfaces,
                                              Console& console) {
  auto say_text = [&](const std::string& t) { say(console, fmt::FreeLine() << t); };
  say_text("************************************");
  say_text("NEED TO GENERATE gridmotion.ctr FILE");
  say_text("************************************");
  say_text("AXIS SYSTEM :");
  const std::vector<std::string> drawing = {
      std::string(46, ' '),
      std::string(45, ' '),
      at_column("y", 18, 48),
      at_column("^", 18, 46),
      at_column("|", 18, 46),
      at_column("|", 18, 46),
      at_column("|", 18, 41),
      at_column("|", 18, 42),
      at_column("|", 18, 41),
      at_column("|", 18, 46),
      padded("  FLOW  --->      -------------> x", 46),
      at_column("\\", 20, 46),
      at_column("z rotation axis", 21, 46),
      std::string(46, ' '),
      std::string(46, ' '),
  };
  for (const auto& d : drawing) say_text(d);

  std::vector<SurfaceMotion> motions;
  for (std::size_t s = 0; s < surfaces.size(); ++s) {
    const int number = static_cast<int>(s) + 1;
    // The limits start reversed so that the first point replaces both. A surface with no points,
    // which happens when a surface number is skipped, shows these starting values.
    float lo[3] = {1000000.0f, 1000000.0f, 1000000.0f};
    float hi[3] = {-1000000.0f, -1000000.0f, -1000000.0f};
    for (const Point& p : surfaces[s]) {
      const float v[3] = {static_cast<float>(p.x), static_cast<float>(p.y),
                          static_cast<float>(p.z)};
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], v[a]);
        hi[a] = std::max(hi[a], v[a]);
      }
    }
    say(console, fmt::FreeLine() << "SURFACE" << number);
    const char* labels[3] = {"XMIN, XMAX =", "YMIN, YMAX =", "ZMIN, ZMAX ="};
    for (int a = 0; a < 3; ++a)
      say(console, fmt::FreeLine() << labels[a] << std::string_view(float_text(lo[a]))
                                   << std::string_view(float_text(hi[a])));

    SurfaceMotion m;
    auto rot = read_reals(console,
                          {(fmt::FreeLine() << "INPUT ROTATION ABOUT x,y,z FROM DEFAULT AXIS (degrees)").str()},
                          3);
    for (int a = 0; a < 3; ++a) m.rotation[a] = rot[a];
    auto yes = read_answer(
        console, {(fmt::FreeLine() << "ANY PRESCRIBED ROTATION FOR SURFACE" << number << " ? (0/1)").str()},
        1, true, true);
    std::int64_t answer = 0;
    parse_int(yes[0], answer);
    // Without prescribed rotation the axis values are never asked for, and gridmotion_text writes
    // zeros in their place.
    m.prescribed = answer == 1;
    if (m.prescribed) {
      const char* axes[3] = {"X", "Y", "Z"};
      for (int a = 0; a < 3; ++a) {
        const std::string r = std::string(axes[a]) + "-ROTATION";
        auto c = read_reals(console, {(fmt::FreeLine() << "INPUT x,y,z ROT CENTRE FOR " + r).str()}, 3);
        auto t = read_reals(console, {(fmt::FreeLine() << "INPUT theta_sin, theta_cos FOR " + r).str()}, 2);
        auto f = read_reals(
            console, {(fmt::FreeLine() << "INPUT reduced frequency AND thetaoffset FOR " + r).str()}, 2);
        // This order is the file order: centre x, y, z, then theta_sin and theta_cos, then reduced
        // frequency and thetaoffset.
        const float values[7] = {c[0], c[1], c[2], t[0], t[1], f[0], f[1]};
        for (int v = 0; v < 7; ++v) m.axis[a][v] = values[v];
      }
    }
    motions.push_back(m);
  }
  return motions;
}

// After the count, each surface has one rotation line and then its three axes. An axis takes three
// records when motion is prescribed and one line of zeros otherwise, so a surface fills 1 + 3 * 3
// = 10 lines or 1 + 3 = 4.
std::string gridmotion_text(const std::vector<SurfaceMotion>& motions) {
  const std::string file = "gridmotion.ctr";
  std::string text = (fmt::FreeLine() << static_cast<int>(motions.size())).str() + "\n";
  for (const auto& m : motions) {
    fmt::FreeLine rot;
    for (float r : m.rotation) rot << std::string_view(float_text(r));
    text += rot.str() + "\n";
    for (int a = 0; a < 3; ++a) {
      if (!m.prescribed) {
        text += (fmt::FreeLine() << "0.0  0.0  0.0  0.0  0.0  0.0  0.0").str() + "\n";
        continue;
      }
      // (3F8.3): the seven values on records of three, three and one.
      for (int v = 0; v < 7; ++v) {
        text += checked_real(static_cast<double>(m.axis[a][v]), 8, 3, v % 3 == 0, file);
        // Lines end after v = 2, 5 and 6; the last needs its own test because 6 % 3 is 0.
        if (v % 3 == 2 || v == 6) text += "\n";
      }
    }
  }
  return text;
}

// Writes the number of surfaces, then for each its point count and its points. A point line holds
// three reals of width 15 and a zero of width 7, 52 columns in all. A surface without points still
// gets its count line, which keeps the numbering in step.
std::string surfdata_text(const std::vector<std::vector<Point>>& surfaces) {
  const std::string file = "./MOTION/surfdata.dat";
  std::string text = (fmt::FreeLine() << static_cast<int>(surfaces.size())).str() + "\n";
  for (const auto& s : surfaces) {
    text += (fmt::FreeLine() << static_cast<long>(s.size())).str() + "\n";
    for (const auto& p : s)
      text += checked_real(p.x, 15, 10, true, file) + checked_real(p.y, 15, 10, false, file) +
              checked_real(p.z, 15, 10, false, file) + checked_int(0, 7, false, file) + "\n";
  }
  return text;
}

long scan_moving_surfaces(const std::string& grid_name, Console& console) {
  const SplitGrid g = open_split_grid(grid_name);
  // Checked before the grid is scanned and before any question is put, so the user does not type
  // answers for a scan that could not finish.
  if (!fs::is_directory("./MOTION"))
    fatal("ERROR: FOLDER ./MOTION DOES NOT EXIST; ./MOTION/surfdata.dat CANNOT BE WRITTEN");
  say(console, fmt::FreeLine() << " ");
  say(console, fmt::FreeLine() << " DEFORMING CASE. SCAN GRID FOR MOVING SURFACES.");
  say(console, fmt::FreeLine() << " ");

  // On a wall patch the block field holds the moving-surface number, counted from 1; a wall with a
  // value below 1 does not move.
  auto moving_surface = [](const grid::Patch& p) { return is_wall(p) && p.block >= 1; };

  // First pass: the number of surfaces and the nodes each collects.
  std::vector<std::int64_t> collected;
  for (int b = 1; b <= g.header.nblock; ++b) {
    GridBlock blk = g.read(b, grid::BlockContent::DimensionsAndFaces);
    for (int f = 0; f < grid::kFaceCount; ++f)
      for (const auto& p : blk.faces[f]) {
        if (!moving_surface(p)) continue;
        // Tested before the resize, so a wild surface number cannot make the list huge.
        if (p.block > kMaxMovingSurfaces)
          fatal("ERROR: BLOCK " + std::to_string(b) + " OF GRID " + g.stem +
                " CARRIES MOVING SURFACE " + std::to_string(p.block) + "; THE SOLVER HOLDS AT MOST " +
                std::to_string(kMaxMovingSurfaces) + " MOVING SURFACES");
        // The list grows to the highest number met. If surface 3 comes first the size becomes 3,
        // and surfaces 1 and 2 stay at zero unless other patches add to them.
        if (static_cast<int>(collected.size()) < p.block) collected.resize(p.block, 0);
        collected[p.block - 1] += grid::face_node_count(blk.dims, f);
      }
  }
  const int nsurfaces = static_cast<int>(collected.size());
  for (int s = 0; s < nsurfaces; ++s)
    say(console, fmt::FreeLine() << "NPSURF " << s + 1 << " = " << static_cast<long>(collected[s]));
  say(console, fmt::FreeLine() << " REMOVE COMMON POINTS");

  std::vector<std::vector<Point>> surfaces(nsurfaces);
  for (int s = 0; s < nsurfaces; ++s) surfaces[s].reserve(static_cast<std::size_t>(collected[s]));
  for (int b = 1; b <= g.header.nblock; ++b) {
    GridBlock blk = g.read(b, grid::BlockContent::Everything);
    for (int f = 0; f < grid::kFaceCount; ++f)
      for (const auto& p : blk.faces[f])
        if (moving_surface(p)) append_face_nodes(blk, f, surfaces[p.block - 1]);
  }

  long npsurf = 0;
  for (int s = 0; s < nsurfaces; ++s) {
    // Points are merged within one surface only. A node shared by two surfaces stays in both and
    // counts twice in npsurf.
    surfaces[s] = remove_common_points(surfaces[s]);
    say(console, fmt::FreeLine() << "NPSURF " << s + 1 << " = " << static_cast<long>(surfaces[s].size()));
    npsurf += static_cast<long>(surfaces[s].size());
  }

  // Both files are formatted (and their fields checked) before either is written.
  const std::string surfdata = surfdata_text(surfaces);
  // An existing gridmotion.ctr is kept as it is and no questions are asked, while surfdata.dat is
  // rewritten on each scan.
  if (!fs::exists("gridmotion.ctr")) {
    const std::string motion = gridmotion_text(ask_surface_motion(surfaces, console));
    write_text_file("gridmotion.ctr", motion);
  }
  write_text_file("./MOTION/surfdata.dat", surfdata);
  return npsurf;
}

}  // namespace kes::prep
