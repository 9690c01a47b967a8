// The flat arrays and their allocator: zeros wherever nothing was written, pages that are
// neither read nor written before their first write, whole-array writes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

#include "solver/core/flat_array.hpp"
#include "solver/core/zero_page_allocator.hpp"

// ThreadSanitizer keeps shadow memory beside every page the program touches: page faults and
// resident memory then say nothing about the program's own pages.
#if defined(__SANITIZE_THREAD__)
constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kShadowMemory = true;
#else
constexpr bool kShadowMemory = false;
#endif
#else
constexpr bool kShadowMemory = false;
#endif

// The flat arrays: zeros wherever an entry was not written, whether the array is new, grown, or
// grown again within its capacity after holding other values.
TEST(FlatArray, EveryEntryNotWrittenIsZero) {
  using kes::solver::FlatArray;
  for (std::size_t n : {std::size_t(5), std::size_t(1) << 20}) {  // from calloc and mapped
    FlatArray a(n);
    EXPECT_EQ(a.front(), 0.0);
    EXPECT_EQ(a.back(), 0.0);
    std::fill(a.begin(), a.end(), -0.0);
    a[1] = 7.5;
    a.resize(1);
    a.resize(n);  // within the capacity: the old values must not come back
    EXPECT_TRUE(std::signbit(a[0]));  // kept
    for (std::size_t e = 1; e < n; e += n / 4 + 1) {
      EXPECT_EQ(a[e], 0.0) << e;
      EXPECT_FALSE(std::signbit(a[e])) << e;
    }
    EXPECT_EQ(a[n - 1], 0.0);
    EXPECT_FALSE(std::signbit(a[n - 1]));
  }
}

// Every way an array gets memory back that held other values, and then value-initialises some of
// it, must give zeros there: the allocator skips reading memory that it has just handed out, and
// nothing else.
TEST(FlatArray, ZerosAfterEveryWayOfReusingMemory) {
  using kes::solver::FlatArray;
  struct Case {
    const char* name;
    void (*run)(FlatArray& a, std::size_t n);  // leaves a.size() == n
  };
  const Case cases[] = {
      {"shrink and grow", [](FlatArray& a, std::size_t n) {
         a.assign(n, 3.0);
         a.resize(0);
         a.resize(n);
       }},
      {"reserve, fill and grow", [](FlatArray& a, std::size_t n) {
         a.reserve(n);
         a.resize(n / 2);
         std::fill(a.begin(), a.end(), 3.0);
         a.resize(1);
         a.resize(n);
       }},
      {"grow past the capacity", [](FlatArray& a, std::size_t n) {
         a = FlatArray(n / 2);
         std::fill(a.begin(), a.end(), 3.0);
         a.resize(n);
         std::fill(a.begin(), a.end(), 3.0);
         a.resize(1);
         a.resize(n);
       }},
      {"assign past the capacity", [](FlatArray& a, std::size_t n) {
         a.reserve(n);
         a.resize(n / 4);  // memory left untouched behind the entries
         a.assign(2 * n, 3.0);  // new memory through a temporary; the old memory given back
         a.assign(4 * n, 3.0);
         a.resize(1);
         a.resize(n);
       }},
      {"push back", [](FlatArray& a, std::size_t n) {
         for (std::size_t e = 0; e < n; ++e) a.push_back(3.0);
         a.resize(1);
         a.resize(n);
       }},
      {"move assignment", [](FlatArray& a, std::size_t n) {
         FlatArray b(n);
         std::fill(b.begin(), b.end(), 3.0);
         a = std::move(b);
         a.resize(1);
         a.resize(n);
       }},
      {"swap", [](FlatArray& a, std::size_t n) {
         FlatArray b(n);
         a = FlatArray(n);
         std::fill(b.begin(), b.end(), 3.0);
         a.swap(b);
         a.resize(1);
         a.resize(n);
         b.resize(1);
         b.resize(n);
         for (std::size_t e = 1; e < n; ++e) ASSERT_EQ(b[e], 0.0);
       }},
      {"copy", [](FlatArray& a, std::size_t n) {
         FlatArray b(n, 3.0);
         const FlatArray empty;
         FlatArray c(empty);
         c = b;
         c.resize(1);
         c.resize(n);
         a = c;
       }},
  };
  for (std::size_t n : {std::size_t(64), std::size_t(1) << 16}) {  // from calloc and mapped
    for (const Case& c : cases) {
      FlatArray a;
      c.run(a, n);
      ASSERT_EQ(a.size(), n) << c.name;
      EXPECT_EQ(a[0] == 0.0 || a[0] == 3.0, true) << c.name;
      std::size_t nonzero = 0;
      for (std::size_t e = 1; e < n; ++e) nonzero += std::bit_cast<std::uint64_t>(a[e]) != 0;
      EXPECT_EQ(nonzero, 0u) << c.name << ", " << n << " entries";
    }
  }
}

