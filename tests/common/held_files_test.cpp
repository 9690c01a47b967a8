// The hand-back of the previous run's files, stopped between every pair of its steps: a refused
// rename, a full disk, or a kill (SIGKILL, in a child process), at each step in turn, followed by
// what the next program in the folder does. Every earlier file is compared by its content
// afterwards: no older file is put over a newer one, no dump holds blocks of two runs, and no
// file that a message names is missing. The run here is a sketch of kestran's steps, so that the
// class is tried at hundreds of points cheaply; tests/solver/drivers/hand_back_test.cpp stops
// kestran's own start-up and driver at every step of theirs.
#include "common/held_files.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "common/error.hpp"
#include "support/tempdir.hpp"

namespace kes {
namespace {

namespace fs = std::filesystem;
using kes::testing::TempDir;
using Files = std::map<std::string, std::string>;

// Every regular file below the current folder, by its relative name, with its bytes.
Files folder_files() {
  Files files;
  for (const auto& e : fs::recursive_directory_iterator("."))
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      files[e.path().lexically_relative(".").string()] = s.str();
    }
  return files;
}

void write_file(const std::string& name, const std::string& text) {
  if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
  std::ofstream(name, std::ios::binary) << text;
}

std::string dump_name(int block, int dump) {
  char name[64];
  std::snprintf(name, sizeof name, "SOLUTION/block_out_%04d_%04d_1", block, dump);
  return name;
}

// The hand-back syncs its record to the disk at each phase; the tests below stop it at hundreds of
// points, each in a folder of its own: on a memory file system, where a sync costs nothing.
void use_memory_folders() {
  if (fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
}

constexpr int kBlocks = 3;

// Run A's folder: three dumps of three blocks, load files, the run log, kestran.out,
// finalloads.dat and the numbered copies of an earlier restart.
Files earlier_run() {
  Files a;
  for (int d = 1; d <= 3; ++d)
    for (int b = 1; b <= kBlocks; ++b) a[dump_name(b, d)] = "A dump " + std::to_string(d) + " block " + std::to_string(b) + "\n";
  a["LOADS/loads_001_0001"] = "A wall pressures 1\n";
  a["LOADS/loads_002_0001"] = "A wall pressures 2\n";
  a["LOADS/loads_001_0001.1"] = "A0 wall pressures 1\n";
  a["kestran.log"] = "A run log\n";
  a["kestran.out"] = "A force history\n";
  a["finalloads.dat"] = "A final loads\n";
  a["kestran.log.1"] = "A0 run log\n";
  a["kestran.out.1"] = "A0 force history\n";
  a["finalloads.dat.1"] = "A0 final loads\n";
  for (const auto& [name, text] : a) write_file(name, text);
  return a;
}

// What a step does when a test stops it.
enum class Fault { Refuse, Full, Kill };

// Counts the steps and stops the one numbered `at` (0: none).
struct Injection {
  int at = 0;
  Fault fault = Fault::Refuse;
  int count = 0;
  std::vector<std::string> steps;  // what each step was, for messages
  int operator()(const std::string& what, const std::string& path) {
    ++count;
    steps.push_back(what + " " + path);
    if (count != at) return 0;
    if (fault == Fault::Kill) ::raise(SIGKILL);
    return fault == Fault::Full ? ENOSPC : EACCES;
  }
};

Injection* active = nullptr;

// A file of run B, written through the injection as the run's own writers would be: a stopped
// write is an error of the run (a full disk), a kill ends it there.
void write_own(const std::string& name, const std::string& text) {
  if (active && (*active)("write", name) != 0) fatal("ERROR: CANNOT WRITE FILE " + name);
  write_file(name, text);
}

struct Scenario {
  std::string name;
  bool restart;            // B continues A from ./SOLUTION: A's dumps stay, its history is numbered
  bool reaches_output;     // B writes its first output; otherwise it ends before (an error)
};

// B's first output: its load files and dump (1 for a fresh run, 4 for a restart), its log and
// kestran.out.
Files first_output(const Scenario& s) {
  Files b;
  const int d = s.restart ? 4 : 1;
  b["LOADS/loads_001_0001"] = "B wall pressures 1\n";
  b["LOADS/loads_002_0001"] = "B wall pressures 2\n";
  for (int blk = 1; blk <= kBlocks; ++blk) b[dump_name(blk, d)] = "B dump " + std::to_string(d) + " block " + std::to_string(blk) + "\n";
  b["kestran.log"] = "B run log\n";
  b["kestran.out"] = "B force history\n";
  return b;
}

// Run B as kestran runs it: the plan, the record, the moves, its own files in their places, its
// first output and the clean-up; a run that fails before its first output puts everything back.
void run_b(const Scenario& s, std::vector<std::string>* messages = nullptr) {
  using Fate = HeldFiles::Fate;
  HeldFiles held;
  const Fate history = s.restart ? Fate::Number : Fate::Remove;
  try {
    std::vector<std::string> now;
    if (!s.restart)
      for (int d = 1; d <= 3; ++d)
        for (int b = 1; b <= kBlocks; ++b) now.push_back(dump_name(b, d));
    for (const char* loads : {"LOADS/loads_001_0001", "LOADS/loads_002_0001"}) now.push_back(loads);
    now.push_back("finalloads.dat");
    if (!s.restart)
      for (const char* copy : {"LOADS/loads_001_0001.1", "kestran.log.1", "kestran.out.1", "finalloads.dat.1"})
        held.plan(copy, Fate::Remove);
    for (const std::string& p : now) held.plan(p, history);
    held.plan("kestran.out", history);
    held.plan("kestran.log", history);
    held.set_number(s.restart ? 2 : 0);
    held.check_names_free();
    held.begin();
    for (const std::string& p : now) held.hold(p);
    for (const char* p : {"LOADS/loads_001_0001.1", "kestran.log.1", "kestran.out.1", "finalloads.dat.1"})
      if (held.planned(p)) held.hold(p);
    // Its own kestran.out and log take their names.
    const Files b = first_output(s);
    held.hold("kestran.out");
    write_own("kestran.out", b.at("kestran.out"));
    held.hold("kestran.log");
    write_own("kestran.log", b.at("kestran.log"));
    if (!s.reaches_output) fatal("ERROR: THE SOLUTION HAS DIVERGED");
    // The first output: the load files, then the dump's blocks one by one.
    for (const auto& [name, text] : b)
      if (name.rfind("LOADS/", 0) == 0 || name.rfind("SOLUTION/", 0) == 0) write_own(name, text);
    held.settle();
  } catch (const FatalError& e) {
    if (messages) messages->push_back(e.what());
    // The run's own load files beside the held ones, once every earlier one is held.
    std::vector<std::string> own;
    if (held.all_held())
      for (const auto& entry : fs::directory_iterator("LOADS"))
        if (!held.planned(entry.path().string()) && entry.path().string().find(".previous-run") == std::string::npos &&
            std::regex_match(entry.path().filename().string(), std::regex(R"(loads_[0-9]{3}_[0-9]{4})")))
          own.push_back(entry.path().string());
    const HeldFiles::Restored r = held.restore("kestran.log", own);
    if (messages && !r.error.empty()) messages->push_back(r.error);
  }
}

// Runs `work` in a child process with the injection set; true when the child was killed.
bool in_child(Injection& injection, const std::function<void()>& work) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    active = &injection;
    set_held_file_step_hook(std::ref(injection));
    try {
      work();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The number of steps `work` takes when nothing stops it.
int count_steps(const std::function<void()>& prepare, const std::function<void()>& work) {
  TempDir dir;
  prepare();
  Injection counter;
  in_child(counter, [&] {
    work();
    std::ofstream("steps.count") << counter.count;
  });
  int n = 0;
  std::ifstream("steps.count") >> n;
  return n;
}

std::vector<std::string> recover(HeldRecovery* out = nullptr) {
  const HeldRecovery r = recover_held_files({".", "SOLUTION", "LOADS"});
  if (out) *out = r;
  std::vector<std::string> lines = r.lines;
  if (!r.error.empty()) lines.push_back(r.error);
  return lines;
}

// The folder after B and whatever finished it holds either A's files as they were (B's own that
// stood in their places kept as "<name>.failed") or B's first output whole with A's files gone or
// numbered; never a mixture.
void expect_one_run(const Scenario& s, const Files& a, const std::string& what) {
  const Files f = folder_files();
  const Files b = first_output(s);
  for (const auto& [name, text] : f) {
    EXPECT_EQ(name.find("previous-run"), std::string::npos) << what << ": " << name << " is left";
    EXPECT_EQ(name.find(".kestran-held"), std::string::npos) << what << ": " << name << " is left";
  }
  auto has = [&](const std::string& name, const std::string& text) {
    const auto at = f.find(name);
    return at != f.end() && at->second == text;
  };
  const bool a_back = has("kestran.log", a.at("kestran.log")) ||
                      (!s.restart && has(dump_name(1, 2), a.at(dump_name(1, 2)))) ||
                      (s.restart && has("finalloads.dat", a.at("finalloads.dat")));
  if (a_back) {
    for (const auto& [name, text] : a) EXPECT_TRUE(has(name, text)) << what << ": A's " << name << " is not back as it was";
    for (const auto& [name, text] : f) {
      if (a.count(name)) continue;
      // B's own files: set aside where they stood in A's places, or under names A never had.
      const std::string base = name.size() > 7 && name.substr(name.size() - 7) == ".failed"
                                   ? name.substr(0, name.size() - 7) : name;
      ASSERT_TRUE(b.count(base)) << what << ": " << name << " is neither A's nor B's";
      EXPECT_EQ(text, b.at(base)) << what << ": " << name;
      if (base == name) {
        EXPECT_FALSE(a.count(name)) << what << ": B's " << name << " over A's";
      }
    }
  } else {
    for (const auto& [name, text] : b) EXPECT_TRUE(has(name, text)) << what << ": B's " << name << " is not whole";
    for (const auto& [name, text] : a) {
      const bool history = s.restart && (name == "kestran.log" || name == "kestran.out" ||
                                         name == "finalloads.dat" || name.rfind("LOADS/loads_00", 0) == 0) &&
                           name.find(".1") == std::string::npos;
      if (history) {
        EXPECT_TRUE(has(name + ".2", text)) << what << ": A's " << name << " is not kept as " << name << ".2";
      } else if (s.restart) {
        EXPECT_TRUE(has(name, text)) << what << ": A's " << name << " has changed";
      } else {
        EXPECT_FALSE(f.count(name) && f.at(name) == text) << what << ": A's " << name << " is left";
      }
    }
    if (!s.restart) {
      for (const auto& [name, text] : f) EXPECT_NE(text[0], 'A') << what << ": A's " << name << " is left";
    }
  }
  // No dump with blocks of two runs.
  std::map<int, std::set<char>> runs;
  static const std::regex dump(R"(SOLUTION/block_out_[0-9]{4}_([0-9]{4})_1)");
  for (const auto& [name, text] : f) {
    std::smatch m;
    if (std::regex_match(name, m, dump)) runs[std::stoi(m[1].str())].insert(text[0]);
  }
  for (const auto& [number, tags] : runs) EXPECT_EQ(tags.size(), 1u) << what << ": dump " << number << " mixes two runs";
}

// The counts and names that the recovery's lines give are what it did.
void expect_lines_true(const std::vector<std::string>& lines, int held_before, const std::string& what) {
  const Files f = folder_files();
  static const std::regex count(R"(([0-9]+) FILES OF THE (PREVIOUS RUN|RUN BEFORE IT) )");
  int said = 0;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, count)) said += std::stoi(m[1].str());
    const auto kept = line.find("KEPT AS ");
    if (kept != std::string::npos) {
      std::string names = line.substr(kept + 8);
      names = names.substr(0, names.rfind(" ("));
      std::stringstream list(names);
      for (std::string name; std::getline(list, name, ',');) {
        name.erase(0, name.find_first_not_of(' '));
        if (name.rfind("AND ", 0) == 0) continue;
        EXPECT_TRUE(f.count(fs::path(name).lexically_normal().string())) << what << ": " << line;
      }
      if (line.find("NOW KEPT AS") != std::string::npos) said += std::stoi(line.substr(line.rfind('(') + 1));
    }
  }
  EXPECT_EQ(said, held_before) << what;
}

