// What a run leaves of the run before it, through the real programs: a run whose console goes
// away ends as Ctrl-C ends it; a restart keeps the history of the run it continues under
// numbered names; a run that cannot write its outputs (a read-only or full file system) finds out
// before it touches anything, and one whose dump fails says so. Every file of the earlier run is
// compared by its checksum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chain.hpp"
#include "common/held_files.hpp"
#include "support/program_run.hpp"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

void set_keys(const fs::path& folder, const std::map<std::string, std::string>& keys) {
  write_text(folder / "kestran.conf", control_file_with(read_text(folder / "kestran.conf"), keys));
}

// FNV-1a, 64 bits: a checksum to name in failure messages.
std::string checksum(const std::string& bytes) {
  unsigned long long h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  std::ostringstream s;
  s << std::hex << h;
  return s.str();
}

using Checksums = std::map<std::string, std::string>;

Checksums checksums(const fs::path& folder) {
  Checksums sums;
  for (const auto& [name, bytes] : snapshot(folder)) sums[name] = checksum(bytes);
  return sums;
}

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell script in `folder`; its exit status.
int run_script(const fs::path& folder, const std::string& script) {
  const std::string command = "cd " + shell_quoted(folder.string()) + " && sh -c " + shell_quoted(script);
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file of the earlier run is where `expected_name` says (its own name, a numbered name, or
// nowhere: "") with the same checksum.
void expect_earlier_files(const Checksums& before, const Checksums& after,
                          const std::function<std::string(const std::string&)>& expected_name,
                          const std::string& what) {
  for (const auto& [name, sum] : before) {
    const std::string now = expected_name(name);
    if (now.empty()) continue;
    const auto at = after.find(now);
    ASSERT_NE(at, after.end()) << what << ": " << name << " is not kept as " << now;
    EXPECT_EQ(at->second, sum) << what << ": " << name << " kept as " << now << " has changed";
  }
}

// Starts kestran in `folder` and waits until its console shows the convergence line of `cycle`.
kes::testing::StartedProgram start_until_cycle(const fs::path& folder, const std::string& console,
                                               int cycle) {
  const auto started = kes::testing::start_program_in(KES_KESTRAN, folder, "", console);
  std::string line = std::to_string(cycle);
  line = "\n" + std::string(line.size() < 6 ? 6 - line.size() : 0, ' ') + line + " ";
  // A bound on a run that never gets there, not a timing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (read_text(started.console_path).find(line) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (read_text(started.console_path).find(line) == std::string::npos)
    ADD_FAILURE() << "the run never showed cycle " << cycle << ":\n" << read_text(started.console_path);
  return started;
}

// A short steady run (12 cycles, dumps 1 and 2 at cycles 6 and 12) of the bundled case.
ChainResult earlier_run(const std::string& name) {
  ChainOptions o;
  o.name = name;
  o.run_post = false;
  o.keys = {{"SOLVER.MAX_CYCLES", "12"}, {"SOLVER.MIN_CYCLES", "12"},
            {"SOLVER.RESID_TOLERANCE", "1.0E-30"}, {"SOLVER.NUM_SAMPLES", "4"},
            {"OUTPUT.STEADY.SOLN_FREQ", "6"}, {"OUTPUT.STEADY.STATE_FREQ", "9999"}};
  return run_chain(o);
}

const std::map<std::string, std::string> kRestartFromDump2 = {
    {"SIM.RESTART", "YES"}, {"SIM.RESTART_PATH", "./SOLUTION"}, {"SIM.RESTART_OUTPUT_NUM", "2"}};

// The files whose earlier version a restart keeps under a numbered name.
bool history_file(const std::string& name) {
  static const std::regex numbered_loads(R"(LOADS/loads_[0-9]{3}_[0-9]{4}(\.dat)?)");
  return name == "kestran.log" || name == "kestran.out" || name == "finalloads.dat" ||
         std::regex_match(name, numbered_loads);
}

// Where a restart keeps each earlier file: the history under ".N", everything else in place.
std::function<std::string(const std::string&)> kept_by_restart(int n) {
  return [n](const std::string& name) {
    if (name == "kestran.conf") return std::string();  // changed by the test for the restart
    return history_file(name) ? name + "." + std::to_string(n) : name;
  };
}

std::string last_line(const std::string& text) {
  const std::string t = text.substr(0, text.find_last_not_of('\n') + 1);
  return t.substr(t.rfind('\n') + 1);
}

// SOLVER.MAX_CYCLES on a cycle whose periodic dump has just been written: that dump is the
// final one, and the console says so as it does for every run that reaches the limit.
TEST(RunFiles, MaxCyclesOnAPeriodicDumpNamesItTheFinalOne) {
  const ChainResult r = earlier_run("final-on-periodic");
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  const std::string& console = r.solver.console;
  const auto periodic = console.find("   WRITING SOLUTION DUMP FILES,    NUMBER   2");
  const auto final_dump = console.find("   WRITING FINAL SOLUTION DUMP FILES,   NUMBER   2");
  ASSERT_NE(periodic, std::string::npos) << console;
  ASSERT_NE(final_dump, std::string::npos) << console;
  EXPECT_LT(periodic, final_dump);
  EXPECT_NE(console.find("   WRITING FINAL LOAD SURFACE FILES,    NUMBER   1"), std::string::npos);
  // No second dump is written for it.
  EXPECT_EQ(r.dumps, (std::vector<int>{1, 2}));
  remove_run_folder(r);
}

TEST(RunFiles, RestartKeepsTheHistoryOfTheRunItContinues) {
  const ChainResult first = earlier_run("restart-history");
  ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
  const fs::path folder = first.folder;
  const Checksums before = checksums(folder);
  set_keys(folder, kRestartFromDump2);
  set_keys(folder, {{"SOLVER.MAX_CYCLES", "4"}, {"SOLVER.MIN_CYCLES", "4"}});
  const auto restart = kes::testing::run_program_in(KES_KESTRAN, folder, "", "restart-1.console");
  ASSERT_EQ(restart.exit_status, 0) << restart.console;
  const Checksums after = checksums(folder);
  expect_earlier_files(before, after, kept_by_restart(1), "first restart");
  for (const char* name : {"kestran.log.1", "kestran.out.1", "finalloads.dat.1",
                           "LOADS/loads_001_0001.1"})
    EXPECT_TRUE(after.count(name)) << name;
  // The restart's own files are whole and name its own dump.
  const std::string log = read_text(folder / "kestran.log");
  EXPECT_NE(log.find(" RESTART: WHEN THIS RUN HAS WRITTEN ITS FIRST OUTPUT, THE RUN IT CONTINUES IS KEPT AS "
                     "kestran.log.1, kestran.out.1, finalloads.dat.1, ./LOADS/loads_SSS_NNNN.1 (1 FILES)"),
            std::string::npos) << log;
  EXPECT_NE(log.find(" SOLUTION DUMPS: ./SOLUTION/block_out_BBBB_0003_1, DUMP 3 (CYCLE 4)"),
            std::string::npos) << log;
  EXPECT_TRUE(fs::is_regular_file(folder / "finalloads.dat"));
  EXPECT_EQ(read_text(folder / "kestran.out").find("previous"), std::string::npos);
  for (const auto& [name, sum] : after) EXPECT_EQ(name.find("previous-run"), std::string::npos) << name;

  // A second restart numbers the first restart's files 2 and leaves those of 1 alone.
  set_keys(folder, {{"SIM.RESTART_OUTPUT_NUM", "3"}});
  const auto second = kes::testing::run_program_in(KES_KESTRAN, folder, "", "restart-2.console");
  ASSERT_EQ(second.exit_status, 0) << second.console;
  const Checksums later = checksums(folder);
  expect_earlier_files(after, later, kept_by_restart(2), "second restart");

  // A fresh run starts a history of its own: the numbered files go with the rest.
  set_keys(folder, {{"SIM.RESTART", "NO"}});
  const auto fresh = kes::testing::run_program_in(KES_KESTRAN, folder, "", "fresh.console");
  ASSERT_EQ(fresh.exit_status, 0) << fresh.console;
  EXPECT_NE(fresh.console.find(" NUMBERED FILES OF EARLIER RESTARTS"), std::string::npos)
      << fresh.console;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name.size() > 2 && name[name.size() - 2] == '.' && std::isdigit(name.back()))
        << e.path();
  }
  remove_run_folder(first);
}