// A new large array is not even read: a page that is read before its first write is mapped to
// the shared zero page, and the write must replace that mapping on every thread of the process.
// Creating the array takes no page fault, and its first writes take one per page.
TEST(FlatArray, NewLargeArrayIsNotReadBeforeItsFirstWrite) {
  if (!kes::solver::detail::kMapLargeArrays) GTEST_SKIP() << "arrays come from calloc here";
  if (kShadowMemory) GTEST_SKIP() << "the sanitizer's shadow memory takes page faults of its own";
  auto minor_faults = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<long>(u.ru_minflt);
  };
  const std::size_t n = std::size_t(1) << 22;  // 32 MB, 8192 pages
  const long before = minor_faults();
  kes::solver::FlatArray a(n);
  const long created = minor_faults();
  for (std::size_t e = 0; e < n; e += 512) a[e] = 1.0;
  const long written = minor_faults();
  EXPECT_LT(created - before, 64);
  EXPECT_LT(written - created, 8192 + 64);
  // set_entry writes a value other than zero without reading the entry first.
  kes::solver::FlatArray b(n);
  const long b_created = minor_faults();
  for (std::size_t e = 0; e < n; e += 512) kes::solver::set_entry(b, e, 2.0);
  EXPECT_LT(minor_faults() - b_created, 8192 + 64);
  EXPECT_EQ(b[512], 2.0);
}

TEST(FlatArray, WholeArrayWritesGiveWhatFillAndAssignmentGive) {
  using kes::solver::FlatArray;
  FlatArray a{1.0, -0.0, 0.0, std::nan("")};
  kes::solver::set_zero(a);
  for (double x : a) {
    EXPECT_EQ(x, 0.0);
    EXPECT_FALSE(std::signbit(x));
  }
  // Longer arrays are read in runs: a lone -0.0 or value in any run, and a partial last run.
  for (std::size_t at : {std::size_t(0), std::size_t(63), std::size_t(64), std::size_t(130), std::size_t(199)}) {
    FlatArray b(200, 0.0);
    b[at] = -0.0;
    b[199 - at] = 5.0;
    kes::solver::set_zero(b);
    for (double x : b) {
      EXPECT_EQ(x, 0.0) << at;
      EXPECT_FALSE(std::signbit(x)) << at;
    }
  }
  const FlatArray from{-0.0, 2.0, 0.0, 3.0};
  FlatArray to{0.0, 2.0, 1.0, -3.0};
  kes::solver::copy_entries(from, to);
  EXPECT_TRUE(std::signbit(to[0]));  // bit for bit, not by value
  EXPECT_EQ(to, from);
  FlatArray shorter{1.0};
  kes::solver::copy_entries(from, shorter);
  EXPECT_EQ(shorter, from);
}

// A large array takes memory only where it is written (the node plane of a two-dimensional box,
// for instance, is never written in the cell arrays).
TEST(FlatArray, LargeArrayTakesMemoryOnlyWhereWritten) {
  if (!kes::solver::detail::kMapLargeArrays) GTEST_SKIP() << "arrays come from calloc here";
  if (kShadowMemory) GTEST_SKIP() << "the sanitizer's shadow memory is resident memory too";
  auto resident = [] {
    std::ifstream in("/proc/self/statm");
    long pages = 0, rss = 0;
    in >> pages >> rss;
    return rss * sysconf(_SC_PAGESIZE);
  };
  const std::size_t n = std::size_t(64) << 20 >> 3;  // 64 MB
  const long before = resident();
  kes::solver::FlatArray a(n);
  double sum = 0.0;
  for (std::size_t e = 0; e < n; e += 512) sum += a[e];  // reading maps no memory either
  for (std::size_t e = 0; e < n / 64; ++e) a[e] = 1.0;   // 1 MB written
  const long grown = resident() - before;
  EXPECT_EQ(sum, 0.0);
  EXPECT_LT(grown, long(8) << 20);
  EXPECT_GE(grown, long(1) << 20);
}

// Large arrays start on cache lines, but not all at the same offset within a page (arrays that a
// kernel streams together would otherwise share their cache sets).
TEST(FlatArray, LargeArraysStartOnCacheLinesAtDifferentPageOffsets) {
  if (!kes::solver::detail::kMapLargeArrays) GTEST_SKIP() << "arrays come from calloc here";
  std::vector<kes::solver::FlatArray> arrays;
  std::set<std::uintptr_t> offsets;
  for (int a = 0; a < 8; ++a) {
    arrays.emplace_back(std::size_t(1) << 17);
    const auto at = reinterpret_cast<std::uintptr_t>(arrays.back().data());
    EXPECT_EQ(at % 64, 0u);
    offsets.insert(at % 4096);
    arrays.back().back() = 1.0;  // the whole array is there
  }
  EXPECT_GE(offsets.size(), 7u);
}
