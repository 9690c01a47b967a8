// The parallel loops: how many threads a loop takes from its size, every item visited once
// whatever that number, the lowest failing item's error, and sums that do not depend on it.
#include "solver/core/parallel.hpp"
#include "solver/core/strips.hpp"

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

TEST(ForStrips, EveryRowOnceInContiguousStrips) {
  struct Case {
    int threads, jb, je;
    Index row_cells;
  };
  for (const Case& c : {Case{5, 1, 23, 10}, Case{5, 1, 3, 1000}, Case{16, 1, 96, 256},
                        Case{3, 4, 4, 100}, Case{1, 1, 50, 100}}) {
    const Threads t(c.threads, 1);
    const int strips = strip_count(c.jb, c.je, c.row_cells);
    std::vector<int> visits(static_cast<std::size_t>(c.je - c.jb + 1), 0);
    std::vector<int> strip_of(visits.size(), -1);
    for_strips(c.jb, c.je, c.row_cells, strips, [&](int s, int first, int last) {
      for (int j = first; j <= last; ++j) {
        visits[static_cast<std::size_t>(j - c.jb)] += 1;
        strip_of[static_cast<std::size_t>(j - c.jb)] = s;
      }
    });
    for (std::size_t r = 0; r < visits.size(); ++r) {
      EXPECT_EQ(visits[r], 1) << "row " << r << ", " << c.threads << " threads";
      if (r > 0) {
        EXPECT_GE(strip_of[r], strip_of[r - 1]) << "strips out of order";
      }
    }
  }
}

// Block strips cover every row of every plane once, each strip a box of rows (a range of j across
// a range of planes), no more strips than threads, and whole planes of j only where the threads
// outnumber the rows of a plane.
TEST(ForBlockStrips, EveryRowOnceInBoxesOfRows) {
  struct Case {
    int threads, nj, nk;
    Index row_cells;
    int strips, planes_per_strip;  // expected: strips, and planes in a strip (0: not checked)
  };
  for (const Case& c : {Case{16, 96, 16, 256, 16, 16}, Case{16, 48, 8, 128, 16, 8},
                        Case{16, 5, 4, 1000, 15, 0}, Case{16, 3, 4, 1000, 12, 1},
                        Case{5, 23, 1, 100, 5, 1}, Case{16, 6, 1, 1000, 6, 1},
                        Case{1, 50, 3, 100, 1, 3}, Case{16, 4, 2, 10, 1, 2}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.nj) + " x " +
                 std::to_string(c.nk) + " rows");
    const Threads t(c.threads, 1);
    set_cells_per_thread(64);
    const int strips = block_strip_count(c.nj, c.nk, c.row_cells);
    EXPECT_EQ(strips, c.strips);
    std::vector<int> visits(static_cast<std::size_t>(c.nj * c.nk), 0);
    std::vector<std::atomic<int>> calls(static_cast<std::size_t>(strips));
    for_block_strips(c.nj, c.nk, c.row_cells, strips, [&](int s, const RowBlock& rb) {
      calls[static_cast<std::size_t>(s)] += 1;
      if (c.planes_per_strip > 0) {
        EXPECT_EQ(rb.k1 - rb.k0 + 1, c.planes_per_strip);
      }
      for (int k = rb.k0; k <= rb.k1; ++k)
        for (int j = rb.j0; j <= rb.j1; ++j)
          visits[static_cast<std::size_t>((k - 1) * c.nj + j - 1)] += 1;
    });
    for (int v : visits) EXPECT_EQ(v, 1);
    for (const auto& n : calls) EXPECT_EQ(n.load(), 1);
  }
}

#ifdef _OPENMP
// A strip runs on the thread that has the same rows in a loop over rows, so that what one loop
// leaves in a thread's cache is found there by the next.
TEST(ForStrips, AStripsRowsAreThoseOfItsThreadInARowLoop) {
  const Threads t(5, 1);
  const int rows = 23;
  std::vector<int> row_thread(rows, -1), strip_thread(rows, -2);
  for_rows(1, rows, 1, 1, 10,
           [&](int j, int) { row_thread[static_cast<std::size_t>(j - 1)] = omp_get_thread_num(); });
  for_strips(1, rows, 10, strip_count(1, rows, 10), [&](int, int first, int last) {
    for (int j = first; j <= last; ++j)
      strip_thread[static_cast<std::size_t>(j - 1)] = omp_get_thread_num();
  });
  EXPECT_EQ(strip_thread, row_thread);
}
#endif