// The console of a run goes away: the reader of its pipe ends by itself, or Ctrl-C ends the reader
// and the run together (as `kestran | tee` in a terminal). The run, a restart, finishes its
// cycle, writes its final dump, finalloads.dat and the summary in the run log, and keeps the
// history of the run it continues.
TEST(RunFiles, ConsoleThatGoesAwayEndsTheRunAsCtrlCDoes) {
  struct Case {
    std::string name;
    std::string reader;  // what reads the run's console
    int status;          // the run's exit status
    std::string ended;   // its summary's end line
  };
  const Case cases[] = {
      {"reader-ends", "head -n 60 > console.head", 128 + SIGPIPE,
       " RUN ENDED: STOPPED AFTER CYCLE "},
      {"ctrl-c", "head -n 60 > console.head; kill -INT $(cat kestran.pid)", 128 + SIGINT,
       " RUN ENDED: STOPPED BY CTRL-C (SIGINT) AFTER CYCLE "},
  };
  for (const Case& c : cases) {
    const ChainResult first = earlier_run("console-" + c.name);
    ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
    const fs::path folder = first.folder;
    const Checksums before = checksums(folder);
    set_keys(folder, kRestartFromDump2);
    set_keys(folder, {{"SOLVER.MAX_CYCLES", "1000000"}, {"SOLVER.MIN_CYCLES", "1000000"},
                      {"OUTPUT.STEADY.SOLN_FREQ", "99999"}});
    const std::string script =
        "(sh -c 'echo $$ > kestran.pid; exec \"$0\"' " + shell_quoted(KES_KESTRAN) +
        " 2>&1; echo $? > kestran.status) | (" + c.reader + ")";
    run_script(folder, script);
    const std::string status = read_text(folder / "kestran.status");
    ASSERT_FALSE(status.empty()) << c.name;
    EXPECT_EQ(std::stoi(status), c.status) << c.name;
    const std::string log = read_text(folder / "kestran.log");
    const auto at = log.find(c.ended);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_NE(log.find(" FINAL LOADS:    finalloads.dat"), std::string::npos) << c.name;
    EXPECT_NE(log.find(" SOLUTION DUMPS: ./SOLUTION/block_out_BBBB_0003_1, DUMP 3"), std::string::npos)
        << c.name;
    EXPECT_NE(log.find(" THE FILES NAMED ABOVE ARE COMPLETE"), std::string::npos) << c.name;
    // The log ends whole, with the summary's closing rule.
    EXPECT_EQ(log.back(), '\n') << c.name;
    EXPECT_EQ(last_line(log), " " + std::string(60, '=')) << c.name;
    EXPECT_TRUE(fs::is_regular_file(folder / "SOLUTION/block_out_0001_0003_1")) << c.name;
    EXPECT_TRUE(fs::is_regular_file(folder / "finalloads.dat")) << c.name;
    expect_earlier_files(before, checksums(folder), kept_by_restart(1), c.name);
    remove_run_folder(first);
  }
}

