/*
 * Writes the structural model, control files, coupling matrices and point lists that an
 * aeroelastic run reads, as free-form text or as binary records. The text writers share open_text
 * and real, so folders are created and numbers formatted in one way; the compact matrix goes
 * through RecordWriter instead. The last function joins these writers with the grid helpers into a
 * complete small case in the current folder and returns its grid.
 */
#include "support/aeroelastic_files.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <stdexcept>

#include "common/format.hpp"
#include "common/records.hpp"
#include "support/grids.hpp"
#include "support/run_folder.hpp"

namespace kes::testing {

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, because an ofstream does not, and replaces an existing file. A
// bare name such as modal.dat has no folder part and skips that step.
std::ofstream open_text(const fs::path& path) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return out;
}

std::string real(double v) { return fmt::real_text(v); }

}  // namespace

void write_modal_model(const fs::path& path, const ModalModelSpec& s) {
  std::ofstream out = open_text(path);
  const int nm = static_cast<int>(s.frequencies.size());
  out << "Modal model written by the test support\n";
  out << "\n";
  out << nm << "   number of modes\n";
  out << "natural frequencies (Hz)\n";
  for (double f : s.frequencies) out << real(f) << '\n';
  out << "number of nodes\n";
  out << s.nn << '\n';
  out << "components per node\n";
  out << s.nc << '\n';
  out << "mode shapes follow\n\n-----\n";
  for (int m = 0; m < nm; ++m) {
    out << "mode " << (m + 1) << '\n';
    for (int n = 0; n < s.nn; ++n) {
      // A mode's shape is stored flat, node by node, and needs nn * nc values: with nc = 3,
      // component c = 2 of node n = 1 is entry 1 * 3 + 2 = 5.
      for (int c = 0; c < s.nc; ++c)
        out << ' ' << real(s.shapes[static_cast<std::size_t>(m)][static_cast<std::size_t>(n * s.nc + c)]);
      out << '\n';
    }
  }
  out << "node coordinates\n";
  for (int n = 0; n < s.nn; ++n)
    out << real(s.coordinates[static_cast<std::size_t>(3 * n)]) << ' '
        << real(s.coordinates[static_cast<std::size_t>(3 * n + 1)]) << ' '
        << real(s.coordinates[static_cast<std::size_t>(3 * n + 2)]) << '\n';
}

void write_structure_ctr(const StructureControl& c, const fs::path& path) {
  std::ofstream out = open_text(path);
  out << c.model_file << '\n';
  out << c.reference_mode << "    reference mode\n";
  out << c.modes_used << "    modes to use\n";
  out << c.subiterations << "    coupling sub-iterations\n";
  out << c.monitor_node << ' ' << c.monitor_component << "    monitoring node, component\n";
  out << c.displacement_matrix << '\n';
  out << c.load_matrix << '\n';
  out << c.matrix_format << "    matrix format\n";
  for (double z : c.damping) out << real(z) << '\n';
}

void write_compact_matrix(const fs::path& path, const std::vector<CompactRow>& rows, int header) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  RecordWriter w(path);
  const std::int32_t h[1] = {header};
  w.write_ints(h);
  const std::int32_t r[1] = {static_cast<std::int32_t>(rows.size())};
  w.write_ints(r);
  for (const CompactRow& row : rows) {
    const std::int32_t count[1] = {static_cast<std::int32_t>(row.size())};
    w.write_ints(count);
    for (const auto& [node, weight] : row) {
      // Node number and weight are copied into exactly 12 bytes; writing a struct of the two would
      // usually add padding and change the record length.
      std::byte bytes[12];
      const std::int32_t n = node;
      std::memcpy(bytes, &n, 4);
      std::memcpy(bytes + 4, &weight, 8);
      w.write(bytes);
    }
  }
  w.close();
}

void write_rbfcouple_ctr(int row_capacity, int a, int b, const fs::path& path) {
  std::ofstream out = open_text(path);
  for (int l = 1; l <= 11; ++l) out << "# coupling control line " << l << '\n';
  out << a << "   structural neighbours\n";
  out << b << "   aerodynamic neighbours\n";
  out << "row capacity:\n";
  out << fmt::I(row_capacity, 5) << "   entries per row\n";
}

void write_coupling_dat(int n_surf, int n_struct) {
  std::ofstream out = open_text("./COUPLING/coupling.dat");
  out << n_surf << ' ' << n_struct << '\n';
}

