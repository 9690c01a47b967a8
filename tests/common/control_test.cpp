// The kestran.conf reader, table by table.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/console.hpp"
#include "common/control.hpp"
#include "common/error.hpp"
#include "support/tempdir.hpp"

namespace {

using namespace kes;

// A steady, non-restarted, inviscid run: exactly keys 1, 4, 8 to 13, 16 to 45 and 48.
const std::vector<std::string> kSteadyInviscid = {
    "SIM.TYPE = STEADY",
    "SIM.RESTART = NO",
    "SOLVER.NUM_SAMPLES = 10",
    "SOLVER.WALL_PRESSURE_TYPE = 2ND2",
    "SOLVER.WALL_FACE_TYPE = COMBINED",
    "FLOW.MACH = 0.8",
    "FLOW.INCIDENCE = 1.25",
    "FLOW.REYNOLDS_NUM = 6.5D6",
    "SCALE.LENGTH = 2.0",
    "SCALE.GAMMA = 1.3",
    "SCALE.GAS_CONSTANT = 280.0",
    "SCALE.TEMPERATURE = 288.15",
    "SCALE.RHO = 1.2",
    "SOLVER.METHOD = EULER",
    "SOLVER.CONVECTIVE_SCHEME = JAMESON",
    "SOLVER.CFL_SCALE = 2.0",
    "SOLVER.RESID_TOLERANCE = 1E-8",
    "SOLVER.MAX_CYCLES = 500",
    "SOLVER.MIN_CYCLES = 50",
    "SOLVER.CHORD = 1.5",
    "SOLVER.SPAN = 3.0",
    "SOLVER.MOMENT_CENTRE.X = 0.25",
    "SOLVER.MOMENT_CENTRE.Y = -0.5",
    "SOLVER.MOMENT_CENTRE.Z = 0.125",
    "SOLVER.MULTIGRID.NUM_LEVELS = 3",
    "SOLVER.MULTIGRID.PROLONG_MIN = 0.1",
    "SOLVER.MULTIGRID.PROLONG_MAX = 0.9",
    "SOLVER.MULTIGRID.PROLONG_CFL = 0.75",
    "SOLVER.MULTIGRID.START = 2",
    "SOLVER.MULTIGRID.FINISH = 3",
    "OUTPUT.VERBOSE = NO",
    "OUTPUT.STEADY.SOLN_FREQ = 100",
    "OUTPUT.STEADY.VORT_FREQ = 200",
    "OUTPUT.STEADY.STATE_FREQ = 300",
    "OUTPUT.UNSTEADY.SOLN_PERIOD = 0.5",
    "OUTPUT.UNSTEADY.VORT_PERIOD = 0.25",
    "OUTPUT.UNSTEADY.STATE_PERIOD = 1.0",
    "SIM.MESH_FILENAME = Naca0012.mxg",
    "OUTPUT.FILENAME = Run.Log",
};

// Lines of a file, edited by key: the line that starts with `key` followed by " " or "=".
struct Conf {
  std::vector<std::string> lines;
  Conf& drop(const std::string& key) {
    std::erase_if(lines, [&](const std::string& l) { return l.rfind(key + " ", 0) == 0 || l.rfind(key + "=", 0) == 0; });
    return *this;
  }
  Conf& set(const std::string& key, const std::string& line) {
    for (auto& l : lines)
      if (l.rfind(key + " ", 0) == 0 || l.rfind(key + "=", 0) == 0) { l = line; return *this; }
    lines.push_back(line);
    return *this;
  }
  Conf& add(const std::string& line) { lines.push_back(line); return *this; }
  std::string text() const {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    return t;
  }
};

Conf steady() { return Conf{kSteadyInviscid}; }

struct Result {
  ControlSettings s;
  RunType run_type = RunType::None;
  std::string console;
};

Result read(const Conf& conf, ReaderWindows w = kSolverWindows, ControlSettings start = {}) {
  std::istringstream in(conf.text());
  std::ostringstream out;
  std::istringstream none;
  Console console(out, none);
  Result r;
  r.s = start;
  r.run_type = read_control_stream(in, "kestran.conf", r.s, w, console);
  r.console = out.str();
  return r;
}

// The reader's own three lines for a required key it did not read.
std::string not_read_lines(const std::string& key) {
  return "ERROR: VARIABLE:\n" + key + std::string(50 - key.size(), ' ') + "\nNOT READ IN CORRECTLY";
}

// A key that no line gives: the three lines and the one that names the file.
std::string missing_message(const std::string& key) {
  return not_read_lines(key) + "\nkestran.conf: THE KEY " + key + " IS MISSING; THIS RUN NEEDS IT";
}

// The missing-key message followed by the line that names what the file held for the key.
std::string missing_message(const std::string& key, const std::string& hint) {
  return missing_message(key) + "\n" + hint;
}

// A keyword line that holds none of the accepted words: the three lines and the line itself.
std::string refused_word_message(const std::string& key, const std::string& hint) {
  return not_read_lines(key) + "\n" + hint;
}

// The message of the FatalError a reading ends with ("" when it does not end).
std::string failure(const Conf& conf, ReaderWindows w = kSolverWindows) {
  try {
    read(conf, w);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

TEST(Control, SteadyInviscidRunReadsEverySetting) {
  const Result r = read(steady());
  const ControlSettings& s = r.s;
  EXPECT_EQ(r.run_type, RunType::Steady);
  EXPECT_EQ(s.run_type, RunType::Steady);
  EXPECT_EQ(s.sim_type, SimType::Steady);
  EXPECT_EQ(s.restart_switch, 0);
  EXPECT_EQ(s.restart_theta, 0.0);
  EXPECT_EQ(s.num_periods, 1);
  EXPECT_EQ(s.period_timesteps, 1);
  EXPECT_EQ(s.num_samples, 10);
  EXPECT_EQ(s.wall_pressure_type, 1);
  EXPECT_EQ(s.wall_face_type, 3);
  EXPECT_EQ(s.mach, 0.8);
  EXPECT_EQ(s.incidence, 1.25);
  EXPECT_EQ(s.reynolds_number, 6.5e6);
  EXPECT_EQ(s.rotation_axis, 1);      // default for run type 0
  EXPECT_EQ(s.rotation_omega, 0.0);   // default for run type 0
  EXPECT_EQ(s.scale_length, 2.0);
  EXPECT_EQ(s.gamma, 1.3);
  EXPECT_EQ(s.gas_constant, 280.0);
  EXPECT_EQ(s.scale_temperature, 288.15);
  EXPECT_EQ(s.scale_rho, 1.2);
  EXPECT_EQ(s.method, MethodKey::EULR);
  EXPECT_EQ(s.scheme, SchemeKey::JAM);
  EXPECT_EQ(s.cfl_scale, 2.0);
  EXPECT_EQ(s.resid_tolerance, 1e-8);
  EXPECT_EQ(s.max_cycles, 500);
  EXPECT_EQ(s.min_cycles, 50);
  EXPECT_EQ(s.chord, 1.5);
  EXPECT_EQ(s.span, 3.0);
  EXPECT_EQ(s.moment_centre_x, 0.25);
  EXPECT_EQ(s.moment_centre_y, -0.5);
  EXPECT_EQ(s.moment_centre_z, 0.125);
  EXPECT_EQ(s.multigrid_num_levels, 3);
  EXPECT_TRUE(s.multigrid_switch);
  EXPECT_EQ(s.prolong_min, 0.1);
  EXPECT_EQ(s.prolong_max, 0.9);
  EXPECT_EQ(s.prolong_cfl, 0.75);
  EXPECT_EQ(s.multigrid_start, 2);
  EXPECT_EQ(s.multigrid_finish, 3);
  EXPECT_EQ(s.quiet_switch, 1);
  EXPECT_EQ(s.steady_soln_freq, 100);
  EXPECT_EQ(s.steady_vort_freq, 200);
  EXPECT_EQ(s.steady_state_freq, 300);
  EXPECT_EQ(s.unsteady_soln_period, 0.5);
  EXPECT_EQ(s.unsteady_vort_period, 0.25);
  EXPECT_EQ(s.unsteady_state_period, 1.0);
  EXPECT_EQ(s.mesh_filename, "Naca0012.mxg");   // names keep their case
  EXPECT_EQ(s.output_filename, "Run.Log");
  EXPECT_EQ(s.stages, 4);                        // default with JAMESON
  EXPECT_EQ(r.console, "");
}

TEST(Control, EachRequiredKeyOfASteadyRunIsReportedWhenMissing) {
  for (const auto& line : kSteadyInviscid) {
    const std::string key = line.substr(0, line.find(' '));
    EXPECT_EQ(failure(steady().drop(key)), missing_message(key)) << key;
  }
}

TEST(Control, OnlyTheFirstMissingKeyInTableOrderIsReported) {
  // SCALE.RHO (20) comes after FLOW.MACH (11) in the table though it stands earlier in the file.
  Conf c = steady().drop("FLOW.MACH").drop("SCALE.RHO");
  EXPECT_EQ(failure(c), missing_message("FLOW.MACH"));
  EXPECT_EQ(failure(Conf{}), missing_message("SIM.TYPE"));  // empty file
}

TEST(Control, KeyWindows) {
  // SIM.TYPE starting at column `col` (filler before it): found or not by each reader.
  struct Case { int col; ReaderWindows w; bool found; };
  const Case cases[] = {
      {1, kSolverWindows, true},        {43, kSolverWindows, true},
      {44, kSolverWindows, false},      {44, kPreprocessorWindows, true},
      {50, kPreprocessorWindows, true}, {51, kPreprocessorWindows, false},
      {51, kSolverWindows, false},      {43, kPostWindows, true},
  };
  for (const auto& c : cases) {
    const std::string line = std::string(static_cast<std::size_t>(c.col - 1), '-') + "SIM.TYPE STEADY";
    const std::string f = failure(steady().set("SIM.TYPE", line), c.w);
    // The key is not found; the message names the line and the column it stands in.
    const std::string hint = "kestran.conf, LINE 1: SIM.TYPE STARTS IN COLUMN " + std::to_string(c.col) +
                             "; KEYS ARE SOUGHT IN COLUMNS 1 TO " + std::to_string(c.w.key_window);
    EXPECT_EQ(f, c.found ? "" : missing_message("SIM.TYPE", hint)) << "column " << c.col << " window " << c.w.key_window;
  }
}

TEST(Control, ValueWindowForKeywords) {
  // EULER starting at column 65 is seen by the solver; at 66 only by the preprocessor; at 71 by none.
  struct Case { int col; ReaderWindows w; bool found; };
  const Case cases[] = {{65, kSolverWindows, true},
                        {66, kSolverWindows, false},
                        {66, kPreprocessorWindows, true},
                        {70, kPreprocessorWindows, true},
                        {71, kPreprocessorWindows, false}};
  for (const auto& c : cases) {
    std::string line = "SOLVER.METHOD";
    line.resize(static_cast<std::size_t>(c.col - 1), ' ');
    line += "EULER";
    const std::string f = failure(steady().set("SOLVER.METHOD", line), c.w);
    const std::string hint = "kestran.conf, LINE 14: SOLVER.METHOD = \"" +
                             std::string(c.col > c.w.value_window ? "" : "EULER") +
                             "\" HOLDS NONE OF THE ACCEPTED WORDS EULER, LAMINAR, TURBULENT (COLUMNS 1 TO " +
                             std::to_string(c.w.value_window) + ")";
    EXPECT_EQ(f, c.found ? "" : refused_word_message("SOLVER.METHOD", hint)) << c.col;
  }
}

TEST(Control, EqualsSignsAreBlankedOnlyInsideTheValueWindow) {
  std::string line = "FLOW.MACH";
  line.resize(65, ' ');
  line += "=0.7";  // "=" in column 66: stays, and the number cannot be read
  EXPECT_NE(failure(steady().set("FLOW.MACH", line)), "");
  EXPECT_EQ(read(steady().set("FLOW.MACH", line), kPreprocessorWindows).s.mach, 0.7);
}

TEST(Control, LongestKeyWinsAtAColumn) {
  // A restarted rigid unsteady run: SIM.RESTART_THETA must not be taken as SIM.RESTART.
  Conf c = steady();
  c.set("SIM.TYPE", "SIM.TYPE = UNSTEADY")
      .set("SIM.RESTART", "SIM.RESTART = YES")
      .add("SIM.UNSTEADY.TYPE = RIGID")
      .add("SOLVER.NUM_PERIODS = 3")
      .add("SOLVER.PERIOD_TIMESTEPS = 32")
      .add("FLOW.ROTATION.AXIS = Y")
      .add("FLOW.ROTATION.OMEGA = 0.05")
      .add("SIM.RESTART_THETA = 90.0")
      .add("SIM.RESTART_PATH = ../Run1")
      .add("SIM.RESTART_OUTPUT_NUM = 7");
  const Result r = read(c);
  EXPECT_EQ(r.run_type, RunType::UnsteadyRigid);
  EXPECT_EQ(r.s.restart_switch, 1);
  EXPECT_EQ(r.s.restart_theta, 90.0);
  EXPECT_EQ(r.s.restart_path, "../Run1");
  EXPECT_EQ(r.s.restart_output_num, 7);
  EXPECT_EQ(r.s.num_periods, 3);
  EXPECT_EQ(r.s.period_timesteps, 32);
  EXPECT_EQ(r.s.rotation_axis, 2);
  EXPECT_EQ(r.s.rotation_omega, 0.05);
  // The restart path is echoed as one list-directed line: a blank and the 80-character name.
  EXPECT_EQ(r.console, " ../Run1" + std::string(80 - 7, ' ') + "\n");

  // A SIM.RESTART_THETA line alone leaves the switch alone: the run stays a new run.
  Conf d = steady().add("SIM.RESTART_THETA = 45.0");
  EXPECT_EQ(read(d).s.restart_switch, 0);
  // With SIM.RESTART absent, a SIM.RESTART_THETA line does not make it present.
  EXPECT_EQ(failure(steady().drop("SIM.RESTART").add("SIM.RESTART_THETA = 4")), missing_message("SIM.RESTART"));

  // PROLONG_MIN_TURBMODEL is not PROLONG_MIN.
  Conf t = steady().set("SOLVER.MULTIGRID.PROLONG_MIN", "SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL = 0.3");
  EXPECT_EQ(failure(t), missing_message("SOLVER.MULTIGRID.PROLONG_MIN"));
  Conf u = steady().add("SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL = 0.3").add("SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL = 0.6");
  const Result ru = read(u);
  EXPECT_EQ(ru.s.prolong_min, 0.1);
  EXPECT_EQ(ru.s.prolong_min_turbmodel, 0.3);
  EXPECT_EQ(ru.s.prolong_max, 0.9);
  EXPECT_EQ(ru.s.prolong_max_turbmodel, 0.6);
}

Conf unsteady(const std::string& type) {
  return steady()
      .set("SIM.TYPE", "SIM.TYPE = UNSTEADY")
      .add("SIM.UNSTEADY.TYPE = " + type)
      .add("SOLVER.NUM_PERIODS = 2")
      .add("SOLVER.PERIOD_TIMESTEPS = 16")
      .add("FLOW.ROTATION.AXIS = Z")
      .add("FLOW.ROTATION.OMEGA = 0.1");
}

Conf aero(const std::string& type) {
  return steady()
      .set("SIM.TYPE", "SIM.TYPE = AERO")
      .add("SIM.AERO.TYPE = " + type)
      .add("SOLVER.NUM_PERIODS = 2")
      .add("SOLVER.PERIOD_TIMESTEPS = 16")
      .add("FLOW.ROTATION.AXIS = X")
      .add("FLOW.ROTATION.OMEGA = 0.1");
}

TEST(Control, RunTypes) {
  struct Case { Conf conf; RunType expected; };
  const Case cases[] = {
      {steady(), RunType::Steady},
      {unsteady("FIXED"), RunType::UnsteadyFixed},
      {unsteady("RIGID"), RunType::UnsteadyRigid},
      {unsteady("DEFORM"), RunType::UnsteadyDeforming},
      {aero("STATIC"), RunType::AeroelasticStatic},
      {aero("DYNAMIC"), RunType::AeroelasticDynamic},
      {steady().set("SIM.TYPE", "sim.type = unsteady").add("SIM.UNSTEADY.TYPE = FIXED")
           .add("SOLVER.NUM_PERIODS = 1").add("SOLVER.PERIOD_TIMESTEPS = 1").add("FLOW.ROTATION.OMEGA = 0"),
       RunType::UnsteadyFixed},
  };
  for (const auto& c : cases) {
    const Result r = read(c.conf);
    EXPECT_EQ(r.run_type, c.expected);
    EXPECT_EQ(run_type_code(r.run_type), static_cast<int>(c.expected));
  }
  EXPECT_EQ(run_type_code(RunType::AeroelasticDynamic), 5);
  EXPECT_TRUE(RunType::UnsteadyDeforming >= RunType::UnsteadyRigid);
}

TEST(Control, SimTypeSpecialRule) {
  // "STEADY" counts only where the two characters before it are not "UN"; the last word wins.
  struct Case { std::string line; SimType expected; };
  const Case cases[] = {
      {"SIM.TYPE = STEADY", SimType::Steady},
      {"SIM.TYPE = UNSTEADY", SimType::Unsteady},
      {"SIM.TYPE=UNSTEADY", SimType::Unsteady},
      {"SIM.TYPE = AERO", SimType::Aeroelastic},
      {"SIM.TYPE = AEROELASTIC", SimType::Aeroelastic},
      {"SIM.TYPE = AERO STEADY", SimType::Steady},        // the later word wins
      {"SIM.TYPE = UNSTEADY then STEADY", SimType::Steady},
      {"SIM.TYPE = STEADY, AERO", SimType::Aeroelastic},
      {"SIM.TYPE = XUNSTEADY", SimType::Unsteady},
      {"SIM.TYPE = UN STEADY", SimType::Steady},          // "N " before it, not "UN"
  };
  for (const auto& c : cases) {
    Conf conf = steady().set("SIM.TYPE", c.line)
                    .add("SIM.UNSTEADY.TYPE = FIXED").add("SIM.AERO.TYPE = STATIC")
                    .add("SOLVER.NUM_PERIODS = 1").add("SOLVER.PERIOD_TIMESTEPS = 1")
                    .add("FLOW.ROTATION.OMEGA = 0").add("FLOW.ROTATION.AXIS = X");
    EXPECT_EQ(read(conf).s.sim_type, c.expected) << c.line;
  }
  EXPECT_EQ(failure(steady().set("SIM.TYPE", "SIM.TYPE = STATIONARY")),
            refused_word_message("SIM.TYPE", "kestran.conf, LINE 1: SIM.TYPE = \"STATIONARY\" HOLDS NONE OF THE "
                                        "ACCEPTED WORDS STEADY, UNSTEADY, AERO (COLUMNS 1 TO 65)"));
}

TEST(Control, RotationAxisSpecialRule) {
  // The key alone means x; a value must be one letter X, Y or Z. Any other value is refused:
  // taking the last letter anywhere on the line made "MAYBE" the y axis and "2" the x axis.
  // (expected 0: refused, naming the line, the key and the value)
  struct Case { std::string line; int expected; };
  std::string beyond = "FLOW.ROTATION.AXIS";
  beyond.resize(65, ' ');
  beyond += "Z";  // column 66: not seen by the solver
  const Case cases[] = {
      {"FLOW.ROTATION.AXIS", 1},
      {"FLOW.ROTATION.AXIS = X", 1},
      {"FLOW.ROTATION.AXIS = Y", 2},
      {"FLOW.ROTATION.AXIS = Z", 3},
      {"flow.rotation.axis = z", 3},
      {"FLOW.ROTATION.AXIS = Y Z", 0},
      {"FLOW.ROTATION.AXIS = Z Y", 0},
      {"FLOW.ROTATION.AXIS = ZX", 0},
      {"FLOW.ROTATION.AXIS = 2", 0},
      {"FLOW.ROTATION.AXIS = MAYBE", 0},
      {"FLOW.ROTATION.AXIS = Y # Z", 2},
      {beyond, 1},                     // beyond the value window: the key alone
  };
  for (const auto& c : cases) {
    // Run type 2 requires the key: the key alone counts as present through its own X.
    Conf conf = unsteady("RIGID").set("FLOW.ROTATION.AXIS", c.line);
    if (c.expected > 0) {
      EXPECT_EQ(read(conf).s.rotation_axis, c.expected) << c.line;
    } else {
      const std::string value = c.line.substr(c.line.find('=') + 2);
      EXPECT_EQ(failure(conf), "ERROR: kestran.conf, LINE 43: FLOW.ROTATION.AXIS = " + value +
                                   ": NOT ONE OF X, Y, Z")
          << c.line;
    }
  }
}

TEST(Control, OutputVerboseIsFoundByItsKeyAlone) {
  struct Case { std::string line; int start; int expected; };
  const Case cases[] = {{"OUTPUT.VERBOSE = NO", 0, 1},     {"OUTPUT.VERBOSE = YES", 1, 0},
                        {"OUTPUT.VERBOSE = MAYBE", 1, 1},  {"OUTPUT.VERBOSE = MAYBE", 0, 0},
                        {"OUTPUT.VERBOSE", 1, 1},          {"output.verbose = yes", 1, 0}};
  for (const auto& c : cases) {
    ControlSettings start;
    start.quiet_switch = c.start;
    EXPECT_EQ(read(steady().set("OUTPUT.VERBOSE", c.line), kSolverWindows, start).s.quiet_switch, c.expected) << c.line;
  }
}

TEST(Control, KeywordCodes) {
  struct Case { std::string key; std::string word; std::function<int(const ControlSettings&)> get; int expected; };
  const auto wpt = [](const ControlSettings& s) { return s.wall_pressure_type; };
  const auto wft = [](const ControlSettings& s) { return s.wall_face_type; };
  const auto sch = [](const ControlSettings& s) { return static_cast<int>(s.scheme); };
  const auto met = [](const ControlSettings& s) { return static_cast<int>(s.method); };
  const Case cases[] = {
      {"SOLVER.WALL_PRESSURE_TYPE", "1ST", wpt, 0}, {"SOLVER.WALL_PRESSURE_TYPE", "2ND2", wpt, 1},
      {"SOLVER.WALL_PRESSURE_TYPE", "2ND3", wpt, 2}, {"SOLVER.WALL_PRESSURE_TYPE", "3RD", wpt, 3},
      {"SOLVER.WALL_PRESSURE_TYPE", "PGRAD", wpt, 4},
      {"SOLVER.WALL_FACE_TYPE", "LINEAR", wft, 1}, {"SOLVER.WALL_FACE_TYPE", "3RD", wft, 2},
      {"SOLVER.WALL_FACE_TYPE", "COMBINED", wft, 3}, {"SOLVER.WALL_FACE_TYPE", "UPWIND", wft, 4},
      {"SOLVER.CONVECTIVE_SCHEME", "JAMESON", sch, static_cast<int>(SchemeKey::JAM)},
      {"SOLVER.CONVECTIVE_SCHEME", "VANLEER", sch, static_cast<int>(SchemeKey::VAN)},
      {"SOLVER.CONVECTIVE_SCHEME", "ROE", sch, static_cast<int>(SchemeKey::ROE)},
      {"SOLVER.CONVECTIVE_SCHEME", "roe", sch, static_cast<int>(SchemeKey::ROE)},
      {"SOLVER.METHOD", "EULER", met, static_cast<int>(MethodKey::EULR)},
      {"SOLVER.METHOD", "LAMINAR", met, static_cast<int>(MethodKey::LAMR)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.get(read(steady().set(c.key, c.key + " = " + c.word)).s), c.expected) << c.key << " " << c.word;
  }
  EXPECT_EQ(code_word(MethodKey::EULR), "EULR");
  EXPECT_EQ(code_word(MethodKey::LAMR), "LAMR");
  EXPECT_EQ(code_word(MethodKey::TURB), "TURB");
  EXPECT_EQ(code_word(SchemeKey::JAM), "JAM");
  EXPECT_EQ(code_word(SchemeKey::VAN), "VAN");
  EXPECT_EQ(code_word(SchemeKey::ROE), "ROE");
  EXPECT_EQ(code_word(TurbulenceModelKey::SPAALL), "SPAALL");
  EXPECT_EQ(code_word(TurbulenceModelKey::KEPSLN), "KEPSLN");
  EXPECT_EQ(code_word(TurbulenceModelKey::KOMEGA), "KOMEGA");
  EXPECT_EQ(code_word(TurbulenceModelKey::KOMSST), "KOMSST");
  EXPECT_EQ(code_word(MethodKey::None), "    ");
}

Conf turbulent(const std::string& model) {
  return steady()
      .set("SOLVER.METHOD", "SOLVER.METHOD = TURBULENT")
      .add("SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL = 0.2")
      .add("SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL = 0.8")
      .add("SOLVER.TURBULENCE_MODEL = " + model);
}

TEST(Control, TurbulenceModels) {
  const std::string message = " " + std::string(kSpalartOnlyMessage) + "\n";
  struct Case { std::string word; TurbulenceModelKey expected; bool message; };
  const Case cases[] = {{"SPALART-ALLMARAS", TurbulenceModelKey::SPAALL, false},
                        {"K-EPSILON", TurbulenceModelKey::KEPSLN, true},
                        {"K-OMEGA", TurbulenceModelKey::KOMEGA, true},
                        {"K-OMEGA-SST", TurbulenceModelKey::KOMSST, true},   // not K-OMEGA
                        {"k-omega-sst", TurbulenceModelKey::KOMSST, true}};
  for (const auto& c : cases) {
    const Result r = read(turbulent(c.word));
    EXPECT_EQ(r.s.turbulence_model, c.expected) << c.word;
    EXPECT_EQ(r.s.method, MethodKey::TURB);
    EXPECT_EQ(r.console, c.message ? message : "") << c.word;  // once per reading, and the run goes on
    EXPECT_EQ(r.s.cfl_scale, 1.0);
    EXPECT_EQ(r.s.prolong_min_turbmodel, 0.2);
  }
  // Turbulent runs need keys 50, 51 and 52, examined in that order.
  EXPECT_EQ(failure(turbulent("K-OMEGA").drop("SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL").drop("SOLVER.TURBULENCE_MODEL")),
            missing_message("SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL"));
  EXPECT_EQ(failure(turbulent("K-OMEGA").drop("SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL")),
            missing_message("SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL"));
  EXPECT_EQ(failure(turbulent("K-OMEGA").drop("SOLVER.TURBULENCE_MODEL")), missing_message("SOLVER.TURBULENCE_MODEL"));
  EXPECT_EQ(failure(turbulent("MENTER")),
            refused_word_message("SOLVER.TURBULENCE_MODEL",
                            "kestran.conf, LINE 42: SOLVER.TURBULENCE_MODEL = \"MENTER\" HOLDS NONE OF THE ACCEPTED "
                            "WORDS SPALART-ALLMARAS, K-EPSILON, K-OMEGA, K-OMEGA-SST (COLUMNS 1 TO 65)"));
  // Other methods do not need them and do not look at the model.
  const Result lam = read(steady().set("SOLVER.METHOD", "SOLVER.METHOD = LAMINAR").add("SOLVER.TURBULENCE_MODEL = K-OMEGA"));
  EXPECT_EQ(lam.console, "");
}

TEST(Control, CommentsAndCase) {
  Conf c = steady();
  c.lines.insert(c.lines.begin(), "# SIM.TYPE = UNSTEADY  (a comment line)");
  c.lines.insert(c.lines.begin(), "");
  c.lines.insert(c.lines.begin(), "   # FLOW.MACH = abc");
  c.set("FLOW.MACH", "FLOW.MACH = 0.75 # was 0.8");
  c.set("SIM.TYPE", "sim.type = steady # AERO later");
  c.set("SIM.MESH_FILENAME", "sim.mesh_filename = Wing.MXG # Final");
  c.set("OUTPUT.FILENAME", "Output.Filename = =MyRun.log");
  const Result r = read(c);
  EXPECT_EQ(r.run_type, RunType::Steady);
  EXPECT_EQ(r.s.mach, 0.75);
  EXPECT_EQ(r.s.mesh_filename, "Wing.MXG # Final");  // a comment after a name becomes part of it
  EXPECT_EQ(r.s.output_filename, "MyRun.log");
  EXPECT_EQ(name_up_to_blank(r.s.mesh_filename), "Wing.MXG");
  // Tabs around a name are not part of it.
  EXPECT_EQ(read(steady().set("SIM.MESH_FILENAME", "SIM.MESH_FILENAME\t=\tgrid.mxg\t\t")).s.mesh_filename, "grid.mxg");
  // A "#" in column 80 stays, in column 79 it starts a comment.
  std::string l80 = "SIM.TYPE = STEADY";
  l80.resize(79, ' ');
  l80 += "#";
  EXPECT_EQ(read(steady().set("SIM.TYPE", l80)).run_type, RunType::Steady);
}

TEST(Control, NumbersFreeForm) {
  struct Case { std::string line; double mach; };
  const Case cases[] = {{"FLOW.MACH = 0.7", 0.7},       {"FLOW.MACH 0.7", 0.7},        {"FLOW.MACH == = 0.7", 0.7},
                        {"FLOW.MACH = 7D-1", 0.7},     {"FLOW.MACH = 7e-1", 0.7},
                        {"  FLOW.MACH = 1", 1.0},       {"FLOW.MACH = 0.5   # comment", 0.5}};
  for (const auto& c : cases) EXPECT_EQ(read(steady().set("FLOW.MACH", c.line)).s.mach, c.mach) << c.line;
  // SIM.RESTART_OUTPUT_NUM blanks every column up to its key's end, so text before it is harmless.
  Conf r = steady().set("SIM.RESTART", "SIM.RESTART = YES").add("SIM.RESTART_PATH = run0").add("run: SIM.RESTART_OUTPUT_NUM = 12");
  EXPECT_EQ(read(r).s.restart_output_num, 12);
}

// A number line holds exactly one value: a decimal comma or a trailing word would otherwise run
// the case at a value the user did not write.
TEST(Control, NumbersWithTrailingTextAreRefused) {
  struct Case { std::string key; std::string line; };
  const Case cases[] = {{"FLOW.MACH", "FLOW.MACH = 1,5"},
                        {"FLOW.MACH", "FLOW.MACH=0.7,0.9"},
                        {"FLOW.MACH", "FLOW.MACH = .5 extra"},
                        {"SOLVER.MAX_CYCLES", "SOLVER.MAX_CYCLES = 100 200"},
                        {"SOLVER.CHORD", "SOLVER.CHORD = 1.0 m"}};
  for (const auto& c : cases) {
    const std::string m = failure(steady().set(c.key, c.line));
    EXPECT_EQ(m, "ERROR: kestran.conf: KEY " + c.key + ": ONE VALUE EXPECTED, FOUND \"" + c.line + "\"");
  }
}

// The last of two lines for one key would silently win; the reader names both lines instead.
TEST(Control, KeyGivenTwiceIsRefused) {
  struct Case { std::string key; std::string line; };
  const Case cases[] = {{"FLOW.MACH", "FLOW.MACH = 0.8"},
                        {"SOLVER.METHOD", "SOLVER.METHOD = EULER"},
                        {"OUTPUT.FILENAME", "OUTPUT.FILENAME = other.log"},
                        {"OUTPUT.VERBOSE", "OUTPUT.VERBOSE = NO"}};
  for (const auto& c : cases) {
    const std::string m = failure(steady().add(c.line));
    EXPECT_NE(m.find("KEY " + c.key + " IS GIVEN TWICE"), std::string::npos) << m;
  }
}

TEST(Control, UnreadableNumbersNameFileKeyAndText) {
  struct Case { std::string key; std::string line; std::string text; };
  const Case cases[] = {
      {"FLOW.MACH", "FLOW.MACH = abc", "\"abc\""},
      {"FLOW.MACH", "FLOW.MACH =", "\"\""},                          // nothing after the key
      {"FLOW.MACH", "my FLOW.MACH = 0.8", "\"my\""},                 // numbers are read from column 1
      {"SOLVER.MAX_CYCLES", "SOLVER.MAX_CYCLES = 3.5", "\"3.5\""},   // an integer read of a real
      {"SOLVER.MAX_CYCLES", "SOLVER.MAX_CYCLES = 99999999999", "\"99999999999\""},
  };
  for (const auto& c : cases) {
    const std::string m = failure(steady().set(c.key, c.line));
    EXPECT_NE(m.find("kestran.conf"), std::string::npos) << m;
    EXPECT_NE(m.find("KEY " + c.key + ":"), std::string::npos) << m;
    EXPECT_NE(m.find(c.text), std::string::npos) << m;
  }
  EXPECT_EQ(failure(steady().set("FLOW.MACH", "FLOW.MACH = abc")),
            "ERROR: kestran.conf: KEY FLOW.MACH: CANNOT READ A REAL FROM \"abc\"");
}

TEST(Control, KeysAreFoundInsideOtherText) {
  Conf c = steady().set("SIM.TYPE", "run SIM.TYPE = STEADY").set("SIM.RESTART", "xSIM.RESTART NO");
  EXPECT_EQ(read(c).run_type, RunType::Steady);
  // Two keyword keys on one line.
  Conf two = steady().drop("SIM.RESTART").set("SIM.TYPE", "SIM.TYPE = STEADY SIM.RESTART = NO");
  EXPECT_EQ(read(two).s.restart_switch, 0);
}

// The reader takes 80 columns of each line. A number or a name that goes on past them would be
// read cut short ("0.45" across column 80 as 0.4, a name shortened), or not at all: it is
// refused, naming the line and the columns of the item. A keyword is sought up to the value
// window only, so text past column 80 never changes it; a comment, blanks, a note that starts past
// column 80 after a whole number or name, and a line without a key are harmless.
TEST(Control, NumbersAndNamesThatGoOnPastColumn80AreRefused) {
  // `key` padded so that `value` starts in column `col`.
  auto at_column = [](const std::string& key, int col, const std::string& value) {
    std::string line = key + " =";
    line.resize(static_cast<std::size_t>(col - 1), ' ');
    return line + value;
  };
  struct Case {
    std::string key;
    std::string line;
    std::string message;  // "" : read
  };
  const Case cases[] = {
      {"FLOW.MACH", at_column("FLOW.MACH", 78, "0.45"),
       "ERROR: kestran.conf, LINE 6: FLOW.MACH: THE LINE GOES ON PAST COLUMN 80 (\"0.45\" IN COLUMNS 78 TO 81)"},
      {"OUTPUT.FILENAME", at_column("OUTPUT.FILENAME", 20, std::string(70, 'g') + ".log"),
       "ERROR: kestran.conf, LINE 39: OUTPUT.FILENAME: THE LINE GOES ON PAST COLUMN 80 (\"" +
           std::string(70, 'g') + ".log\" IN COLUMNS 20 TO 93)"},
      // A note that starts past column 80 after the name: the name is whole (refused before, as
      // were such notes on every key line).
      {"SIM.MESH_FILENAME", at_column("SIM.MESH_FILENAME", 30, "grid.mxg") + std::string(50, ' ') + "more", ""},
      // A value that stands wholly past column 80: the 80 columns hold none.
      {"FLOW.MACH", at_column("FLOW.MACH", 82, "0.45"),
       "ERROR: kestran.conf, LINE 6: FLOW.MACH: THE LINE GOES ON PAST COLUMN 80 (\"0.45\" IN COLUMNS 82 TO 85)"},
      {"SIM.MESH_FILENAME", at_column("SIM.MESH_FILENAME", 81, "grid.mxg"),
       "ERROR: kestran.conf, LINE 38: SIM.MESH_FILENAME: THE LINE GOES ON PAST COLUMN 80 (\"grid.mxg\" IN COLUMNS 81 TO 88)"},
      // A note across column 80 on a number line is read with the number.
      {"FLOW.MACH", "FLOW.MACH = 0.45" + std::string(60, ' ') + "approx",
       "FLOW.MACH: THE LINE GOES ON PAST COLUMN 80 (\"approx\" IN COLUMNS 77 TO 82)"},
      // Harmless: a value that ends in column 80, blanks after it, a comment running on.
      {"FLOW.MACH", at_column("FLOW.MACH", 77, "0.45") + std::string(20, ' '), ""},
      {"FLOW.MACH", "FLOW.MACH = 0.45   # " + std::string(90, 'c'), ""},
      {"OUTPUT.FILENAME", at_column("OUTPUT.FILENAME", 20, "run.log") + std::string(53, ' ') + "#no", ""},
      // Harmless: a note that starts past column 80, after a number, a name or a keyword.
      {"FLOW.MACH", at_column("FLOW.MACH", 77, "0.45") + "  the design point", ""},
      {"SIM.MESH_FILENAME", at_column("SIM.MESH_FILENAME", 30, "grid.mxg") + std::string(43, ' ') + "from tarvel",
       ""},
      {"SOLVER.METHOD", at_column("SOLVER.METHOD", 31, "EULER") + std::string(48, ' ') + "inviscid", ""},
      // A keyword line is read up to the value window: what crosses column 80 there is never
      // read, and a word beyond the window is no value (the key counts as absent).
      {"SOLVER.CONVECTIVE_SCHEME", "SOLVER.CONVECTIVE_SCHEME = JAMESON" + std::string(40, ' ') + "central-scheme",
       ""},
      {"SOLVER.METHOD", at_column("SOLVER.METHOD", 79, "EULER"),
       refused_word_message("SOLVER.METHOD",
                            "kestran.conf, LINE 14: SOLVER.METHOD = \"\" HOLDS NONE OF THE ACCEPTED WORDS "
                            "EULER, LAMINAR, TURBULENT (COLUMNS 1 TO 65)")},
  };
  for (const auto& c : cases) {
    const std::string m = failure(steady().set(c.key, c.line));
    if (c.message.empty())
      EXPECT_EQ(m, "") << c.line;
    else
      EXPECT_NE(m.find(c.message), std::string::npos) << c.line << "\n" << m << "\n" << c.message;
  }
  EXPECT_EQ(read(steady().set("FLOW.MACH", at_column("FLOW.MACH", 77, "0.45"))).s.mach, 0.45);
  // The notes past column 80 leave the values as the 80 columns give them.
  EXPECT_EQ(read(steady().set("FLOW.MACH", at_column("FLOW.MACH", 77, "0.45") + "  the design point")).s.mach, 0.45);
  EXPECT_EQ(read(steady().set("SIM.MESH_FILENAME", at_column("SIM.MESH_FILENAME", 30, "grid.mxg") +
                                                       std::string(43, ' ') + "from tarvel"))
                .s.mesh_filename,
            "grid.mxg");
  EXPECT_EQ(read(steady().set("SOLVER.CONVECTIVE_SCHEME",
                              "SOLVER.CONVECTIVE_SCHEME = ROE" + std::string(44, ' ') + "JAMESON"))
                .s.scheme,
            SchemeKey::ROE);
  EXPECT_EQ(read(steady().set("OUTPUT.FILENAME", "OUTPUT.FILENAME = run.log   # " + std::string(60, 'c')))
                .s.output_filename.substr(0, 7),
            "run.log");
  // A comment line, and a line of prose without a key, past column 80.
  EXPECT_EQ(failure(steady().add("# " + std::string(100, '-')).add(std::string(100, '-'))), "");
  // The preprocessor's reading refuses the same line.
  EXPECT_NE(failure(steady().set("FLOW.MACH", at_column("FLOW.MACH", 78, "0.45")), kPreprocessorWindows)
                .find("PAST COLUMN 80"),
            std::string::npos);
}

TEST(Control, DefaultsAndDerivedSettings) {
  // A steady run with SOLVER.NUM_PERIODS 5 still runs 1 period of 1 step.
  EXPECT_EQ(read(steady().add("SOLVER.NUM_PERIODS = 5").add("SOLVER.PERIOD_TIMESTEPS = 9")).s.num_periods, 1);
  EXPECT_EQ(read(steady().add("SOLVER.PERIOD_TIMESTEPS = 9")).s.period_timesteps, 1);
  // CFL halved for laminar and turbulent runs.
  EXPECT_EQ(read(steady().set("SOLVER.METHOD", "SOLVER.METHOD = LAMINAR")).s.cfl_scale, 1.0);
  EXPECT_EQ(read(turbulent("SPALART-ALLMARAS")).s.cfl_scale, 1.0);
  EXPECT_EQ(read(steady()).s.cfl_scale, 2.0);
  EXPECT_EQ(pseudo_time_cfl_factor(MethodKey::EULR), 1.0);
  EXPECT_EQ(pseudo_time_cfl_factor(MethodKey::LAMR), 0.5);
  EXPECT_EQ(pseudo_time_cfl_factor(MethodKey::TURB), 0.5);
  // Stages: 4 with JAMESON, 5 with VANLEER or ROE, an explicit value unchanged.
  struct StageCase { std::string scheme; std::string stages_line; int expected; };
  const StageCase stage_cases[] = {{"JAMESON", "", 4}, {"VANLEER", "", 5}, {"ROE", "", 5},
                                   {"JAMESON", "SOLVER.STAGES = 6", 6}, {"ROE", "SOLVER.STAGES = 3", 3}};
  for (const auto& c : stage_cases) {
    Conf conf = steady().set("SOLVER.CONVECTIVE_SCHEME", "SOLVER.CONVECTIVE_SCHEME = " + c.scheme);
    if (!c.stages_line.empty()) conf.add(c.stages_line);
    EXPECT_EQ(read(conf).s.stages, c.expected) << c.scheme << c.stages_line;
  }
  // Multigrid switch.
  for (auto [levels, on] : {std::pair{1, false}, std::pair{2, true}, std::pair{7, true}, std::pair{8, true}}) {
    const Result r = read(steady().set("SOLVER.MULTIGRID.NUM_LEVELS", "SOLVER.MULTIGRID.NUM_LEVELS = " + std::to_string(levels)));
    EXPECT_EQ(r.s.multigrid_switch, on) << levels;
    EXPECT_EQ(r.s.multigrid_num_levels, levels);
  }
  // A field whose key is absent and has no default keeps the caller's value.
  ControlSettings start;
  start.prolong_min_turbmodel = 7.5;
  start.restart_output_num = 42;
  start.mesh_filename = "keep";
  const Result r = read(steady().drop("SIM.MESH_FILENAME").add("SIM.MESH_FILENAME = new.grid"), kSolverWindows, start);
  EXPECT_EQ(r.s.prolong_min_turbmodel, 7.5);
  EXPECT_EQ(r.s.restart_output_num, 42);
  EXPECT_EQ(r.s.mesh_filename, "new.grid");
  // A steady run sets the restart angle to 0 whatever the file says.
  EXPECT_EQ(read(steady().add("SIM.RESTART_THETA = 30")).s.restart_theta, 0.0);
}

TEST(Control, RequiredKeysDependOnTheRun) {
  // A restarted steady run needs only the path and the number, not the angle.
  Conf rs = steady().set("SIM.RESTART", "SIM.RESTART = YES").add("SIM.RESTART_PATH = old").add("SIM.RESTART_OUTPUT_NUM = 3");
  const Result r = read(rs);
  EXPECT_EQ(r.s.restart_theta, 0.0);
  EXPECT_EQ(r.s.restart_path, "old");
  EXPECT_EQ(failure(steady().set("SIM.RESTART", "SIM.RESTART = YES").add("SIM.RESTART_OUTPUT_NUM = 3")),
            missing_message("SIM.RESTART_PATH"));
  EXPECT_EQ(failure(steady().set("SIM.RESTART", "SIM.RESTART = YES").add("SIM.RESTART_PATH = old")),
            missing_message("SIM.RESTART_OUTPUT_NUM"));
  // A restarted unsteady run needs the angle, the path and the number.
  Conf ru = unsteady("RIGID").set("SIM.RESTART", "SIM.RESTART = YES").add("SIM.RESTART_PATH = old").add("SIM.RESTART_OUTPUT_NUM = 3");
  EXPECT_EQ(failure(ru), missing_message("SIM.RESTART_THETA"));
  // Unsteady runs need the period keys.
  EXPECT_EQ(failure(unsteady("FIXED").drop("SOLVER.NUM_PERIODS")), missing_message("SOLVER.NUM_PERIODS"));
  EXPECT_EQ(failure(unsteady("FIXED").drop("SOLVER.PERIOD_TIMESTEPS")), missing_message("SOLVER.PERIOD_TIMESTEPS"));
  // An unsteady run without its type key, an aeroelastic run without its own.
  EXPECT_EQ(failure(unsteady("FIXED").drop("SIM.UNSTEADY.TYPE")), missing_message("SIM.UNSTEADY.TYPE"));
  EXPECT_EQ(failure(unsteady("WOBBLY")),
            refused_word_message("SIM.UNSTEADY.TYPE", "kestran.conf, LINE 40: SIM.UNSTEADY.TYPE = \"WOBBLY\" HOLDS "
                                                 "NONE OF THE ACCEPTED WORDS FIXED, RIGID, DEFORM (COLUMNS 1 TO 65)"));
  EXPECT_EQ(failure(aero("STATIC").drop("SIM.AERO.TYPE")), missing_message("SIM.AERO.TYPE"));
  // Rotation: run type 1 without OMEGA stops on it; without AXIS it runs with axis 1.
  EXPECT_EQ(failure(unsteady("FIXED").drop("FLOW.ROTATION.OMEGA")), missing_message("FLOW.ROTATION.OMEGA"));
  EXPECT_EQ(read(unsteady("FIXED").drop("FLOW.ROTATION.AXIS")).s.rotation_axis, 1);
  // Static aeroelastic without AXIS stops on it; without OMEGA it runs with rate 0.
  EXPECT_EQ(failure(aero("STATIC").drop("FLOW.ROTATION.AXIS")), missing_message("FLOW.ROTATION.AXIS"));
  EXPECT_EQ(read(aero("STATIC").drop("FLOW.ROTATION.OMEGA")).s.rotation_omega, 0.0);
  // Run types 2, 3 and 5 need both.
  for (const Conf& c : {unsteady("RIGID"), unsteady("DEFORM"), aero("DYNAMIC")}) {
    EXPECT_EQ(failure(Conf(c).drop("FLOW.ROTATION.AXIS")), missing_message("FLOW.ROTATION.AXIS"));
    EXPECT_EQ(failure(Conf(c).drop("FLOW.ROTATION.OMEGA")), missing_message("FLOW.ROTATION.OMEGA"));
  }
  // Stages and the turbulence keys are never required for an inviscid run (kSteadyInviscid has neither).
  EXPECT_EQ(failure(steady()), "");
}

TEST(Control, ReadingTwiceGivesTheSameResultAndStartsFromNothing) {
  kes::testing::TempDir dir;
  dir.write("kestran.conf", turbulent("K-OMEGA-SST").text());
  std::ostringstream out;
  std::istringstream none;
  Console console(out, none);
  ControlSettings s;
  EXPECT_EQ(check_control_file(s, kSolverWindows, console), RunType::Steady);
  const double cfl_first = s.cfl_scale;
  EXPECT_EQ(check_control_file(s, kSolverWindows, console), RunType::Steady);
  // CFL is halved from the value read, not from the value of the first reading.
  EXPECT_EQ(s.cfl_scale, cfl_first);
  // The model message once per reading.
  EXPECT_EQ(out.str(), " " + std::string(kSpalartOnlyMessage) + "\n " + std::string(kSpalartOnlyMessage) + "\n");
  // The found flags are cleared: a file without SIM.TYPE fails although the settings hold it.
  dir.write("kestran.conf", steady().drop("SIM.TYPE").text());
  try {
    read_control_file(s, kSolverWindows, console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), missing_message("SIM.TYPE"));
  }
}

TEST(Control, MissingFile) {
  kes::testing::TempDir dir;
  std::ostringstream out;
  std::istringstream none;
  Console console(out, none);
  ControlSettings s;
  try {
    check_control_file(s, kSolverWindows, console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: NO kestran.conf FILE !!");
  }
  try {
    check_control_file(s, kPreprocessorWindows, console, "kestran.conf", "ERROR - NO kestran.conf FILE !");
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR - NO kestran.conf FILE !");
  }
  // The post-processor calls the reader directly: the missing file is named and never created.
  try {
    read_control_file(s, kPostWindows, console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("kestran.conf"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists("kestran.conf"));
  EXPECT_EQ(out.str(), "");
}

TEST(Control, KeyTable) {
  const auto& keys = control_keys();
  ASSERT_EQ(keys.size(), 52u);
  for (std::size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(keys[k].number, static_cast<int>(k + 1));
  EXPECT_EQ(keys[0].text, "SIM.TYPE");
  EXPECT_EQ(keys[31].text, "SOLVER.MULTIGRID.NUM_LEVELS");
  EXPECT_EQ(keys[31].kind, KeyKind::Integer);
  EXPECT_EQ(keys[44].kind, KeyKind::Name);
  EXPECT_EQ(keys[51].text, "SOLVER.TURBULENCE_MODEL");
  int counts[4] = {0, 0, 0, 0};
  for (const auto& k : keys) ++counts[static_cast<int>(k.kind)];
  EXPECT_EQ(counts[static_cast<int>(KeyKind::Name)], 3);
  EXPECT_EQ(counts[static_cast<int>(KeyKind::Keyword)], 11);
  EXPECT_EQ(counts[static_cast<int>(KeyKind::Integer)], 13);
  EXPECT_EQ(counts[static_cast<int>(KeyKind::Real)], 25);
}

// Values that no run can use are refused by the reader, so that every program that reads the
// file refuses them alike, naming the file, the line, the key and the value.
TEST(Control, ValuesOutsideTheirMeaningAreRefusedNamingTheLine) {
  struct Case {
    Conf conf;
    std::string message;  // the whole message ("" : read without a refusal)
  };
  auto set = [](const std::string& key, const std::string& value) {
    return steady().set(key, key + " = " + value);
  };
  const Case cases[] = {
      {set("FLOW.MACH", "nan"), "ERROR: kestran.conf, LINE 6: FLOW.MACH = NaN: NOT A FINITE NUMBER"},
      {set("SCALE.RHO", "Infinity"), "ERROR: kestran.conf, LINE 13: SCALE.RHO = Infinity: NOT A FINITE NUMBER"},
      {set("OUTPUT.UNSTEADY.SOLN_PERIOD", "-nan"), "NOT A FINITE NUMBER"},
      {set("FLOW.MACH", "1e308"), "ERROR: kestran.conf, LINE 6: FLOW.MACH = 1e+308: MUST LIE FROM 0.0 TO 100.0"},
      {set("FLOW.MACH", "2147483648"), "FLOW.MACH = 2147483648.0: MUST LIE FROM 0.0 TO 100.0"},
      {set("FLOW.MACH", "100"), ""},
      {set("SOLVER.CFL_SCALE", "1e308"), "ERROR: kestran.conf, LINE 16: SOLVER.CFL_SCALE = 1e+308: MUST BE ABOVE 0 AND AT MOST 100.0"},
      {set("SOLVER.MULTIGRID.PROLONG_MAX", "-1"), "ERROR: kestran.conf, LINE 27: SOLVER.MULTIGRID.PROLONG_MAX = -1.0: MUST BE ABOVE 0 AND AT MOST 2.0"},
      {set("SOLVER.MULTIGRID.PROLONG_MAX", "0"), "SOLVER.MULTIGRID.PROLONG_MAX = 0.0: MUST BE ABOVE 0"},
      {set("SOLVER.MULTIGRID.PROLONG_MAX", "1e308"), "SOLVER.MULTIGRID.PROLONG_MAX = 1e+308: MUST BE"},
      {set("SOLVER.MULTIGRID.PROLONG_MAX", "2147483648"), "SOLVER.MULTIGRID.PROLONG_MAX = 2147483648.0: MUST BE"},
      {set("SOLVER.MULTIGRID.PROLONG_CFL", "0"), "ERROR: kestran.conf, LINE 28: SOLVER.MULTIGRID.PROLONG_CFL = 0.0: MUST BE"},
      {set("SOLVER.MULTIGRID.PROLONG_CFL", "-1"), "SOLVER.MULTIGRID.PROLONG_CFL = -1.0: MUST BE"},
      {set("SOLVER.MULTIGRID.PROLONG_CFL", "1e308"), "SOLVER.MULTIGRID.PROLONG_CFL = 1e+308: MUST BE"},
      {set("SOLVER.MULTIGRID.PROLONG_MIN", "0"), "SOLVER.MULTIGRID.PROLONG_MIN = 0.0: MUST BE"},
      {set("SOLVER.CHORD", "1e308"), "ERROR: kestran.conf, LINE 20: SOLVER.CHORD = 1e+308: MUST LIE FROM 1e-06 TO 1e+06"},
      {set("SOLVER.CHORD", "0"), "SOLVER.CHORD = 0.0: MUST LIE FROM"},
      // The span is checked once the grid is known (a two-dimensional grid replaces it): the
      // reader takes any finite value.
      {set("SOLVER.SPAN", "0"), ""},
      {set("SOLVER.SPAN", "-1"), ""},
      {set("SOLVER.SPAN", "nan"), "ERROR: kestran.conf, LINE 21: SOLVER.SPAN = NaN: NOT A FINITE NUMBER"},
      // The rotation rate: one chord (1.5) from the axis at most Mach 100.
      {set("FLOW.ROTATION.OMEGA", "1e308"),
       "ERROR: kestran.conf, LINE 40: FLOW.ROTATION.OMEGA = 1e+308: MUST LIE FROM -66.66666666666667 TO 66.66666666666667"},
      {set("FLOW.ROTATION.OMEGA", "2147483648"), "FLOW.ROTATION.OMEGA = 2147483648.0: MUST LIE FROM"},
      {set("FLOW.ROTATION.OMEGA", "-100"), "FLOW.ROTATION.OMEGA = -100.0: MUST LIE FROM"},
      {set("FLOW.ROTATION.OMEGA", "50"), ""},
      {set("SOLVER.MOMENT_CENTRE.X", "1e308"), "ERROR: kestran.conf, LINE 22: SOLVER.MOMENT_CENTRE.X = 1e+308: MUST LIE FROM"},
      {set("SOLVER.MOMENT_CENTRE.Y", "-1e308"), "SOLVER.MOMENT_CENTRE.Y = -1e+308: MUST LIE FROM"},
      {set("SOLVER.MULTIGRID.NUM_LEVELS", "-1"), "ERROR: kestran.conf, LINE 25: SOLVER.MULTIGRID.NUM_LEVELS = -1: MUST LIE FROM 1 TO 8"},
      {set("SOLVER.MULTIGRID.NUM_LEVELS", "0"), "SOLVER.MULTIGRID.NUM_LEVELS = 0: MUST LIE FROM 1 TO 8"},
      {set("SOLVER.MULTIGRID.START", "-1"), "ERROR: kestran.conf, LINE 29: SOLVER.MULTIGRID.START = -1: MUST LIE FROM 1 TO 1000"},
      {set("SOLVER.MULTIGRID.FINISH", "-1"), "SOLVER.MULTIGRID.FINISH = -1: MUST LIE FROM 1 TO 1000"},
      {set("OUTPUT.STEADY.SOLN_FREQ", "0"), "ERROR: kestran.conf, LINE 32: OUTPUT.STEADY.SOLN_FREQ = 0: MUST LIE FROM 1 TO"},
      {set("OUTPUT.STEADY.SOLN_FREQ", "-1"), "OUTPUT.STEADY.SOLN_FREQ = -1: MUST LIE FROM 1 TO"},
      {set("OUTPUT.STEADY.VORT_FREQ", "0"), "OUTPUT.STEADY.VORT_FREQ = 0: MUST LIE FROM 1 TO"},
      {set("OUTPUT.STEADY.STATE_FREQ", "0"), "OUTPUT.STEADY.STATE_FREQ = 0: MUST LIE FROM 1 TO"},
      {set("SOLVER.MAX_CYCLES", "0"), "SOLVER.MAX_CYCLES = 0: MUST LIE FROM 1 TO 1000000"},
      {set("SOLVER.MIN_CYCLES", "501"), "SOLVER.MIN_CYCLES = 501: MUST LIE FROM 0 TO 500"},
      {set("SOLVER.NUM_SAMPLES", "1"), "SOLVER.NUM_SAMPLES = 1: MUST LIE FROM 2 TO"},
      {set("FLOW.INCIDENCE", "400"), "FLOW.INCIDENCE = 400.0: MUST LIE FROM -360.0 TO 360.0"},
      {set("SOLVER.RESID_TOLERANCE", "0"), "SOLVER.RESID_TOLERANCE = 0.0: MUST BE ABOVE 0"},
      {steady().set("SOLVER.METHOD", "SOLVER.METHOD = LAMINAR").set("FLOW.REYNOLDS_NUM", "FLOW.REYNOLDS_NUM = 0"),
       "FLOW.REYNOLDS_NUM = 0.0: MUST BE ABOVE 0"},
      {set("FLOW.REYNOLDS_NUM", "0"), ""},  // an Euler run does not use it
      // A grid file name that names no file: every program needs it.
      {set("SIM.MESH_FILENAME", ""),
       "ERROR: kestran.conf, LINE 38: SIM.MESH_FILENAME GIVES NO GRID FILE NAME: NAME THE GRID FILE THAT "
       "kestranprep SPLITS (THE .mxg FILE THAT tarvel WRITES)"},
      {set("SIM.MESH_FILENAME", "   # later"), "ERROR: kestran.conf, LINE 38: SIM.MESH_FILENAME GIVES NO GRID FILE NAME"},
      {set("SIM.MESH_FILENAME", "#later"), "ERROR: kestran.conf, LINE 38: SIM.MESH_FILENAME GIVES NO GRID FILE NAME"},
      // Steady output frequencies are not used by unsteady runs, nor TURBMODEL factors by others.
      {unsteady("RIGID").set("OUTPUT.STEADY.SOLN_FREQ", "OUTPUT.STEADY.SOLN_FREQ = 0"), ""},
      {steady().add("SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL = 0"), ""},
      {turbulent("SPALART-ALLMARAS").set("SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL",
                                         "SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL = 0"),
       "ERROR: kestran.conf, LINE 41: SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL = 0.0: MUST BE ABOVE 0"},
  };
  for (const auto& c : cases) {
    const std::string m = failure(c.conf);
    if (c.message.empty()) {
      EXPECT_EQ(m, "") << c.conf.text();
    } else {
      EXPECT_NE(m.find(c.message), std::string::npos) << m << "\n" << c.message;
      EXPECT_EQ(m.rfind("ERROR: kestran.conf, LINE ", 0), 0u) << m;
    }
  }
  // The same refusals in the preprocessor's and the post-processor's reading.
  for (ReaderWindows w : {kPreprocessorWindows, kPostWindows})
    EXPECT_NE(failure(set("FLOW.MACH", "nan"), w).find("FLOW.MACH = NaN: NOT A FINITE NUMBER"), std::string::npos);
}

// Several values outside their meaning: the first in the order of the checks is named, which is
// not the order of the keys (the reference lengths before the cycles, the turbulence model's
// factors before the sweeps).
TEST(Control, TheFirstValueCheckedIsTheOneRefused) {
  const Conf lengths_first = steady().set("SOLVER.MIN_CYCLES", "SOLVER.MIN_CYCLES = -1")
                                 .set("SOLVER.CHORD", "SOLVER.CHORD = 0");
  EXPECT_NE(failure(lengths_first).find("SOLVER.CHORD = 0.0: MUST LIE FROM"), std::string::npos);
  const Conf turbulent_factors_first =
      turbulent("SPALART-ALLMARAS").set("SOLVER.MULTIGRID.START", "SOLVER.MULTIGRID.START = 0")
          .set("SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL", "SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL = 0");
  EXPECT_NE(failure(turbulent_factors_first).find("SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL = 0.0: MUST BE"),
            std::string::npos);
  const Conf mach_first = steady().set("SOLVER.CFL_SCALE", "SOLVER.CFL_SCALE = 0")
                              .set("FLOW.MACH", "FLOW.MACH = 0");
  EXPECT_NE(failure(mach_first).find("A STEADY RUN WITHOUT ROTATION NEEDS A POSITIVE MACH NUMBER"),
            std::string::npos);
}

// The span serves three-dimensional grids only (a two-dimensional grid puts its cell width in its
// place): the solver checks it once its grid scan knows the grid, naming the line.
TEST(Control, SpanIsCheckedForThreeDimensionalGrids) {
  struct Case {
    std::string value;
    std::string message;  // "" : accepted
  };
  const Case cases[] = {
      // 0 would give every three-dimensional coefficient as 0, -1 flip their signs, 1e-300 give
      // Infinity.
      {"0", "ERROR: kestran.conf, LINE 21: SOLVER.SPAN = 0.0: MUST LIE FROM 1e-06 TO 1e+06 (THE REFERENCE "
            "SPAN OF A THREE-DIMENSIONAL GRID IN GRID UNITS; THE COEFFICIENTS DIVIDE BY IT)"},
      {"-1", "ERROR: kestran.conf, LINE 21: SOLVER.SPAN = -1.0: MUST LIE FROM 1e-06"},
      {"1e-300", "ERROR: kestran.conf, LINE 21: SOLVER.SPAN = 1e-300: MUST LIE FROM 1e-06"},
      {"2e6", "ERROR: kestran.conf, LINE 21: SOLVER.SPAN = 2e+06: MUST LIE FROM 1e-06"},
      {"1e-6", ""},
      {"1e6", ""},
  };
  for (const Case& c : cases) {
    const Result r = read(steady().set("SOLVER.SPAN", "SOLVER.SPAN = " + c.value));
    std::string m;
    try {
      check_three_dimensional_values(r.s, "kestran.conf");
    } catch (const FatalError& e) {
      m = e.what();
    }
    if (c.message.empty())
      EXPECT_EQ(m, "") << c.value;
    else
      EXPECT_EQ(m.rfind(c.message, 0), 0u) << m;
  }
  // The lines of the keys, for such later checks.
  const Result r = read(steady());
  EXPECT_EQ(r.s.key_lines[27], 21);  // SOLVER.SPAN, key 28
  EXPECT_EQ(r.s.key_lines[48], 0);   // SOLVER.STAGES, not given
}

// Typing errors: a line that looks like a key and is none is refused with its line and the nearest
// key; a missing key's message names the line that was meant for it.
TEST(Control, TypingErrorsNameTheLineAndTheNearestKey) {
  struct Case {
    Conf conf;
    std::string message;
  };
  const Case cases[] = {
      // An unknown key beside the right one.
      {steady().add("SOLVER.NUM_SAMPLE = 20"),
       "ERROR: kestran.conf, LINE 40: SOLVER.NUM_SAMPLE IS NOT A KEY OF kestran.conf; THE NEAREST KEY IS "
       "SOLVER.NUM_SAMPLES"},
      {steady().add("solver.cfl = 2"),
       "ERROR: kestran.conf, LINE 40: SOLVER.CFL IS NOT A KEY OF kestran.conf; THE NEAREST KEY IS "
       "SOLVER.CFL_SCALE"},
      {steady().add("FLOW.ROTATON.OMEGA = 0.1"),
       "ERROR: kestran.conf, LINE 40: FLOW.ROTATON.OMEGA IS NOT A KEY OF kestran.conf; THE NEAREST KEY IS "
       "FLOW.ROTATION.OMEGA"},
      // A misspelt required key: the missing-key message, then the line meant for it.
      {steady().set("FLOW.MACH", "FLOW.MAHC = 0.8"),
       missing_message("FLOW.MACH", "kestran.conf, LINE 6: FLOW.MAHC IS NOT A KEY OF kestran.conf; WAS IT "
                                    "MEANT FOR FLOW.MACH?")},
      {steady().set("SOLVER.NUM_SAMPLES", "SOLVER.NUM_SAMPLE = 20"),
       missing_message("SOLVER.NUM_SAMPLES", "kestran.conf, LINE 3: SOLVER.NUM_SAMPLE IS NOT A KEY OF "
                                             "kestran.conf; WAS IT MEANT FOR SOLVER.NUM_SAMPLES?")},
      // A refused word lists the accepted ones.
      {steady().set("SOLVER.CONVECTIVE_SCHEME", "SOLVER.CONVECTIVE_SCHEME = JAMESSON"),
       refused_word_message("SOLVER.CONVECTIVE_SCHEME",
                       "kestran.conf, LINE 15: SOLVER.CONVECTIVE_SCHEME = \"JAMESSON\" HOLDS NONE OF THE "
                       "ACCEPTED WORDS JAMESON, VANLEER, ROE (COLUMNS 1 TO 65)")},
      {steady().set("SOLVER.METHOD", "SOLVER.METHOD = NAVIER-STOKES"),
       refused_word_message("SOLVER.METHOD", "kestran.conf, LINE 14: SOLVER.METHOD = \"NAVIER-STOKES\" HOLDS NONE "
                                        "OF THE ACCEPTED WORDS EULER, LAMINAR, TURBULENT (COLUMNS 1 TO 65)")},
      // A missing key with no line meant for it: the missing-key message alone.
      {steady().drop("FLOW.INCIDENCE"), missing_message("FLOW.INCIDENCE")},
      // Text that is no key: prose, keys of other files, keys followed by more letters.
      {steady().add("see the README for the keys").add("GRID.TYPE = O").add("SIM.TYPEX = STEADY"),
       "ERROR: kestran.conf, LINE 42: SIM.TYPEX IS NOT A KEY OF kestran.conf; THE NEAREST KEY IS SIM.TYPE"},
      // A key with more letters after it is no key: not a number that cannot be read ("H").
      {steady().set("FLOW.MACH", "FLOW.MACHH = 0.3"),
       missing_message("FLOW.MACH", "kestran.conf, LINE 6: FLOW.MACHH IS NOT A KEY OF kestran.conf; WAS IT "
                                    "MEANT FOR FLOW.MACH?")},
      {steady().set("SIM.MESH_FILENAME", "sim.mesh_filenames = grid.mxg"),
       missing_message("SIM.MESH_FILENAME", "kestran.conf, LINE 38: SIM.MESH_FILENAMES IS NOT A KEY OF "
                                            "kestran.conf; WAS IT MEANT FOR SIM.MESH_FILENAME?")},
      // A name with a blank in it: the suite would open its first word.
      {steady().set("SIM.MESH_FILENAME", "SIM.MESH_FILENAME = naca 0012.mxg"),
       "ERROR: kestran.conf, LINE 38: SIM.MESH_FILENAME = naca 0012.mxg: A NAME ENDS AT ITS FIRST BLANK: "
       "THIS NAMES \"naca\" AND LEAVES \"0012.mxg\" OUT; NAME A FILE WITHOUT BLANKS (A COMMENT AFTER THE "
       "NAME STARTS WITH #)"},
      {steady().set("SIM.RESTART", "SIM.RESTART = YES").add("SIM.RESTART_PATH = old run").add("SIM.RESTART_OUTPUT_NUM = 1"),
       "ERROR: kestran.conf, LINE 40: SIM.RESTART_PATH = old run: A NAME ENDS AT ITS FIRST BLANK: THIS NAMES "
       "\"old\" AND LEAVES \"run\" OUT; NAME A FILE WITHOUT BLANKS (A COMMENT AFTER THE NAME STARTS WITH #)"},
      {steady().set("SIM.MESH_FILENAME", "SIM.MESH_FILENAME = naca0012.mxg   # the O-mesh"), ""},
      {steady().add("SOLVER.SPAN2 = 4.0"),
       "ERROR: kestran.conf, LINE 40: SOLVER.SPAN2 IS NOT A KEY OF kestran.conf; THE NEAREST KEY IS SOLVER.SPAN"},
      {steady().add("see the README for the keys").add("GRID.TYPE = O").add("- - - - -"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.conf), c.message) << c.conf.text();
  // Every key the reader knows, and the optional ones, pass (no key is its own typing error).
  Conf all = turbulent("SPALART-ALLMARAS").add("SOLVER.STAGES = 4").add("SIM.RESTART_THETA = 0");
  EXPECT_EQ(failure(all), "");
}

// A line that holds no key is ignored, as the reading rules say, and warned of: the file, the
// line and the nearest key. Comment and blank lines are not warned of.
TEST(Control, LinesThatHoldNoKeyAreIgnoredWithAWarning) {
  struct Case {
    std::string line;     // added to the steady file as its line 40
    std::string warning;  // the console line, "" for none
  };
  auto warning = [](const std::string& text, const std::string& key) {
    return "WARNING: kestran.conf, LINE 40: \"" + text + "\" HOLDS NO KEY AND IS IGNORED; THE NEAREST KEY IS " + key;
  };
  const Case cases[] = {
      {"SOLVER_STAGES = 5", warning("SOLVER_STAGES = 5", "SOLVER.STAGES")},
      {"solver stages 5", warning("solver stages 5", "SOLVER.STAGES")},
      {"  SOLVER:STAGES=5   # five stages", warning("SOLVER:STAGES=5", "SOLVER.STAGES")},
      // The columns of an aligned file run together in the quote.
      {"SOLVER_STAGES                =\t  5", warning("SOLVER_STAGES = 5", "SOLVER.STAGES")},
      {"FLOW_ROTATION_OMEGA = 0.1", warning("FLOW_ROTATION_OMEGA = 0.1", "FLOW.ROTATION.OMEGA")},
      {"= 5", warning("= 5", "SIM.TYPE")},
      {"GRID.TYPE = O", warning("GRID.TYPE = O", "SIM.TYPE")},
      // A key's last dotted parts name it, before any spelling near another key.
      {"STAGES = 5", warning("STAGES = 5", "SOLVER.STAGES")},
      {"CFL = 2.5", warning("CFL = 2.5", "SOLVER.CFL_SCALE")},
      {"STAGE 5", warning("STAGE 5", "SOLVER.STAGES")},
      {"cfl_scale 0.5", warning("cfl_scale 0.5", "SOLVER.CFL_SCALE")},
      {"NUM_LEVELS = 4", warning("NUM_LEVELS = 4", "SOLVER.MULTIGRID.NUM_LEVELS")},
      {"MULTIGRID NUM_LEVELS 4", warning("MULTIGRID NUM_LEVELS 4", "SOLVER.MULTIGRID.NUM_LEVELS")},
      {"MACH 0.5", warning("MACH 0.5", "FLOW.MACH")},
      // A key beyond the key window: its column, and where keys are sought.
      {std::string(44, ' ') + "SOLVER.STAGES = 5",
       "WARNING: kestran.conf, LINE 40: \"SOLVER.STAGES = 5\" HOLDS NO KEY IN COLUMNS 1 TO 43 AND IS "
       "IGNORED: SOLVER.STAGES STARTS IN COLUMN 45"},
      // Text past column 80 only.
      {std::string(80, ' ') + "SOLVER.STAGES = 5", warning("SOLVER.STAGES = 5", "SOLVER.STAGES")},
      // Not warned of: comments, blank lines, a comment past column 80.
      {"# SOLVER.STAGES = 5", ""},
      {"   \t# a comment", ""},
      {"", ""},
      {" \t  ", ""},
      {std::string(80, ' ') + "# a comment past column 80", ""},
  };
  for (const Case& c : cases) {
    const Result r = read(steady().add(c.line));
    EXPECT_EQ(r.console, c.warning.empty() ? "" : c.warning + "\n") << c.line;
    EXPECT_EQ(r.s.reading_warnings, c.warning.empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.warning})
        << c.line;
    // The line is ignored: four stages, the JAMESON default.
    EXPECT_EQ(r.s.stages, 4) << c.line;
  }
  // The preprocessor seeks keys up to column 50: there the line beyond the solver's window is a key.
  const Result prep = read(steady().add(std::string(44, ' ') + "SOLVER.STAGES = 5"), kPreprocessorWindows);
  EXPECT_EQ(prep.console, "");
  EXPECT_EQ(prep.s.stages, 5);
  // Every such line once, in line order.
  const Result two = read(steady().add("SOLVER_STAGES = 5").add("# fine").add("see the README for the keys"));
  ASSERT_EQ(two.s.reading_warnings.size(), 2u);
  EXPECT_NE(two.s.reading_warnings[0].find("LINE 40: \"SOLVER_STAGES = 5\""), std::string::npos);
  EXPECT_NE(two.s.reading_warnings[1].find("LINE 42: \"see the README for the keys\""), std::string::npos);
  // A required key written another way: its missing-key message names the line.
  EXPECT_EQ(failure(steady().set("SOLVER.METHOD", "SOLVER_METHOD = EULER")),
            missing_message("SOLVER.METHOD", "kestran.conf, LINE 14: \"SOLVER_METHOD = EULER\" HOLDS NO "
                                             "KEY; WAS IT MEANT FOR SOLVER.METHOD?"));
}

// The warnings are written on the console when the reading has read its lines, once per reading;
// a caller that keeps them (the solver, which reads twice and writes them with its run log) gets
// them in the settings only.
TEST(Control, WarningsAreWrittenOrKeptForTheCaller) {
  const Conf conf = steady().add("SOLVER_STAGES = 5");
  std::istringstream in(conf.text());
  std::ostringstream out;
  std::istringstream none;
  Console console(out, none);
  ControlSettings s;
  read_control_stream(in, "kestran.conf", s, kSolverWindows, console, ControlWarnings::Keep);
  EXPECT_EQ(out.str(), "");
  ASSERT_EQ(s.reading_warnings.size(), 1u);
  EXPECT_EQ(s.reading_warnings[0].rfind("WARNING: kestran.conf, LINE 40: \"SOLVER_STAGES = 5\"", 0), 0u);
  // A reading replaces the warnings of the one before.
  std::istringstream clean(steady().text());
  read_control_stream(clean, "kestran.conf", s, kSolverWindows, console, ControlWarnings::Keep);
  EXPECT_TRUE(s.reading_warnings.empty());
  // Written before the checks: a refusal that the line explains comes after it.
  std::istringstream refused(steady().drop("SOLVER.CHORD").add("SOLVER_CHORD = 1.0").text());
  EXPECT_THROW(read_control_stream(refused, "kestran.conf", s, kSolverWindows, console), FatalError);
  EXPECT_NE(out.str().find("\"SOLVER_CHORD = 1.0\" HOLDS NO KEY AND IS IGNORED; THE NEAREST KEY IS SOLVER.CHORD"),
            std::string::npos)
      << out.str();
}

// OUTPUT.VERBOSE with neither YES nor NO keeps the switch as it was, and says so.
TEST(Control, OutputVerboseWithNeitherWordIsWarnedOf) {
  struct Case {
    std::string line;
    int start;
    std::string warning;  // "" for none
  };
  const Case cases[] = {
      {"OUTPUT.VERBOSE = YSE", 0,
       "WARNING: kestran.conf, LINE 31: OUTPUT.VERBOSE = \"YSE\" HOLDS NEITHER YES NOR NO AND IS IGNORED: "
       "THE RUN STAYS VERBOSE (YES)"},
      {"OUTPUT.VERBOSE = MAYBE", 1,
       "WARNING: kestran.conf, LINE 31: OUTPUT.VERBOSE = \"MAYBE\" HOLDS NEITHER YES NOR NO AND IS IGNORED: "
       "THE RUN STAYS QUIET (NO)"},
      {"OUTPUT.VERBOSE", 0,
       "WARNING: kestran.conf, LINE 31: OUTPUT.VERBOSE = \"\" HOLDS NEITHER YES NOR NO AND IS IGNORED: "
       "THE RUN STAYS VERBOSE (YES)"},
      {"OUTPUT.VERBOSE = NO", 0, ""},
      {"output.verbose = yes", 1, ""},
  };
  for (const Case& c : cases) {
    ControlSettings start;
    start.quiet_switch = c.start;
    const Result r = read(steady().set("OUTPUT.VERBOSE", c.line), kSolverWindows, start);
    EXPECT_EQ(r.console, c.warning.empty() ? "" : c.warning + "\n") << c.line;
  }
}

// The bundled examples' control files hold no line without a key.
TEST(Control, BundledControlFilesGiveNoWarning) {
  namespace fs = std::filesystem;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kes::testing::source_dir() / "examples")) {
    const fs::path conf = entry.path() / "kestran.conf";
    if (!fs::exists(conf)) continue;
    ++files;
    for (ReaderWindows w : {kSolverWindows, kPreprocessorWindows, kPostWindows}) {
      std::ostringstream out;
      std::istringstream none;
      Console console(out, none);
      ControlSettings s;
      read_control_file(s, w, console, conf);
      EXPECT_TRUE(s.reading_warnings.empty()) << conf << ": " << s.reading_warnings.front();
      EXPECT_EQ(out.str(), "") << conf;
    }
  }
  EXPECT_GE(files, 4);
}

TEST(Control, EditDistanceAndNearestWord) {
  EXPECT_EQ(edit_distance("FLOW.MACH", "FLOW.MACH"), 0);
  EXPECT_EQ(edit_distance("FLOW.MAHC", "FLOW.MACH"), 1);   // two neighbours swapped
  EXPECT_EQ(edit_distance("SOLVER.NUM_SAMPLE", "SOLVER.NUM_SAMPLES"), 1);
  EXPECT_EQ(edit_distance("", "ABC"), 3);
  EXPECT_EQ(edit_distance("KITTEN", "SITTING"), 3);
  EXPECT_EQ(nearest_word("JAMESSON", {"JAMESON", "VANLEER", "ROE"}), "JAMESON");
}

TEST(UpperCaseLine, OnlyLowerCaseLettersOfTheFirst80Columns) {
  std::string s = "abc xyz-09 #@[`{ \xe9";
  upper_case_line(s);
  EXPECT_EQ(s, "ABC XYZ-09 #@[`{ \xe9");
  std::string long_line(79, 'a');
  long_line += "bc";
  upper_case_line(long_line);
  EXPECT_EQ(long_line, std::string(79, 'A') + "Bc");
}

}  // namespace
