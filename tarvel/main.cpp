// tarvel: the two-dimensional grid generator. No arguments; works in the current folder.
#include <exception>
#include <string>

#include "common/console.hpp"
#include "common/error.hpp"
#include "tarvel/tarvel.hpp"

int main() {
  kes::Console& console = kes::Console::standard();
  try {
    kes::tarvel::generate_grid_main(console);
  } catch (const kes::FatalError& e) {
    console.line(e.what());
    return 1;
  } catch (const std::exception& e) {
    // Trouble outside our own checks (a folder that cannot be read, memory): still a clean stop.
    console.line(std::string("ERROR: tarvel: ") + e.what());
    return 1;
  }
  return 0;
}
