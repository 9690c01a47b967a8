// The parallel loops: how many threads a loop takes from its size, every item visited once
// whatever that number, the lowest failing item's error, and sums that do not depend on it.
#include "solver/core/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace kes::solver::parallel {
namespace {

// Sets the threads and the cells per thread of a test, and puts back the defaults after it.
class Threads {
 public:
  Threads(int threads, Index cells_per_thread) {
#ifdef _OPENMP
    saved_ = omp_get_max_threads();
    omp_set_num_threads(threads);
#else
    (void)threads;
#endif
    set_cells_per_thread(cells_per_thread);
  }
  ~Threads() {
#ifdef _OPENMP
    omp_set_num_threads(saved_);
#endif
    set_cells_per_thread(kCellsPerThread);
  }

 private:
  int saved_ = 1;
};

#ifdef _OPENMP
TEST(LoopThreads, TheWholeTeamWhenEveryThreadGetsItsCellsElseOne) {
  struct Case {
    Index count, cells_per_item;
    int expected;
  };
  const Threads t(16, 512);
  for (const Case& c : {Case{1, 1000000, 1},     // one item: no one to share with
                        Case{0, 100, 1},         // nothing to do
                        Case{48, 128, 1},        // 6144 cells: less than 512 for each thread
                        Case{64, 128, 16},       // 8192 cells: 512 for each
                        Case{1536, 256, 16},     // a large block
                        Case{4, 100000, 16},     // four large items: the whole team, some idle
                        Case{10, 0, 1}})         // items of no cells count as one cell
    EXPECT_EQ(loop_threads(c.count, c.cells_per_item), c.expected)
        << c.count << " items of " << c.cells_per_item;
}

TEST(LoopThreads, OneInsideAParallelLoop) {
  const Threads t(4, 1);
  std::vector<int> inner(8, 0);
  for_each(8, 1, [&](Index n) { inner[static_cast<std::size_t>(n)] = loop_threads(100, 100); });
  for (int v : inner) EXPECT_EQ(v, 1);
}

TEST(LoopThreads, FollowTheCellsPerThreadSetting) {
  const Threads t(5, 16);
  EXPECT_EQ(loop_threads(20, 4), 5);
  EXPECT_EQ(loop_threads(79, 1), 1);
  set_cells_per_thread(0);  // not a count: the default
  EXPECT_EQ(cells_per_thread(), kCellsPerThread);
}
#endif

TEST(ForEach, EveryItemOnceForEveryThreadCountAndSize) {
  for (int threads : {1, 2, 3, 5, 16})
    for (Index count : {Index(0), Index(1), Index(7), Index(100), Index(1001)}) {
      const Threads t(threads, 1);
      std::vector<std::atomic<int>> visits(static_cast<std::size_t>(count));
      for_each(count, 1, [&](Index n) { visits[static_cast<std::size_t>(n)]++; });
      for (Index n = 0; n < count; ++n)
        EXPECT_EQ(visits[static_cast<std::size_t>(n)].load(), 1)
            << "item " << n << " of " << count << ", " << threads << " threads";
    }
}

TEST(ForEach, RethrowsTheErrorOfTheLowestFailingItem) {
  for (int threads : {1, 2, 5}) {
    const Threads t(threads, 1);
    try {
      for_each(100, 1, [](Index n) {
        if (n % 17 == 16) throw std::runtime_error("item " + std::to_string(n));
      });
      ADD_FAILURE() << "no error with " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 16") << threads << " threads";
    }
  }
}

TEST(ForRows, EveryRowOnceInItsPlace) {
  const Threads t(5, 1);
  const int jb = 2, je = 6, kb = 0, ke = 3;
  std::vector<int> visits(5 * 4, 0);
  for_rows(jb, je, kb, ke, 10, [&](int j, int k) { visits[(k - kb) * 5 + (j - jb)] += 1; });
  for (int v : visits) EXPECT_EQ(v, 1);
}

TEST(OrderedSum, TheSameDigitsForEveryThreadCount) {
  // Terms of very different sizes, whose sum depends on the order of addition.
  auto term = [](Index n) { return std::pow(-1.37, static_cast<double>(n % 41)) / (1.0 + n); };
  std::vector<double> partial;
  double one = 0.0;
  {
    const Threads t(1, 1);
    one = ordered_sum(997, 1, partial, term);
  }
  double in_order = 0.0;
  for (Index n = 0; n < 997; ++n) in_order += term(n);
  EXPECT_EQ(one, in_order);
  for (int threads : {2, 3, 5, 16}) {
    const Threads t(threads, 1);
    EXPECT_EQ(ordered_sum(997, 1, partial, term), one) << threads << " threads";
  }
}

}  // namespace
}  // namespace kes::solver::parallel
