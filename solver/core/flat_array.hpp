#pragma once
// The flat arrays: every per-cell (and per-node, per-face) field is one array of NIJKNB + 1
// reals over all blocks and levels (level_box.hpp places each box in it), all zeros when made,
// ghost entries included; and the whole-array writes that keep untouched pages untouched.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "solver/core/zero_page_allocator.hpp"

namespace kes::solver {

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
// Whether the n entries from a are all zero bits (+0.0): a vectorised scan (flat_array.cpp).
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

}  // namespace kes::solver