int held_present() {
  int n = 0;
  for (const auto& [name, text] : folder_files())
    if (name.find(".previous-run") != std::string::npos) ++n;
  return n;
}

const Scenario kScenarios[] = {
    {"fresh run", false, true},
    {"restart", true, true},
    {"fresh run ending before its first output", false, false},
    {"restart ending before its first output", true, false},
};

TEST(HeldFiles, EveryStepStoppedLeavesOneRunsFiles) {
  use_memory_folders();
  for (const Scenario& s : kScenarios) {
    const int steps = count_steps([] { earlier_run(); }, [&] { run_b(s); });
    ASSERT_GT(steps, 10) << s.name;
    for (Fault fault : {Fault::Refuse, Fault::Full, Fault::Kill})
      for (int at = 1; at <= steps; ++at) {
        TempDir dir;
        const Files a = earlier_run();
        Injection injection{at, fault, 0, {}};
        const bool killed = in_child(injection, [&] { run_b(s); });
        EXPECT_EQ(killed, fault == Fault::Kill) << s.name << " step " << at;
        const std::string what = s.name + ", " +
                                 (fault == Fault::Kill ? "killed" : fault == Fault::Full ? "disk full" : "refused") +
                                 " at step " + std::to_string(at);
        const int before = held_present();
        HeldRecovery r;
        const std::vector<std::string> lines = recover(&r);
        EXPECT_EQ(r.error, "") << what;
        expect_lines_true(r.lines, before, what);
        expect_one_run(s, a, what);
      }
  }
}

