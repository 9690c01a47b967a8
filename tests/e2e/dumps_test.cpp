// Solution dumps through the real programs: a damaged dump is refused by the restart and by
// kestranpost alike, naming the file, block and record, and leaves every file as it was; a restart
// from ./SOLUTION keeps the dumps there and numbers its own after them; a run that uses up its
// cycles writes its final dump and says how it ended; kestranpost's messages at both ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chain.hpp"
#include "support/program_run.hpp"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

void set_keys(const fs::path& folder, const std::map<std::string, std::string>& keys) {
  write_text(folder / "kestran.conf", control_file_with(read_text(folder / "kestran.conf"), keys));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines, std::size_t count) {
  std::string text;
  for (std::size_t n = 0; n < count && n < lines.size(); ++n) text += lines[n] + "\n";
  return text;
}

// Field f (0: density ... 4: energy) of a record replaced by `value`, right-justified in its
// 18 columns: the same width, as an edit by hand leaves it.
std::string with_field(const std::string& record, int f, const std::string& value) {
  std::string r = record;
  std::string v = value;
  v.insert(0, 18 - v.size(), ' ');
  r.replace(static_cast<std::size_t>(18 * f), 18, v);
  return r;
}

double field(const std::string& record, int f) {
  return std::stod(record.substr(static_cast<std::size_t>(18 * f), 18));
}

// A short steady run (12 cycles, dumps at cycles 6 and 12) of the bundled case.
ChainResult short_run(const std::string& name) {
  ChainOptions o;
  o.name = name;
  o.run_post = false;
  o.keys = {{"SOLVER.MAX_CYCLES", "12"}, {"SOLVER.MIN_CYCLES", "12"},
            {"SOLVER.RESID_TOLERANCE", "1.0E-30"}, {"SOLVER.NUM_SAMPLES", "4"},
            {"OUTPUT.STEADY.SOLN_FREQ", "6"}, {"OUTPUT.STEADY.STATE_FREQ", "9999"}};
  return run_chain(o);
}

