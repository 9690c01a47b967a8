/*
 * Moves wall loads to structural nodes and node displacements to surface points through sparse row
 * lists. Both transfers pass the two header records, take the row capacity from rbfcouple.ctr and
 * then read the rows, because the capacity sets the storage stride and the upper bound on each
 * count. Loads use the transpose, scattering each row's force over the nodes it names;
 * displacements use the matrix itself, gathering node values into each row. The three directions
 * are separate passes over one loaded matrix.
 */
#include <cstring>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"
#include "solver/aeroelastic/coupling.hpp"
#include "solver/aeroelastic/displacements.hpp"
#include "solver/aeroelastic/history.hpp"
#include "solver/aeroelastic/newmark.hpp"

namespace kes::solver::aeroelastic {

int read_row_capacity(const std::filesystem::path& path) {
  ListReader in(path);
  in.skip(14);
  const std::string line = in.line();
  std::string field = line.substr(0, std::min<std::size_t>(5, line.size()));
  std::string digits;
  // Blanks are dropped inside the field as well as at its ends, so a field holding " 1 2 " reads
  // as 12.
  for (char ch : field)
    if (ch != ' ' && ch != '\t' && ch != '\r') digits += ch;
  if (digits.empty()) return 0;
  std::int64_t m = 0;
  if (!parse_int(digits, m) || m < 0)
    fatal("ERROR: " + path.string() + ": LINE 15: \"" + field + "\" IS NOT A ROW CAPACITY (I5)");
  return static_cast<int>(m);
}

// The caller sets h.rows and h.capacity first, since they size the arrays. Slots beyond a row's
// count keep node 0 and weight 0, and the products skip them by looping to the count.
void read_compact_coupling_rows(RecordReader& in, int ns, CompactCouplingMatrix& h) {
  const int R = std::max(h.rows, 0), M = std::max(h.capacity, 0);
  h.count.assign(static_cast<std::size_t>(R), 0);
  h.node.assign(static_cast<std::size_t>(R) * M, 0);
  h.weight.assign(static_cast<std::size_t>(R) * M, 0.0);
  for (int i = 0; i < R; ++i) {
    const std::vector<std::int32_t> c = in.read_ints();
    if (c.empty()) fatal("ERROR: " + in.name() + ": ROW " + std::to_string(i + 1) + ": NO COUNT");
    const int count = c[0];
    if (count < 0 || count > M)
      fatal("ERROR: " + in.name() + ": ROW " + std::to_string(i + 1) + " HAS " + std::to_string(count) +
            " ENTRIES; THE ROW CAPACITY OF rbfcouple.ctr IS " + std::to_string(M));
    h.count[static_cast<std::size_t>(i)] = count;
    for (int k = 0; k < count; ++k) {
      const std::vector<std::byte> rec = in.read();
      if (rec.size() < 12)
        fatal("ERROR: " + in.name() + ": ROW " + std::to_string(i + 1) + ": A SHORT ENTRY RECORD");
      std::int32_t node = 0;
      double weight = 0.0;
      // An entry record packs a 4-byte node number directly before an 8-byte weight. The weight
      // therefore starts at offset 4, and copying bytes avoids reading a misaligned double.
      std::memcpy(&node, rec.data(), 4);
      std::memcpy(&weight, rec.data() + 4, 8);
      // The products index with node - 1 and make no range check of their own, so they depend on
      // this one.
      if (node < 1 || node > ns)
        fatal("ERROR: " + in.name() + ": ROW " + std::to_string(i + 1) + ": NODE " +
              std::to_string(node) + " OUTSIDE 1 TO " + std::to_string(ns));
      h.node[static_cast<std::size_t>(i) * M + k] = node;
      h.weight[static_cast<std::size_t>(i) * M + k] = weight;
    }
  }
}

// Several rows may name the same node, so contributions add up: weights 0.25 and 0.5 on row values
// 8 and 4 give that node 2 + 2 = 4. Building the sum in w lets x and y be the same vector.
void apply_rbf_coupling_component(const CompactCouplingMatrix& h, const std::vector<double>& x,
                                  int ns, std::vector<double>& y) {
  std::vector<double> w(static_cast<std::size_t>(std::max(ns, 0)), 0.0);
  for (int i = 0; i < h.rows; ++i)
    for (int k = 0; k < h.count[static_cast<std::size_t>(i)]; ++k) {
      const std::size_t e = static_cast<std::size_t>(i) * h.capacity + k;
      w[static_cast<std::size_t>(h.node[e] - 1)] += h.weight[e] * x[static_cast<std::size_t>(i)];
    }
  y = std::move(w);
}

// x and y must be different vectors, because y is cleared before x is read. A row without entries
// yields 0.
void interpolate_rbf_coupling_component(const CompactCouplingMatrix& h, int ns,
                                        const std::vector<double>& x, std::vector<double>& y) {
  y.assign(static_cast<std::size_t>(std::max(h.rows, 0)), 0.0);
  for (int i = 0; i < h.rows; ++i) {
    double s = 0.0;
    for (int k = 0; k < h.count[static_cast<std::size_t>(i)]; ++k) {
      const std::size_t e = static_cast<std::size_t>(i) * h.capacity + k;
      s += h.weight[e] * x[static_cast<std::size_t>(h.node[e] - 1)];
    }
    y[static_cast<std::size_t>(i)] = s;
  }
}

void transfer_loads_rbf(const LoadMesh& f, int nloadpts, std::vector<double>& F, int ns,
                        const std::string& matrix_file, const ForceScales& scales) {
  RecordReader in(matrix_file);
  in.read();  // header value, not interpreted
  in.read();  // the row count is the caller's load-point count
  CompactCouplingMatrix h;
  h.rows = nloadpts;
  h.capacity = read_row_capacity();
  read_compact_coupling_rows(in, ns, h);
  const double s = scales.force_scale();
  F.assign(static_cast<std::size_t>(ns) * 3, 0.0);
  const std::vector<double>* comp[3] = {&f.x, &f.y, &f.z};
  std::vector<double> scaled(static_cast<std::size_t>(nloadpts)), y;
  for (int c = 0; c < 3; ++c) {
    // The scale goes in before the product here, while the full-format transfer multiplies the
    // finished sum, so the last digits can differ.
    for (int i = 0; i < nloadpts; ++i) scaled[static_cast<std::size_t>(i)] = (*comp[c])[static_cast<std::size_t>(i)] * s;
    apply_rbf_coupling_component(h, scaled, ns, y);
    std::copy(y.begin(), y.end(), F.begin() + static_cast<std::ptrdiff_t>(ns) * c);
  }
}

void transfer_displacements_rbf(const std::vector<double>& X, int nc, int ns,
                                const std::string& matrix_file, double length,
                                std::ostream* aero_history) {
  RecordReader in(matrix_file);
  in.read();  // header value, not interpreted
  const std::vector<std::int32_t> r = in.read_ints();
  // The file's own count sizes the reference points, the matrix and the result, so the three
  // agree.
  if (r.empty() || r[0] < 0) fatal("ERROR: " + matrix_file + ": RECORD 2 HOLDS NO ROW COUNT");
  const int R = r[0];
  const std::vector<double> ref = read_surface_reference(R);
  CompactCouplingMatrix h;
  h.rows = R;
  h.capacity = read_row_capacity();
  read_compact_coupling_rows(in, ns, h);
  const std::vector<double> u = read_modal_values(kNodalDisplacements, nc * ns);
  std::vector<double> p(static_cast<std::size_t>(R) * 3, 0.0), d(static_cast<std::size_t>(ns)), y;
  for (int c = 0; c < 3; ++c) {
    for (int j = 0; j < ns; ++j) {
      const std::size_t e = static_cast<std::size_t>(j) + static_cast<std::size_t>(ns) * c;
      // Adding and subtracting X rounds L u to the precision of the coordinate; shortening this to
      // L u can change the last digits. The loop reads three components, so nc must be at least 3.
      d[static_cast<std::size_t>(j)] = (X[e] + length * u[static_cast<std::size_t>(c * ns + j)]) - X[e];
    }
    interpolate_rbf_coupling_component(h, ns, d, y);
    for (int i = 0; i < R; ++i)
      p[static_cast<std::size_t>(i) + static_cast<std::size_t>(R) * c] =
          y[static_cast<std::size_t>(i)] + ref[static_cast<std::size_t>(i) + static_cast<std::size_t>(R) * c];
  }
  if (aero_history) write_aero_zone(*aero_history, p, R);
  write_deformed_surface(p, R);
}

}  // namespace kes::solver::aeroelastic