void write_full_pieces(const std::string& series, const std::vector<double>& matrix, int rows,
                       int cols, int rows_per_piece, bool load) {
  int piece = 0;
  // `rows_per_piece` must be positive for the loop to advance. Five rows in pieces of two give
  // files _001, _002 and _003 with 2, 2 and 1 rows.
  for (int first = 0; first < rows; first += rows_per_piece) {
    const int count = std::min(rows_per_piece, rows - first);
    ++piece;
    std::string suffix = std::to_string(piece);
    suffix.insert(0, 3 - suffix.size(), '0');
    std::ofstream out = open_text(series + "_" + suffix);
    // The row count stands on the first header line of a load piece but on the second line of the
    // other kind.
    if (load) {
      out << count << ' ' << 7 << '\n' << 11 << ' ' << piece << '\n';
    } else {
      out << 99 << ' ' << 7 << '\n' << count << ' ' << piece << '\n';
    }
    // The matrix is stored row by row but written column by column, starting again at column 0 in
    // each piece.
    for (int j = 0; j < cols; ++j)
      for (int i = 0; i < count; ++i)
        out << real(matrix[static_cast<std::size_t>(first + i) * cols + j]) << '\n';
  }
}

void write_load_mesh(const std::vector<double>& xyz) {
  std::ofstream out = open_text("./COUPLING/loadmeshcc.xyz");
  const std::size_t n = xyz.size() / 3;
  out << n << '\n';
  for (std::size_t i = 0; i < n; ++i)
    out << real(xyz[3 * i]) << ' ' << real(xyz[3 * i + 1]) << ' ' << real(xyz[3 * i + 2]) << '\n';
}

void write_surface_data(const std::vector<std::vector<double>>& patches) {
  std::ofstream out = open_text("./MOTION/surfdata.dat");
  out << patches.size() << '\n';
  for (const auto& p : patches) {
    out << p.size() / 3 << '\n';
    // Testing i + 2 against the size skips an incomplete last triple and avoids the unsigned wrap
    // that size() - 2 would give for an empty patch.
    for (std::size_t i = 0; i + 2 < p.size(); i += 3)
      out << real(p[i]) << ' ' << real(p[i + 1]) << ' ' << real(p[i + 2]) << " 0\n";
  }
}

std::vector<double> dense_of(const std::vector<CompactRow>& rows, int ncols) {
  std::vector<double> a(rows.size() * static_cast<std::size_t>(ncols), 0.0);
  // Entries naming the same node add up, and node n goes to column n - 1: a row {1, 0.5}, {1,
  // 0.25} gives 0.75 in column 0.
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (const auto& [node, w] : rows[i]) a[i * static_cast<std::size_t>(ncols) + static_cast<std::size_t>(node - 1)] += w;
  return a;
}

kes::grid::MultiblockGrid write_heave_twist_block_case(double frequency, int subiterations,
                                                       double damping) {
  // x runs from -1 to -1 + 8 * 0.5 = 3, exactly between the two structural nodes used below, so no
  // wall point lies outside them. The j-min face has code -1 and block 1, which
  // write_two_dimensional_coupling needs to take both load and surface points from it.
  kes::grid::GridBlock b = suite_block(9, 5, 1, -1.0, 0.0, 0.0, 0.5, 0.5);
  set_faces(b, {kes::grid::Patch{1, 0, 0}, kes::grid::Patch{1, 0, 0}, kes::grid::Patch{-1, 1, 0},
                kes::grid::Patch{1, 0, 0}, kes::grid::Patch{1, 0, 0}, kes::grid::Patch{1, 0, 0}});
  const kes::grid::MultiblockGrid grid = make_grid({b});
  make_run_folders();
  write_split_grid("grid.mxg", grid);
  write_two_dimensional_coupling(grid, {-1.0, 3.0});
  ModalModelSpec m;
  m.frequencies = {frequency};
  m.nn = 2;
  m.shapes = {{0, 0, 1, 0, 0, 0.5}};  // heave with some twist
  m.coordinates = {-1, 0, 0, 3, 0, 0};
  write_modal_model("modal.dat", m);
  StructureControl sc;
  sc.model_file = "modal.dat";
  sc.monitor_node = 1;
  sc.monitor_component = 3;
  sc.subiterations = subiterations;
  sc.damping = {damping};
  write_structure_ctr(sc);
  return grid;
}

}  // namespace kes::testing
