// The hand-back of the previous run's files through kestran's own start-up and driver (run_main
// with the solution driver, in a child process as kestran's main runs it), with a fault at one
// step: a refused rename or removal, a signal, a kill. Then what the next program in the folder
// does (kestranpost finishes a stopped run's hand-back with the same calls as kestran's start-up).
// Each case checks that every line about the files is true, that the previous run's files are
// back byte for byte when the run says so, and that no file of the suite is left unnamed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/error.hpp"
#include "common/held_files.hpp"
#include "common/whole_file.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/drivers/solution_driver.hpp"
#include "solver/setup/startup.hpp"
#include "support/grids.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

namespace kes::solver {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using kes::testing::TempDir;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every regular file below the current folder but the test's own (the consoles, the control
// file, the step list), by its relative name, with its bytes.
Files folder_files() {
  Files files;
  for (const auto& e : fs::recursive_directory_iterator("."))
    if (e.is_regular_file()) {
      const std::string name = e.path().lexically_relative(".").string();
      if (name.size() > 8 && name.substr(name.size() - 8) == ".console") continue;
      if (name == "kestran.conf" || name == "steps.list") continue;
      files[name] = read_file(e.path());
    }
  return files;
}

// Two blocks apart, each with a wall (load surfaces 1 and 2), eight by four by two cells.
void write_case() {
  using kes::grid::Patch;
  auto wall = [](double x0) {
    kes::grid::GridBlock b = kes::testing::suite_block(9, 5, 3, x0);
    kes::testing::set_faces(b, {Patch{1, 0, 0}, Patch{1, 0, 0}, Patch{-1, 0, 0}, Patch{1, 0, 0},
                                Patch{-2, 0, 0}, Patch{-2, 0, 0}});
    return b;
  };
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid({wall(0.0), wall(20.0)}));
}

// Two cycles, a dump after each: the previous run leaves dumps 1 and 2.
std::map<std::string, std::string> run_keys(bool restart) {
  auto keys = kes::testing::steady_euler_keys();
  keys["SOLVER.MULTIGRID.NUM_LEVELS"] = "1";
  keys["SOLVER.MULTIGRID.START"] = "1";
  keys["SOLVER.MULTIGRID.FINISH"] = "1";
  keys["SOLVER.MAX_CYCLES"] = "2";
  keys["SOLVER.MIN_CYCLES"] = "2";
  keys["SOLVER.NUM_SAMPLES"] = "2";
  keys["OUTPUT.STEADY.SOLN_FREQ"] = "1";
  keys["OUTPUT.STEADY.STATE_FREQ"] = "9999";
  keys["OUTPUT.STEADY.VORT_FREQ"] = "9999";
  if (restart) {
    keys["SIM.RESTART"] = "YES";
    keys["SIM.RESTART_PATH"] = "./SOLUTION";
    keys["SIM.RESTART_OUTPUT_NUM"] = "2";
  }
  return keys;
}

// A fault at the n-th step (1-based; 0: every one) whose kind is `what` ("": any) and whose file
// name contains `file`.
struct Fault {
  enum class Action { None, Refuse, Kill, Signal };
  Action action = Action::None;
  std::string what, file;
  int nth = 1;
  int signal = 0;
};

// The hook of the seam: every step is listed in steps.list; the chosen ones are faulted.
HeldFileStepHook fault_hook(const std::vector<Fault>& faults) {
  auto counts = std::make_shared<std::vector<int>>(faults.size(), 0);
  return [faults, counts](const std::string& what, const std::string& path) {
    std::ofstream("steps.list", std::ios::app) << what << ' ' << path << '\n';
    for (std::size_t n = 0; n < faults.size(); ++n) {
      const Fault& f = faults[n];
      if (f.action == Fault::Action::None || (!f.what.empty() && what != f.what) ||
          path.find(f.file) == std::string::npos)
        continue;
      ++(*counts)[n];
      if (f.nth != 0 && (*counts)[n] != f.nth) continue;
      switch (f.action) {
        case Fault::Action::Kill: ::raise(SIGKILL); return 0;
        case Fault::Action::Signal: ::raise(f.signal); return 0;  // the step goes on; the run stops later
        default: return EACCES;
      }
    }
    return 0;
  };
}
HeldFileStepHook fault_hook(const Fault& f) { return fault_hook(std::vector<Fault>{f}); }

