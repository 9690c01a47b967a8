// kestranpost: the post-processor of the KESTRANS suite.
#include <iostream>

#include "common/console.hpp"
#include "common/error.hpp"
#include "common/whole_file.hpp"
#include "post/postprocess.hpp"

int main() {
  int status = 0;
  try {
    kes::post::postprocess_main(kes::Console::standard());
  } catch (const kes::FatalError& e) {
    std::cout << e.what() << std::endl;
    status = 1;
  }
  // The temporary files that could not be removed are named.
  for (const std::string& line : kes::take_unremoved_file_lines()) std::cout << line << '\n';
  std::cout.flush();
  return status;
}
