#pragma once
// The threads of the solver: loops over the rows of cells of a block (or over blocks, faces, ...)
// spread over OpenMP threads. The thread count follows OMP_NUM_THREADS; without it kestran takes
// default_threads() (the cores the process may use that other work leaves idle, no more than its
// grid pays for). A build without OpenMP (KESTRAN_OPENMP=OFF) runs every loop on one thread.
//
// Results never depend on the thread count:
//   - a parallel loop's body writes only what belongs to its own item (the cells of its row, the
//     faces of its row, the ghost cells of its block face) and reads nothing another item writes
//     in the same loop;
//   - sums over cells are never formed by threads racing on one total. ordered_sum forms one
//     partial sum per item and adds the partial sums in item order, the same for every thread
//     count; where a total must keep the order of a one-thread cell-by-cell sum, the loop writes
//     each cell's terms into an array and a single thread adds them up in cell order;
//   - kernels keep no per-thread state: scratch arrays belong to workspaces that the caller owns.
// A loop runs on the threads only when its work pays for them: at least cells_per_thread() cells
// for every thread of the team. Waking the team and meeting at the loop's end costs about the same
// whatever the loop's size, and more the more threads there are, so small loops (the coarse
// multigrid levels, the faces of a block, the blocks of a small grid) stay on the calling thread.
// A kernel that costs more per cell than a sweep's ordinary ones counts each cell as several (its
// weight stands beside it), and a loop that reads, row by row, what such a loop has just written
// counts its rows as that loop does: it then runs on the threads whenever that loop did, each
// thread on the rows it wrote. On one thread it would read them from the caches of the others.
// A loop that runs on the threads always takes the whole team: with the compiler's runtime a
// smaller team ends the threads it leaves out and a larger one starts new threads, which costs far
// more than letting a few threads find no work. A parallel loop inside another runs on the thread
// that reaches it.
//
// A FatalError (or any exception) thrown by a body does not cross the threads: the loop finishes,
// then the exception of the lowest item that threw is rethrown on the calling thread, so that the
// message does not depend on the thread count either.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "solver/core/blocks.hpp"
#include "solver/core/level_box.hpp"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace kes::solver::parallel {

// The cells each thread of a parallel loop gets at least, unless the environment variable
// KESTRAN_CELLS_PER_THREAD (a positive integer) says otherwise: tests set it low so that even the
// loops of small grids and coarse levels run on the threads. With sixteen threads, loops of 2048
// cells and more run in parallel. Starting and ending a loop on sixteen spinning threads costs
// about 5 us; the kernels of a sweep cost 5 to 70 ns per cell, so that 2048 cells take 10 to
// 140 us on one thread. At 512 cells per thread the faces of a block (4096 cells on a 256 x 16
// face), the third level of a 257 x 97 x 16 grid and the finest level of the 129 x 49 grid ran
// on one thread while fifteen waited, and the three-dimensional cycle was a fifth slower.
inline constexpr Index kCellsPerThread = 128;

namespace detail {
// KESTRAN_CELLS_PER_THREAD where it holds a positive integer, else `otherwise`.
inline Index cells_from_environment(Index otherwise) {
  const char* text = std::getenv("KESTRAN_CELLS_PER_THREAD");
  if (text == nullptr || *text == '\0') return otherwise;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return *end == '\0' && value > 0 ? static_cast<Index>(value) : otherwise;
}
inline Index& cells_per_thread_setting() {
  static Index cells = cells_from_environment(kCellsPerThread);
  return cells;
}
}  // namespace detail

inline Index cells_per_thread() { return detail::cells_per_thread_setting(); }

// For tests: the cells per thread from now on (not while a parallel loop runs).
inline void set_cells_per_thread(Index cells) {
  detail::cells_per_thread_setting() = cells > 0 ? cells : kCellsPerThread;
}