struct Ended {
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string console;
};

// kestran as its main runs it (the stop signals taken for the whole run), in a child process,
// with `hook` as the seam.
Ended run_kestran_with(const HeldFileStepHook& hook, const std::string& console_name) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::ofstream out(console_name);
    out << std::unitbuf;
    std::istringstream in;
    Console console(out, in);
    set_held_file_step_hook(hook);
    const StopSignals signals;
    int status = 0;
    try {
      const setup::Driver run = [](SolverContext& ctx, Console& c) { run_solver(ctx, c); };
      setup::run_main(console, setup::Drivers{run, run}, check_driver_settings);
    } catch (const FatalError& e) {
      console.line(e.what());
      status = 1;
    }
    for (const std::string& line : take_unremoved_file_lines()) console.line(line);
    out.flush();
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Ended e;
  if (WIFEXITED(status)) e.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  e.console = read_file(console_name);
  return e;
}
Ended run_kestran(const std::vector<Fault>& faults, const std::string& console_name) {
  return run_kestran_with(fault_hook(faults), console_name);
}

// What the next program in the folder does first (kestranpost's calls; kestran's start-up makes
// the same): a dump that was not whole goes, the hand-back is finished, the leftovers go.
std::vector<std::string> next_program(const Fault& fault = {}) {
  set_held_file_step_hook(fault_hook(fault));
  std::vector<std::string> lines = remove_partial_dumps("SOLUTION");
  const HeldRecovery r = recover_held_files({".", "SOLUTION", "LOADS", "VORTICITY", "AEROELAST"});
  lines.insert(lines.end(), r.lines.begin(), r.lines.end());
  if (!r.error.empty()) lines.push_back(r.error);
  remove_kestran_leftovers("run.log");
  set_held_file_step_hook({});
  return lines;
}

bool hidden_leftover(const std::string& name) {
  const std::string base = fs::path(name).filename().string();
  return base.find(".previous-run") != std::string::npos || base.rfind(".kestran-", 0) == 0 ||
         base.find(".part-") != std::string::npos;
}

bool set_aside(const std::string& name) {
  static const std::regex failed(R"(.*\.failed(\.[0-9]+)?)");
  return std::regex_match(name, failed);
}

// The names that the lines say are kept ("... KEPT AS a, b (2 FILES)"), the run's log, and (with
// `waiting`) the files that an error says something waits as until the next program.
std::vector<std::string> named_files(const std::string& text, bool waiting = true) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  static const std::regex kept(R"(KEPT AS ([^(]*)( \([0-9]+ FILES\))?)");
  static const std::regex waits(R"(WAITS AS ([^ ,;]+))");
  static const std::regex log(R"(THIS RUN'S LOG IS ([^ ,;]+))");
  auto plain = [](std::string name) {
    while (!name.empty() && (name.back() == ')' || name.back() == '.' || name.back() == ' ')) name.pop_back();
    return fs::path(name).lexically_normal().string();
  };
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    // Not the lines that say what will be kept, or what cannot be.
    const bool says_kept = line.find("WHEN THIS RUN HAS WRITTEN") == std::string::npos &&
                           line.find("CANNOT BE KEPT AS") == std::string::npos;
    if (says_kept && std::regex_search(line, m, kept)) {
      std::stringstream list(m[1].str());
      for (std::string name; std::getline(list, name, ',');) {
        name.erase(0, name.find_first_not_of(' '));
        if (name.rfind("AND ", 0) == 0) continue;
        names.push_back(plain(name));
      }
    }
    if (waiting && std::regex_search(line, m, waits)) names.push_back(plain(m[1].str()));
    if (std::regex_search(line, m, log)) names.push_back(plain(m[1].str()));
  }
  return names;
}

// Every dump in ./SOLUTION has both blocks.
void expect_whole_dumps(const Files& f, const std::string& what) {
  static const std::regex dump(R"(SOLUTION/block_out_([0-9]{4})_([0-9]{4})_1)");
  std::map<std::string, std::set<std::string>> blocks;
  for (const auto& [name, text] : f) {
    std::smatch m;
    if (std::regex_match(name, m, dump)) blocks[m[2].str()].insert(m[1].str());
  }
  for (const auto& [number, which] : blocks) EXPECT_EQ(which.size(), 2u) << what << ": dump " << number;
}

