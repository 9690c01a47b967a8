#pragma once
// Helpers of the preprocessor tests: a captured console, a temporary HOME with fake outside
// tools, and a kestran.conf writer.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.hpp"

namespace prep_test {

// A console whose output is captured and whose input is the given text.
struct CapturedConsole {
  std::ostringstream out;
  std::istringstream in;
  kes::Console console;
  explicit CapturedConsole(const std::string& input = "", bool quiet = false)
      : in(input), console(out, in, quiet) {}
  std::string text() const { return out.str(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> l;
    std::istringstream s(out.str());
    for (std::string line; std::getline(s, line);) l.push_back(line);
    return l;
  }
};

// A temporary HOME (a folder of its own) with a bin folder of fake tools; HOME is restored when
// the object goes.
class FakeHome {
 public:
  explicit FakeHome(const std::filesystem::path& folder) : home_(folder) {
    std::filesystem::create_directories(home_ / "bin");
    const char* old = std::getenv("HOME");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("HOME", home_.c_str(), 1);
  }
  ~FakeHome() {
    if (had_) setenv("HOME", old_.c_str(), 1);
    else unsetenv("HOME");
  }
  // A tool that appends its name to tools.log in the current folder, then runs `extra`.
  void add_tool(const std::string& name, const std::string& extra = "") const {
    const auto p = home_ / "bin" / name;
    std::ofstream out(p);
    out << "#!/bin/sh\necho " << name << " >> tools.log\n" << extra << "\n";
    out.close();
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  void add_tools(const std::vector<std::string>& names) const {
    for (const auto& n : names) add_tool(n);
  }
  const std::filesystem::path& path() const { return home_; }

 private:
  std::filesystem::path home_;
  std::string old_;
  bool had_ = false;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> file_lines(const std::filesystem::path& p) {
  std::vector<std::string> l;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) l.push_back(line);
  return l;
}

// A kestran.conf for the preprocessor: `sim_lines` choose the kind of run (e.g.
// "SIM.TYPE = STEADY"), `method` EULER, LAMINAR or TURBULENT.
inline std::string control_file(const std::string& mesh, const std::vector<std::string>& sim_lines,
                                const std::string& method = "EULER",
                                const std::string& verbose = "YES") {
  std::string t;
  for (const auto& l : sim_lines) t += l + "\n";
  t +=
      "SIM.RESTART = NO\n"
      "SOLVER.NUM_SAMPLES = 100\n"
      "SOLVER.WALL_PRESSURE_TYPE = 1ST\n"
      "SOLVER.WALL_FACE_TYPE = LINEAR\n"
      "FLOW.MACH = 0.5\n"
      "FLOW.INCIDENCE = 2.0\n"
      "FLOW.REYNOLDS_NUM = 1.0E6\n"
      "FLOW.ROTATION.AXIS = Y\n"
      "FLOW.ROTATION.OMEGA = 0.1\n"
      "SCALE.LENGTH = 1.0\n"
      "SCALE.GAMMA = 1.4\n"
      "SCALE.GAS_CONSTANT = 287.0\n"
      "SCALE.TEMPERATURE = 300.0\n"
      "SCALE.RHO = 1.225\n"
      "SOLVER.METHOD = " + method + "\n"
      "SOLVER.CONVECTIVE_SCHEME = JAMESON\n"
      "SOLVER.CFL_SCALE = 1.0\n"
      "SOLVER.RESID_TOLERANCE = 1.0E-8\n"
      "SOLVER.MAX_CYCLES = 100\n"
      "SOLVER.MIN_CYCLES = 10\n"
      "SOLVER.CHORD = 1.0\n"
      "SOLVER.SPAN = 1.0\n"
      "SOLVER.MOMENT_CENTRE.X = 0.25\n"
      "SOLVER.MOMENT_CENTRE.Y = 0.0\n"
      "SOLVER.MOMENT_CENTRE.Z = 0.0\n"
      "SOLVER.MULTIGRID.NUM_LEVELS = 3\n"
      "SOLVER.MULTIGRID.PROLONG_MIN = 0.1\n"
      "SOLVER.MULTIGRID.PROLONG_MAX = 1.0\n"
      "SOLVER.MULTIGRID.PROLONG_CFL = 1.0\n"
      "SOLVER.MULTIGRID.START = 2\n"
      "SOLVER.MULTIGRID.FINISH = 2\n"
      "OUTPUT.VERBOSE = " + verbose + "\n"
      "OUTPUT.STEADY.SOLN_FREQ = 100\n"
      "OUTPUT.STEADY.VORT_FREQ = 100\n"
      "OUTPUT.STEADY.STATE_FREQ = 100\n"
      "OUTPUT.UNSTEADY.SOLN_PERIOD = 1.0\n"
      "OUTPUT.UNSTEADY.VORT_PERIOD = 1.0\n"
      "OUTPUT.UNSTEADY.STATE_PERIOD = 1.0\n"
      "SIM.MESH_FILENAME = " + mesh + "\n"
      "OUTPUT.FILENAME = run.log\n"
      "SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL = 0.1\n"
      "SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL = 1.0\n"
      "SOLVER.TURBULENCE_MODEL = SPALART-ALLMARAS\n";
  return t;
}

}  // namespace prep_test
