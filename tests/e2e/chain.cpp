/*
 * Runs the programs tarvel, kestranprep, kestran and kestranpost one after another in a fresh
 * temporary folder and gathers what they leave behind. run_chain fills the folder from the example
 * case, with chosen keys replaced in the control files, and stops at the first program that fails.
 * The helpers read the solver's log, the final loads and the dump names back into a ChainResult,
 * whose folder stays until remove_run_folder is called. Apart from the chain, StandInHome points
 * HOME at a folder of stub tools for as long as the object lives.
 */
#include "chain.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kes::e2e {

namespace fs = std::filesystem;
using kes::testing::run_program_in;

// Binary mode keeps the bytes as they are, which the comparisons of snapshots rely on. A file that
// cannot be opened gives an empty string, not an error.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file. The folder must exist: if the file cannot be opened, this throws.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Maps each path, relative to `folder`, to the file's bytes. Console captures are left out, since
// the tests write them while they compare. Folders are not entries, so a new empty one does not
// show.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename().string().find(".console") == std::string::npos)
      files[e.path().lexically_relative(folder).string()] = read_text(e.path());
  return files;
}

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char may hold.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The key a line of the control file sets: its first word, up to a blank or "=".
std::string line_key(const std::string& line) {
  // "  solver.chord = 1" gives SOLVER.CHORD. Blank lines and comments give an empty key, which
  // matches no real key.
  const auto start = line.find_first_not_of(' ');
  if (start == std::string::npos || line[start] == '#') return {};
  const auto end = line.find_first_of(" =", start);
  return upper(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

fs::path fresh_folder(const std::string& name) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("kes-e2e-" + name + "-" + std::to_string(rd()));
    // create_directory returns false if the name is taken, so a folder of another run is not
    // shared; the loop then draws a new number.
    if (fs::create_directory(p)) return p;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// The first line that sets the key decides. The result is 0 if the key is absent or no number
// follows it.
int control_int(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line_key(line) != key) continue;
    std::string value = line.substr(line.find(key) + key.size());
    // atoi skips blanks but would stop at "=": " = 400" becomes "   400" and gives 400.
    std::replace(value.begin(), value.end(), '=', ' ');
    return std::atoi(value.c_str());
  }
  return 0;
}

std::vector<int> dumps_of_block_1(const fs::path& folder) {
  std::vector<int> found;
  std::error_code ec;
  if (!fs::is_directory(folder / "SOLUTION", ec)) return found;
  // The whole name must match, so dumps of other blocks are passed over: block_out_0001_0040_1
  // gives 40.
  static const std::regex name("block_out_0001_([0-9]+)_1");
  for (const auto& entry : fs::directory_iterator(folder / "SOLUTION")) {
    std::smatch m;
    const std::string file = entry.path().filename().string();
    if (std::regex_match(file, m, name)) found.push_back(std::stoi(m[1].str()));
  }
  // Directory order is unspecified; run_chain takes the last element as the latest dump.
  std::sort(found.begin(), found.end());
  return found;
}