// The cells of the largest block on the finest level that pay for each thread of a run whose
// thread count kestran chooses: a thread pays for itself in a whole run only with several
// thousand cells of the finest level, since the coarse levels' loops run on one thread while the
// others wait. Whole runs of the bundled case on ten idle cores: 129 x 49 (6,144 cells) 0.57 s
// on one thread, 0.52 s on two, 0.77 s on four, 0.82 s on eight; 257 x 97 (24,576 cells) 3.08 s,
// 2.23 s, 1.67 s on three, 1.63 s on four, 1.88 s on six, 2.24 s on eight. KESTRAN_CELLS_PER_THREAD,
// where set, stands for this quota too (tests set it low so that small grids run threaded).
inline constexpr Index kCellsPerDefaultThread = 6144;

inline Index default_thread_quota() { return detail::cells_from_environment(kCellsPerDefaultThread); }

// The thread count of a run that the user leaves to kestran (OMP_NUM_THREADS unset).
//   cores        the cores the process may run on (its affinity mask);
//   others_busy  the cores' worth of time that other processes took while kestran started up
//                (negative when unknown): every thread beyond the idle cores shares a core with
//                other work, and each loop then waits for the thread the system has taken away;
//   largest      the cells of the largest block on the finest level: no more threads than
//                largest / cells_per_thread cells pay for (default_thread_quota()).
// The count is the least of the three, at least 1; `reason` is the run log's line.
struct ThreadChoice {
  int threads = 1;
  std::string reason;
};

// The cores' worth of other processes' time at start-up from which a run takes one thread.
inline constexpr double kOtherWorkCores = 1.0;

inline ThreadChoice default_threads(int cores, double others_busy, Index largest,
                                    Index cells_per_thread) {
  cores = std::max(cores, 1);
  const int idle =
      others_busy < 0.0
          ? cores
          : std::clamp(cores - static_cast<int>(std::lround(others_busy)), 1, cores);
  const Index paid = std::max<Index>(largest / std::max<Index>(cells_per_thread, 1), 1);
  ThreadChoice c;
  // Other work on the machine: one thread. A team's loops wait at every barrier for the thread
  // that the system has given to another process for a time slice, and the scheduler moves the
  // other processes onto the team's cores even where idle ones are left. With other work keeping
  // 8 of 16 cores busy, the 257 x 97 case ran 3.7 s on one thread and on two, and more than 40 s
  // on four; with 12 busy, 16 s on two; two busy processes on a 12-core mask made four threads of
  // the bundled case 4 to 6 times slower than one.
  const bool others_at_work = others_busy >= kOtherWorkCores;
  c.threads = others_at_work ? 1 : static_cast<int>(std::min<Index>(std::min(cores, idle), paid));
  c.reason = "THREADS: " + std::to_string(c.threads) + " (" + std::to_string(cores) +
             (cores == 1 ? " CORE" : " CORES") + " ALLOWED, ";
  c.reason += others_busy < 0.0 ? std::string("IDLE CORES UNKNOWN")
                                : std::to_string(idle) + " OF THEM IDLE";
  c.reason += ", THE LARGEST BLOCK PAYS FOR " + std::to_string(paid);
  c.reason += others_at_work && paid > 1 && cores > 1
                  ? "; OTHER WORK ON THE MACHINE: ONE THREAD, OMP_NUM_THREADS SETS MORE)"
                  : ")";
  return c;
}

// Threads a parallel loop uses (1 without OpenMP).
inline int thread_count() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

// The threads a loop of `count` items of `cells_per_item` cells each runs on: the whole team when
// there are two items or more and cells_per_thread() cells for every thread, else 1 (and 1 inside
// a parallel loop).
inline int loop_threads(Index count, Index cells_per_item) {
#ifdef _OPENMP
  if (count < 2 || omp_in_parallel()) return 1;
  const int team = omp_get_max_threads();
  if (team < 2) return 1;
  const Index work = count * (cells_per_item < 1 ? 1 : cells_per_item);
  return work >= team * cells_per_thread() ? team : 1;
#else
  (void)count;
  (void)cells_per_item;
  return 1;
#endif
}