// A fresh run that diverges before its first dump: the earlier run's files are back as they
// were, byte for byte, and the failed run's log is kept beside them.
TEST(RunFiles, RunThatFailsBeforeItsFirstDumpLeavesTheEarlierRun) {
  const ChainResult first = earlier_run("fails-before-first-dump");
  ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
  const fs::path folder = first.folder;
  set_keys(folder, {{"SOLVER.CFL_SCALE", "3.0"}, {"SOLVER.MAX_CYCLES", "200"},
                    {"SOLVER.MIN_CYCLES", "200"}, {"OUTPUT.STEADY.SOLN_FREQ", "99999"}});
  const Checksums before = checksums(folder);
  const auto run = kes::testing::run_program_in(KES_KESTRAN, folder, "", "diverging.console");
  EXPECT_EQ(run.exit_status, 1) << run.console;
  EXPECT_NE(run.console.find("THE SOLUTION HAS DIVERGED"), std::string::npos)
      << run.console;
  EXPECT_NE(run.console.find(" THIS RUN WROTE NO OUTPUT OF ITS OWN: THE PREVIOUS RUN'S FILES ARE "
                             "BACK AS THEY WERE; THIS RUN'S LOG IS kestran.log.failed"),
            std::string::npos) << run.console;
  Checksums after = checksums(folder);
  const std::string failed = read_text(folder / "kestran.log.failed");
  EXPECT_NE(failed.find(" RUN ENDED: DIVERGED"), std::string::npos) << failed;
  after.erase("kestran.log.failed");
  EXPECT_EQ(after, before) << run.console;
  remove_run_folder(first);
}

// Whether this process may mount file systems in a mount namespace of its own (root, and a
// system that allows it); the tests that need a read-only or full file system skip otherwise.
bool can_mount(const fs::path& scratch) {
  if (::geteuid() != 0) return false;
  fs::create_directories(scratch / "probe");
  const int status = run_script(scratch, "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs probe' 2>/dev/null");
  fs::remove_all(scratch / "probe");
  return status == 0;
}

