#pragma once
// The box of one block on one multigrid level inside the flat per-cell arrays.
//
// Every per-cell (and per-node, per-face) field is one flat array of NIJKNB + 1 reals over all
// blocks and levels; entry 0 belongs to no box. A block with ni x nj x nk cells on a level owns
// a contiguous box: cell indices run from -1 to n + 2 in each direction (interior 1..n, two ghost
// layers each side), i fastest, then j, then k. Cell (i, j, k) sits at
//
//   offset + (i + 2) + (ni + 4)(j + 1) + (ni + 4)(nj + 4)(k + 1 + plane_shift).
//
// Two-dimensional boxes hold only two planes of (ni + 4)(nj + 4) values and have nk = 1 with a
// plane shift of -1: the single cell layer k = 1 lies in the second plane, node planes k = 1, 2
// (stored at the positions of cells k - 1 = 0, 1) are the two planes of the box.
//
// Nodes: node (i, j, k) is stored at the position of cell (i - 1, j - 1, k - 1). Faces: face n of a
// direction separates cells n - 1 and n and is stored at the position of cell n.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kes::solver {

using Index = std::int64_t;

// The allocator of the flat arrays. Large arrays are mapped straight from the system as zero
// pages, which take no memory until they are first written; small ones come zeroed from calloc.
// An element that is value-initialised is written only where its memory is not already all zero
// bits. An array is all zeros either way, but entries that a run never writes (the unused plane of
// every two-dimensional box, ghost corners) cost address space only.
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

using FlatArray = std::vector<double, ZeroPageAllocator<double>>;  // NIJKNB + 1 entries, zeros

// Whole-array writes that leave entries that are +0.0 already alone when +0.0 is to be written,
// so that pages no kernel wrote stay out of the resident memory: entry n of `a` becomes `value`;
// every entry of `a` becomes +0.0; `to` becomes a copy of `from` (bit for bit, as assignment
// would make it). Any other value is written without reading the entry first (a page read before
// its first write costs a second fault; see ZeroPageAllocator::construct).
inline void set_entry(FlatArray& a, std::size_t n, double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (bits != 0 || std::bit_cast<std::uint64_t>(a[n]) != 0) a[n] = value;
}
// Whether the n entries from a are all zero bits (+0.0): a vectorised scan (box.cpp).
bool zero_bits(const double* a, std::size_t n);
// Entries first .. last - 1 of `a` become +0.0, as set_zero does; the entries are read in runs of
// 512 (a page), and a run whose bits are all zero already is left alone without a test per entry.
inline void set_zero_entries(FlatArray& a, std::size_t first, std::size_t last) {
  constexpr std::size_t kRun = 512;
  for (std::size_t n = first; n < last; n += kRun) {
    const std::size_t end = std::min(last, n + kRun);
    if (!zero_bits(a.data() + n, end - n))
      for (std::size_t e = n; e < end; ++e) set_entry(a, e, 0.0);
  }
}
inline void set_zero(FlatArray& a) { set_zero_entries(a, 0, a.size()); }
// Entries first .. last - 1 of `from` copied into `to`, except where both hold zero bits only (a
// copy of zeros onto zeros): the values of std::copy, without writing pages that hold nothing.
inline void copy_entries(const FlatArray& from, FlatArray& to, std::size_t first,
                         std::size_t last) {
  const std::size_t n = last - first;
  if (n == 0) return;
  const double* f = from.data() + first;
  double* t = to.data() + first;
  if (std::bit_cast<std::uint64_t>(f[0]) == 0 && zero_bits(f, n) && zero_bits(t, n)) return;
  std::copy_n(f, n, t);
}
inline void copy_entries(const FlatArray& from, FlatArray& to) {
  if (to.size() != from.size()) {
    to = from;
    return;
  }
  for (std::size_t n = 0; n < from.size(); ++n) set_entry(to, n, from[n]);
}

struct LevelBox {
  int ni = 0, nj = 0, nk = 0;  // cell counts on the level
  Index offset = 0;            // box offset in the flat arrays
  int plane_shift = 0;         // -1 on two-dimensional grids, else 0

  Index stride_j() const { return ni + 4; }
  Index stride_k() const { return Index(ni + 4) * (nj + 4); }
  // Stride of direction d (0 = i, 1 = j, 2 = k).
  Index stride(int d) const { return d == 0 ? 1 : d == 1 ? stride_j() : stride_k(); }
  // Cell count of direction d.
  int cells(int d) const { return d == 0 ? ni : d == 1 ? nj : nk; }

  Index index(int i, int j, int k) const {
    return offset + (i + 2) + stride_j() * (j + 1) + stride_k() * (k + 1 + plane_shift);
  }
  Index node_index(int i, int j, int k) const { return index(i - 1, j - 1, k - 1); }

  bool two_d() const { return plane_shift != 0; }
  // Entries of the box: (ni+4)(nj+4)(nk+4) in 3D, 2(ni+4)(nj+4) in 2D.
  Index size() const { return two_d() ? 2 * stride_k() : stride_k() * (nk + 4); }
  // First and one-past-last flat entry of the box.
  Index begin() const { return offset + 1; }
  Index end() const { return offset + 1 + size(); }

  // Block-local work arrays (the face states, face fluxes and face coefficients of one block at a
  // time, sized to the largest box of the run) hold a value of the box at its flat position less
  // local_base(). They hold cell and face values only, never node values: a two-dimensional box
  // keeps only its cell plane there (the plane of k = 1), and its local arrays are half as long.
  Index local_base() const { return two_d() ? offset + 1 + stride_k() : offset + 1; }
  // Entries of the box's block-local arrays.
  Index local_size() const { return two_d() ? stride_k() : size(); }
};

// Box size for cell counts (ni, nj, nk); two_d gives the two-plane box.
inline Index box_size(int ni, int nj, int nk, bool two_d) {
  const Index plane = Index(ni + 4) * (nj + 4);
  return two_d ? 2 * plane : plane * (nk + 4);
}

// A non-owning view of one flat array restricted to one box: v(i, j, k).
template <class T>
class BoxView {
 public:
  BoxView(T* data, const LevelBox& box) : data_(data), box_(box) {}
  T& operator()(int i, int j, int k) const { return data_[box_.index(i, j, k)]; }
  T& at_index(Index n) const { return data_[n]; }
  T* data() const { return data_; }
  const LevelBox& box() const { return box_; }

 private:
  T* data_;
  LevelBox box_;
};

inline BoxView<double> view(FlatArray& a, const LevelBox& box) { return {a.data(), box}; }

// Calls fn(i, j, k, n) for every interior cell of the box, k outermost and i fastest, n being the
// cell's flat index (a two-dimensional box has its one cell layer, nk = 1).
template <class Fn>
void for_interior_cells(const LevelBox& box, Fn&& fn) {
  for (int k = 1; k <= box.nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) fn(i, j, k, box.index(i, j, k));
}
inline BoxView<const double> view(const FlatArray& a, const LevelBox& box) {
  return {a.data(), box};
}

}  // namespace kes::solver
