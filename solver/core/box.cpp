/*
 * Backs large flat arrays with private anonymous mmap pages.
 */
#include "solver/core/box.hpp"

#include <sys/mman.h>

namespace kes::solver::detail {

void* map_zero_pages(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, not null.
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

// Needs the size given at mapping; less can leave pages mapped.
void unmap_zero_pages(void* p, std::size_t bytes) noexcept { munmap(p, bytes); }

}  // namespace kes::solver::detail