// A run that cannot write its outputs in a folder that holds an earlier run: a read-only ./LOADS
// or ./SOLUTION (a bind mount made read-only) or a file system without room for a dump (a small
// tmpfs). It is refused at set-up, naming the folder, and every file of the earlier run stays
// as it was. The last case is a restart with room for one dump but not two: its second dump fails,
// and the summary names the dump that is on disk.
TEST(RunFiles, RunThatCannotWriteItsOutputsChangesNothing) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> keys;
    std::string read_only;   // a folder mounted read-only, or
    long long room = 0;      // the bytes free on a tmpfs holding a copy of the folder
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"loads-read-only", {}, "LOADS", 0, 1,
       "ERROR: THE RUN CANNOT WRITE ITS OUTPUT IN ./LOADS (Read-only file system)"},
      {"solution-read-only-restart", kRestartFromDump2, "SOLUTION", 0, 1,
       "ERROR: THE RUN CANNOT WRITE ITS OUTPUT IN ./SOLUTION (Read-only file system)"},
      {"full", {}, "", 100 * 1024, 1, "ERROR: NO ROOM FOR THE RUN'S OUTPUT IN ./SOLUTION"},
      {"restart-full", kRestartFromDump2, "", 800 * 1024, 1, "ERROR: CANNOT WRITE FILE ./SOLUTION/"},
  };
  for (const Case& c : cases) {
    const ChainResult first = earlier_run("cannot-write-" + c.name);
    ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
    const fs::path folder = first.folder;
    const fs::path scratch = folder.parent_path() / (folder.filename().string() + "-mount");
    fs::create_directories(scratch);
    if (!can_mount(scratch)) {
      fs::remove_all(scratch);
      remove_run_folder(first);
      GTEST_SKIP() << "needs root and permission to mount file systems";
    }
    set_keys(folder, c.keys);
    set_keys(folder, {{"SOLVER.MAX_CYCLES", "10"}, {"SOLVER.MIN_CYCLES", "10"},
                      {"OUTPUT.STEADY.SOLN_FREQ", "5"}});
    const Checksums before = checksums(folder);
    const std::string kestran = shell_quoted(KES_KESTRAN);
    fs::path result = folder;
    std::string script;
    if (!c.read_only.empty()) {
      script = "unshare -m sh -c 'mount --bind " + c.read_only + " " + c.read_only +
               " && mount -o remount,bind,ro " + c.read_only + " " + c.read_only + " && exec \"$0\"' " +
               kestran + " > " + shell_quoted((scratch / "console").string()) + " 2>&1; echo $? > " +
               shell_quoted((scratch / "status").string());
    } else {
      // A copy of the folder on a tmpfs that has `room` bytes free; the files are copied back
      // out before the mount goes.
      result = scratch / "after";
      fs::create_directories(scratch / "full");
      script = "cd " + shell_quoted(scratch.string()) + " && unshare -m sh -c '"
               "mount -t tmpfs -o size=64m tmpfs full && cp -a \"$1\"/. full/ && "
               "used=$(df -B1 --output=used full | tail -n 1) && "
               "mount -o remount,size=$((used + " + std::to_string(c.room) + ")) full && "
               "cd full && \"$0\" > ../console 2>&1; echo $? > ../status; cd .. && cp -a full after' " +
               kestran + " " + shell_quoted(folder.string());
    }
    run_script(folder, script);
    const std::string console = read_text(scratch / "console");
    const std::string status = read_text(scratch / "status");
    ASSERT_FALSE(status.empty()) << c.name << ": " << console;
    EXPECT_EQ(std::stoi(status), c.status) << c.name << ": " << console;
    EXPECT_NE(console.find(c.message), std::string::npos) << c.name << ": " << console;
    const Checksums after = checksums(result);
    if (c.name == "restart-full") {
      // The dump of cycle 5 is written, that of cycle 10 finds no room: the summary names the one
      // on disk, and the earlier run is kept as the restart's history.
      EXPECT_NE(console.find(" SOLUTION DUMPS: ./SOLUTION/block_out_BBBB_0003_1, DUMP 3 (CYCLE 5), "
                             "THE LATEST COMPLETE ONE"),
                std::string::npos) << console;
      EXPECT_TRUE(after.count("SOLUTION/block_out_0001_0003_1")) << console;
      EXPECT_FALSE(after.count("SOLUTION/block_out_0001_0004_1")) << console;
      expect_earlier_files(before, after, kept_by_restart(1), c.name);
    } else {
      EXPECT_NE(console.find("NOTHING OF THE PREVIOUS RUN HAS BEEN CHANGED"), std::string::npos)
          << c.name << ": " << console;
      EXPECT_EQ(after, before) << c.name << ": " << console;
    }
    fs::remove_all(scratch);
    remove_run_folder(first);
  }
}

