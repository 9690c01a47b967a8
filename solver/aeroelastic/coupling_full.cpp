/*
 * Cuts dense coupling matrices from text pieces into binary partitions and multiplies forces and
 * displacements by them. Partitioning has to come first, because the transfers read the partitions
 * and not the pieces. Piece boundaries and share boundaries are independent: a row stream hands
 * out rows in order and carries its position from one share to the next. Partition files hold two
 * header records and then one value per record, column by column, and writer and reader must keep
 * to the same layout. Load partitions give their row count in record 1, displacement partitions in
 * record 2.
 */
#include <algorithm>
#include <array>
#include <tuple>
#include <cstring>
#include <fstream>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"
#include "solver/aeroelastic/coupling.hpp"
#include "solver/aeroelastic/displacements.hpp"
#include "solver/aeroelastic/history.hpp"
#include "solver/aeroelastic/newmark.hpp"

namespace kes::solver::aeroelastic {

namespace fs = std::filesystem;

// Pads with zeros, so 7 gives "_007" and 42 gives "_042". The range check comes first because 3 -
// s.size() is unsigned and would wrap for a longer text.
std::string part_suffix(int n) {
  if (n < 0 || n > 999)
    fatal("ERROR: PARTITION NUMBER " + std::to_string(n) + " DOES NOT FIT THREE DIGITS");
  std::string s = std::to_string(n);
  return "_" + std::string(3 - s.size(), '0') + s;
}

std::string series_name(const std::string& piece_name) {
  std::string s = piece_name.substr(0, 100);
  // A name that starts with a blank is cut to nothing and is refused below like an empty one.
  const auto blank = s.find(' ');
  if (blank != std::string::npos) s.resize(blank);
  if (s.empty()) fatal("ERROR: structure.ctr: A COUPLING-MATRIX NAME IS EMPTY");
  return s;
}

std::pair<int, int> read_coupling_sizes() {
  ListReader in(kCouplingSizes);
  const auto v = in.ints(2);
  return {static_cast<int>(v[0]), static_cast<int>(v[1])};
}

namespace {

// Every process gets the whole quotient and the first rows % nproc processes get one row more: 10
// rows over 4 processes give 3, 3, 2, 2. With fewer rows than processes the quotient would be 0
// and some shares empty, hence the check.
std::vector<int> row_shares(int rows, int nproc, const char* which) {
  if (nproc < 1 || rows < nproc)
    fatal(std::string("ERROR: ") + kCouplingSizes + ": " + std::to_string(rows) + " ROWS OF THE " +
          which + " MATRIX CANNOT BE SHARED OVER " + std::to_string(nproc) + " PROCESSES");
  std::vector<int> s(static_cast<std::size_t>(nproc), rows / nproc);
  for (int p = 0; p < rows % nproc; ++p) ++s[static_cast<std::size_t>(p)];
  return s;
}

void write_shares(const char* file, const std::vector<int>& shares) {
  std::ofstream out(file, std::ios::out | std::ios::trunc);
  if (!out) fatal(std::string("ERROR: CANNOT WRITE ") + file);
  for (int s : shares) out << (fmt::FreeLine() << s).str() << '\n';
}

// The rows of one series of pieces, handed out in order; one piece in memory at a time.
class RowStream {
 public:
  // cols comes from the caller and fixes how many values are read per piece. load selects which
  // header entry gives a piece's row count.
  RowStream(std::string series, int cols, bool load) : series_(std::move(series)), cols_(cols), load_(load) {}

  // Copies the next y rows into rows f .. f + y - 1 of a column-major partition of `rows` rows.
  void fill(std::vector<double>& part, int rows, int f, int y, std::array<int, 4>& header) {
    // One call may end inside a piece or run across several. With two pieces of 5 rows and shares
    // of 4, 3 and 3, the first call takes 4 rows, the second takes the last row of piece 1 and 2
    // rows of piece 2, and the third takes the remaining 3.
    while (y > 0) {
      // A cursor of 0 means that no piece is in memory, either at the start or after the last one
      // was used up. Each take from a loaded piece moves the cursor on, so a partly used piece is
      // not read again.
      if (cursor_ == 0) load_piece();
      const int q = piece_rows_ - cursor_;
      const int take = std::min(q, y);
      for (int c = 0; c < cols_; ++c)
        for (int r = 0; r < take; ++r)
          part[static_cast<std::size_t>(f + r) + static_cast<std::size_t>(rows) * c] =
              values_[static_cast<std::size_t>(cursor_ + r) + static_cast<std::size_t>(piece_rows_) * c];
      // When a share spans several pieces, the header of the last one is what the caller gets.
      header = header_;
      f += take;
      y -= take;
      cursor_ += take;
      // The next piece is opened only when more rows are requested, so finishing the last share
      // does not look for a further file.
      if (cursor_ == piece_rows_) {
        cursor_ = 0;
        values_.clear();
        ++piece_;
      }
    }
  }

