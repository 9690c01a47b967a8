// gridextrude: extrudes a two-dimensional grid file into a three-dimensional one between two
// symmetry planes. Arguments: <2D grid file> <span cells> <span width> <3D grid file>.
#include <exception>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/error.hpp"
#include "tarvel/extrude.hpp"

int main(int argc, char** argv) {
  kes::Console& console = kes::Console::standard();
  try {
    kes::tarvel::extrude_main(std::vector<std::string>(argv + 1, argv + argc), console);
  } catch (const kes::FatalError& e) {
    console.line(e.what());
    return 1;
  } catch (const std::exception& e) {
    console.line(std::string("ERROR: gridextrude: ") + e.what());
    return 1;
  }
  return 0;
}
