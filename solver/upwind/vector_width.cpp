#include "solver/upwind/vector_width.hpp"

namespace kes::solver::upwind {

bool wide_vectors_available() {
#if KES_UPWIND_HAVE_WIDE
  // The processor's answer does not change while the program runs: asked once.
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
#else
  return false;
#endif
}

}  // namespace kes::solver::upwind