// SIGTERM (kill, a batch system's time limit) and SIGHUP (a closed terminal) end a run as Ctrl-C
// does: the cycle is finished, the final dump, finalloads.dat and the summary are written, and
// the previous run's files go as the first output is written.
TEST(RunFiles, SigtermAndSighupEndTheRunAsCtrlCDoes) {
  struct Case {
    int signal;
    std::string ended;
  };
  const Case cases[] = {{SIGTERM, " RUN ENDED: STOPPED BY SIGTERM AFTER CYCLE "},
                        {SIGHUP, " RUN ENDED: STOPPED BY SIGHUP AFTER CYCLE "}};
  for (const Case& c : cases) {
    const std::string name = c.signal == SIGTERM ? "sigterm" : "sighup";
    const ChainResult first = earlier_run("stopped-by-" + name);
    ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
    const fs::path folder = first.folder;
    set_keys(folder, {{"SOLVER.MAX_CYCLES", "1000000"}, {"SOLVER.MIN_CYCLES", "1000000"},
                      {"OUTPUT.STEADY.SOLN_FREQ", "99999"}});
    const auto started = start_until_cycle(folder, name + ".console", 5);
    ASSERT_EQ(::kill(started.pid, c.signal), 0);
    const auto run = kes::testing::wait_for_program(started);
    EXPECT_EQ(run.exit_status, 128 + c.signal) << name << "\n" << run.console;
    const auto at = run.console.find(c.ended);
    ASSERT_NE(at, std::string::npos) << name << "\n" << run.console;
    const int cycle = std::stoi(run.console.substr(at + c.ended.size()));
    EXPECT_GE(cycle, 5) << name;
    const std::string log = read_text(folder / "kestran.log");
    for (const std::string& text : {run.console, log}) {
      EXPECT_NE(text.find(c.ended + std::to_string(cycle) + "\n"), std::string::npos) << name << "\n" << text;
      EXPECT_NE(text.find(" SOLUTION DUMPS: ./SOLUTION/block_out_BBBB_0001_1, DUMP 1 (CYCLE " +
                          std::to_string(cycle) + "), THE LATEST COMPLETE ONE"),
                std::string::npos) << name;
      EXPECT_NE(text.find(" FINAL LOADS:    finalloads.dat"), std::string::npos) << name;
    }
    EXPECT_EQ(last_line(log), " " + std::string(60, '=')) << name;
    EXPECT_TRUE(fs::is_regular_file(folder / "SOLUTION/block_out_0001_0001_1")) << name;
    EXPECT_FALSE(fs::exists(folder / "SOLUTION/block_out_0001_0002_1")) << name;  // the earlier run's
    EXPECT_TRUE(fs::is_regular_file(folder / "finalloads.dat")) << name;
    for (const auto& [file, sum] : checksums(folder)) {
      EXPECT_EQ(file.find("previous-run"), std::string::npos) << name << ": " << file;
      EXPECT_EQ(file.find(".kestran-held"), std::string::npos) << name << ": " << file;
    }
    remove_run_folder(first);
  }
}

// A fresh run killed at cycle 5, before its first dump (kill -9; a second Ctrl-C ends a run the
// same way): the next program in the folder, kestranpost or kestran, puts the earlier run's files
// back before it looks at them, and keeps the killed run's own files that stood in their places.
TEST(RunFiles, RunKilledBeforeItsFirstOutputIsHandedBackByTheNextProgram) {
  struct Case {
    std::string finder;
  };
  for (const Case& c : {Case{"kestranpost"}, Case{"kestran"}}) {
    const ChainResult first = earlier_run("killed-before-output-" + c.finder);
    ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
    const fs::path folder = first.folder;
    set_keys(folder, {{"SOLVER.MAX_CYCLES", "1000000"}, {"SOLVER.MIN_CYCLES", "1000000"},
                      {"OUTPUT.STEADY.SOLN_FREQ", "99999"}});
    const Checksums before = checksums(folder);
    const auto started = start_until_cycle(folder, "killed.console", 5);
    ASSERT_EQ(::kill(started.pid, SIGKILL), 0);
    kes::testing::wait_for_program(started);
    ASSERT_FALSE(fs::exists(folder / "SOLUTION/block_out_0001_0001_1")) << "the killed run's files are aside";
    kes::testing::ProgramRun next;
    if (c.finder == "kestranpost") {
      next = kes::testing::run_program_in(KES_KESTRANPOST, folder, "2\n", "post.console");
      EXPECT_EQ(next.exit_status, 0) << next.console;
      EXPECT_NE(next.console.find("WRITTEN FROM SOLUTION DUMP 2"), std::string::npos) << next.console;
    } else {
      // A restart of the earlier run's dump 2: the earlier run is back, and kept as its history.
      set_keys(folder, kRestartFromDump2);
      set_keys(folder, {{"SOLVER.MAX_CYCLES", "4"}, {"SOLVER.MIN_CYCLES", "4"}});
      next = kes::testing::run_program_in(KES_KESTRAN, folder, "", "restart.console");
      EXPECT_EQ(next.exit_status, 0) << next.console;
    }
    EXPECT_NE(next.console.find(" FILES OF THE PREVIOUS RUN THAT A STOPPED RUN HAD MOVED ASIDE ARE BACK IN "
                                "PLACE"),
              std::string::npos) << next.console;
    EXPECT_NE(next.console.find(" THE STOPPED RUN'S OWN FILES THAT STOOD IN THEIR PLACES ARE KEPT AS "
                                "kestran.out.failed, kestran.log.failed (2 FILES)"),
              std::string::npos) << next.console;
    const Checksums after = checksums(folder);
    if (c.finder == "kestranpost")
      expect_earlier_files(before, after, [](const std::string& n) { return n; }, c.finder);
    else
      expect_earlier_files(before, after, kept_by_restart(1), c.finder);
    EXPECT_NE(read_text(folder / "kestran.log.failed").find("MESH QUALITY"), std::string::npos);
    for (const auto& [file, sum] : after) EXPECT_EQ(file.find("previous-run"), std::string::npos) << file;
    remove_run_folder(first);
  }
}