struct Case {
  std::string name;
  bool restart;
  Fault fault;
  Fault also;                            // a second fault in the same run
  int runs = 1;                          // the faulted run, once or more in a row
  Fault recovery_fault;                  // a fault in the next program
  int status = 1;                        // the faulted run's exit status (-1: ended by `signal`)
  int signal = 0;
  std::vector<std::string> console;      // lines of the faulted run's console
  std::vector<std::string> kept_log;     // lines of the log it keeps (run.log.failed or run.log)
  std::string log;                       // the name of that log, where it is neither
  std::vector<std::string> next;         // lines of the next program
  bool previous_back = true;             // the previous run's files as they were
  std::function<void()> before;          // changes to the previous run's files before the run
  std::function<void(const Case&, const Ended&, const Files&)> extra;
};

const char* const kBack =
    " THIS RUN WROTE NO OUTPUT OF ITS OWN: THE PREVIOUS RUN'S FILES ARE BACK AS THEY WERE; THIS RUN'S "
    "LOG IS run.log.failed";

// A case: what it is, whether the run is a restart, its fault and what it must say.
Case make(const std::string& name, bool restart, const Fault& fault, int status, int signal = 0) {
  Case c;
  c.name = name;
  c.restart = restart;
  c.fault = fault;
  c.status = status;
  c.signal = signal;
  return c;
}