// A kill while the next program finishes the hand-back: the one after it finishes it all the same.
// The runs that reach their first output leave both phases of the record behind them.
TEST(HeldFiles, RecoveryStoppedAtEveryStepIsFinishedByTheNext) {
  use_memory_folders();
  for (const Scenario& s : kScenarios) {
    if (!s.reaches_output) continue;
    const int steps = count_steps([] { earlier_run(); }, [&] { run_b(s); });
    for (int at = 1; at <= steps; ++at) {
      // The steps of the recovery of a run killed at `at`.
      const int recovery_steps = count_steps(
          [&] {
            earlier_run();
            Injection kill{at, Fault::Kill, 0, {}};
            in_child(kill, [&] { run_b(s); });
          },
          [] { recover(); });
      for (int second = 1; second <= recovery_steps; ++second) {
        const Fault fault = Fault::Kill;
        {
          TempDir dir;
          const Files a = earlier_run();
          Injection kill{at, Fault::Kill, 0, {}};
          in_child(kill, [&] { run_b(s); });
          Injection again{second, fault, 0, {}};
          in_child(again, [] { recover(); });
          const std::string what = s.name + ", killed at step " + std::to_string(at) +
                                   ", its recovery killed at step " + std::to_string(second);
          HeldRecovery r;
          recover(&r);
          EXPECT_EQ(r.error, "") << what;
          expect_one_run(s, a, what);
        }
      }
    }
  }
}

