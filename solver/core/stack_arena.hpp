#pragma once
// Room on the caller's stack for the small lists a call builds and drops: the slots of the blocks,
// the faces an exchange fills, the arrays it passes on. An exchange runs a few dozen times in every
// multigrid cycle, and on a small grid allocating and freeing its lists on the heap cost more than
// copying its ghost cells. A list that outgrows the room continues on the heap.
//
//   StackArena<1024> arena;
//   std::pmr::vector<int> slot(n, -1, arena.resource());
#include <array>
#include <cstddef>
#include <memory_resource>

namespace kes::solver {

template <std::size_t Bytes>
class StackArena {
 public:
  StackArena() : pool_(room_.data(), room_.size()) {}
  StackArena(const StackArena&) = delete;
  StackArena& operator=(const StackArena&) = delete;

  std::pmr::memory_resource* resource() { return &pool_; }

 private:
  alignas(std::max_align_t) std::array<std::byte, Bytes> room_;
  std::pmr::monotonic_buffer_resource pool_;
};

}  // namespace kes::solver