std::vector<Case> cases() {
  using A = Fault::Action;
  std::vector<Case> c;
  {
    Case k = make("a hand-back rename refused (a load file of the first output)", true,
                  {A::Refuse, "commit", "loads_001_0001"}, 1);
    k.console = {" RESTART: WHEN THIS RUN HAS WRITTEN ITS FIRST OUTPUT, THE RUN IT CONTINUES IS KEPT AS run.log.1",
                 " FORCE HISTORY:  NOT KEPT (kestran.out IS THE PREVIOUS RUN'S AGAIN)",
                 " SOLUTION DUMPS: NONE WRITTEN BY THIS RUN", kBack, "ERROR: CANNOT WRITE FILE ./LOADS/loads_001_0001"};
    k.kept_log = {" RUN LOG:        run.log.failed", kBack, "ERROR: CANNOT WRITE FILE ./LOADS/loads_001_0001"};
    c.push_back(k);
  }
  {
    Case k = make("the rename that marks the first output as written refused", true,
                  {A::Refuse, "settle", ".kestran-held"}, 1);
    k.console = {" SOLUTION DUMPS: NONE WRITTEN BY THIS RUN", " FINAL LOADS:    NOT WRITTEN", kBack,
                 "ERROR: CANNOT RENAME .kestran-held.holding TO .kestran-held.settling (Permission denied)"};
    k.kept_log = {kBack};
    c.push_back(k);
  }
  {
    // The put-back after it refused as well: the run's own files stay in the previous run's
    // places until the next program sets them aside, and the summary says under which names.
    Case k = make("the rename that marks the first output as written refused, then a put-back", true,
                  {A::Refuse, "settle", ".kestran-held"}, 1);
    k.also = {A::Refuse, "put back", "loads_001_0001"};
    k.log = "run.log";
    k.console = {" RUN LOG:        run.log (THE CONVERGENCE TABLE; SET ASIDE AS run.log.failed WHEN THE NEXT "
                 "kestran OR kestranpost IN THIS FOLDER PUTS THE PREVIOUS RUN'S FILES BACK)",
                 " FORCE HISTORY:  kestran.out, 1 LINE OF LOADS (SET ASIDE AS kestran.out.failed WHEN THE PREVIOUS "
                 "RUN'S FILES GO BACK)",
                 " SOLUTION DUMPS: NONE WRITTEN BY THIS RUN",
                 " ERROR: CANNOT PUT THE PREVIOUS RUN'S FILE LOADS/loads_001_0001 BACK (Permission denied)"};
    k.kept_log = {" RUN LOG:        run.log (THE CONVERGENCE TABLE; SET ASIDE AS run.log.failed",
                  "ERROR: CANNOT RENAME .kestran-held.holding TO .kestran-held.settling (Permission denied)"};
    k.next = {" THE STOPPED RUN'S OWN FILES THAT STOOD IN THEIR PLACES ARE KEPT AS"};
    k.extra = [](const Case&, const Ended&, const Files& f) {
      // The names the summary gave are the ones the next program took.
      for (const char* name : {"run.log.failed", "kestran.out.failed"}) EXPECT_TRUE(f.count(name)) << name;
      ASSERT_TRUE(f.count("run.log.failed"));
      EXPECT_NE(f.at("run.log.failed")
                    .find(" RUN LOG:        run.log (THE CONVERGENCE TABLE; SET ASIDE AS run.log.failed"),
                std::string::npos);
    };
    c.push_back(k);
  }
  {
    Case k = make("a sync of the first output refused", true, {A::Refuse, "sync", "block_out_0002_0003_1"}, 1);
    k.console = {" SOLUTION DUMPS: NONE WRITTEN BY THIS RUN", kBack,
                 "ERROR: CANNOT SYNC FILE ./SOLUTION/block_out_0002_0003_1 TO THE DISK (Permission denied)"};
    k.kept_log = {kBack};
    c.push_back(k);
  }
  {
    Case k = make("the room check's unlink refused once", false, {A::Refuse, "room", ".kestran-room-"}, 0);
    k.previous_back = false;
    c.push_back(k);
  }
  {
    Case k = make("the room check's file cannot be removed at all", false, {A::Refuse, "", ".kestran-room-", 0}, 0);
    k.console = {" WARNING: CANNOT REMOVE ./.kestran-room-",
                 "A TEMPORARY FILE OF THIS RUN; THE NEXT RUN IN THIS FOLDER REMOVES IT"};
    k.kept_log = {" WARNING: CANNOT REMOVE ./.kestran-room-"};
    k.previous_back = false;
    c.push_back(k);
  }
  for (const auto& [sig, words] : std::vector<std::pair<int, std::string>>{
           {SIGTERM, "SIGTERM"}, {SIGINT, "CTRL-C (SIGINT)"}, {SIGHUP, "SIGHUP"}}) {
    Fault f{A::Signal, "hold", "kestran.out"};
    f.signal = sig;
    Case k = make(words + " while the previous run's files are held", true, f, -1, sig);
    k.console = {" RUN ENDED: STOPPED BY " + words + " BEFORE ITS FIRST CYCLE", " NO CYCLE COMPLETED", kBack};
    k.kept_log = {" RUN ENDED: STOPPED BY " + words + " BEFORE ITS FIRST CYCLE", kBack};
    c.push_back(k);
  }
  {
    Case k = make("a numbering rename refused while the next program finishes a killed run", true,
                  {A::Kill, "number", ".finalloads.dat.previous-run"}, -1, SIGKILL);
    k.recovery_fault = {A::Refuse, "number", "finalloads.dat"};
    k.next = {"ERROR: A STOPPED RUN HAD WRITTEN ITS FIRST OUTPUT, BUT THE FILE finalloads.dat OF THE RUN IT "
              "CONTINUES CANNOT BE KEPT AS finalloads.dat.1 (Permission denied): IT WAITS AS "
              ".finalloads.dat.previous-run. MEND THE CAUSE AND RUN AGAIN"};
    k.previous_back = false;
    k.extra = [](const Case&, const Ended&, const Files&) {
      // Mended, the program after it finishes the numbering.
      std::string text;
      for (const std::string& line : next_program()) text += line + "\n";
      EXPECT_NE(text.find(" THE RUN IT CONTINUES IS NOW KEPT AS finalloads.dat.1, kestran.out.1, run.log.1 (3 "
                          "FILES)"),
                std::string::npos)
          << text;
      EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    };
    c.push_back(k);
  }
  {
    Case k = make("two fresh runs killed before their first output", false, {A::Kill, "commit", "loads_001_0001"},
                  -1, SIGKILL);
    k.runs = 2;
    // The first run's files keep the names the second run gave them; the second's take the next.
    k.next = {" THE STOPPED RUN'S OWN FILES THAT STOOD IN THEIR PLACES ARE KEPT AS kestran.out.failed.1, "
              "run.log.failed.1 (2 FILES)"};
    k.extra = [](const Case&, const Ended&, const Files& f) {
      // The second run found the first one's files and said where they went, in its log; both
      // logs are kept, and that line is still true.
      ASSERT_TRUE(f.count("run.log.failed") && f.count("run.log.failed.1"));
      EXPECT_NE(f.at("run.log.failed.1")
                    .find(" THE STOPPED RUN'S OWN FILES THAT STOOD IN THEIR PLACES ARE KEPT AS kestran.out.failed, "
                          "run.log.failed (2 FILES)"),
                std::string::npos);
      EXPECT_EQ(f.at("run.log.failed").find(" THE STOPPED RUN'S OWN FILES"), std::string::npos);
    };
    c.push_back(k);
  }
  {
    // An earlier run's log set aside: this run's takes the next number and says so; the earlier
    // one keeps its name and its bytes.
    Case k = make("a run that ends itself beside an earlier run's failed log", true,
                  {A::Refuse, "settle", ".kestran-held"}, 1);
    k.before = [] { std::ofstream("run.log.failed") << "the log of an earlier run that failed\n"; };
    k.log = "run.log.failed.1";
    k.console = {" RUN LOG:        run.log.failed.1",
                 " THIS RUN WROTE NO OUTPUT OF ITS OWN: THE PREVIOUS RUN'S FILES ARE BACK AS THEY WERE; THIS RUN'S "
                 "LOG IS run.log.failed.1\n"};
    k.kept_log = {" RUN LOG:        run.log.failed.1", "ERROR: CANNOT RENAME .kestran-held.holding"};
    c.push_back(k);
  }
  {
    Case k = make("a restart killed inside its first dump's blocks", true,
                  {A::Kill, "commit", "block_out_0002_0003_1"}, -1, SIGKILL);
    k.next = {" DUMP 3 IN SOLUTION WAS NOT WHOLE: A STOPPED RUN HAD PUT 1 OF ITS 2 BLOCK FILES IN PLACE; ITS "
              "FILES ARE REMOVED"};
    c.push_back(k);
  }
  {
    Case k = make("a restart killed after its first dump, before the record says so", true,
                  {A::Kill, "settle", ".kestran-held"}, -1, SIGKILL);
    k.next = {" THE STOPPED RUN'S FIRST OUTPUT NEVER COUNTED: ITS FILES ARE KEPT AS "
              "./SOLUTION/block_out_0001_0003_1.failed, ./SOLUTION/block_out_0002_0003_1.failed (2 FILES)"};
    c.push_back(k);
  }
  {
    // The files that every run writes at its start, changed as another grid would change them.
    Case k = make("a run on a changed grid killed before its first output", false,
                  {A::Kill, "settle", ".kestran-held"}, -1, SIGKILL);
    k.before = [] {
      std::ofstream("LOADS/loads_001.dat") << "the surface of another grid\n";
      std::ofstream("blockdata.dat") << "the block table of another grid\n";
    };
    c.push_back(k);
  }
  {
    Case k = make("the first output reaches the disk before the record says settled", true, {}, 0);
    k.previous_back = false;
    k.extra = [](const Case&, const Ended&, const Files&) {
      std::vector<std::string> steps;
      std::ifstream in("steps.list");
      for (std::string line; std::getline(in, line);) steps.push_back(line);
      auto at = [&](const std::string& step) {
        for (std::size_t n = 0; n < steps.size(); ++n)
          if (steps[n] == step) return static_cast<int>(n);
        return -1;
      };
      const int settle = at("settle .kestran-held.holding");
      ASSERT_GE(settle, 0);
      for (const char* file : {"./SOLUTION/block_out_0001_0003_1", "./SOLUTION/block_out_0002_0003_1", "run.log",
                               "kestran.out", "LOADS/loads_001_0001"}) {
        const int sync = at(std::string("sync ") + file);
        EXPECT_GE(sync, 0) << file << " is not synced";
        EXPECT_LT(sync, settle) << file << " is synced after the record says settled";
      }
      EXPECT_LT(at("claim .kestran-held.holding"), at("commit ./SOLUTION/block_out_0001_0003_1"))
          << "the restart's first dump takes its names before the record names it";
      EXPECT_TRUE(fs::is_regular_file("run.log.1"));
    };
    c.push_back(k);
  }
  return c;
}

