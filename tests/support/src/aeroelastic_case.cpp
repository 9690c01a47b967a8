/*
 * Turns the walls of a two-dimensional grid into the coupling and grid-motion input of an
 * aeroelastic run, written under the current folder. The section is treated as a slab one cell
 * width thick, whose walls give load points at mid-width and surface points on both node planes.
 * Each point is tied to the structural nodes by its x alone, and these weights become the two
 * compact matrices. Points and rows are collected in the same order, so row r of a matrix belongs
 * to point r of its list; the neighbour files use the surface point numbers too.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "common/format.hpp"
#include "support/aeroelastic_files.hpp"

namespace kes::testing {

namespace fs = std::filesystem;

namespace {

using P = std::array<double, 3>;

// Linear weights in x between neighbouring structural nodes (clamped at both ends).
CompactRow linear_row(double x, const std::vector<double>& nodes) {
  // Node numbers in the row are 1-based, and `nodes` must be ascending and not empty. For nodes
  // {-1, 3} and x = 0, w = (0 + 1) / 4 = 0.25, so the row is {1, 0.75}, {2, 0.25}; at x = 3 or
  // beyond it is {2, 1.0}.
  const int n = static_cast<int>(nodes.size());
  if (n == 1 || x <= nodes.front()) return {{1, 1.0}};
  if (x >= nodes.back()) return {{n, 1.0}};
  int k = 0;
  while (k + 1 < n - 1 && x > nodes[static_cast<std::size_t>(k + 1)]) ++k;
  const double a = nodes[static_cast<std::size_t>(k)], b = nodes[static_cast<std::size_t>(k + 1)];
  const double w = (x - a) / (b - a);
  return {{k + 1, 1.0 - w}, {k + 2, w}};
}

// The solver's one-cell width of a two-dimensional grid.
double cell_width(const kes::grid::MultiblockGrid& grid) {
  double smallest = 1.0e9, largest = -1.0e9;
  for (const auto& g : grid.blocks)
    for (int j = 2; j <= g.dims.jmax; ++j)
      for (int i = 2; i <= g.dims.imax; ++i) {
        const std::size_t s = g.node_index(i, j, 1);
        for (std::size_t o : {g.node_index(i, j - 1, 1), g.node_index(i - 1, j, 1)}) {
          const double dx = g.x[s] - g.x[o], dz = g.z[s] - g.z[o];
          const double e = std::sqrt(dx * dx + dz * dz);
          smallest = std::min(smallest, e);
          largest = std::max(largest, e);
        }
      }
  // Geometric mean of the shortest and longest edge measured: edges of 0.01 and 1 give a width of
  // 0.1.
  return std::sqrt(smallest * largest);
}

}  // namespace

int write_two_dimensional_coupling(const kes::grid::MultiblockGrid& grid,
                                   const std::vector<double>& nodes, double radius) {
  fs::create_directories("COUPLING");
  fs::create_directories("MOTION");
  fs::create_directories("AEROELAST");
  const double span = cell_width(grid);
  std::vector<double> load_xyz;
  std::vector<CompactRow> load_rows;
  std::vector<P> points;
  std::map<P, int> number;
  auto add_point = [&](const P& p) {
    // Nodes shared by two faces or blocks arrive more than once. Only exactly equal coordinates
    // merge, and the first arrival fixes the 1-based number.
    if (number.count(p)) return;
    points.push_back(p);
    number[p] = static_cast<int>(points.size());
  };
  for (const auto& g : grid.blocks) {
    if (g.dims.kmax != 1) throw std::invalid_argument("write_two_dimensional_coupling: a 3D block");
    for (int f = 0; f < 4; ++f) {
      const auto& patches = g.faces[static_cast<std::size_t>(f)];
      if (patches.size() != 1 || patches[0].code != -1) continue;
      // The face's nodes in face-position order: along j on i faces, along i on j faces.
      std::vector<std::size_t> line;
      if (f < 2) {
        const int i = f == 0 ? 1 : g.dims.imax;
        for (int j = 1; j <= g.dims.jmax; ++j) line.push_back(g.node_index(i, j, 1));
      } else {
        const int j = f == 2 ? 1 : g.dims.jmax;
        for (int i = 1; i <= g.dims.imax; ++i) line.push_back(g.node_index(i, j, 1));
      }
      for (std::size_t c = 0; c + 1 < line.size(); ++c) {
        const double x = 0.5 * (g.x[line[c]] + g.x[line[c + 1]]);
        const double z = 0.5 * (g.z[line[c]] + g.z[line[c + 1]]);
        load_xyz.insert(load_xyz.end(), {x, 0.5 * span, z});
        load_rows.push_back(linear_row(x, nodes));
      }
      // A wall patch whose block field is 0 still gives load points but adds no surface points.
      if (patches[0].block > 0)
        for (double y : {0.0, span})
          for (std::size_t n : line) add_point({g.x[n], y, g.z[n]});
    }
  }
  write_load_mesh(load_xyz);
  std::vector<double> flat;
  std::vector<CompactRow> disp_rows;
  for (const P& p : points) {
    flat.insert(flat.end(), p.begin(), p.end());
    disp_rows.push_back(linear_row(p[0], nodes));
  }
  write_surface_data({flat});
  {
    std::ofstream out("./MOTION/surfpoints.dat");
    out << points.size() << '\n';
    for (std::size_t k = 1; k <= points.size(); ++k) out << k << '\n';
  }
  // Nearest surface point of every node, both node planes, i fastest.
  for (std::size_t b = 0; b < grid.blocks.size(); ++b) {
    const auto& g = grid.blocks[b];
    std::string id = std::to_string(b + 1);
    id.insert(0, 4 - id.size(), '0');
    std::ofstream out("./MOTION/neighbours_" + id);
    for (int k = 0; k <= 1; ++k)
      for (int j = 1; j <= g.dims.jmax; ++j)
        for (int i = 1; i <= g.dims.imax; ++i) {
          const std::size_t s = g.node_index(i, j, 1);
          // The grid holds one node plane, so k = 1 reuses it shifted by span. The surface points
          // have the same two y values, so a node that is itself a surface point gets distance 0.
          const P node{g.x[s], k * span, g.z[s]};
          int best = 1;
          double best_d = 1e300;
          for (std::size_t q = 0; q < points.size(); ++q) {
            const double dx = node[0] - points[q][0], dy = node[1] - points[q][1],
                         dz = node[2] - points[q][2];
            const double d = dx * dx + dy * dy + dz * dz;
            // Strictly less, so the lowest-numbered point wins a tie.
            if (d < best_d) {
              best_d = d;
              best = static_cast<int>(q) + 1;
            }
          }
          out << "0 " << best << " " << fmt::real_text(std::sqrt(best_d)) << '\n';
        }
  }
  {
    std::ofstream out("rbfmesh.ctr");
    out << "5\n" << fmt::real_text(radius) << "\n1.0\n0.0\n0\n";
  }
  std::ofstream("gridmotion.ctr") << "0\n";
  write_compact_matrix("./COUPLING/cmatrixc", load_rows);
  write_compact_matrix("./COUPLING/cmatrixv", disp_rows);
  // Two entries per row are enough, since linear_row returns one or two.
  write_rbfcouple_ctr(2);
  return static_cast<int>(load_rows.size());
}

}  // namespace kes::testing