 private:
  void load_piece() {
    const std::string name = series_ + part_suffix(piece_);
    ListReader in(name);
    const auto ab = in.ints(2);
    const auto cd = in.ints(2);
    header_ = {static_cast<int>(ab[0]), static_cast<int>(ab[1]), static_cast<int>(cd[0]),
               static_cast<int>(cd[1])};
    // Load pieces carry their row count in the first header pair, displacement pieces in the
    // second, the same split as in the partitions.
    piece_rows_ = load_ ? header_[0] : header_[2];
    // Every piece has to bring at least one row, so each load moves fill forward.
    if (piece_rows_ < 1)
      fatal("ERROR: " + name + ": A COUPLING-MATRIX PIECE OF " + std::to_string(piece_rows_) + " ROWS");
    values_.assign(static_cast<std::size_t>(piece_rows_) * cols_, 0.0);
    // Values come column by column, which fill relies on when it addresses row r of column c at r
    // + piece_rows_ * c.
    for (double& v : values_) v = in.read_real();
  }

  std::string series_;
  int cols_;
  bool load_;
  // Pieces are numbered from 1, and cursor_ is the next row of the current piece to hand out.
  int piece_ = 1, cursor_ = 0, piece_rows_ = 0;
  std::array<int, 4> header_{};
  std::vector<double> values_;
};

// The pairs (r1a, r1b) and (r2a, r2b) become records 1 and 2. read_partition takes the row count
// from the first value of one of them.
void write_partition(const std::string& name, const std::vector<double>& part, std::int32_t r1a,
                     std::int32_t r1b, std::int32_t r2a, std::int32_t r2b) {
  RecordWriter w(name);
  const std::int32_t h1[2] = {r1a, r1b}, h2[2] = {r2a, r2b};
  w.write_ints(h1);
  w.write_ints(h2);
  for (double v : part) {
    const double one[1] = {v};
    w.write_reals(one);
  }
  w.close();
}

// Up to 99 the field is one wider than the number, which leaves room for a separating blank in the
// console list.
std::string suffix_text(int p) { return p < 10 ? fmt::I(p, 2) : fmt::I(p, 3); }

}  // namespace

void partition_coupling_files(const std::string& load_piece_name,
                              const std::string& displacement_piece_name, int nloadpts, int nproc,
                              Console& console) {
  // Load matrix: n_struct rows of NLOADPTS columns.
  auto [n_surf, n_struct] = read_coupling_sizes();
  const std::vector<int> cshares = row_shares(n_struct, nproc, "LOAD");
  write_shares("./COUPLING/cpart.dat", cshares);
  console.line("");
  console.line((fmt::FreeLine() << "AEROELASTIC CASE ").str());
  console.line((fmt::FreeLine() << "==> PARTITIONING COUPLING FILES").str());
  std::string line = "     CFD->CSD MATRIX TO CPU:";
  {
    // The block ends the stream's life, and with it the piece buffer, before the displacement
    // matrix is read.
    RowStream rows(series_name(load_piece_name), nloadpts, true);
    // One stream serves all shares in rising order, because each share starts at the row where the
    // previous one stopped.
    for (int p = 1; p <= nproc; ++p) {
      const int s = cshares[static_cast<std::size_t>(p - 1)];
      std::vector<double> part(static_cast<std::size_t>(s) * nloadpts, 0.0);
      std::array<int, 4> h{};
      rows.fill(part, s, 0, s, h);
      // The first value of record 1 is the share's own row count, not that of a piece; the other
      // three values are passed on from the piece header.
      write_partition(kLoadPartitionPrefix + part_suffix(p), part, s, h[1], h[2], h[3]);
      line += suffix_text(p);
    }
  }
  console.line(line + " ");
  // Displacement matrix: n_surf rows of n_struct columns.
  std::tie(n_surf, n_struct) = read_coupling_sizes();
  // Here the surface points are shared out, whereas the load matrix was divided by structural
  // nodes.
  const std::vector<int> vshares = row_shares(n_surf, nproc, "DISPLACEMENT");
  write_shares("./COUPLING/vpart.dat", vshares);
  line = "     CSD->CFD MATRIX TO CPU:";
  {
    RowStream rows(series_name(displacement_piece_name), n_struct, false);
    for (int p = 1; p <= nproc; ++p) {
      const int s = vshares[static_cast<std::size_t>(p - 1)];
      std::vector<double> part(static_cast<std::size_t>(s) * n_struct, 0.0);
      std::array<int, 4> h{};
      rows.fill(part, s, 0, s, h);
      // The row count s goes first in record 2 and the column count n_struct first in record 1, so
      // transfer_displacements_full reads the partition with rows_in_record1 false.
      write_partition(kDisplacementPartitionPrefix + part_suffix(p), part, n_struct, h[1], s, h[3]);
      line += suffix_text(p);
    }
  }
  console.line(line + " ");
}

namespace {

// A partition: its row count (from record 1 or 2) and its values, column-major rows x cols.
std::vector<double> read_partition(const std::string& name, bool rows_in_record1, int cols, int& rows) {
  RecordReader in(name);
  const std::vector<std::int32_t> r1 = in.read_ints();
  const std::vector<std::int32_t> r2 = in.read_ints();
  const std::vector<std::int32_t>& r = rows_in_record1 ? r1 : r2;
  if (r.empty()) fatal("ERROR: " + name + ": THE HEADER RECORD HOLDS NO ROW COUNT");
  rows = r[0];
  if (rows < 0) fatal("ERROR: " + name + ": ROW COUNT " + std::to_string(rows));
  // The header's row count times the caller's column count decides how many value records are
  // read, so cols must match the matrix that was partitioned.
  std::vector<double> h(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (double& v : h) {
    const std::vector<double> one = in.read_reals();
    if (one.empty()) fatal("ERROR: " + name + ": AN EMPTY VALUE RECORD");
    v = one[0];
  }
  return h;
}

}  // namespace

void transfer_loads_full(const LoadMesh& f, int nloadpts, std::vector<double>& F, int nn,
                         const std::string& prefix, const ForceScales& scales, int iproc) {
  const double s = scales.force_scale();
  // Processes count from 0 and partition files from 1, so process 0 reads "_001".
  const std::string name = series_name(prefix) + part_suffix(iproc + 1);
  int m = 0;
  const std::vector<double> h = read_partition(name, true, nloadpts, m);
  // The partition has to cover every structural node, because its row i is written straight to
  // node i of F.
  if (m != nn)
    fatal("ERROR: " + name + ": " + std::to_string(m) + " STRUCTURAL-NODE ROWS; THE MODAL MODEL HAS " +
          std::to_string(nn) + " NODES");
  F.assign(static_cast<std::size_t>(nn) * 3, 0.0);
  const std::vector<double>* comp[3] = {&f.x, &f.y, &f.z};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < m; ++i) {
      double sum = 0.0;
      for (int j = 0; j < nloadpts; ++j)
        sum += h[static_cast<std::size_t>(i) + static_cast<std::size_t>(m) * j] * (*comp[c])[static_cast<std::size_t>(j)];
      // The scale is applied once to the finished sum, outside the inner loop.
      F[static_cast<std::size_t>(i) + static_cast<std::size_t>(nn) * c] = sum * s;
    }
}

std::vector<double> read_surface_reference(int n) {
  std::vector<double> r(static_cast<std::size_t>(std::max(n, 0)) * 3, 0.0);
  ListReader in(kSurfaceData);
  const std::int64_t patches = in.read_int();
  int got = 0;
  // Reading stops as soon as n points are found: with patches of 3 and 4 points and n = 5, all of
  // the first and two points of the second are taken. Further points in the file are ignored.
  for (std::int64_t p = 0; p < patches && got < n; ++p) {
    const std::int64_t count = in.read_int();
    if (count < 0)
      fatal(std::string("ERROR: ") + kSurfaceData + ": PATCH " + std::to_string(p + 1) + " HAS " +
            std::to_string(count) + " POINTS");
    for (std::int64_t i = 0; i < count && got < n; ++i, ++got) {
      const auto v = in.reals(3);
      // A record's three coordinates go to three separate columns, n entries apart.
      for (int c = 0; c < 3; ++c)
        r[static_cast<std::size_t>(got) + static_cast<std::size_t>(n) * c] = v[static_cast<std::size_t>(c)];
    }
  }
  if (got < n)
    fatal(std::string("ERROR: ") + kSurfaceData + ": " + std::to_string(got) +
          " MOVING-SURFACE POINTS; THE COUPLING MATRIX HAS " + std::to_string(n) + " ROWS");
  return r;
}

void write_deformed_surface(const std::vector<double>& points, int n) {
  const char* names[3] = {"./AEROELAST/xvect", "./AEROELAST/yvect", "./AEROELAST/zvect"};
  for (int c = 0; c < 3; ++c) {
    std::ofstream out(names[c], std::ios::out | std::ios::trunc);
    if (!out) fatal(std::string("ERROR: CANNOT WRITE ") + names[c]);
    for (int i = 0; i < n; ++i)
      out << (fmt::FreeLine() << points[static_cast<std::size_t>(i) + static_cast<std::size_t>(n) * c]).str() << '\n';
    // Closing flushes the buffered text, so the check after it also catches a write that fails
    // only at that moment.
    out.close();
    if (!out) fatal(std::string("ERROR: CANNOT WRITE ") + names[c]);
  }
}

namespace {

// Structural displacement d = (X + L u) - X of every node and direction (column-major nn x 3).
std::vector<double> structural_displacements(const std::vector<double>& X, int nc, int nn,
                                             double length) {
  const std::vector<double> u = read_modal_values(kNodalDisplacements, nc * nn);
  std::vector<double> d(static_cast<std::size_t>(nn) * 3);
  for (int c = 0; c < 3; ++c)
    for (int n = 0; n < nn; ++n) {
      const std::size_t e = static_cast<std::size_t>(n) + static_cast<std::size_t>(nn) * c;
      // The sum and difference round L u to the precision of the coordinate, the same expression
      // as in the compact transfer. u is stored component after component, so node n of direction
      // c lies at c * nn + n, and nc must be at least 3.
      d[e] = (X[e] + length * u[static_cast<std::size_t>(c * nn + n)]) - X[e];
    }
  return d;
}

}  // namespace

void transfer_displacements_full(const std::vector<double>& X, int nc, int nn,
                                 const std::string& prefix, double length, int iproc,
                                 std::ostream* aero_history, Console& console) {
  const auto [n_surf, n_struct] = read_coupling_sizes();
  // This is checked before the matrix is read, since nn is then used as its column count. The
  // message goes to the console as well as into the fatal error.
  if (n_struct != nn) {
    console.line((fmt::FreeLine() << "ERROR n_struct IN coupling.dat INCOMPATIBLE").str());
    fatal("ERROR n_struct IN coupling.dat INCOMPATIBLE: " + std::to_string(n_struct) +
          " STRUCTURAL NODES THERE, " + std::to_string(nn) + " IN THE MODAL MODEL");
  }
  const std::vector<double> ref = read_surface_reference(n_surf);
  const std::vector<double> d = structural_displacements(X, nc, nn, length);
  const std::string name = series_name(prefix) + part_suffix(iproc + 1);
  int m = 0;
  const std::vector<double> h = read_partition(name, false, nn, m);
  // With m equal to n_surf, the rows of the partition line up one to one with the reference
  // points.
  if (m != n_surf)
    fatal("ERROR: " + name + ": " + std::to_string(m) + " SURFACE-POINT ROWS; " + kCouplingSizes +
          " GIVES " + std::to_string(n_surf));
  std::vector<double> s(static_cast<std::size_t>(n_surf) * 3, 0.0);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < m; ++i) {
      double sum = 0.0;
      for (int j = 0; j < nn; ++j)
        sum += h[static_cast<std::size_t>(i) + static_cast<std::size_t>(m) * j] *
               d[static_cast<std::size_t>(j) + static_cast<std::size_t>(nn) * c];
      s[static_cast<std::size_t>(i) + static_cast<std::size_t>(n_surf) * c] = sum;
    }
  // The matrix acts on displacements and the reference is added afterwards, so zero displacement
  // returns the reference surface whatever the weights are.
  for (std::size_t e = 0; e < s.size(); ++e) s[e] += ref[e];
  if (aero_history) write_aero_zone(*aero_history, s, n_surf);
  write_deformed_surface(s, n_surf);
}

}  // namespace kes::solver::aeroelastic