// The default thread count: the least of the allowed cores, the idle ones and what the largest
// block pays for, at least one; the reason names all three.
TEST(DefaultThreads, TheLeastOfTheCoresTheIdleOnesAndTheGridsWork) {
  struct Case {
    int cores;
    double others_busy;
    Index largest;
    int expected;
    const char* reason;
  };
  for (const Case& c : {
           Case{16, 0.2, 6144, 16, "THREADS: 16 (16 CORES ALLOWED, 16 OF THEM IDLE, THE LARGEST BLOCK PAYS FOR 48)"},
           Case{16, 0.9, 6144, 15, "THREADS: 15 (16 CORES ALLOWED, 15 OF THEM IDLE, THE LARGEST BLOCK PAYS FOR 48)"},
           // Other work on the machine: one thread.
           Case{16, 8.4, 6144, 1, "THREADS: 1 (16 CORES ALLOWED, 8 OF THEM IDLE, THE LARGEST BLOCK PAYS FOR 48; "
                                  "OTHER WORK ON THE MACHINE: ONE THREAD, OMP_NUM_THREADS SETS MORE)"},
           Case{16, 1.0, 6144, 1, "THREADS: 1 (16 CORES ALLOWED, 15 OF THEM IDLE, THE LARGEST BLOCK PAYS FOR 48; "
                                  "OTHER WORK ON THE MACHINE: ONE THREAD, OMP_NUM_THREADS SETS MORE)"},
           // Others take more than the mask's cores: still one thread.
           Case{4, 30.0, 6144, 1, "THREADS: 1 (4 CORES ALLOWED, 1 OF THEM IDLE, THE LARGEST BLOCK PAYS FOR 48; "
                                  "OTHER WORK ON THE MACHINE: ONE THREAD, OMP_NUM_THREADS SETS MORE)"},
           Case{16, -1.0, 6144, 16, "THREADS: 16 (16 CORES ALLOWED, IDLE CORES UNKNOWN, THE LARGEST BLOCK PAYS FOR 48)"},
           // A small grid: no more threads than get cells_per_thread() cells each.
           Case{16, 0.0, 640, 5, "THREADS: 5 (16 CORES ALLOWED, 16 OF THEM IDLE, THE LARGEST BLOCK PAYS FOR 5)"},
           Case{16, 0.0, 100, 1, "THREADS: 1 (16 CORES ALLOWED, 16 OF THEM IDLE, THE LARGEST BLOCK PAYS FOR 1)"},
           Case{1, 0.0, 6144, 1, "THREADS: 1 (1 CORE ALLOWED, 1 OF THEM IDLE, THE LARGEST BLOCK PAYS FOR 48)"},
           Case{0, 0.0, 6144, 1, "THREADS: 1 (1 CORE ALLOWED, 1 OF THEM IDLE, THE LARGEST BLOCK PAYS FOR 48)"}}) {
    const ThreadChoice t = default_threads(c.cores, c.others_busy, c.largest, 128);
    EXPECT_EQ(t.threads, c.expected) << c.reason;
    EXPECT_EQ(t.reason, c.reason);
  }
  // The default quota: the bundled grid (6,144 cells) on one thread, its 257 x 97 refinement on
  // four, a block of 128 x 48 x 16 cells on sixteen.
  EXPECT_EQ(default_threads(16, 0.0, 6144, kCellsPerDefaultThread).threads, 1);
  EXPECT_EQ(default_threads(16, 0.0, 24576, kCellsPerDefaultThread).threads, 4);
  EXPECT_EQ(default_threads(16, 0.0, 98304, kCellsPerDefaultThread).threads, 16);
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
