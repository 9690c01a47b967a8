#include "tarvel/grid_writers.hpp"

#include <fstream>

#include "common/error.hpp"
#include "common/format.hpp"

namespace kes::tarvel {

namespace {

std::ofstream open_output(const std::string& name) {
  std::ofstream out(name, std::ios::trunc);
  if (!out) fatal("ERROR: tarvel: cannot create " + name);
  return out;
}

void close_output(std::ofstream& out, const std::string& name) {
  out.close();
  if (!out) fatal("ERROR: tarvel: cannot write " + name);
}

void write_block(std::ofstream& out, const Mesh& mesh, int i0, int i1, const FaceRecords& faces) {
  out << (fmt::FreeLine() << (i1 - i0 + 1) << (mesh.jm + 1) << 1).str() << '\n';
  const std::string zero = fmt::F(0.0, 22, 16);
  for (int j = 0; j <= mesh.jm; ++j)
    for (int i = i0; i <= i1; ++i)
      out << fmt::F(mesh.X(i, j), 22, 16) << zero << fmt::F(mesh.Y(i, j), 22, 16) << '\n';
  for (const FaceRecord& f : faces) out << (fmt::FreeLine() << f[0] << f[1] << f[2]).str() << '\n';
}

// The version number is a single-precision value in the file's header.
std::string header(int nblock) {
  return (fmt::FreeLine() << nblock << 1 << static_cast<double>(2.5f)).str();
}

}  // namespace

void write_single_block_grid(Console& console, const Mesh& mesh, const FaceRecords& faces,
                             const std::string& name) {
  console.line("Writing single block grid to file: " + name);
  std::ofstream out = open_output(name);
  out << header(1) << '\n';
  write_block(out, mesh, 0, mesh.im, faces);
  close_output(out, name);
}

void write_three_block_grid(Console& console, const Mesh& mesh, int ni, int nwake,
                            const std::string& name) {
  (void)ni;
  console.line("Writing three block grid to file: " + name);
  std::ofstream out = open_output(name);
  out << header(3) << '\n';
  write_block(out, mesh, 0, nwake, kCMeshFaces[0]);
  write_block(out, mesh, nwake, mesh.im - nwake, kCMeshFaces[1]);
  write_block(out, mesh, mesh.im - nwake, mesh.im, kCMeshFaces[2]);
  close_output(out, name);
}

void write_grid_tecplot(Console& console, const Mesh& mesh, const std::string& name) {
  console.line("Writing grid to Tecplot file: " + name);
  console.line("  ");
  std::ofstream out = open_output(name);
  out << "VARIABLES= \"X\" \"Y\" \"Z\"" << '\n';
  out << "ZONE I=" << fmt::I(mesh.im + 1, 5) << " J=" << fmt::I(mesh.jm + 1, 5)
      << " ,K=1,F=POINT" << '\n';
  const std::string zero = fmt::F(0.0, 13, 7);
  for (int j = 0; j <= mesh.jm; ++j)
    for (int i = 0; i <= mesh.im; ++i)
      out << fmt::F(mesh.X(i, j), 13, 7) << zero << fmt::F(mesh.Y(i, j), 13, 7) << '\n';
  close_output(out, name);
}

}  // namespace kes::tarvel
