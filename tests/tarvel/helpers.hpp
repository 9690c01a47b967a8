#pragma once
// Small helpers shared by the grid generator's tests.
#include <algorithm>
#include <cmath>
#include <vector>
#include <filesystem>
#include <sstream>
#include <string>

#include "common/console.hpp"
#include "support/tempdir.hpp"
#include "tarvel/mesh.hpp"

namespace kes::tarvel::test {

// A console whose output is captured and whose input is a fixed text.
struct CapturedConsole {
  std::ostringstream out;
  std::istringstream in;
  Console console;
  explicit CapturedConsole(const std::string& input = "") : in(input), console(out, in) {}
  std::string text() const { return out.str(); }
};

// Signed area of cell (i, j) of the mesh in the generator's plane (positive when i to j turns
// counter-clockwise, the orientation the solver expects once y becomes the file's z).
inline double cell_area(const Mesh& m, int i, int j) {
  const double x0 = m.X(i, j), y0 = m.Y(i, j), x1 = m.X(i + 1, j), y1 = m.Y(i + 1, j);
  const double x2 = m.X(i + 1, j + 1), y2 = m.Y(i + 1, j + 1), x3 = m.X(i, j + 1),
               y3 = m.Y(i, j + 1);
  return 0.5 * ((x0 * y1 - x1 * y0) + (x1 * y2 - x2 * y1) + (x2 * y3 - x3 * y2) +
                (x3 * y0 - x0 * y3));
}

// The NACA 0012 half thickness with the closed trailing edge.
inline double naca0012_thickness(double x) {
  return 0.6 * (0.2969 * std::sqrt(x) - 0.1260 * x - 0.3516 * x * x + 0.2843 * x * x * x -
                0.1036 * x * x * x * x);
}

inline std::filesystem::path example_dir() {
  return kes::testing::source_dir() / "examples" / "naca0012";
}

}  // namespace kes::tarvel::test

namespace kes::tarvel::test {

// The solver's two-dimensional mesh-quality measure on a whole O- or C-mesh: per direction the
// mean ratio of each cell's area to the smallest of it and its two neighbours, and the mean
// growth of that ratio, combined as (R_i R_j)^0.3333333 S_i^3 S_j^3. Across the O-mesh cut and
// the C-mesh wake cut the neighbour is the linked cell; at every other boundary the cell itself.
// `nwake` < 0 marks an O-mesh.
inline double mesh_quality_measure(const Mesh& m, int nwake) {
  const int ni = m.im, nj = m.jm;  // cells
  auto area = [&](int i, int j) { return cell_area(m, i, j); };
  auto vol = [&](int i, int j) {
    if (i < 0) return nwake < 0 ? area(ni - 1, j) : area(0, j);
    if (i >= ni) return nwake < 0 ? area(0, j) : area(ni - 1, j);
    if (j < 0) {
      if (nwake >= 0 && (i < nwake || i >= ni - nwake)) return area(ni - 1 - i, 0);
      return area(i, 0);
    }
    if (j >= nj) return area(i, nj - 1);
    return area(i, j);
  };
  std::vector<double> ri(static_cast<std::size_t>(ni) * nj), rj(ri.size());
  auto at = [&](int i, int j) { return static_cast<std::size_t>(i) + static_cast<std::size_t>(ni) * j; };
  double sr[2] = {0, 0}, ss[2] = {0, 0};
  for (int j = 0; j < nj; ++j)
    for (int i = 0; i < ni; ++i) {
      const double v = vol(i, j);
      ri[at(i, j)] = v / std::min({v, vol(i - 1, j), vol(i + 1, j)});
      rj[at(i, j)] = v / std::min({v, vol(i, j - 1), vol(i, j + 1)});
      sr[0] += ri[at(i, j)];
      sr[1] += rj[at(i, j)];
    }
  for (int j = 0; j < nj; ++j)
    for (int i = 0; i < ni; ++i) {
      const double a = ri[at(std::max(i - 1, 0), j)], b = ri[at(i, j)], c = ri[at(std::min(i + 1, ni - 1), j)];
      ss[0] += b / std::min({a, b, c});
      const double d = rj[at(i, std::max(j - 1, 0))], e = rj[at(i, j)], f = rj[at(i, std::min(j + 1, nj - 1))];
      ss[1] += e / std::min({d, e, f});
    }
  const double n = static_cast<double>(ni) * nj;
  const double r_i = sr[0] / n, r_j = sr[1] / n, s_i = ss[0] / n, s_j = ss[1] / n;
  return std::pow(r_i * r_j, 0.3333333) * (s_i * s_i * s_i) * (s_j * s_j * s_j);
}

}  // namespace kes::tarvel::test
