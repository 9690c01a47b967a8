#pragma once
// Small helpers shared by the grid generator's tests.
#include <cmath>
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