// The run stops with a message naming the file at the step that fails, and says no more than is
// true: a numbered name that is taken is refused before anything moves, a refused numbering says
// where the file waits.
TEST(HeldFiles, FailedStepNamesTheFileAndWhereItWaits) {
  use_memory_folders();
  {
    TempDir dir;
    const Files a = earlier_run();
    fs::create_directory("finalloads.dat.2");
    std::vector<std::string> messages;
    run_b({"restart", true, true}, &messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "ERROR: THE RESTART WOULD KEEP finalloads.dat OF THE RUN IT CONTINUES AS finalloads.dat.2, "
              "BUT THAT NAME IS TAKEN (A FOLDER): MOVE IT AWAY FIRST; NOTHING OF THE PREVIOUS RUN HAS BEEN "
              "CHANGED");
    fs::remove("finalloads.dat.2");
    EXPECT_EQ(folder_files(), a);
  }
  {
    // The numbering of finalloads.dat refused after the first output.
    const Scenario s{"restart", true, true};
    const int steps = count_steps([] { earlier_run(); }, [&] { run_b(s); });
    int number_step = 0;
    {
      TempDir dir;
      earlier_run();
      Injection probe;
      active = &probe;
      set_held_file_step_hook(std::ref(probe));
      run_b(s);
      set_held_file_step_hook({});
      active = nullptr;
      for (std::size_t n = 0; n < probe.steps.size(); ++n)
        if (probe.steps[n] == "number .finalloads.dat.previous-run") number_step = static_cast<int>(n) + 1;
      ASSERT_EQ(static_cast<int>(probe.steps.size()), steps);
    }
    ASSERT_GT(number_step, 0);
    TempDir dir;
    earlier_run();
    Injection refuse{number_step, Fault::Refuse, 0, {}};
    active = &refuse;
    set_held_file_step_hook(std::ref(refuse));
    std::vector<std::string> messages;
    run_b(s, &messages);
    set_held_file_step_hook({});
    active = nullptr;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("ERROR: CANNOT KEEP THE PREVIOUS RUN'S FILE finalloads.dat AS finalloads.dat.2 "
                               "(Permission denied): IT WAITS AS .finalloads.dat.previous-run"),
              std::string::npos) << messages[0];
    EXPECT_TRUE(fs::exists(".finalloads.dat.previous-run"));
    EXPECT_FALSE(fs::exists("finalloads.dat.2"));
    HeldRecovery r;
    recover(&r);
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find(" A STOPPED RUN HAD WRITTEN ITS FIRST OUTPUT: THE RUN IT CONTINUES IS NOW KEPT AS "
                              "finalloads.dat.2"),
              std::string::npos) << r.lines[0];
  }
}

