#pragma once
// A benchmark case set up as a user would: tarvel makes the NACA 0012 O-mesh, kestranprep splits
// it, and the solver's own start-up reads the case (Mach 0.5, 1.25 degrees) in a temporary folder.
// Three-dimensional cases are the two-dimensional grids extruded along the span between two
// symmetry planes. Shared by the cycle benchmark and the memory report.
#include <unistd.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/console.hpp"
#include "common/error.hpp"
#include "common/gridfile.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "solver/setup/startup.hpp"
#include "support/grid_transforms.hpp"
#include "support/program_run.hpp"

namespace kes::bench {

// Resident memory of the process now, in bytes (/proc/self/statm).
inline double resident_bytes() {
  std::ifstream in("/proc/self/statm");
  double pages = 0.0, resident = 0.0;
  in >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Sets the thread count of the parallel loops (0: every core) and gives it back. The environment
// variable KES_BENCH_THREADS, a positive count, replaces every count above one: on a machine
// whose other work holds some cores, the many-thread cases then run on the cores that are free
// (a loop waits for its slowest thread, and a thread the system takes away stalls every loop).
inline int use_threads(int threads) {
#ifdef _OPENMP
  if (threads < 1) threads = omp_get_num_procs();
  if (const char* e = std::getenv("KES_BENCH_THREADS"); e && threads > 1 && std::atoi(e) > 0)
    threads = std::atoi(e);
  omp_set_num_threads(threads);
  return threads;
#else
  (void)threads;
  return 1;
#endif
}

namespace fs = std::filesystem;

struct GridCase {
  int ni, nj;         // tarvel's surface points and points outward
  int span_cells;     // 0: two-dimensional; else extruded with this many cells in span
  int scheme = 0;     // 0 central (JAMESON), 1 VANLEER, 2 ROE
  int method = 0;     // 0 Euler, 1 laminar, 2 turbulent (SOLVER.METHOD LAMINAR, TURBULENT)
};

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets `key` in the text of a control file: its line replaced, or appended when absent (a key
// given twice is refused).
inline void set_key(std::string& conf, const std::string& key, const std::string& value) {
  std::istringstream in(conf);
  std::ostringstream out;
  std::string line;
  bool done = false;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, key.size(), key) == 0 &&
        (line.size() == start + key.size() || line[start + key.size()] == ' ' ||
         line[start + key.size()] == '=')) {
      out << key << " = " << value << '\n';
      done = true;
    } else {
      out << line << '\n';
    }
  }
  if (!done) out << key << " = " << value << '\n';
  conf = out.str();
}

