// unsconvert: turns the cell results of a 2D unstructured-grid computation into point values,
// written as flowplt.plt and flowvtk.vtk in the current folder.
#include <iostream>

#include "common/console.hpp"
#include "common/error.hpp"
#include "unsconvert/unsconvert.hpp"

int main() {
  try {
    kes::unsconvert::convert_unstructured_main();
  } catch (const kes::FatalError& e) {
    kes::Console::standard().line(e.what());
    return 1;
  }
  return 0;
}