TEST(Dumps, DamagedDumpIsRefusedByTheRestartAndByThePostProcessor) {
  const ChainResult first = short_run("damaged-dump");
  ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
  ASSERT_EQ(first.dumps, (std::vector<int>{1, 2})) << first.summary();
  const fs::path folder = first.folder;
  const fs::path dump = folder / "SOLUTION" / "block_out_0001_0001_1";
  const std::string good = read_text(dump);
  const std::vector<std::string> records = lines_of(good);
  const std::size_t cells = records.size();
  ASSERT_EQ(cells, 128u * 48u);
  // The restart reads dump 1 of ./SOLUTION; kestranpost is asked for dump 1.
  set_keys(folder, {{"SIM.RESTART", "YES"}, {"SIM.RESTART_PATH", "./SOLUTION"},
                    {"SIM.RESTART_OUTPUT_NUM", "1"}});

  const std::size_t r = 40;  // the record damaged (cell 40, 1, 1)
  const std::string& rec = records[r - 1];
  const double rho = field(rec, 0), mx = field(rec, 1), mz = field(rec, 3);
  const double kinetic = 0.5 * (mx * mx + mz * mz) / rho;
  char below[32];
  std::snprintf(below, sizeof below, "%.14f", 0.5 * kinetic);
  auto edited = [&](int f, const std::string& value) {
    std::vector<std::string> l = records;
    l[r - 1] = with_field(rec, f, value);
    return joined(l, l.size());
  };
  struct Case {
    std::string what, text, message;
  };
  std::vector<std::string> inserted = records;
  inserted.insert(inserted.begin() + 10, records[9]);
  const std::vector<Case> cases = {
      {"density -1", edited(0, "-1.00000000000000"), "RECORD 40 (CELL 40, 1, 1): DENSITY -1.0 IS NOT POSITIVE"},
      {"density 0", edited(0, "0.00000000000000"), "RECORD 40 (CELL 40, 1, 1): DENSITY 0.0 IS NOT POSITIVE"},
      {"density NaN", edited(0, "NaN"), "RECORD 40 (CELL 40, 1, 1): DENSITY NaN IS NOT A FINITE NUMBER"},
      {"density Infinity", edited(0, "Infinity"), "RECORD 40 (CELL 40, 1, 1): DENSITY Infinity IS NOT A FINITE"},
      {"density 1e-300", edited(0, "1.0E-300"), "RECORD 40 (CELL 40, 1, 1): ENERGY"},
      {"energy -1", edited(4, "-1.00000000000000"), "RECORD 40 (CELL 40, 1, 1): ENERGY -1.0 IS NOT ABOVE THE KINETIC"},
      {"energy 0", edited(4, "0.00000000000000"), "RECORD 40 (CELL 40, 1, 1): ENERGY 0.0 IS NOT ABOVE THE KINETIC"},
      {"energy NaN", edited(4, "NaN"), "RECORD 40 (CELL 40, 1, 1): ENERGY NaN IS NOT A FINITE"},
      {"energy below the kinetic energy", edited(4, below), "RECORD 40 (CELL 40, 1, 1): ENERGY"},
      {"momentum NaN", edited(1, "NaN"), "RECORD 40 (CELL 40, 1, 1): X-MOMENTUM NaN IS NOT A FINITE"},
      {"momentum 1e300", edited(1, "1.0E300"), "RECORD 40 (CELL 40, 1, 1): ENERGY"},
      {"cut inside a record", joined(records, r - 1) + rec.substr(0, 45), "RECORD 40 (CELL 40, 1, 1): THE FILE ENDS INSIDE THE RECORD"},
      {"cut after a whole record", joined(records, r), "ENDS AT RECORD 41 (CELL 41, 1, 1)"},
      {"record inserted", joined(inserted, inserted.size()), "RECORD 6145 FOLLOWS THE RECORD OF THE BLOCK'S LAST CELL"},
  };
  for (const Case& c : cases) {
    write_text(dump, c.text);
    const auto before = snapshot(folder);
    const auto restart = kes::testing::run_program_in(KES_KESTRAN, folder, "", "kestran-damaged.console");
    EXPECT_EQ(restart.exit_status, 1) << c.what << "\n" << restart.console;
    EXPECT_NE(restart.console.find("ERROR: RESTART DUMP ./SOLUTION/block_out_0001_0001_1"),
              std::string::npos) << c.what << "\n" << restart.console;
    EXPECT_NE(restart.console.find(c.message), std::string::npos) << c.what << "\n" << restart.console;
    const auto post = kes::testing::run_program_in(KES_KESTRANPOST, folder, "1\n", "post-damaged.console");
    EXPECT_EQ(post.exit_status, 1) << c.what << "\n" << post.console;
    EXPECT_NE(post.console.find("ERROR: SOLUTION DUMP ./SOLUTION/block_out_0001_0001_1"),
              std::string::npos) << c.what << "\n" << post.console;
    EXPECT_NE(post.console.find(c.message), std::string::npos) << c.what << "\n" << post.console;
    // Neither program changed a file of the earlier run.
    const auto after = snapshot(folder);
    EXPECT_EQ(after.size(), before.size()) << c.what;
    for (const auto& [name, text] : before) EXPECT_TRUE(after.at(name) == text) << c.what << ": " << name;
  }
  // The sound dump is taken by both.
  write_text(dump, good);
  const auto post = kes::testing::run_program_in(KES_KESTRANPOST, folder, "1\n", "post-good.console");
  EXPECT_EQ(post.exit_status, 0) << post.console;
  remove_run_folder(first);
}

