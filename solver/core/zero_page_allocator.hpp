#pragma once
// The allocator of the flat arrays. Large arrays are mapped straight from the system as zero
// pages, which take no memory until they are first written; small ones come zeroed from calloc.
// An element that is value-initialised is written only where its memory is not already all zero
// bits. An array is all zeros either way, but entries that a run never writes (the unused plane of
// every two-dimensional box, ghost corners) cost address space only.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace kes::solver {

namespace detail {
void* map_zero_pages(std::size_t bytes);
void unmap_zero_pages(void* p, std::size_t bytes) noexcept;
// Counts the memory given back by the allocator of the flat arrays, for its knowledge of which
// memory is still untouched (ZeroPageAllocator::construct).
extern std::atomic<std::uint64_t> flat_array_releases;
// Arrays of 64 kB and more are mapped, except in builds with the address sanitizer, which watches
// the memory of calloc only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMapLargeArrays = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMapLargeArrays = false;
#else
inline constexpr bool kMapLargeArrays = true;
#endif
#else
inline constexpr bool kMapLargeArrays = true;
#endif
inline constexpr std::size_t kMappedArrayBytes = std::size_t(1) << 16;
template <class T>
constexpr bool mapped(std::size_t n) {
  return kMapLargeArrays && n >= kMappedArrayBytes / sizeof(T);
}
}  // namespace detail

template <class T>
struct ZeroPageAllocator {
  using value_type = T;
  // The allocator travels with the memory it handed out (it remembers which of that memory is
  // still untouched); a copied array starts with an allocator of its own.
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using propagate_on_container_copy_assignment = std::false_type;
  using is_always_equal = std::true_type;

  ZeroPageAllocator() noexcept = default;
  template <class U>
  ZeroPageAllocator(const ZeroPageAllocator<U>&) noexcept {}
  ZeroPageAllocator select_on_container_copy_construction() const noexcept { return {}; }

  T* allocate(std::size_t n) {
    T* p = nullptr;
    if (detail::mapped<T>(n)) {
      p = static_cast<T*>(detail::map_zero_pages(n * sizeof(T)));
    } else {
      p = static_cast<T*>(std::calloc(n == 0 ? 1 : n, sizeof(T)));
      if (p == nullptr) throw std::bad_alloc();
    }
    untouched_ = p;
    untouched_end_ = p + n;
    releases_ = detail::flat_array_releases.load(std::memory_order_relaxed);
    return p;
  }
  void deallocate(T* p, std::size_t n) noexcept {
    untouched_ = untouched_end_ = nullptr;
    detail::flat_array_releases.fetch_add(1, std::memory_order_relaxed);
    if (detail::mapped<T>(n))
      detail::unmap_zero_pages(p, n * sizeof(T));
    else
      std::free(p);
  }
  // Value-initialisation writes only memory that is not zero bits already, so that a fresh page is
  // never written. Memory that this allocator has just handed out, value-initialised from its
  // start in order (as an array sized at its creation is), is known to be zero and is not even
  // read: a page that is read before its first write is mapped to the shared zero page, and the
  // write must then replace that mapping on every thread of the process, which costs far more
  // than a first write to a page never touched. Any other construction ends that knowledge, and
  // so does memory given back by any flat array in the meantime (a container can hand its memory
  // to an array that keeps its own allocator, and memory given back can be handed out again).
  template <class U>
  void construct(U* p) noexcept {
    static_assert(std::is_trivially_default_constructible_v<U>);
    if (static_cast<void*>(p) == static_cast<void*>(untouched_) && untouched_ != untouched_end_ &&
        detail::flat_array_releases.load(std::memory_order_relaxed) == releases_) {
      ++untouched_;
      return;
    }
    untouched_ = untouched_end_ = nullptr;
    unsigned char zero[sizeof(U)] = {};
    if (std::memcmp(p, zero, sizeof(U)) != 0) ::new (static_cast<void*>(p)) U();
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    untouched_ = untouched_end_ = nullptr;
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroPageAllocator<U>&) const noexcept { return true; }

 private:
  // The memory from untouched_ to untouched_end_ of the last allocation: not yet handed to any
  // element, all zero bits.
  T* untouched_ = nullptr;
  T* untouched_end_ = nullptr;
  std::uint64_t releases_ = 0;  // flat_array_releases when the memory was handed out
};

}  // namespace kes::solver
