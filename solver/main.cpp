// kestran: the flow solver. Everything happens in the current folder; there are no arguments.
//
// The threads. Unless OMP_NUM_THREADS says otherwise, a run takes the cores that its affinity
// mask allows, one thread where other work keeps a core busy, and no more than its grid pays for
// (parallel::default_threads); the run log says how many and why. The waiting threads keep the
// runtime's own policy (they spin for a while, then sleep) unless the user sets OMP_WAIT_POLICY
// or GOMP_SPINCOUNT. Shorter spins cost more than they save: a thread that has gone to sleep
// costs every one of the many short loops a wake-up, which on a virtual machine is a trip
// through the host. On the 16-core test machine the 257 x 97 refinement of the bundled case took
// 4.0-4.6 s on one thread; on four threads 1.8-2.3 s with the runtime's spins and 4.1-15 s with
// a spin count of 3,000, whether the machine was idle or had 8 of its cores busy; on eight
// threads 2.1-2.5 s against more than 60 s. Where other work holds the cores at start-up the run
// takes one thread, which never waits.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "common/console.hpp"
#include "common/error.hpp"
#include "common/whole_file.hpp"
#include "solver/core/parallel.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "solver/setup/startup.hpp"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::string wait_policy_line() {
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  const char* spin = std::getenv("GOMP_SPINCOUNT");
  std::string line = "WAITING THREADS: ";
  if (policy || spin) {
    line += "SET BY THE USER";
    if (policy) line += std::string(" OMP_WAIT_POLICY=") + policy;
    if (spin) line += std::string(" GOMP_SPINCOUNT=") + spin;
    return line;
  }
  return line + "THE RUNTIME'S DEFAULT POLICY";
}

// Busy and total time of the cores of `mask` since boot, in clock ticks (/proc/stat).
struct CoreTimes {
  long long busy = 0, total = 0;
  bool known = false;
};

CoreTimes core_times(const cpu_set_t& mask) {
  CoreTimes t;
  std::ifstream in("/proc/stat");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream s(line.substr(3));
    int cpu = -1;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    s >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    if (!s || cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &mask)) continue;
    const long long busy = user + nice + system + irq + softirq + steal;
    t.busy += busy;
    t.total += busy + idle + iowait;
    t.known = true;
  }
  return t;
}

double own_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The share of the machine that other work takes: sampled when the program starts and again when
// the start-up is over (at least kSampleTime apart), less kestran's own time.
class MachineLoad {
 public:
  MachineLoad() {
    CPU_ZERO(&mask_);
    if (sched_getaffinity(0, sizeof(mask_), &mask_) == 0) {
      cores_ = CPU_COUNT(&mask_);
    } else {
      for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &mask_);
      cores_ = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    }
    start_ = core_times(mask_);
    own_start_ = own_cpu_seconds();
    wall_start_ = Clock::now();
  }
  int cores() const { return cores_ < 1 ? 1 : cores_; }
  // The cores' worth of time others took since the start (negative when unknown).
  double others_busy() const {
    static constexpr auto kSampleTime = std::chrono::milliseconds(30);
    const auto waited = Clock::now() - wall_start_;
    if (waited < kSampleTime) std::this_thread::sleep_for(kSampleTime - waited);
    const CoreTimes end = core_times(mask_);
    const double tick = 1.0 / double(std::max(1L, sysconf(_SC_CLK_TCK)));
    if (!start_.known || !end.known || end.total <= start_.total) return -1.0;
    const double span = double(end.total - start_.total) * tick / cores();  // seconds per core
    const double others = double(end.busy - start_.busy) * tick - (own_cpu_seconds() - own_start_);
    return std::max(0.0, others / span);
  }

 private:
  cpu_set_t mask_;
  int cores_ = 1;
  CoreTimes start_;
  double own_start_ = 0.0;
  Clock::time_point wall_start_;
};

// Sets the run's threads from its grid and the machine and writes why to the run log.
void set_threads(kes::solver::SolverContext& ctx, const MachineLoad& load) {
  namespace parallel = kes::solver::parallel;
  std::string line;
#ifdef _OPENMP
  if (const char* user = std::getenv("OMP_NUM_THREADS"); user && *user) {
    line = "THREADS: " + std::to_string(omp_get_max_threads()) + " (OMP_NUM_THREADS)";
  } else {
    kes::solver::Index largest = 0;
    for (int b : ctx.blocks.block_order) {
      const auto& box = ctx.blocks.level_box(b, 1);
      largest = std::max(largest, kes::solver::Index(box.ni) * box.nj * box.nk);
    }
    const parallel::ThreadChoice choice = parallel::default_threads(
        load.cores(), load.others_busy(), largest, parallel::default_thread_quota());
    omp_set_num_threads(choice.threads);
    line = choice.reason;
  }
  line += "; " + wait_policy_line();
#else
  (void)load;
  line = "THREADS: 1 (BUILT WITHOUT OPENMP)";
#endif
  if (ctx.files && ctx.files->run_log.is_open()) {
    ctx.files->run_log << "        " << line << '\n';
    ctx.files->run_log.flush();
  }
}

}  // namespace

int main() {
  // A console that goes away (the reader of its pipe ended) must not end the run mid-line: its
  // writes then fail, and the driver takes that as a request to stop (a final dump and the
  // summary in the run log), as it takes Ctrl-C.
  std::signal(SIGPIPE, SIG_IGN);
  const MachineLoad load;
#ifdef _OPENMP
  // The start-up runs on one thread until the grid and the machine's load tell the run's count:
  // a team of every core on a busy machine would cost more than the start-up's loops gain.
  if (const char* user = std::getenv("OMP_NUM_THREADS"); !user || !*user) omp_set_num_threads(1);
#endif
  kes::Console& console = kes::Console::standard();
  // Ctrl-C, SIGTERM and SIGHUP are taken from the start: one that comes during the start-up,
  // while the previous run's files are moved aside, ends the run before its first cycle with
  // those files back and the summary, as one after a cycle ends it after that cycle.
  const kes::solver::StopSignals signals;
  // The temporary files that could not be removed are named once the run is over.
  auto name_leftovers = [&console] {
    for (const std::string& line : kes::take_unremoved_file_lines()) console.line(line);
  };
  try {
    // Both slots take the shared driver frame, which picks the two- or three-dimensional kernels
    // from the grid; the run's threads are set once the grid is known.
    const kes::solver::setup::Driver run = [&load](kes::solver::SolverContext& ctx, kes::Console& c) {
      set_threads(ctx, load);
      kes::solver::run_solver(ctx, c);
    };
    kes::solver::setup::Drivers drivers{run, run};
    // The drivers' refusals run inside the start-up, before the previous run's output is touched.
    const int status = kes::solver::setup::run_main(console, drivers, kes::solver::check_driver_settings);
    name_leftovers();
    return status;
  } catch (const kes::FatalError& e) {
    std::cout.flush();
    console.line(e.what());
    name_leftovers();
    return 1;
  }
}
