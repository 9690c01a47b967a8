#include "tarvel/mesh_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/cell_folds.hpp"
#include "common/error.hpp"
#include "common/format.hpp"
#include "tarvel/surface.hpp"

namespace kes::tarvel {

namespace {

// The block as the grid file holds it: the generator's x as x, 0 as y, its y as z.
grid::GridBlock file_block(const Mesh& mesh, int i0, int i1) {
  grid::GridBlock g;
  g.dims = {i1 - i0 + 1, mesh.jm + 1, 1};
  const std::size_t n = static_cast<std::size_t>(g.dims.imax) * g.dims.jmax;
  g.x.resize(n);
  g.y.assign(n, 0.0);
  g.z.resize(n);
  for (int j = 0; j <= mesh.jm; ++j)
    for (int i = i0; i <= i1; ++i) {
      const std::size_t s = g.node_index(i - i0 + 1, j + 1, 1);
      g.x[s] = mesh.X(i, j);
      g.z[s] = mesh.Y(i, j);
    }
  return g;
}

// " (nearest point of <file>: line N, x = .., y = ..)" for a node at the surface.
std::string nearest_surface_point(const TarvelSettings& st, double x, double y) {
  const SurfacePointFile f = read_surface_point_file(st.surface_file);
  std::vector<Point2> p = f.points;
  rotate_points_about(st.rotation, 0.25, 0.0, p);
  std::size_t best = 0;
  for (std::size_t k = 1; k < p.size(); ++k)
    if (std::hypot(p[k].x - x, p[k].y - y) < std::hypot(p[best].x - x, p[best].y - y)) best = k;
  const std::size_t line = 3 + (f.reversed ? p.size() - 1 - best : best);
  return "; the nearest point of the surface-point file " + st.surface_file + " is on its line " +
         std::to_string(line) + " (x = " + fmt::real_text(f.points[best].x) + ", y = " +
         fmt::real_text(f.points[best].y) + "): look for points out of order or a surface that crosses itself there";
}

// How far the section's leading edge may lie from x = 0 and its chord from 1 for the points to
// count as given in chords.
constexpr double kChordTolerance = 0.01;

// "; the surface points must be in chords ..." when the points of the surface-point file are not
// in chord units, "" when they are. The generator maps a unit-chord reference profile onto the
// section and moves the mesh by the offsets between the two: a section of another size (half a
// chord, ten chords) gives offsets of its own size, and the mesh folds at the leading edge.
std::string chord_units_note(const TarvelSettings& st) {
  const SurfacePointFile f = read_surface_point_file(st.surface_file);
  if (f.points.empty()) return {};
  double low = std::numeric_limits<double>::max(), high = -low;
  for (const Point2& p : f.points) {
    low = std::min(low, p.x);
    high = std::max(high, p.x);
  }
  const double chord = high - low;
  if (std::fabs(low) <= kChordTolerance && std::fabs(chord - 1.0) <= kChordTolerance) return {};
  return "; the surface points must be in chords, with the leading edge at (0, 0) and the trailing "
         "edge at (1, 0), but those of " + st.surface_file + " run from x = " + fmt::real_text(low) +
         " to x = " + fmt::real_text(high) + " (a chord of " + fmt::real_text(chord) +
         "): move the leading edge to x = 0 and divide the points by the chord";
}

}  // namespace

void check_mesh_before_writing(const Mesh& mesh, const TarvelSettings& st, int nwake) {
  const bool aerofoil = st.mesh_type != MeshType::Nozzle;
  for (std::size_t k = 0; k < mesh.x.size(); ++k) {
    if (!std::isfinite(mesh.x[k]) || !std::isfinite(mesh.y[k])) {
      const int i = static_cast<int>(k % static_cast<std::size_t>(mesh.im + 1));
      const int j = static_cast<int>(k / static_cast<std::size_t>(mesh.im + 1));
      fatal("ERROR: tarvel: the mesh has a non-finite coordinate at i = " + std::to_string(i) +
            ", j = " + std::to_string(j) +
            (aerofoil ? " (check the surface points of " + st.surface_file + ")" : std::string()) +
            "; no grid file written" + (aerofoil ? chord_units_note(st) : std::string()));
    }
  }

  struct Range {
    int first, last;
  };
  std::vector<Range> blocks;
  if (st.mesh_type == MeshType::C)
    blocks = {{0, nwake}, {nwake, mesh.im - nwake}, {mesh.im - nwake, mesh.im}};
  else
    blocks = {{0, mesh.im}};
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const grid::GridBlock g = file_block(mesh, blocks[b].first, blocks[b].last);
    const std::optional<grid::FoldedCorner> f = grid::find_folded_corner(g, true, true);
    if (!f) continue;
    // Back to the generator's own indices: i from the start of the whole mesh, j from 0.
    const int ci = blocks[b].first + f->i - 1, cj = f->j - 1;
    const int ni = blocks[b].first + f->ni - 1, nj = f->nj - 1;
    const double x = mesh.X(ni, nj), y = mesh.Y(ni, nj);
    std::string msg = "ERROR: tarvel: the mesh is not written: in block " + std::to_string(b + 1) +
                      " the cell between nodes i = " + std::to_string(ci) + ".." + std::to_string(ci + 1) +
                      ", j = " + std::to_string(cj) + ".." + std::to_string(cj + 1) +
                      (f->zero ? " has no area at its corner i = " : " is folded at its corner i = ") +
                      std::to_string(ni) + ", j = " + std::to_string(nj) + " (x = " + fmt::real_text(x) +
                      ", y = " + fmt::real_text(y) + ")" +
                      (f->zero ? ": two of its nodes coincide or three lie on a line"
                               : ": its edges turn the other way from the rest of the mesh (the solver "
                                 "refuses such a grid)");
    const bool surface_block = st.mesh_type == MeshType::O || (st.mesh_type == MeshType::C && b == 1);
    // A section that is not in chords explains a fold anywhere; the nearest point of the file is
    // the clue for a section in chords.
    const std::string chords = aerofoil ? chord_units_note(st) : std::string();
    msg += chords;
    if (aerofoil && chords.empty() && surface_block && nj <= 1) msg += nearest_surface_point(st, x, y);
    if (st.mesh_type == MeshType::C && b != 1)
      msg += "; the cell lies in the wake: a larger grid.farfield gives the wake more room";
    fatal(msg);
  }
}

}  // namespace kes::tarvel
