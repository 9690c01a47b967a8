#include "solver/core/zero_page_allocator.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace kes::solver::detail {

std::atomic<std::uint64_t> flat_array_releases{0};

namespace {
constexpr std::size_t kPage = 4096, kLine = 64;
std::atomic<unsigned> mapped_arrays{0};
}  // namespace

// Every mapping starts on a page boundary. A kernel that streams twenty arrays at once would find
// them all at the same offset within their pages, the same cache sets and the same store-to-load
// address bits: each array starts instead a different number of cache lines into its first page.
void* map_zero_pages(std::size_t bytes) {
  const std::size_t shift = (mapped_arrays.fetch_add(1, std::memory_order_relaxed) % 63 + 1) * kLine;
  void* p = mmap(nullptr, bytes + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(p) + shift;
}

void unmap_zero_pages(void* p, std::size_t bytes) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  munmap(reinterpret_cast<void*>(at - at % kPage), bytes + kPage);
}

}  // namespace kes::solver::detail
