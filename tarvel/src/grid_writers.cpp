/*
 * Writes a finished mesh as text, either as one grid block, as three blocks cut from a C-mesh, or
 * as a Tecplot zone. The mesh plane goes out as x and z, with a constant zero in the y column
 * between them. The two grid forms share write_block, and all coordinates pass through
 * coordinate_field, which stops the run on a value that does not fit. The file is committed only
 * after the last value has been written, so such a stop comes before the commit.
 */
#include "tarvel/grid_writers.hpp"

#include <fstream>

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "common/whole_file.hpp"

namespace kes::tarvel {

namespace {

// A coordinate in its fixed field. The grid readers take the values free-form, so each field
// must begin with a blank: a value whose digits fill the field (a far field beyond about 1000
// chords) would run into its neighbour and make the file unreadable to the rest of the chain.
std::string coordinate_field(double v, int width, int decimals, const std::string& name) {
  // Both field shapes in use, 22.16 and 13.7, leave four places before the point once the blank is
  // taken: 9999 fits, and so does -999, but -1000 does not.
  const std::string text = fmt::F(v, width, decimals);
  if (text.empty() || text[0] != ' ' || text.find('*') != std::string::npos)
    fatal("ERROR: tarvel: " + name + ": COORDINATE " + fmt::real_text(v) + " DOES NOT FIT ITS FIELD F" +
          std::to_string(width) + "." + std::to_string(decimals) +
          " WITH A SEPARATING BLANK: MAKE THE FAR FIELD SMALLER");
  return text;
}

// Writes the columns i0 to i1, both included, with i running fastest, followed by one line per
// face record.
void write_block(std::ostream& out, const Mesh& mesh, int i0, int i1, const FaceRecords& faces,
                 const std::string& name) {
  out << (fmt::FreeLine() << (i1 - i0 + 1) << (mesh.jm + 1) << 1).str() << '\n';
  const std::string zero = fmt::F(0.0, 22, 16);
  for (int j = 0; j <= mesh.jm; ++j)
    for (int i = i0; i <= i1; ++i)
      out << coordinate_field(mesh.X(i, j), 22, 16, name) << zero
          << coordinate_field(mesh.Y(i, j), 22, 16, name) << '\n';
  for (const FaceRecord& f : faces) out << (fmt::FreeLine() << f[0] << f[1] << f[2]).str() << '\n';
}

// The version number is a single-precision value in the file's header.
std::string header(int nblock) {
  return (fmt::FreeLine() << nblock << 1 << static_cast<double>(2.5f)).str();
}

}  // namespace

// Tests each file name the run will use against the input surface file. A C-mesh has two more
// names to test than the other meshes.
void check_output_names(const std::string& stem, bool c_mesh, const std::string& surface_file) {
  const std::string surface = surface_file.substr(0, surface_file.find(' '));
  std::vector<std::string> names = {stem + ".mxg", stem + ".plt"};
  if (c_mesh) {
    names.push_back(stem + ".srf");
    names.push_back(stem + ".srf.plt");
  }
  for (const std::string& name : names)
    check_output_file_name("tarvel.conf: output.gridfile", name, {surface});
}

void write_single_block_grid(Console& console, const Mesh& mesh, const FaceRecords& faces,
                             const std::string& name) {
  console.line("Writing single block grid to file: " + name);
  WholeFile file(name);
  std::ofstream& out = file.out();
  out << header(1) << '\n';
  write_block(out, mesh, 0, mesh.im, faces, name);
  file.commit();
}

void write_three_block_grid(Console& console, const Mesh& mesh, int ni, int nwake,
                            const std::string& name) {
  (void)ni;
  console.line("Writing three block grid to file: " + name);
  WholeFile file(name);
  std::ofstream& out = file.out();
  out << header(3) << '\n';
  // Neighbouring blocks both contain the column where they meet, so those nodes are written twice.
  // With mesh.im = 10 and nwake = 2 the blocks cover 0 to 2, 2 to 8 and 8 to 10, which is 3, 7 and
  // 3 columns.
  write_block(out, mesh, 0, nwake, kCMeshFaces[0], name);
  write_block(out, mesh, nwake, mesh.im - nwake, kCMeshFaces[1], name);
  write_block(out, mesh, mesh.im - nwake, mesh.im, kCMeshFaces[2], name);
  file.commit();
}

void write_grid_tecplot(Console& console, const Mesh& mesh, const std::string& name) {
  console.line("Writing grid to Tecplot file: " + name);
  console.line("  ");
  WholeFile file(name);
  std::ofstream& out = file.out();
  out << "VARIABLES= \"X\" \"Y\" \"Z\"" << '\n';
  out << "ZONE I=" << fmt::I(mesh.im + 1, 5) << " J=" << fmt::I(mesh.jm + 1, 5)
      << " ,K=1,F=POINT" << '\n';
  const std::string zero = fmt::F(0.0, 13, 7);
  for (int j = 0; j <= mesh.jm; ++j)
    for (int i = 0; i <= mesh.im; ++i)
      out << coordinate_field(mesh.X(i, j), 13, 7, name) << zero
          << coordinate_field(mesh.Y(i, j), 13, 7, name) << '\n';
  file.commit();
}

}  // namespace kes::tarvel
