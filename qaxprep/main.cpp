// qaxprep: asks for the parameters of one run of the QAX aerofoil method and writes the
// method's <name>.NAM, <name>.QIN and <name>.SIR in the current folder.
#include "common/console.hpp"
#include "common/error.hpp"
#include "qaxprep/qaxprep.hpp"

int main() {
  kes::Console& console = kes::Console::standard();
  try {
    kes::qaxprep::qaxprep_main(console);
  } catch (const kes::FatalError& e) {
    console.line(e.what());
    return 1;
  }
  return 0;
}
