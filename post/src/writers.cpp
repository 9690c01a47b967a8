/*
 * Formats nodal flow results as Tecplot text on a caller's stream and as one VTK file per block.
 * For a given block write_tecplot_zone has to run first: it computes the derived values while
 * printing and stores them in DerivedFields, which write_vtk_block only reads. Both reduce a
 * two-dimensional grid to its k = 0 plane. The last two functions recognise and clear leftover
 * temporary files.
 */
#include "post/writers.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "common/whole_file.hpp"

namespace kes::post {

namespace fs = std::filesystem;

void write_tecplot_header(std::ostream& out) {
  out << "TITLE=\"KESTRAN output. kestranpost\"\n";
  out << "VARIABLES=\"X\"\"Y\"\"Z\"\"RHO\"\"XM\"\"YM\"\"ZM\"\"Cp\"\"M\"\"Vort\"\"Ent\"\"Lambda2\"\"mut\"\n";
}

std::string tecplot_zone_line(int imax, int jmax, int kmax) {
  return "ZONE I=" + fmt::I(imax, 4) + " J=" + fmt::I(jmax, 4) + " K=" + fmt::I(kmax, 4) +
         " F=POINT";
}

// The field widths add up to 3*12 + 8*10 + 11 + 9 = 136 characters, the length reserved. The order
// of v must follow the VARIABLES list of the header, since the columns carry no names.
std::string tecplot_point_record(const double (&v)[13]) {
  std::string s;
  s.reserve(136);
  for (int n = 0; n < 3; ++n) s += fmt::F(v[n], 12, 6);
  for (int n = 3; n < 11; ++n) s += fmt::F(v[n], 10, 6);
  s += fmt::F(v[11], 11, 7);
  s += fmt::F(v[12], 9, 2);
  return s;
}

void write_tecplot_zone(std::ostream& out, const BlockDims& d, bool two_d, const BlockNodes& nodes,
                        NodeFields& nf, PostFrame& frame, DerivedFields& derived) {
  out << tecplot_zone_line(d.imax, d.jmax, two_d ? 1 : d.kmax) << '\n';
  // Comes before the loop because derive_node_quantities takes the frame at every node.
  set_block_rotation(frame);
  // Must agree with the K just written: a reader expects I*J*K records, i running fastest.
  const int klast = two_d ? 0 : d.kmax - 1;
  for (int k = 0; k <= klast; ++k)
    for (int j = 0; j < d.jmax; ++j)
      for (int i = 0; i < d.imax; ++i) {
        const double x = nodes.x(i, j, k), y = nodes.y(i, j, k), z = nodes.z(i, j, k);
        const NodeQuantities q = derive_node_quantities(
            frame, x, y, z, nf.rho(i, j, k), nf.mx(i, j, k), nf.my(i, j, k), nf.mz(i, j, k),
            nf.p(i, j, k), nf.vort(i, j, k), nf.lambda2(i, j, k));
        const double v[13] = {x, y, z, nf.rho(i, j, k), nf.mx(i, j, k), nf.my(i, j, k),
                              nf.mz(i, j, k), q.cp, q.mach, nf.vort(i, j, k), q.ent,
                              nf.lambda2(i, j, k), nf.mut(i, j, k)};
        out << tecplot_point_record(v) << '\n';
        derived.cp(i, j, k) = q.cp;
        derived.mach(i, j, k) = q.mach;
        derived.ent(i, j, k) = q.ent;
      }
}

void write_vtk_block(int block, const BlockDims& d, bool two_d, const BlockNodes& nodes,
                     const DerivedFields& derived, const fs::path& folder) {
  const fs::path path = folder / vtk_block_file_name(block);
  WholeFile file(path);
  std::ofstream& out = file.out();
  const int kn = two_d ? 1 : d.kmax;
  // The cast comes first so that the whole product is 64-bit; 2000 x 2000 x 1000 nodes would
  // overflow a 32-bit int.
  const long long npoints = static_cast<long long>(d.imax) * d.jmax * kn;
  out << "# vtk DataFile Version 2.0\n";
  out << "TITLE\n";
  out << "ASCII\n";
  out << "DATASET STRUCTURED_GRID\n";
  out << "DIMENSIONS " << fmt::I(d.imax, 5) << fmt::I(d.jmax, 5) << fmt::I(kn, 5) << '\n';
  out << "POINTS" << fmt::I(npoints, 10) << " float\n";
  for (int k = 0; k < kn; ++k)
    for (int j = 0; j < d.jmax; ++j)
      for (int i = 0; i < d.imax; ++i)
        out << fmt::F(nodes.x(i, j, k), 14, 8) << fmt::F(nodes.y(i, j, k), 14, 8)
            << fmt::F(nodes.z(i, j, k), 14, 8) << '\n';
  out << "POINT_DATA " << fmt::I(npoints, 10) << '\n';
  const BlockArray* values[3] = {&derived.cp, &derived.mach, &derived.ent};
  const char* names[3] = {"Cp", "Mach", "Entropy"};
  for (int q = 0; q < 3; ++q) {
    out << " SCALARS " << names[q] << " float 1\n";
    out << " LOOKUP_TABLE default\n";
    for (int k = 0; k < kn; ++k)
      for (int j = 0; j < d.jmax; ++j)
        for (int i = 0; i < d.imax; ++i) out << fmt::F((*values[q])(i, j, k), 14, 8) << '\n';
  }
  file.commit();
}

bool is_post_temporary_name(const std::string& name) {
  // regex_match needs the whole name to fit, so ".flow012.vtk.part-a1B2c3" matches while the
  // finished "flow012.vtk" does not.
  static const std::regex pattern(
      R"(\.(gridhead\.temp-|tagfile\.temp-|flowfield\.plt\.part-|flow[0-9]{3}\.vtk\.part-)[A-Za-z0-9]{6})");
  return std::regex_match(name, pattern);
}

int remove_stale_temporaries(const fs::path& folder) {
  // The kes:: is needed: unqualified, the name would find this one-argument function, which hides
  // the two-argument one.
  return kes::remove_stale_temporaries(folder, is_post_temporary_name);
}

}  // namespace kes::post