void use_memory_folders() {
  if (fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
}

TEST(HandBack, EveryCaseGivesTrueLinesAndLeavesNoFileUnnamed) {
  use_memory_folders();
  for (const Case& c : cases()) {
    TempDir dir;
    write_case();
    kes::testing::write_control_file(run_keys(false));
    const Ended first = run_kestran({}, "first.console");
    ASSERT_EQ(first.exit_status, 0) << first.console;
    ASSERT_TRUE(fs::is_regular_file("SOLUTION/block_out_0002_0002_1")) << first.console;
    if (c.before) c.before();
    const Files previous = folder_files();
    kes::testing::write_control_file(run_keys(c.restart));
    std::remove("steps.list");
    Ended ended;
    for (int n = 1; n <= c.runs; ++n) ended = run_kestran({c.fault, c.also}, "run-" + std::to_string(n) + ".console");
    const std::string& con = ended.console;
    // What the run's lines name is there when they are written.
    const Files f_run = folder_files();
    for (const std::string& name : named_files(con))
      EXPECT_TRUE(f_run.count(name)) << c.name << ": " << name << " is named but not there";
    if (c.status >= 0) {
      EXPECT_EQ(ended.exit_status, c.status) << c.name << "\n" << con;
    } else {
      EXPECT_EQ(ended.signal, c.signal) << c.name << "\n" << con;
    }
    for (const std::string& line : c.console) EXPECT_NE(con.find(line), std::string::npos) << c.name << ": " << line << "\n" << con;
    const std::string log_name = !c.log.empty()                 ? c.log
                                 : fs::exists("run.log.failed") ? "run.log.failed"
                                                                : "run.log";
    const std::string log = read_file(log_name);
    for (const std::string& line : c.kept_log)
      EXPECT_NE(log.find(line), std::string::npos) << c.name << ": " << line << " is not in " << log_name << "\n" << log;

    std::vector<std::string> next = next_program(c.recovery_fault);
    std::string next_text;
    for (const std::string& line : next) next_text += line + "\n";
    for (const std::string& line : c.next)
      EXPECT_NE(next_text.find(line), std::string::npos) << c.name << ": " << line << "\n" << next_text;

    const Files f = folder_files();
    // ... and after the next program, but for what waited for it.
    for (const auto& names : {named_files(con, false), named_files(next_text)})
      for (const std::string& name : names)
        EXPECT_TRUE(f.count(name)) << c.name << ": " << name << " is named but not there";
    if (c.recovery_fault.action == Fault::Action::None) {
      for (const auto& [name, text] : f) EXPECT_FALSE(hidden_leftover(name)) << c.name << ": " << name << " is left";
      for (const auto& e : fs::directory_iterator(".")) EXPECT_FALSE(hidden_leftover(e.path().filename().string())) << c.name;
    }
    expect_whole_dumps(f, c.name);
    if (c.previous_back) {
      // The previous run's files as they were; beside them only the stopped run's, set aside.
      for (const auto& [name, text] : previous) {
        const auto now = f.find(name);
        EXPECT_TRUE(now != f.end() && now->second == text) << c.name << ": the previous run's " << name << " is not back";
      }
      for (const auto& [name, text] : f)
        EXPECT_TRUE(previous.count(name) || set_aside(name)) << c.name << ": " << name << " is left of the stopped run";
    }
    if (c.extra) c.extra(c, ended, f);
  }
}

// Every step of the real start-up and hand-back refused, or killed, in turn, for a fresh run and a
// restart: after the next program the folder holds either the previous run's files as they were
// (the stopped run's own set aside) or the new run's output with the previous run's files
// removed or numbered; never both, never a hidden file, never a dump without all its blocks, and
// every file a line names is there.
TEST(HandBack, EveryStepOfTheRealRunStoppedLeavesOneRunsFiles) {
  use_memory_folders();
  for (const bool restart : {false, true}) {
    int steps = 0;
    {
      TempDir dir;
      write_case();
      kes::testing::write_control_file(run_keys(false));
      ASSERT_EQ(run_kestran({}, "first.console").exit_status, 0);
      kes::testing::write_control_file(run_keys(restart));
      std::remove("steps.list");
      ASSERT_EQ(run_kestran({}, "counted.console").exit_status, 0);
      std::ifstream in("steps.list");
      for (std::string line; std::getline(in, line);) ++steps;
    }
    ASSERT_GT(steps, 20);
    for (const Fault::Action action : {Fault::Action::Refuse, Fault::Action::Kill})
      for (int at = 1; at <= steps; ++at) {
        const std::string what = std::string(restart ? "restart" : "fresh run") +
                                 (action == Fault::Action::Kill ? ", killed" : ", refused") + " at step " +
                                 std::to_string(at);
        TempDir dir;
        write_case();
        kes::testing::write_control_file(run_keys(false));
        ASSERT_EQ(run_kestran({}, "first.console").exit_status, 0) << what;
        const Files previous = folder_files();
        kes::testing::write_control_file(run_keys(restart));
        Fault f{action, "", "", at};
        std::remove("steps.list");
        const Ended ended = run_kestran({f}, "faulted.console");
        const bool holding = fs::exists(kHeldRecordHolding), settling = fs::exists(kHeldRecordSettling);
        const std::string& con = ended.console;
        // What the run's lines name is there when they are written.
        const Files f_run = folder_files();
        for (const std::string& name : named_files(con))
          EXPECT_TRUE(f_run.count(name)) << what << ": " << name << " is named but not there";
        // Before the record the previous run's files have not moved.
        bool recorded = false;
        {
          std::vector<std::string> done;
          std::ifstream in("steps.list");
          for (std::string line; std::getline(in, line);) done.push_back(line);
          if (ended.signal == SIGKILL && !done.empty()) done.pop_back();  // the step it was killed at
          for (const std::string& line : done) recorded = recorded || line.rfind("record ", 0) == 0;
        }
        const bool back = holding || con.find("BACK AS THEY WERE") != std::string::npos ||
                          con.find("NOTHING OF THE PREVIOUS RUN HAS BEEN CHANGED") != std::string::npos ||
                          (!recorded && !settling);
        std::string next_text;
        for (const std::string& line : next_program()) next_text += line + "\n";
        EXPECT_EQ(next_text.find("ERROR"), std::string::npos) << what << "\n" << next_text;
        const Files f_now = folder_files();
        for (const auto& [name, text] : f_now) EXPECT_FALSE(hidden_leftover(name)) << what << ": " << name << " is left";
        expect_whole_dumps(f_now, what);
        for (const std::string& name : named_files(next_text))
          EXPECT_TRUE(f_now.count(name)) << what << ": " << name << " is named but not there";
        std::smatch m;
        static const std::regex dump_line(R"(SOLUTION DUMPS: \./SOLUTION/block_out_BBBB_([0-9]{4})_1)");
        if (std::regex_search(con, m, dump_line)) {
          EXPECT_TRUE(f_now.count("SOLUTION/block_out_0001_" + m[1].str() + "_1")) << what << ": dump " << m[1];
        }
        if (back) {
          for (const auto& [name, text] : previous) {
            const auto now = f_now.find(name);
            EXPECT_TRUE(now != f_now.end() && now->second == text) << what << ": the previous run's " << name;
          }
          for (const auto& [name, text] : f_now)
            EXPECT_TRUE(previous.count(name) || set_aside(name)) << what << ": " << name << " is left";
        } else if (restart) {
          // The new run's output counts: the history is numbered, the dumps kept.
          for (const char* name : {"run.log", "kestran.out", "finalloads.dat", "LOADS/loads_001_0001"}) {
            const auto kept = f_now.find(std::string(name) + ".1");
            EXPECT_TRUE(kept != f_now.end() && kept->second == previous.at(name)) << what << ": " << name;
          }
          for (const char* name : {"SOLUTION/block_out_0001_0001_1", "SOLUTION/block_out_0002_0002_1"})
            EXPECT_EQ(f_now.at(name), previous.at(name)) << what << ": " << name;
          EXPECT_TRUE(f_now.count("SOLUTION/block_out_0001_0003_1")) << what;
        } else {
          ASSERT_TRUE(f_now.count("run.log")) << what;
          EXPECT_NE(f_now.at("run.log").find("PREVIOUS RUN'S OUTPUT, REMOVED WHEN THIS RUN HAS WRITTEN"),
                    std::string::npos)
              << what << ": run.log is not the new run's";
        }
      }
  }
}

// A folder that is there but cannot be listed would pass for empty: a restart would keep no
// dumps and number its own from 1 over them, a fresh run would leave the earlier run's last files
// beside its own. Every listing of the folder refused (as a folder of mode 0333 refuses a user
// without rights): the run is refused at set-up, naming the folder and the reason, before anything
// moves, and every file is as it was.
TEST(HandBack, AFolderThatCannotBeListedIsRefusedBeforeAnythingMoves) {
  use_memory_folders();
  struct Case {
    bool restart;
    std::string folder;   // whose listings are refused
    std::string message;
  };
  const std::string nothing = " (Permission denied): THE RUN CANNOT SEE WHICH FILES OF AN EARLIER RUN ARE IN IT; "
                              "NOTHING OF THE PREVIOUS RUN HAS BEEN CHANGED";
  const Case cases[] = {
      {true, "SOLUTION", "ERROR: CANNOT LIST THE FOLDER ./SOLUTION" + nothing},
      {false, "SOLUTION", "ERROR: CANNOT LIST THE FOLDER ./SOLUTION" + nothing},
      {true, "LOADS", "ERROR: CANNOT LIST THE FOLDER ./LOADS" + nothing},
      {false, "LOADS", "ERROR: CANNOT LIST THE FOLDER ./LOADS" + nothing},
      {false, "VORTICITY", "ERROR: CANNOT LIST THE FOLDER ./VORTICITY" + nothing},
      {true, ".", "ERROR: CANNOT LIST THE RUN FOLDER" + nothing},
  };
  for (const Case& c : cases) {
    const std::string what = (c.restart ? "restart, " : "fresh run, ") + c.folder;
    TempDir dir;
    write_case();
    kes::testing::write_control_file(run_keys(false));
    ASSERT_EQ(run_kestran({}, "first.console").exit_status, 0) << what;
    kes::testing::write_control_file(run_keys(c.restart));
    const Files previous = folder_files();
    const std::string folder = c.folder;
    const Ended ended = run_kestran_with(
        [folder](const std::string& step, const std::string& path) {
          return step == "list" && fs::path(path).lexically_normal() == fs::path(folder).lexically_normal() ? EACCES
                                                                                                          : 0;
        },
        "refused.console");
    EXPECT_EQ(ended.exit_status, 1) << what << "\n" << ended.console;
    EXPECT_NE(ended.console.find(c.message), std::string::npos) << what << "\n" << ended.console;
    EXPECT_EQ(folder_files(), previous) << what << "\n" << ended.console;
    for (const auto& e : fs::recursive_directory_iterator("."))
      EXPECT_FALSE(hidden_leftover(e.path().filename().string())) << what << ": " << e.path();
  }
}

// ./LOADS that can no longer be listed when a run that ends before its first output puts the
// previous run's files back: its own load files cannot be told from the previous run's, so the
// files stay aside, the run says so, and the next program in the folder puts them back.
TEST(HandBack, LoadsThatCannotBeListedAtThePutBackLeaveItToTheNextProgram) {
  use_memory_folders();
  TempDir dir;
  write_case();
  kes::testing::write_control_file(run_keys(false));
  ASSERT_EQ(run_kestran({}, "first.console").exit_status, 0);
  kes::testing::write_control_file(run_keys(true));
  const Files previous = folder_files();
  auto settled = std::make_shared<bool>(false);
  const Ended ended = run_kestran_with(
      [settled](const std::string& step, const std::string& path) {
        if (step == "settle") {
          *settled = true;
          return EACCES;  // the first output never counts
        }
        return *settled && step == "list" && fs::path(path).lexically_normal() == fs::path("LOADS") ? EACCES : 0;
      },
      "refused.console");
  EXPECT_EQ(ended.exit_status, 1) << ended.console;
  EXPECT_NE(ended.console.find(" ERROR: CANNOT LIST THE FOLDER ./LOADS (Permission denied) TO TAKE THIS RUN'S LOAD "
                               "FILES AWAY: THE PREVIOUS RUN'S FILES WAIT UNDER THEIR HIDDEN NAMES"),
            std::string::npos)
      << ended.console;
  EXPECT_TRUE(fs::exists(kHeldRecordHolding));
  // What the summary says is set aside later is set aside by the next program.
  for (const std::string& name : named_files(ended.console, false)) EXPECT_TRUE(folder_files().count(name)) << name;
  std::string next_text;
  for (const std::string& line : next_program()) next_text += line + "\n";
  EXPECT_EQ(next_text.find("ERROR"), std::string::npos) << next_text;
  const Files f = folder_files();
  for (const auto& [name, text] : previous) {
    const auto now = f.find(name);
    EXPECT_TRUE(now != f.end() && now->second == text) << "the previous run's " << name << " is not back";
  }
  for (const auto& [name, text] : f) {
    EXPECT_FALSE(hidden_leftover(name)) << name;
    EXPECT_TRUE(previous.count(name) || set_aside(name)) << name << " is left of the stopped run\n" << next_text;
  }
}

}  // namespace
}  // namespace kes::solver