// A restart from a dump of ./SOLUTION keeps every dump there and names its own after the highest;
// a fresh run in the folder afterwards removes the earlier runs' dumps, load files and final
// loads before its first cycle.
TEST(Dumps, RestartNumbersItsDumpsAfterThoseItKeeps) {
  const ChainResult first = short_run("restart-numbering");
  ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
  ASSERT_EQ(first.dumps, (std::vector<int>{1, 2})) << first.summary();
  const fs::path folder = first.folder;
  const auto before = snapshot(folder);
  set_keys(folder, {{"SIM.RESTART", "YES"}, {"SIM.RESTART_PATH", "./SOLUTION"},
                    {"SIM.RESTART_OUTPUT_NUM", "1"}});
  const auto restart = kes::testing::run_program_in(KES_KESTRAN, folder, "", "kestran-restart.console");
  ASSERT_EQ(restart.exit_status, 0) << restart.console;
  EXPECT_NE(restart.console.find("THIS RUN'S DUMPS ARE NUMBERED FROM 3"), std::string::npos)
      << restart.console;
  EXPECT_NE(restart.console.find("WRITING SOLUTION DUMP FILES,    NUMBER   3"), std::string::npos);
  EXPECT_NE(restart.console.find("WRITING SOLUTION DUMP FILES,    NUMBER   4"), std::string::npos);
  // The dumps of the first run are there, unchanged; the restart's follow them.
  for (const char* name : {"SOLUTION/block_out_0001_0001_1", "SOLUTION/block_out_0001_0002_1"})
    EXPECT_TRUE(read_text(folder / name) == before.at(name)) << name;
  for (const char* name : {"SOLUTION/block_out_0001_0003_1", "SOLUTION/block_out_0001_0004_1"})
    EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
  EXPECT_FALSE(fs::exists(folder / "SOLUTION/block_out_0001_0005_1"));

  // A fresh run: the folder holds only its own outputs afterwards.
  set_keys(folder, {{"SIM.RESTART", "NO"}, {"SOLVER.MAX_CYCLES", "4"}, {"SOLVER.MIN_CYCLES", "4"},
                    {"OUTPUT.STEADY.SOLN_FREQ", "9999"}});
  write_text(folder / "LOADS" / "loads_001_0007", "an earlier run's load file\n");
  fs::create_directories(folder / "VORTICITY");
  write_text(folder / "VORTICITY" / "vort002_001", "an earlier run's vorticity plane\n");
  const auto fresh = kes::testing::run_program_in(KES_KESTRAN, folder, "", "kestran-fresh.console");
  ASSERT_EQ(fresh.exit_status, 0) << fresh.console;
  EXPECT_NE(fresh.console.find("PREVIOUS RUN'S OUTPUT, REMOVED WHEN THIS RUN HAS WRITTEN ITS FIRST OUTPUT: 4 "
                               "DUMP FILES IN ./SOLUTION, 2 LOAD FILES IN ./LOADS, finalloads.dat, 1 VORTICITY "
                               "FILES IN ./VORTICITY"),
            std::string::npos)
      << fresh.console;
  std::vector<std::string> dumps;
  for (const auto& e : fs::directory_iterator(folder / "SOLUTION"))
    dumps.push_back(e.path().filename().string());
  EXPECT_EQ(dumps, (std::vector<std::string>{"block_out_0001_0001_1"}));
  EXPECT_FALSE(fs::exists(folder / "LOADS" / "loads_001_0007"));
  EXPECT_FALSE(fs::exists(folder / "VORTICITY" / "vort002_001"));
  EXPECT_TRUE(fs::is_regular_file(folder / "finalloads.dat"));
  remove_run_folder(first);
}

// At a loose tolerance the flow sums' scatter passes at cycle 104 while the lift is still rising
// by 0.03 over the window (CL 0.168 against the settled 0.1730): the run goes on. Held back up to
// SOLVER.MAX_CYCLES, it ends NOT CONVERGED like any run that uses up its cycles, and says in one
// line, on the console, in the run log and in kestran.out, how far its loads still moved.
TEST(Dumps, RunHeldBackByItsLoadsToMaxCyclesSaysHowFarTheyMoved) {
  ChainOptions o;
  o.name = "held-by-loads";
  o.keys = {{"SOLVER.RESID_TOLERANCE", "1.0E-4"}, {"SOLVER.MIN_CYCLES", "10"},
            {"SOLVER.MAX_CYCLES", "150"}};
  o.run_post = false;
  const ChainResult r = run_chain(o);
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  ASSERT_FALSE(r.history.empty()) << r.summary();
  EXPECT_EQ(r.history.back().cycle, 151) << r.summary();  // the final call's row
  EXPECT_EQ(r.dumps, (std::vector<int>{1})) << r.summary();
  EXPECT_TRUE(r.has_final_loads) << r.summary();
  EXPECT_EQ(r.solver.console.find("SOLUTION CONVERGED"), std::string::npos) << r.summary();
  // The lift's range over the span of the loads' test, here every one of the 150 cycles, from the
  // run log's seven decimals.
  double lo = 1e30, hi = -1e30;
  for (const ConvergenceLine& l : r.history)
    if (l.cycle <= 150) {
      lo = std::min(lo, l.cl);
      hi = std::max(hi, l.cl);
    }
  ASSERT_GT(hi - lo, 1e-3) << r.summary();
  const std::string log = read_text(r.folder / "kestran.log");
  const std::vector<std::string> out = lines_of(read_text(r.folder / "kestran.out"));
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2].substr(0, 17), "     1    150.000");  // the final force line
  const std::string line = out.back();
  EXPECT_EQ(line.rfind(" LOADS STILL CHANGING: OVER THE LAST 150 CYCLES CL MOVED BY ", 0), 0u) << line;
  EXPECT_NE(line.find("THE TOLERANCE AT CYCLE 104"), std::string::npos) << line;
  const double moved = std::stod(line.substr(line.find("CL MOVED BY ") + 12));
  EXPECT_NEAR(moved, hi - lo, 2e-7) << line;
  for (const std::string& text : {r.solver.console, log}) {
    const std::size_t end = text.find(" RUN ENDED: NOT CONVERGED: SOLVER.MAX_CYCLES = 150 REACHED\n");
    ASSERT_NE(end, std::string::npos) << text;
    EXPECT_EQ(text.find(line + "\n"), text.find('\n', end) + 1) << text;  // the next line
    EXPECT_EQ(text.find(" LOADS STILL CHANGING"), text.rfind(" LOADS STILL CHANGING")) << text;
  }
  remove_run_folder(r);
}