// Held files that no record names (an older kestran's) go back where their names are free; where a
// file stands in the place of one, nothing moves and the message says which two files to choose
// between.
TEST(HeldFiles, HeldFilesWithoutARecordGoBackOnlyToFreeNames) {
  use_memory_folders();
  TempDir dir;
  write_file("SOLUTION/.block_out_0001_0001_1.previous-run", "A dump 1 block 1\n");
  write_file("SOLUTION/.block_out_0002_0001_1.previous-run", "A dump 1 block 2\n");
  HeldRecovery r = recover_held_files({".", "SOLUTION"});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.lines, std::vector<std::string>{
                         " 2 FILES OF THE PREVIOUS RUN THAT A STOPPED RUN HAD MOVED ASIDE ARE BACK IN PLACE"});
  EXPECT_TRUE(fs::exists("SOLUTION/block_out_0002_0001_1"));

  write_file("SOLUTION/.block_out_0001_0001_1.previous-run", "A dump 1 block 1\n");
  write_file("SOLUTION/block_out_0001_0001_1", "B dump 1 block 1\n");
  const Files before = folder_files();
  r = recover_held_files({".", "SOLUTION"});
  EXPECT_EQ(r.error,
            "ERROR: SOLUTION/.block_out_0001_0001_1.previous-run HOLDS A FILE OF AN EARLIER RUN THAT A STOPPED "
            "RUN MOVED ASIDE, BUT SOLUTION/block_out_0001_0001_1 NOW STANDS IN ITS PLACE: KEEP ONE OF THE TWO "
            "(REMOVE SOLUTION/.block_out_0001_0001_1.previous-run, OR MOVE SOLUTION/block_out_0001_0001_1 AWAY "
            "SO THAT IT CAN GO BACK) AND RUN AGAIN");
  EXPECT_EQ(folder_files(), before);
}

}  // namespace
}  // namespace kes
