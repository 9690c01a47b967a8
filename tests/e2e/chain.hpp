#pragma once
// The bundled NACA 0012 case run through the real programs in a fresh temporary folder:
// tarvel -> (an optional change of the grid) -> kestranprep -> kestran -> kestranpost.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/gridfile.hpp"
#include "support/program_run.hpp"

namespace kes::e2e {

// A file's bytes ("" when it cannot be read), and a file written whole (throws when it cannot be).
std::string read_text(const std::filesystem::path& p);
void write_text(const std::filesystem::path& p, const std::string& text);

// Every regular file below a folder, by its relative name, with its bytes; the programs' console
// captures (".console") are left out. Shows that a refused run changed nothing.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

// One convergence line of the run log.
struct ConvergenceLine {
  int cycle = 0;
  double log_residual = 0.0;  // log10 of the residual relative to its largest value so far
  double log_turbulence_residual = 0.0;  // the same for the turbulence variable (turbulent runs)
  double cl = 0.0, cd = 0.0;
};

// The line of finalloads.dat: window means of the loads and the entropy measure.
struct FinalLoads {
  double cl = 0.0, cd = 0.0, cmx = 0.0, cmy = 0.0, cmz = 0.0, entropy = 0.0;
};

struct ChainResult {
  std::filesystem::path folder;
  kes::testing::ProgramRun tarvel, prep, solver, post;
  std::vector<ConvergenceLine> history;  // in run-log order
  bool has_final_loads = false;
  FinalLoads loads;
  std::vector<int> dumps;                // solution dumps of block 1 present after the run
  int max_cycles = 0;                    // SOLVER.MAX_CYCLES of the run
  std::string summary() const;           // a few lines for failure messages
};

struct ChainOptions {
  std::string name;                                  // names the temporary folder
  std::map<std::string, std::string> keys;           // kestran.conf keys changed from the case's
  std::function<void(kes::grid::MultiblockGrid&)> change_grid;  // applied to tarvel's grid
  bool run_post = true;                              // run kestranpost on the last dump
  // The grid generator's control file of the example copied as tarvel.conf, with keys changed,
  // and the grid file it writes (the one change_grid works on).
  std::string tarvel_conf = "tarvel.conf";
  std::map<std::string, std::string> tarvel_keys;
  std::string grid_file = "naca0012.mxg";
  // Called with the run folder before kestranprep and before kestran: files that the user or the
  // outside tools would leave there.
  std::function<void(const std::filesystem::path&)> before_prep, before_solver;
};

// Runs the chain. Program failures are recorded, not thrown: every step after a failed one is
// skipped (its exit status stays -1). The folder is removed afterwards unless KES_E2E_KEEP is set
// in the environment.
ChainResult run_chain(const ChainOptions& options);

// Removes the folders of finished runs (unless KES_E2E_KEEP is set).
void remove_run_folder(const ChainResult& result);

// A HOME whose bin folder holds stand-ins of the preprocessor's outside tools (the deforming-grid
// set-up calls them): scripts that do nothing, or that append their name to tools.log in the
// folder they run in. The old HOME is restored at the end.
class StandInHome {
 public:
  enum Tools { Silent, LogCalls };
  explicit StandInHome(const std::filesystem::path& home, Tools tools = Silent);
  ~StandInHome();
  StandInHome(const StandInHome&) = delete;
  StandInHome& operator=(const StandInHome&) = delete;

 private:
  std::string old_;
  bool had_home_ = false;
};

// What the outside tools would leave in a run folder after the preprocessor's deforming-grid
// set-up: every surface point a centre of the interpolant (MOTION/surfpoints.dat), and the basis
// (Wendland C2, support radius 8) in rbfmesh.ctr.
void write_interpolant_files(const std::filesystem::path& folder);

// The case's kestran.conf with the given keys replaced (or appended when absent).
std::string control_file_with(const std::string& text, const std::map<std::string, std::string>& keys);

// Parses the convergence lines of a run log.
std::vector<ConvergenceLine> read_convergence_lines(const std::filesystem::path& run_log);

}  // namespace kes::e2e