// Calls fn(n) for n = 0 .. count - 1, spread over loop_threads(count, cells_per_item) threads in
// contiguous runs of items (the same run for a thread from loop to loop, so that a thread finds in
// its cache what it wrote in the loop before). Each fn(n) must write only what belongs to item n.
template <class Fn>
void for_each(Index count, Index cells_per_item, Fn&& fn) {
#ifdef _OPENMP
  const int threads = loop_threads(count, cells_per_item);
  if (threads > 1) {
    std::exception_ptr error;
    Index error_at = count;
    std::mutex error_lock;  // taken only on the error path
#pragma omp parallel for schedule(static)
    for (Index n = 0; n < count; ++n) {
      try {
        fn(n);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(error_lock);
        if (n < error_at) {
          error_at = n;
          error = std::current_exception();
        }
      }
    }
    if (error) std::rethrow_exception(error);
    return;
  }
#endif
  for (Index n = 0; n < count; ++n) fn(n);
}

// Calls fn(j, k) for every row k = kb..ke, j = jb..je (rows of row_cells cells), spread over the
// threads.
template <class Fn>
void for_rows(int jb, int je, int kb, int ke, Index row_cells, Fn&& fn) {
  const Index nj = je - jb + 1, nk = ke - kb + 1;
  if (nj <= 0 || nk <= 0) return;
  for_each(nj * nk, row_cells, [&](Index r) {
    fn(jb + static_cast<int>(r % nj), kb + static_cast<int>(r / nj));
  });
}

// For a loop whose items are the rows of several faces or blocks one after another: the entry of
// `runs` (each with `first`, the item of its first row; sorted by it, the first at item 0) that
// item n belongs to.
template <class Runs>
const auto& run_of(const Runs& runs, Index n) {
  return *(std::upper_bound(runs.begin(), runs.end(), n,
                            [](Index item, const auto& run) { return item < run.first; }) -
           1);
}

// for_interior_cells (interior_cells.hpp) with the rows of the box spread over the threads:
// fn(i, j, k, n) for every interior cell, n the flat index; fn must write only what belongs to
// its cell.
template <class Fn>
void for_interior_cells(const LevelBox& box, Fn&& fn) {
  if (box.ni < 1) return;
  for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
    const Index row = box.index(1, j, k);
    for (int i = 1; i <= box.ni; ++i) fn(i, j, k, row + (i - 1));
  });
}

// Calls fn(b, f) for every face f = 1 .. nfaces of every block b of the process on `level`, the
// faces spread over the threads. For the kernels that set the ghost cells beyond a face over its
// interior cells only: no two faces share such a ghost cell, so fn must write only those of its
// own face (and read nothing another face writes).
template <class Fn>
void for_block_faces(const BlockTable& blocks, int level, int nfaces, Fn&& fn) {
  const Index items = static_cast<Index>(blocks.block_order.size()) * nfaces;
  if (items < 1) return;
  // The work of one face, on average.
  Index cells = 0;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    cells += 2 * (Index(box.nj) * box.nk + Index(box.ni) * box.nk) +
             (nfaces > 4 ? 2 * Index(box.ni) * box.nj : 0);
  }
  for_each(items, cells / items, [&](Index item) {
    fn(blocks.block_order[static_cast<std::size_t>(item / nfaces)],
       static_cast<int>(item % nfaces) + 1);
  });
}

// The sum of term(n) over n = 0 .. count - 1, one term per item (each itself a partial sum, of a
// row or a block), added in item order: the same for every thread count. `partial` is the
// caller's scratch (resized to count).
template <class Vec, class Fn>
double ordered_sum(Index count, Index cells_per_item, Vec& partial, Fn&& term) {
  partial.resize(static_cast<std::size_t>(count < 0 ? 0 : count));
  for_each(count, cells_per_item, [&](Index n) { partial[static_cast<std::size_t>(n)] = term(n); });
  double total = 0.0;
  for (Index n = 0; n < count; ++n) total += partial[static_cast<std::size_t>(n)];
  return total;
}

}  // namespace kes::solver::parallel