// The run log reaches the disk at every dump: a run killed after its first dump leaves a log that
// holds every cycle up to it.
TEST(RunFiles, RunLogHoldsEveryCycleUpToTheLatestDump) {
  const ChainResult first = earlier_run("log-at-dumps");
  ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
  const fs::path folder = first.folder;
  set_keys(folder, {{"SOLVER.MAX_CYCLES", "50000"}, {"SOLVER.MIN_CYCLES", "50000"},
                    {"OUTPUT.STEADY.SOLN_FREQ", "6"}});
  const auto started = start_until_cycle(folder, "killed.console", 8);
  ASSERT_EQ(::kill(started.pid, SIGKILL), 0);
  const auto run = kes::testing::wait_for_program(started);
  ASSERT_EQ(run.exit_status, 128 + SIGKILL) << run.console;
  ASSERT_TRUE(fs::is_regular_file(folder / "SOLUTION/block_out_0001_0001_1"));
  const std::string log = read_text(folder / "kestran.log");
  EXPECT_EQ(log.find(" RUN ENDED"), std::string::npos) << "the earlier run's log";
  const std::vector<ConvergenceLine> lines = read_convergence_lines(folder / "kestran.log");
  std::set<int> cycles;
  for (const ConvergenceLine& l : lines) cycles.insert(l.cycle);
  for (int n = 1; n <= 6; ++n) EXPECT_TRUE(cycles.count(n)) << "cycle " << n << " is not in the log";
  remove_run_folder(first);
}

// The numbered names of a restart's history are the restart's alone: a name taken by a folder
// stops the restart before anything moves, and the run log may be neither a numbered copy nor
// finalloads.dat. In a folder with two restarts (files .1 and .2), nothing changes.
TEST(RunFiles, NumberedNamesOfTheHistoryAreTheRestartsAlone) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> keys;
    std::string folder;  // made in the run folder first
    std::string message;
  };
  const Case cases[] = {
      {"numbered name taken", {}, "finalloads.dat.3",
       "ERROR: THE RESTART WOULD KEEP finalloads.dat OF THE RUN IT CONTINUES AS finalloads.dat.3, BUT "
       "THAT NAME IS TAKEN (A FOLDER): MOVE IT AWAY FIRST; NOTHING OF THE PREVIOUS RUN HAS BEEN CHANGED"},
      {"log as a numbered copy", {{"OUTPUT.FILENAME", "finalloads.dat.2"}}, "",
       "ERROR: OUTPUT.FILENAME = finalloads.dat.2: THE NAME IS ONE OF THE NUMBERED COPIES THAT A RESTART "
       "KEEPS OF finalloads.dat: CHOOSE ANOTHER NAME FOR THE RUN LOG"},
      {"log as a numbered kestran.out", {{"OUTPUT.FILENAME", "./kestran.out.1"}}, "",
       "ERROR: OUTPUT.FILENAME = ./kestran.out.1: THE NAME IS ONE OF THE NUMBERED COPIES THAT A "
       "RESTART KEEPS OF kestran.out"},
      {"log as a numbered copy of the earlier run's log", {{"OUTPUT.FILENAME", "kestran.log.1"}}, "",
       "ERROR: OUTPUT.FILENAME = kestran.log.1: THE NAME IS ONE OF THE NUMBERED COPIES THAT A RESTART "
       "KEEPS OF kestran.log: CHOOSE ANOTHER NAME FOR THE RUN LOG"},
      {"log as finalloads.dat", {{"OUTPUT.FILENAME", "finalloads.dat"}}, "",
       "ERROR: OUTPUT.FILENAME = finalloads.dat: WOULD OVERWRITE finalloads.dat"},
  };
  const ChainResult first = earlier_run("numbered-names");
  ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
  const fs::path folder = first.folder;
  set_keys(folder, kRestartFromDump2);
  set_keys(folder, {{"SOLVER.MAX_CYCLES", "4"}, {"SOLVER.MIN_CYCLES", "4"}});
  ASSERT_EQ(kes::testing::run_program_in(KES_KESTRAN, folder, "", "restart-1.console").exit_status, 0);
  set_keys(folder, {{"SIM.RESTART_OUTPUT_NUM", "3"}});
  ASSERT_EQ(kes::testing::run_program_in(KES_KESTRAN, folder, "", "restart-2.console").exit_status, 0);
  ASSERT_TRUE(fs::is_regular_file(folder / "finalloads.dat.2"));
  set_keys(folder, {{"SIM.RESTART_OUTPUT_NUM", "4"}});
  for (const Case& c : cases) {
    const fs::path copy = folder.parent_path() / (folder.filename().string() + "-" + std::to_string(&c - cases));
    fs::remove_all(copy);
    fs::copy(folder, copy, fs::copy_options::recursive);
    set_keys(copy, c.keys);
    if (!c.folder.empty()) fs::create_directory(copy / c.folder);
    const Checksums before = checksums(copy);
    const auto run = kes::testing::run_program_in(KES_KESTRAN, copy, "", "refused.console");
    EXPECT_EQ(run.exit_status, 1) << c.name << "\n" << run.console;
    EXPECT_NE(run.console.find(c.message), std::string::npos) << c.name << "\n" << run.console;
    EXPECT_EQ(checksums(copy), before) << c.name;
    fs::remove_all(copy);
  }
  remove_run_folder(first);
}