// A run that reaches SOLVER.MAX_CYCLES keeps its flow in a final dump and ends with the same
// closing summary on the console and in the run log; kestranpost names what it wrote, removes
// what a killed run of its own left, and with no dump says so without asking.
TEST(Dumps, RunThatReachesMaxCyclesWritesItsFinalDumpAndSaysSo) {
  ChainOptions o;
  o.name = "max-cycles";
  o.keys = {{"SOLVER.MAX_CYCLES", "10"}, {"SOLVER.MIN_CYCLES", "10"},
            {"SOLVER.RESID_TOLERANCE", "1.0E-30"}, {"SOLVER.NUM_SAMPLES", "4"}};
  o.before_solver = [](const fs::path& folder) {
    // A killed kestranpost's temporary files, one of them from a while ago.
    write_text(folder / ".tagfile.temp-Ab12Cd", "stale\n");
    fs::last_write_time(folder / ".tagfile.temp-Ab12Cd",
                        fs::file_time_type::clock::now() - std::chrono::minutes(10));
    write_text(folder / ".tagfile.temp-not-ours", "a user's file\n");
  };
  const ChainResult r = run_chain(o);
  ASSERT_EQ(r.solver.exit_status, 0) << r.summary();
  EXPECT_EQ(r.dumps, (std::vector<int>{1})) << r.summary();
  EXPECT_TRUE(r.has_final_loads) << r.summary();
  const std::string log = read_text(r.folder / "kestran.log");
  for (const std::string& text : {r.solver.console, log}) {
    EXPECT_NE(text.find(" RUN ENDED: NOT CONVERGED: SOLVER.MAX_CYCLES = 10 REACHED"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" LAST CYCLE 10: LOG10(RES/RESMAX) "), std::string::npos) << text;
    // SOLVER.MIN_CYCLES = SOLVER.MAX_CYCLES left it no cycle to stop at: the line after the end
    // says how its last cycle stood.
    const std::string end = " RUN ENDED: NOT CONVERGED: SOLVER.MAX_CYCLES = 10 REACHED\n";
    EXPECT_NE(text.find(end + " SOLVER.MIN_CYCLES = 10 LEFT NO CYCLE TO STOP AT. AT THE LAST CYCLE "
                              "THE RESIDUAL OR A SCATTER HAD NOT MET THE TOLERANCE AND THE LOADS "
                              "HAD NOT SETTLED: OVER THE LAST 10 CYCLES CL MOVED BY "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" FINAL LOADS:    finalloads.dat (MEANS OVER THE LAST 4 CYCLES)"),
              std::string::npos) << text;
    EXPECT_NE(text.find(" SOLUTION DUMPS: ./SOLUTION/block_out_BBBB_0001_1, DUMP 1 (CYCLE 10)"),
              std::string::npos) << text;
  }
  EXPECT_NE(r.solver.console.find("   WRITING FINAL SOLUTION DUMP FILES,   NUMBER   1"),
            std::string::npos);
  // kestran.out has the final force line, at cycle 10.
  const std::vector<std::string> out = lines_of(read_text(r.folder / "kestran.out"));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().substr(0, 17), "     1     10.000");

  ASSERT_EQ(r.post.exit_status, 0) << r.post.console;
  EXPECT_NE(r.post.console.find("WRITTEN FROM SOLUTION DUMP 1: flowfield.plt AND flow001.vtk (1 BLOCK)"),
            std::string::npos) << r.post.console;
  EXPECT_FALSE(fs::exists(r.folder / ".tagfile.temp-Ab12Cd"));
  EXPECT_TRUE(fs::exists(r.folder / ".tagfile.temp-not-ours"));
  for (const auto& e : fs::directory_iterator(r.folder)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name[0] != '.' || name == ".tagfile.temp-not-ours") << name;
  }

  // No dump: kestranpost says so and stops without asking for a number.
  for (const auto& e : fs::directory_iterator(r.folder / "SOLUTION")) fs::remove(e.path());
  const auto post = kes::testing::run_program_in(KES_KESTRANPOST, r.folder, "", "post-none.console");
  EXPECT_EQ(post.exit_status, 1) << post.console;
  EXPECT_NE(post.console.find("ERROR: NO SOLUTION DUMP IN ./SOLUTION"), std::string::npos) << post.console;
  EXPECT_EQ(post.console.find("INPUT SOLUTION DUMP NUMBER TO USE ?"), std::string::npos) << post.console;
  remove_run_folder(r);
}