// finalloads.dat: one (6F12.7) record.
bool read_final_loads(const fs::path& path, FinalLoads& loads) {
  std::ifstream in(path);
  std::string line;
  // Six fields of 12 columns make 72; a shorter line is not a full record.
  if (!std::getline(in, line) || line.size() < 72) return false;
  double* const fields[6] = {&loads.cl, &loads.cd, &loads.cmx, &loads.cmy, &loads.cmz,
                             &loads.entropy};
  try {
    // Cut by column, not at blanks, because full fields may touch: field f = 2 is columns 25 to
    // 36. A field of asterisks makes stod throw, and the result is false. Fields before it are
    // already stored by then, so `loads` counts only when the result is true.
    for (int f = 0; f < 6; ++f) *fields[f] = std::stod(line.substr(12 * f, 12));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Runs one program of the chain and says so in the test's output (the ctest log): a line when it
// starts, the solver's latest convergence line every ten seconds while it runs, and a line with
// its exit status and time when it ends. A long test run thus shows where it is.
kes::testing::ProgramRun run_step(const char* program, const std::string& run_name,
                                  const fs::path& folder, const std::string& answers,
                                  const std::string& console_file, const fs::path& run_log = {}) {
  const std::string name = fs::path(program).filename().string();
  std::cout << "[ chain    ] " << run_name << ": " << name << " starts in " << folder.string()
            << std::endl;
  const auto start = std::chrono::steady_clock::now();
  // Guards `done`, which the watcher tests and this thread sets.
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread watcher;
  // Without a run log there is nothing to follow and no thread is started.
  if (!run_log.empty()) {
    watcher = std::thread([&] {
      std::unique_lock<std::mutex> lock(mutex);
      // Returns false after ten seconds without `done`, which prints a line, and true as soon as
      // `done` is set, which ends the thread.
      while (!wake.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
        // The solver may be writing the log at this moment; lines that are too short or do not
        // parse are skipped by the reader.
        const std::vector<ConvergenceLine> lines = read_convergence_lines(run_log);
        if (lines.empty()) continue;
        const ConvergenceLine& l = lines.back();
        std::cout << "[ progress ] " << run_name << ": cycle " << l.cycle << ", log10 residual "
                  << l.log_residual << ", CL " << l.cl << ", CD " << l.cd << std::endl;
      }
    });
  }
  kes::testing::ProgramRun r;
  try {
    r = run_program_in(program, folder, answers, console_file);
  } catch (...) {
    {
      // The watcher has to be joined before the exception goes on: destroying a joinable
      // std::thread ends the process, and the thread uses locals of this function.
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    wake.notify_all();
    if (watcher.joinable()) watcher.join();
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  // Wakes the watcher at once, so a short program does not wait out the ten seconds.
  wake.notify_all();
  if (watcher.joinable()) watcher.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Cuts to tenths: 12.37 s is shown as 12.3.
  std::cout << "[ chain    ] " << run_name << ": " << name << " exit " << r.exit_status << " after "
            << static_cast<int>(seconds * 10.0) / 10.0 << " s" << std::endl;
  return r;
}

}  // namespace

// Keys in `keys` must be in capitals, since line_key returns capitals. The whole first word is
// compared, so SOLVER.CHORD does not touch a longer key that starts with it. Other lines, comments
// among them, pass through unchanged.
std::string control_file_with(const std::string& text,
                              const std::map<std::string, std::string>& keys) {
  std::istringstream in(text);
  std::ostringstream out;
  std::map<std::string, bool> done;
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = line_key(line);
    const auto it = keys.find(key);
    if (it != keys.end()) {
      out << key << " = " << it->second << '\n';
      done[key] = true;
    } else {
      out << line << '\n';
    }
  }
  // Keys that no line set are added at the end, in the order of the map.
  for (const auto& [key, value] : keys)
    if (!done[key]) out << key << " = " << value << '\n';
  return out.str();
}

std::vector<ConvergenceLine> read_convergence_lines(const fs::path& run_log) {
  // (I6,F10.2,F8.2,1X,2F11.7,3F10.6,2F8.2), 93 columns: cycle, time, log10 residual, Cl, Cd,
  // three moments, two scatter measures. Turbulent runs write
  // (I6,F9.2,2F7.2,2F11.7,3F10.6,3F7.2), 102 columns: the turbulence residual follows the flow's
  // and a third scatter measure (the eddy viscosity's) ends the line.
  std::vector<ConvergenceLine> lines;
  std::ifstream in(run_log);
  std::string line;
  while (std::getline(in, line)) {
    // 47 columns is where Cd ends in the shorter format: 6 + 10 + 8 + 1 + 11 + 11.
    if (line.size() < 47) continue;
    const std::string n = line.substr(0, 6);
    // The cycle field must hold a digit and nothing but digits and blanks, which sorts out
    // headings and messages in the log.
    if (n.find_first_not_of(' ') == std::string::npos ||
        n.find_first_not_of(" 0123456789") != std::string::npos)
      continue;
    // Only the length tells the two formats apart. The offsets below are sums of the field widths:
    // the longer line has its residual at 6 + 9 = 15, the shorter at 6 + 10 = 16.
    const bool turbulent = line.size() >= 102;
    try {
      ConvergenceLine c;
      c.cycle = std::stoi(n);
      if (turbulent) {
        c.log_residual = std::stod(line.substr(15, 7));
        c.log_turbulence_residual = std::stod(line.substr(22, 7));
        c.cl = std::stod(line.substr(29, 11));
        c.cd = std::stod(line.substr(40, 11));
      } else {
        c.log_residual = std::stod(line.substr(16, 8));
        c.cl = std::stod(line.substr(25, 11));
        c.cd = std::stod(line.substr(36, 11));
      }
      // Reached only when each field was read, so a line with asterisks in one of them adds
      // nothing.
      lines.push_back(c);
    } catch (const std::exception&) {
      // not a convergence line
    }
  }
  return lines;
}

std::string ChainResult::summary() const {
  std::ostringstream s;
  s << "run folder " << folder.string() << "\n";
  s << "exit status: tarvel " << tarvel.exit_status << ", kestranprep " << prep.exit_status
    << ", kestran " << solver.exit_status << ", kestranpost " << post.exit_status << "\n";
  if (!history.empty()) {
    const ConvergenceLine& last = history.back();
    s << "last convergence line: cycle " << last.cycle << ", log10 residual " << last.log_residual
      << ", Cl " << last.cl << ", Cd " << last.cd << " (SOLVER.MAX_CYCLES " << max_cycles
      << ")\n";
  }
  if (has_final_loads)
    s << "finalloads.dat: CL " << loads.cl << ", CD " << loads.cd << ", Cmy " << loads.cmy << "\n";
  s << "solution dumps:";
  for (int d : dumps) s << ' ' << d;
  s << "\n";
  // The last 1500 characters at most. The conditional yields a temporary string, which the const
  // reference keeps alive to the end of the function.
  const std::string& tail_of = solver.console.size() > 1500
                                   ? solver.console.substr(solver.console.size() - 1500)
                                   : solver.console;
  s << "end of kestran's console:\n" << tail_of;
  return s.str();
}

// On an early return the results of the programs that did not run keep their defaults, so callers
// must check the exit statuses in order.
ChainResult run_chain(const ChainOptions& options) {
  ChainResult r;
  const fs::path example = KES_EXAMPLE_DIR;
  r.folder = fresh_folder(options.name);
  fs::copy_file(example / "naca0012.dat", r.folder / "naca0012.dat");
  write_text(r.folder / "tarvel.conf",
             control_file_with(read_text(example / options.tarvel_conf), options.tarvel_keys));
  const std::string control = control_file_with(read_text(example / "kestran.conf"), options.keys);
  write_text(r.folder / "kestran.conf", control);
  // Taken from the finished text, so it holds whether the value comes from the example or from
  // options.keys.
  r.max_cycles = control_int(control, "SOLVER.MAX_CYCLES");

  r.tarvel = run_step(KES_TARVEL, options.name, r.folder, "\n\n\n\n", "tarvel.console");
  if (r.tarvel.exit_status != 0) return r;
  // The grid is changed between tarvel and kestranprep, so that the split is made from the changed
  // grid.
  if (options.change_grid) {
    const fs::path grid_file = r.folder / options.grid_file;
    kes::grid::MultiblockGrid grid =
        kes::grid::read_raw_grid(grid_file, kes::grid::CoordinatePrecision::Double);
    options.change_grid(grid);
    kes::grid::write_raw_grid(grid_file, grid);
  }
  if (options.before_prep) options.before_prep(r.folder);
  r.prep = run_step(KES_KESTRANPREP, options.name, r.folder, "", "kestranprep.console");
  if (r.prep.exit_status != 0) return r;
  if (options.before_solver) options.before_solver(r.folder);
  r.solver = run_step(KES_KESTRAN, options.name, r.folder, "", "kestran.console",
                      r.folder / "kestran.log");
  // Read even if the solver failed, so that summary can show how far it came.
  r.history = read_convergence_lines(r.folder / "kestran.log");
  r.dumps = dumps_of_block_1(r.folder);
  r.has_final_loads = read_final_loads(r.folder / "finalloads.dat", r.loads);
  if (r.solver.exit_status != 0 || !options.run_post || r.dumps.empty()) return r;
  // kestranpost is given the number of the latest dump: with dumps 2 and 4 it reads "4".
  r.post = run_step(KES_KESTRANPOST, options.name, r.folder, std::to_string(r.dumps.back()) + "\n",
                    "kestranpost.console");
  return r;
}

void remove_run_folder(const ChainResult& result) {
  if (std::getenv("KES_E2E_KEEP") || result.folder.empty()) return;
  // With an error code, a folder that cannot be removed does not throw and so does not fail a test
  // that passed.
  std::error_code ec;
  fs::remove_all(result.folder, ec);
}

StandInHome::StandInHome(const std::filesystem::path& home, Tools tools) {
  std::filesystem::create_directories(home / "bin");
  for (const char* tool : {"pelvar.x", "faxlen.x", "morbel.x"}) {
    const std::filesystem::path p = home / "bin" / tool;
    // The LogCalls scripts add their name to tools.log in the folder they are run in, which leaves
    // the calls in order. The others only succeed.
    if (tools == LogCalls)
      std::ofstream(p) << "#!/bin/sh\necho " << tool << " >> tools.log\n";
    else
      std::ofstream(p) << "#!/bin/sh\nexit 0\n";
    // The scripts need the execute right. The stream was a temporary, so the file is already
    // closed here.
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  // The value is copied because setenv may invalidate the pointer. had_home_ tells an unset HOME
  // from an empty one, for the destructor.
  if (const char* h = std::getenv("HOME")) {
    old_ = h;
    had_home_ = true;
  }
  // Holds for the whole process and for programs started from it while the object lives.
  setenv("HOME", home.c_str(), 1);
}

void write_interpolant_files(const std::filesystem::path& folder) {
  std::ifstream surf(folder / "MOTION/surfdata.dat");
  int patches = 0, points = 0;
  // Only the second number, the point count, is used below. If the file cannot be read it stays 0
  // and the list is empty.
  surf >> patches >> points;
  std::ofstream centres(folder / "MOTION/surfpoints.dat");
  // The count, then each point number: for 3 points the lines are 3, 1, 2, 3.
  centres << points << "\n";
  for (int p = 1; p <= points; ++p) centres << p << "\n";
  std::ofstream(folder / "rbfmesh.ctr") << "5\n8.0\n1.0\n0.0\n0\n";
}

// Puts HOME back as the constructor found it; the folder with the scripts is left for its owner to
// remove.
StandInHome::~StandInHome() {
  if (had_home_)
    setenv("HOME", old_.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace kes::e2e