// The command prefix under which a program runs without the right to list a folder of mode 0333
// that it may still write in: none for a user without privileges, for root a process without the
// capabilities that pass over permissions (setpriv). "" with `ok` false when neither works here.
std::string unlisting_prefix(const fs::path& scratch, bool& ok) {
  const std::string prefix =
      ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : std::string();
  fs::create_directories(scratch / "probe");
  fs::permissions(scratch / "probe", static_cast<fs::perms>(0333));
  ok = run_script(scratch, prefix + "true") == 0 && run_script(scratch, prefix + "ls probe >/dev/null 2>&1") != 0 &&
       run_script(scratch, prefix + "touch probe/written") == 0;
  fs::permissions(scratch / "probe", static_cast<fs::perms>(0755));
  fs::remove_all(scratch / "probe");
  return prefix;
}

// A folder that is there but cannot be listed (mode 0333 for a user who is not its owner) would
// pass for empty: a restart would number its dumps from 1 over those it keeps, a fresh run would
// leave the earlier run's dumps beside its own. The run is refused at set-up, naming the folder
// and the reason, and every file is as it was; kestranpost, which counts the dumps, the same.
TEST(RunFiles, FolderThatCannotBeListedIsRefusedWithEveryFileAsItWas) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> keys;
    std::string folder;  // made unlistable
    bool post;           // kestranpost instead of kestran
    std::string message;
  };
  const std::string nothing = ": THE RUN CANNOT SEE WHICH FILES OF AN EARLIER RUN ARE IN IT; NOTHING OF THE "
                              "PREVIOUS RUN HAS BEEN CHANGED";
  const Case cases[] = {
      {"solution-restart", kRestartFromDump2, "SOLUTION", false,
       "ERROR: CANNOT LIST THE FOLDER ./SOLUTION (Permission denied)" + nothing},
      {"solution-fresh", {}, "SOLUTION", false, "ERROR: CANNOT LIST THE FOLDER ./SOLUTION (Permission denied)" + nothing},
      {"loads-restart", kRestartFromDump2, "LOADS", false,
       "ERROR: CANNOT LIST THE FOLDER ./LOADS (Permission denied)" + nothing},
      {"loads-fresh", {}, "LOADS", false, "ERROR: CANNOT LIST THE FOLDER ./LOADS (Permission denied)" + nothing},
      // The run-folder lock opens the folder first: that is refused as well.
      {"run-folder", {}, ".", false, "ERROR: CANNOT OPEN THE RUN FOLDER . (Permission denied)"},
      {"post-solution", {}, "SOLUTION", true,
       "ERROR: CANNOT LIST THE FOLDER ./SOLUTION (Permission denied): kestranpost CANNOT SEE THE DUMPS AND FILES IN "
       "IT; NOTHING HAS BEEN CHANGED"},
  };
  const ChainResult first = earlier_run("unlistable");
  ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
  const fs::path folder = first.folder;
  const fs::path scratch = folder.parent_path() / (folder.filename().string() + "-scratch");
  fs::create_directories(scratch);
  bool ok = false;
  const std::string prefix = unlisting_prefix(scratch, ok);
  if (!ok) {
    fs::remove_all(scratch);
    remove_run_folder(first);
    GTEST_SKIP() << "needs a user without the right to list a folder of mode 0333 (setpriv as root)";
  }
  set_keys(folder, {{"SOLVER.MAX_CYCLES", "4"}, {"SOLVER.MIN_CYCLES", "4"}, {"OUTPUT.STEADY.SOLN_FREQ", "2"}});
  for (const Case& c : cases) {
    const fs::path copy = folder.parent_path() / (folder.filename().string() + "-" + c.name);
    fs::remove_all(copy);
    fs::copy(folder, copy, fs::copy_options::recursive);
    set_keys(copy, c.keys);
    const Checksums before = checksums(copy);
    const fs::path locked = copy / c.folder;
    fs::permissions(locked, static_cast<fs::perms>(0333));
    const std::string program = shell_quoted(c.post ? KES_KESTRANPOST : KES_KESTRAN);
    run_script(copy, std::string(c.post ? "echo 2 | " : "") + prefix + program + " > " +
                         shell_quoted((scratch / "console").string()) + " 2>&1; echo $? > " +
                         shell_quoted((scratch / "status").string()));
    fs::permissions(locked, static_cast<fs::perms>(0755));
    const std::string console = read_text(scratch / "console");
    const std::string status = read_text(scratch / "status");
    ASSERT_FALSE(status.empty()) << c.name << ": " << console;
    EXPECT_EQ(std::stoi(status), 1) << c.name << ": " << console;
    EXPECT_NE(console.find(c.message), std::string::npos) << c.name << ": " << console;
    EXPECT_EQ(checksums(copy), before) << c.name << ": " << console;
    fs::remove_all(copy);
  }
  fs::remove_all(scratch);
  remove_run_folder(first);
}