// Ctrl-C ends a run after the cycle it is in: the force line, the final loads and a final dump
// are written, the closing summary says how the run ended, the status is 130, and the run goes on
// from the dump it left.
TEST(Dumps, CtrlCEndsTheRunAfterItsCycleWithAFinalDump) {
  const ChainResult first = short_run("ctrl-c");
  ASSERT_EQ(first.solver.exit_status, 0) << first.summary();
  const fs::path folder = first.folder;
  set_keys(folder, {{"SOLVER.MAX_CYCLES", "1000000"}, {"SOLVER.MIN_CYCLES", "1000000"},
                    {"OUTPUT.STEADY.SOLN_FREQ", "9999"}});
  const auto started =
      kes::testing::start_program_in(KES_KESTRAN, folder, "", "kestran-interrupted.console");
  // Interrupt once the table shows cycle 5.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (read_text(started.console_path).find("\n     5 ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(kill(started.pid, SIGINT), 0);
  const auto run = kes::testing::wait_for_program(started);
  ASSERT_EQ(run.exit_status, 130) << run.console;

  // The cycle it ended after, from the summary.
  const std::string ended = " RUN ENDED: STOPPED BY CTRL-C (SIGINT) AFTER CYCLE ";
  const auto at = run.console.find(ended);
  ASSERT_NE(at, std::string::npos) << run.console;
  const int cycle = std::stoi(run.console.substr(at + ended.size()));
  EXPECT_GE(cycle, 5);
  const std::string log = read_text(folder / "kestran.log");
  for (const std::string& text : {run.console, log}) {
    EXPECT_NE(text.find(ended + std::to_string(cycle) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" SOLUTION DUMPS: ./SOLUTION/block_out_BBBB_0001_1, DUMP 1 (CYCLE " +
                        std::to_string(cycle) + ")"),
              std::string::npos) << text;
    EXPECT_NE(text.find(" FINAL LOADS:    finalloads.dat"), std::string::npos) << text;
  }
  EXPECT_TRUE(fs::is_regular_file(folder / "SOLUTION/block_out_0001_0001_1"));
  EXPECT_TRUE(fs::is_regular_file(folder / "finalloads.dat"));
  // The console's last line is the summary's, whole.
  EXPECT_EQ(run.console.back(), '\n');

  // The dump it left restarts.
  set_keys(folder, {{"SIM.RESTART", "YES"}, {"SIM.RESTART_PATH", "./SOLUTION"},
                    {"SIM.RESTART_OUTPUT_NUM", "1"}, {"SOLVER.MAX_CYCLES", "3"},
                    {"SOLVER.MIN_CYCLES", "3"}});
  const auto restart = kes::testing::run_program_in(KES_KESTRAN, folder, "", "kestran-restart.console");
  EXPECT_EQ(restart.exit_status, 0) << restart.console;
  EXPECT_NE(restart.console.find("THIS RUN'S DUMPS ARE NUMBERED FROM 2"), std::string::npos)
      << restart.console;
  remove_run_folder(first);
}

}  // namespace
}  // namespace kes::e2e
