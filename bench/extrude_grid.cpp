// kes_extrude_grid <grid file> <span cells> <width>: replaces a two-dimensional multiblock grid
// file by its extrusion along the span between two symmetry planes (the grids of the
// three-dimensional runs of bench/settings_study.py).
#include <cstdlib>
#include <exception>
#include <iostream>

#include "common/gridfile.hpp"
#include "support/grid_transforms.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kes_extrude_grid <grid file> <span cells> <width>\n";
    return 2;
  }
  try {
    const auto grid = kes::grid::read_raw_grid(argv[1], kes::grid::CoordinatePrecision::Double);
    kes::grid::write_raw_grid(argv[1], kes::testing::extrude_grid(grid, std::atoi(argv[2]),
                                                                   std::atof(argv[3])));
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