// kestranprep in a folder where a kestran runs (or where the run-folder lock is held) would
// rewrite the split grid under the running solver: it is refused, and nothing is changed. The grid
// file is made anew with the far field moved (the same cell counts), as a user would before
// splitting it again.
TEST(RunFiles, PreprocessorIsRefusedWhileAKestranRunsInTheFolder) {
  for (const bool running : {true, false}) {
    const std::string what = running ? "a running kestran" : "a held lock";
    const ChainResult first = earlier_run(std::string("prep-under-") + (running ? "kestran" : "lock"));
    ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
    const fs::path folder = first.folder;
    set_keys(folder, {{"SOLVER.MAX_CYCLES", "1000000"}, {"SOLVER.MIN_CYCLES", "1000000"},
                      {"OUTPUT.STEADY.SOLN_FREQ", "99999"}});
    kes::testing::StartedProgram started;
    std::unique_ptr<RunFolderClaim> claim;
    if (running) {
      started = start_until_cycle(folder, "running.console", 2);
    } else {
      claim = std::make_unique<RunFolderClaim>(folder.string());
      ASSERT_TRUE(claim->claimed());
    }
    write_text(folder / "tarvel.conf", control_file_with(read_text(folder / "tarvel.conf"), {{"GRID.FARFIELD", "30.0"}}));
    const auto grid = kes::testing::run_program_in(KES_TARVEL, folder, "\n\n\n\n", "tarvel-30.console");
    EXPECT_EQ(grid.exit_status, 0) << grid.console;
    Checksums before = checksums(folder);
    const auto prep = kes::testing::run_program_in(KES_KESTRANPREP, folder, "", "prep.console");
    Checksums after = checksums(folder);
    if (running) {
      ASSERT_EQ(::kill(started.pid, SIGKILL), 0);
      kes::testing::wait_for_program(started);
    }
    EXPECT_EQ(prep.exit_status, 1) << what << "\n" << prep.console;
    EXPECT_NE(prep.console.find("ERROR: A kestran IS RUNNING IN THIS FOLDER (IT HOLDS THE RUN-FOLDER LOCK): "
                                "kestranprep WOULD REWRITE THE SPLIT GRID AND THE FILES THE RUN READS UNDER IT; "
                                "NOTHING HAS BEEN CHANGED"),
              std::string::npos)
        << what << "\n" << prep.console;
    if (running) {
      // What the running kestran writes is its own: every other file is as it was.
      static const std::regex own(R"((SOLUTION|LOADS)/.*|kestran\.(log|out)|finalloads\.dat|blockdata\.dat|blockproc\.dat)");
      for (Checksums* sums : {&before, &after})
        for (auto it = sums->begin(); it != sums->end();)
          it = std::regex_match(it->first, own) || it->first.find("/.") != std::string::npos ||
                       it->first.rfind(".", 0) == 0
                   ? sums->erase(it)
                   : std::next(it);
    }
    EXPECT_EQ(after, before) << what;
    remove_run_folder(first);
  }
}

}  // namespace
}  // namespace kes::e2e