// A prepared run folder and its started-up run.
class PreparedRun {
 public:
  // keep_start: hold a copy of the initial state, so that every measurement starts from it. The
  // memory report makes one measurement from the state the start-up left and holds no copy, as
  // a run holds none.
  explicit PreparedRun(const GridCase& c, bool keep_start = true) {
    folder_ = fs::temp_directory_path() /
              ("kes-bench-" + std::to_string(c.ni) + "x" + std::to_string(c.nj) + "x" +
               std::to_string(c.span_cells) + "-" + std::to_string(c.scheme) + "-" +
               std::to_string(c.method) + "-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const fs::path example = KES_EXAMPLE_DIR;
    fs::copy_file(example / "naca0012.dat", folder_ / "naca0012.dat");
    std::ofstream(folder_ / "tarvel.conf")
        << "GRID.TYPE         = O\nSURFACE.NI        = " << c.ni
        << "\nGRID.NJ           = " << c.nj
        << "\nGRID.FARFIELD     = 20.0\nINPUT.SURFACEFILE = naca0012.dat\n"
           "OUTPUT.GRIDFILE   = naca0012\n";
    // The bundled case, quiet, with a span that matches the extrusion.
    std::string conf = read_text(example / "kestran.conf");
    set_key(conf, "OUTPUT.VERBOSE", "NO");
    if (c.span_cells > 0) set_key(conf, "SOLVER.SPAN", std::to_string(0.25 * c.span_cells));
    if (c.scheme > 0) {
      set_key(conf, "SOLVER.CONVECTIVE_SCHEME", c.scheme == 1 ? "VANLEER" : "ROE");
      set_key(conf, "SOLVER.STAGES", "5");
      set_key(conf, "SOLVER.WALL_FACE_TYPE", "UPWIND");
    }
    // Laminar runs at the Reynolds number of the laminar NACA 0012 case (the O-mesh is not made
    // for it, but a cycle costs the same).
    if (c.method == 1) {
      set_key(conf, "SOLVER.METHOD", "LAMINAR");
      set_key(conf, "FLOW.REYNOLDS_NUM", "5000.0");
    }
    // Turbulent runs at the Reynolds number of the turbulent NACA 0012 case (again on the O-mesh,
    // whose wall cells are far too tall for it).
    if (c.method == 2) {
      set_key(conf, "SOLVER.METHOD", "TURBULENT");
      set_key(conf, "SOLVER.TURBULENCE_MODEL", "SPALART-ALLMARAS");
      set_key(conf, "FLOW.REYNOLDS_NUM", "6.0E6");
      set_key(conf, "SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL", "0.1");
      set_key(conf, "SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL", "0.9");
    }
    // Grids of seven levels and more: the coarse levels sweep twelve times on the way up, and at
    // the full CFL number they do not survive the start-up transient. Halving the CFL number
    // from level to level keeps them stable.
    if (c.ni > 513) set_key(conf, "SOLVER.MULTIGRID.PROLONG_CFL", "0.5");
    std::ofstream(folder_ / "kestran.conf") << conf;

    run("tarvel", KES_TARVEL);
    if (c.span_cells > 0) {
      const fs::path grid_file = folder_ / "naca0012.mxg";
      auto grid = kes::grid::read_raw_grid(grid_file, kes::grid::CoordinatePrecision::Double);
      kes::grid::write_raw_grid(grid_file,
                                kes::testing::extrude_grid(grid, c.span_cells, 0.25 * c.span_cells));
    }
    run("kestranprep", KES_KESTRANPREP);

    previous_ = fs::current_path();
    fs::current_path(folder_);
    console_ = std::make_unique<kes::Console>(sink_, no_input_, true);
    ctx_ = std::make_unique<kes::solver::SolverContext>(kes::solver::setup::run_startup(*console_));
    // The cycles of a measurement never end the run early.
    ctx_->settings.min_cycles = 1 << 30;
    if (keep_start) start_ = ctx_->flow;
    cells_ = 0;
    for (int b : ctx_->blocks.block_order) {
      const auto& box = ctx_->blocks.level_box(b, 1);
      cells_ += static_cast<double>(box.ni) * box.nj * (ctx_->sizes.two_d ? 1 : box.nk);
    }
  }
  ~PreparedRun() {
    driver_.reset();
    ctx_.reset();
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(folder_, ec);
  }

  // Back to the initial free stream, so that every measurement times the same early cycles (a run
  // that keeps no copy is still at its initial state before its first driver).
  void restart() {
    if (!start_.rho.empty()) ctx_->flow = start_;
  }

  // A driver on the run, its work arrays allocated; the first cycle (with its start-up sweeps)
  // made, so that the cycles that follow are the run's ordinary ones. The cycle limit is raised
  // beyond every cycle measured, or kept as the case sets it (case_limit: the convergence history
  // the run holds is then the case's own).
  kes::solver::SolutionDriver& fresh_driver(bool case_limit = false) {
    restart();
    if (!case_limit) ctx_->settings.max_cycles = 10000;
    driver_ = std::make_unique<kes::solver::SolutionDriver>(*ctx_, *console_);
    driver_->run_cycle(1);
    return *driver_;
  }

  // Seconds of cycle n of the current driver.
  double time_cycle(int n) {
    sink_.str("");
    const auto start = std::chrono::steady_clock::now();
    driver_->run_cycle(n);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
  }

  double cells() const { return cells_; }
  int levels() const { return ctx_->sizes.nmesh; }
  // The started-up run (its state as the cycles made so far left it).
  kes::solver::SolverContext& context() { return *ctx_; }

 private:
  void run(const std::string& name, const char* program) {
    const auto r = kes::testing::run_program_in(program, folder_, "\n\n\n\n", name + ".console");
    if (r.exit_status != 0)
      throw std::runtime_error(name + " failed:\n" + r.console);
  }

  fs::path folder_, previous_;
  std::ostringstream sink_;
  std::istringstream no_input_;
  std::unique_ptr<kes::Console> console_;
  std::unique_ptr<kes::solver::SolverContext> ctx_;
  std::unique_ptr<kes::solver::SolutionDriver> driver_;
  kes::solver::FlowState start_;
  double cells_ = 0.0;
};

}  // namespace kes::bench
