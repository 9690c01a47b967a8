// kestranpost: the post-processor of the KESTRANS suite.
#include <iostream>

#include "common/console.hpp"
#include "common/error.hpp"
#include "post/postprocess.hpp"

int main() {
  try {
    kes::post::postprocess_main(kes::Console::standard());
  } catch (const kes::FatalError& e) {
    std::cout << e.what() << std::endl;
    return 1;
  }
  return 0;
}
