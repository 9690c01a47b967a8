// kestranprep: the preprocessor. No arguments; works in the current folder.
#include "common/console.hpp"
#include "common/error.hpp"
#include "common/whole_file.hpp"
#include "prep/preprocessor.hpp"

int main() {
  kes::Console& console = kes::Console::standard();
  int status = 0;
  try {
    kes::prep::run_preprocessor(console);
  } catch (const kes::FatalError& e) {
    console.line(e.what());
    status = 1;
  }
  // The temporary files that could not be removed are named.
  for (const std::string& line : kes::take_unremoved_file_lines()) console.line(line);
  return status;
}
