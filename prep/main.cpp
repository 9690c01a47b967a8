// kestranprep: the preprocessor. No arguments; works in the current folder.
#include "common/console.hpp"
#include "common/error.hpp"
#include "prep/preprocessor.hpp"

int main() {
  kes::Console& console = kes::Console::standard();
  try {
    kes::prep::run_preprocessor(console);
  } catch (const kes::FatalError& e) {
    console.line(e.what());
    return 1;
  }
  return 0;
}
