// The control-file reader.
//
// Each record is examined as an 80-column case-kept copy and an upper-cased, comment-stripped
// working copy. Keys are sought at every start column up to the key window, the longest key
// winning at a column; each key found is handled by its kind (number, keyword, name) and the
// search goes on at the next column. After the last record the run type, defaults, required-key
// checks and derived settings are applied. What each key is (its text, kind, the member its value
// fills, its accepted words, whether a run needs it and the check of its value) is one row of
// the key table below.
#include "common/control.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "common/error.hpp"
#include "common/fixed_record.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"

namespace kes {

namespace {

constexpr int kRecordLength = 80;
constexpr std::size_t kKeyTextLength = 50;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

using S = ControlSettings;

// ---------------------------------------------------------------------------------------------
// What a row of the key table says.

// Accepted words of a keyword key, in the order they are tried at one column, with their code.
struct Word {
  std::string_view text;
  int code;
};

// Whether a reading without the key stops: in every run, in turbulent runs, or never (the key
// has a default).
enum class Need { Always, Turbulent, No };

// The reader's departures from the plain handling of a kind.
enum class Quirk {
  None,
  BlankFromColumnOne,  // number: the line is blanked from column 1 (not from the key) to the key's end
  ExactWord,           // keyword: the value is one accepted word, anything else is refused; the
                       // key alone means the first word
  KeyAlone,            // keyword: the key alone counts as given (the setting keeps its value)
  Echo,                // name: written to the console as read
};

// Where the value of a key goes: a member of the settings. Keyword codes go through a setter
// that turns the code into the member's type.
struct Slot {
  KeyKind kind;
  int S::*integer = nullptr;
  double S::*real = nullptr;
  std::string S::*name = nullptr;
  void (*code)(S&, int) = nullptr;
  std::span<const Word> words = {};  // keyword keys: the accepted words
  Quirk quirk = Quirk::None;
};

template <auto Member>
void set_code(S& s, int code) {
  s.*Member = static_cast<std::remove_reference_t<decltype(s.*Member)>>(code);
}
constexpr Slot integer_key(int S::*m, Quirk quirk = Quirk::None) {
  return {.kind = KeyKind::Integer, .integer = m, .quirk = quirk};
}
constexpr Slot real_key(double S::*m) { return {.kind = KeyKind::Real, .real = m}; }
constexpr Slot name_key(std::string S::*m, Quirk quirk = Quirk::None) {
  return {.kind = KeyKind::Name, .name = m, .quirk = quirk};
}
template <auto Member>
constexpr Slot keyword_key(std::span<const Word> words, Quirk quirk = Quirk::None) {
  return {.kind = KeyKind::Keyword, .code = &set_code<Member>, .words = words, .quirk = quirk};
}

// The check of a value (check_control_values): in which runs it applies, the test and its limits.
// ThreeDimensional: only on three-dimensional grids, which the reader does not know; the solver
// checks those values once its grid scan does (check_three_dimensional_values).
enum class When { Always, Steady, Viscous, Turbulent, ThreeDimensional };
enum class Test {
  None,
  Finite,    // not NaN or Infinity
  Range,     // from low to high (a real finite first): "MUST LIE FROM <low> TO <high> (<why>)"
  Positive,  // finite, above 0 and at most high: "MUST BE ABOVE 0 [AND AT MOST <high>] (<why>)"
};
struct Limits {
  double low = 0.0, high = 0.0;  // integer keys: whole numbers, exact in a double
  std::string_view why;          // "": no reason in the message
};
// The key and the line a value came from, for a refusal.
struct ValuePlace {
  std::string_view file;
  int line;
  std::string_view key;
};
struct Check {
  int step = 0;  // position among the checks (from 1; 0: no check): the first value refused in this
                 // order stops the run
  Test test = Test::None;
  Limits limits = {};
  When when = When::Always;
  Limits (*limits_of)(const S&) = nullptr;              // limits that depend on other settings
  void (*also)(const S&, const ValuePlace&) = nullptr;  // a further test after the limits
};

struct KeyRow {
  std::string_view text;
  Need need;
  Slot slot;
  Check check = {};
};

// ---------------------------------------------------------------------------------------------
// The words, limits and tests that the rows name.

constexpr Word kSimTypeWords[] = {{"STEADY", 1}, {"UNSTEADY", 2}, {"AERO", 3}};
constexpr Word kUnsteadyTypeWords[] = {{"FIXED", 0}, {"RIGID", 1}, {"DEFORM", 2}};
constexpr Word kAeroTypeWords[] = {{"STATIC", 0}, {"DYNAMIC", 1}};
constexpr Word kRestartWords[] = {{"NO", 0}, {"YES", 1}};
constexpr Word kWallPressureWords[] = {{"1ST", 0}, {"2ND2", 1}, {"2ND3", 2}, {"3RD", 3}, {"PGRAD", 4}};
constexpr Word kWallFaceWords[] = {{"LINEAR", 1}, {"3RD", 2}, {"COMBINED", 3}, {"UPWIND", 4}};
constexpr Word kAxisWords[] = {{"X", 1}, {"Y", 2}, {"Z", 3}};
constexpr Word kMethodWords[] = {{"EULER", 1}, {"LAMINAR", 2}, {"TURBULENT", 3}};
constexpr Word kTurbulenceWords[] = {
    {"SPALART-ALLMARAS", 1}, {"K-EPSILON", 2}, {"K-OMEGA", 3}, {"K-OMEGA-SST", 4}};
constexpr Word kSchemeWords[] = {{"JAMESON", 1}, {"VANLEER", 2}, {"ROE", 3}};
constexpr Word kVerboseWords[] = {{"NO", 1}, {"YES", 0}};

constexpr double kHuge = std::numeric_limits<double>::max();
constexpr double kAnyCount = std::numeric_limits<int>::max();
constexpr std::string_view kFactorWhy = "A FACTOR ON THE COARSE-LEVEL CORRECTIONS";
constexpr std::string_view kSweepsWhy = "SWEEPS ON THE FINEST LEVEL";
constexpr std::string_view kMomentWhy = "THE MOMENT REFERENCE POINT IN GRID UNITS";
constexpr std::string_view kEveryWhy =
    "CYCLES BETWEEN OUTPUTS; ABOVE SOLVER.MAX_CYCLES FOR NONE BEFORE THE END";

// A steady run without rotation has no flow at Mach 0.
void steady_run_needs_mach(const S& s, const ValuePlace& at) {
  if (s.run_type == RunType::Steady && s.mach == 0.0 && s.rotation_omega == 0.0)
    refuse_setting(at.file, at.line, at.key, fmt::real_text(s.mach),
                   "A STEADY RUN WITHOUT ROTATION NEEDS A POSITIVE MACH NUMBER");
}
// The frame or the grid turns at FLOW.ROTATION.OMEGA: one chord from the axis that is a Mach
// number of |omega| chord; beyond kMaxMach no flow of a perfect gas is left to describe (and the
// rotating-frame speeds of the far field overflow long before the rate does).
void rotation_speed_in_bounds(const S& s, const ValuePlace& at) {
  // A chord outside its own bounds is refused by its own check, later in the order.
  if (!(s.chord >= kMinChord && s.chord <= kMaxLength)) return;
  const double high = kMaxMach / s.chord;
  if (std::fabs(s.rotation_omega) > high)
    refuse_setting(at.file, at.line, at.key, fmt::real_text(s.rotation_omega),
                   "MUST LIE FROM " + fmt::real_text(-high) + " TO " + fmt::real_text(high) +
                       " (A POINT ONE SOLVER.CHORD FROM THE AXIS MOVES AT |OMEGA| x CHORD AS A "
                       "MACH NUMBER, AT MOST " + fmt::real_text(kMaxMach) + ")");
}
Limits min_cycle_limits(const S& s) { return {0.0, double(s.max_cycles), "AT MOST SOLVER.MAX_CYCLES"}; }
// The monitor's sample window: a steady run tests the scatter of its samples.
Limits sample_limits(const S& s) {
  if (s.run_type == RunType::Steady)
    return {2.0, double(kNumSamplesLimit),
            "A STEADY RUN TESTS THE SCATTER OF THE SAMPLES; ONE SAMPLE HAS NONE"};
  return {1.0, double(kNumSamplesLimit), ""};
}

// ---------------------------------------------------------------------------------------------
// The key table: one row per key in key-number order (a key's number is its row, from 1). The
// key search, the parse, the required-key checks, the messages and check_control_values all read
// it; a key is added here and as its member of ControlSettings.
constexpr KeyRow kRows[] = {
    {"SIM.TYPE", Need::Always, keyword_key<&S::sim_type>(kSimTypeWords)},
    {"SIM.UNSTEADY.TYPE", Need::Always, keyword_key<&S::unsteady_type>(kUnsteadyTypeWords)},
    {"SIM.AERO.TYPE", Need::Always, keyword_key<&S::aero_type>(kAeroTypeWords)},
    {"SIM.RESTART", Need::Always, keyword_key<&S::restart_switch>(kRestartWords)},
    {"SIM.RESTART_THETA", Need::Always, real_key(&S::restart_theta)},
    {"SOLVER.NUM_PERIODS", Need::Always, integer_key(&S::num_periods)},
    {"SOLVER.PERIOD_TIMESTEPS", Need::Always, integer_key(&S::period_timesteps)},
    {"SOLVER.NUM_SAMPLES", Need::Always, integer_key(&S::num_samples),
     {.step = 14, .test = Test::Range, .limits_of = &sample_limits}},
    {"SOLVER.WALL_PRESSURE_TYPE", Need::Always, keyword_key<&S::wall_pressure_type>(kWallPressureWords)},
    {"SOLVER.WALL_FACE_TYPE", Need::Always, keyword_key<&S::wall_face_type>(kWallFaceWords)},
    // The free stream: density 1, speed of sound 1, velocity M, energy 1/(gamma (gamma-1)) + M^2/2.
    // At Mach 100 the kinetic energy is already nearly three thousand times the internal one, far
    // beyond any flow a perfect gas describes; from about 1e154 on the energy overflows.
    {"FLOW.MACH", Need::Always, real_key(&S::mach),
     {.step = 1, .test = Test::Range, .limits = {0.0, kMaxMach, "THE FREE-STREAM MACH NUMBER"},
      .also = &steady_run_needs_mach}},
    {"FLOW.INCIDENCE", Need::Always, real_key(&S::incidence),
     {.step = 2, .test = Test::Range, .limits = {-360.0, 360.0, "DEGREES"}}},
    {"FLOW.REYNOLDS_NUM", Need::Always, real_key(&S::reynolds_number),
     {.step = 4, .test = Test::Positive, .limits = {0.0, kHuge, "THE VISCOUS TERMS DIVIDE BY IT"},
      .when = When::Viscous}},
    // The key alone means x (the "X" of its own "AXIS"). Taking the last letter anywhere on the
    // line, as "MAYBE" -> y or "2" -> x, would turn a typing error into a rotation about another
    // axis.
    {"FLOW.ROTATION.AXIS", Need::Always, keyword_key<&S::rotation_axis>(kAxisWords, Quirk::ExactWord)},
    // The rate in free-stream speeds of sound per grid unit: a point one chord from the axis moves
    // at |omega| times the chord as a Mach number, and kMaxMach bounds that as it bounds FLOW.MACH.
    {"FLOW.ROTATION.OMEGA", Need::Always, real_key(&S::rotation_omega),
     {.step = 3, .test = Test::Finite, .also = &rotation_speed_in_bounds}},
    {"SCALE.LENGTH", Need::Always, real_key(&S::scale_length)},
    {"SCALE.GAMMA", Need::Always, real_key(&S::gamma)},
    {"SCALE.GAS_CONSTANT", Need::Always, real_key(&S::gas_constant)},
    {"SCALE.TEMPERATURE", Need::Always, real_key(&S::scale_temperature)},
    {"SCALE.RHO", Need::Always, real_key(&S::scale_rho)},
    {"SOLVER.METHOD", Need::Always, keyword_key<&S::method>(kMethodWords)},
    {"SOLVER.CONVECTIVE_SCHEME", Need::Always, keyword_key<&S::scheme>(kSchemeWords)},
    // The pseudo-time step: an explicit multistage scheme is stable up to a CFL number of a few;
    // a hundred times that diverges in the first cycle.
    {"SOLVER.CFL_SCALE", Need::Always, real_key(&S::cfl_scale),
     {.step = 5, .test = Test::Positive, .limits = {0.0, kMaxCflScale, "FACTOR ON THE STABLE CFL NUMBER"}}},
    {"SOLVER.RESID_TOLERANCE", Need::Always, real_key(&S::resid_tolerance),
     {.step = 6, .test = Test::Positive, .limits = {0.0, kHuge, "THE RESIDUAL LEVEL OF CONVERGENCE"}}},
    // Cycles and the monitor's sample window (SOLVER.NUM_SAMPLES).
    {"SOLVER.MAX_CYCLES", Need::Always, integer_key(&S::max_cycles),
     {.step = 12, .test = Test::Range, .limits = {1.0, double(kMaxCyclesLimit), ""}}},
    {"SOLVER.MIN_CYCLES", Need::Always, integer_key(&S::min_cycles),
     {.step = 13, .test = Test::Range, .limits_of = &min_cycle_limits}},
    // The reference lengths of the coefficients: lengths in grid units.
    {"SOLVER.CHORD", Need::Always, real_key(&S::chord),
     {.step = 7, .test = Test::Range,
      .limits = {kMinChord, kMaxLength, "THE REFERENCE CHORD IN GRID UNITS; THE COEFFICIENTS DIVIDE BY IT"}}},
    // The three-dimensional coefficients divide by the span as by the chord: 0 gives them all as
    // 0, a negative span flips their signs. A two-dimensional grid puts its own cell width in
    // its place, so there any value serves (and stored files of two-dimensional runs hold 0).
    {"SOLVER.SPAN", Need::Always, real_key(&S::span),
     {.step = 8, .test = Test::Range,
      .limits = {kMinSpan, kMaxLength,
                 "THE REFERENCE SPAN OF A THREE-DIMENSIONAL GRID IN GRID UNITS; THE COEFFICIENTS "
                 "DIVIDE BY IT"},
      .when = When::ThreeDimensional}},
    {"SOLVER.MOMENT_CENTRE.X", Need::Always, real_key(&S::moment_centre_x),
     {.step = 9, .test = Test::Range, .limits = {-kMaxLength, kMaxLength, kMomentWhy}}},
    {"SOLVER.MOMENT_CENTRE.Y", Need::Always, real_key(&S::moment_centre_y),
     {.step = 10, .test = Test::Range, .limits = {-kMaxLength, kMaxLength, kMomentWhy}}},
    {"SOLVER.MOMENT_CENTRE.Z", Need::Always, real_key(&S::moment_centre_z),
     {.step = 11, .test = Test::Range, .limits = {-kMaxLength, kMaxLength, kMomentWhy}}},
    // Multigrid: the level request, the correction factors and the sweeps.
    {"SOLVER.MULTIGRID.NUM_LEVELS", Need::Always, integer_key(&S::multigrid_num_levels),
     {.step = 15, .test = Test::Range,
      .limits = {1.0, double(kMaxMultigridLevels),
                 "1: ONE LEVEL; 2 OR MORE: MULTIGRID ON THE LEVELS THE GRID ALLOWS"}}},
    {"SOLVER.MULTIGRID.PROLONG_MIN", Need::Always, real_key(&S::prolong_min),
     {.step = 16, .test = Test::Positive, .limits = {0.0, kMaxProlongFactor, kFactorWhy}}},
    {"SOLVER.MULTIGRID.PROLONG_MAX", Need::Always, real_key(&S::prolong_max),
     {.step = 17, .test = Test::Positive, .limits = {0.0, kMaxProlongFactor, kFactorWhy}}},
    {"SOLVER.MULTIGRID.PROLONG_CFL", Need::Always, real_key(&S::prolong_cfl),
     {.step = 18, .test = Test::Positive,
      .limits = {0.0, kMaxProlongFactor,
                 "LEVEL L RUNS AT THE CFL NUMBER TIMES THIS FACTOR TO THE POWER L-1"}}},
    {"SOLVER.MULTIGRID.START", Need::Always, integer_key(&S::multigrid_start),
     {.step = 21, .test = Test::Range, .limits = {1.0, double(kMaxSweeps), kSweepsWhy}}},
    {"SOLVER.MULTIGRID.FINISH", Need::Always, integer_key(&S::multigrid_finish),
     {.step = 22, .test = Test::Range, .limits = {1.0, double(kMaxSweeps), kSweepsWhy}}},
    {"OUTPUT.VERBOSE", Need::Always, keyword_key<&S::quiet_switch>(kVerboseWords, Quirk::KeyAlone)},
    // Steady output: cycles between outputs. 0 or less would never write one while the dumps of
    // an earlier run stay in ./SOLUTION; a value above SOLVER.MAX_CYCLES writes none before the end.
    {"OUTPUT.STEADY.SOLN_FREQ", Need::Always, integer_key(&S::steady_soln_freq),
     {.step = 23, .test = Test::Range, .limits = {1.0, kAnyCount, kEveryWhy}, .when = When::Steady}},
    {"OUTPUT.STEADY.VORT_FREQ", Need::Always, integer_key(&S::steady_vort_freq),
     {.step = 24, .test = Test::Range, .limits = {1.0, kAnyCount, kEveryWhy}, .when = When::Steady}},
    {"OUTPUT.STEADY.STATE_FREQ", Need::Always, integer_key(&S::steady_state_freq),
     {.step = 25, .test = Test::Range, .limits = {1.0, kAnyCount, kEveryWhy}, .when = When::Steady}},
    {"OUTPUT.UNSTEADY.SOLN_PERIOD", Need::Always, real_key(&S::unsteady_soln_period)},
    {"OUTPUT.UNSTEADY.VORT_PERIOD", Need::Always, real_key(&S::unsteady_vort_period)},
    {"OUTPUT.UNSTEADY.STATE_PERIOD", Need::Always, real_key(&S::unsteady_state_period)},
    {"SIM.MESH_FILENAME", Need::Always, name_key(&S::mesh_filename)},
    {"SIM.RESTART_PATH", Need::Always, name_key(&S::restart_path, Quirk::Echo)},
    {"SIM.RESTART_OUTPUT_NUM", Need::Always, integer_key(&S::restart_output_num, Quirk::BlankFromColumnOne)},
    {"OUTPUT.FILENAME", Need::Always, name_key(&S::output_filename)},
    {"SOLVER.STAGES", Need::No, integer_key(&S::stages)},
    {"SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL", Need::Turbulent, real_key(&S::prolong_min_turbmodel),
     {.step = 19, .test = Test::Positive, .limits = {0.0, kMaxProlongFactor, kFactorWhy},
      .when = When::Turbulent}},
    {"SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL", Need::Turbulent, real_key(&S::prolong_max_turbmodel),
     {.step = 20, .test = Test::Positive, .limits = {0.0, kMaxProlongFactor, kFactorWhy},
      .when = When::Turbulent}},
    {"SOLVER.TURBULENCE_MODEL", Need::Turbulent, keyword_key<&S::turbulence_model>(kTurbulenceWords)},
};
static_assert(std::size(kRows) == kControlKeyCount);

// The rows of the checks, in the order of their steps.
constexpr std::size_t kCheckCount = [] {
  std::size_t n = 0;
  for (const KeyRow& row : kRows) n += row.check.step > 0 ? 1 : 0;
  return n;
}();
constexpr std::array<std::size_t, kCheckCount> kCheckOrder = [] {
  std::array<std::size_t, kCheckCount> order{};
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].check.step > 0) order[static_cast<std::size_t>(kRows[i].check.step - 1)] = i;
  return order;
}();

// What the reader relies on: every slot fills a member of its kind, keyword keys have words,
// integer checks are ranges, and the steps number the checks 1, 2, ... once each.
constexpr bool table_is_sound() {
  std::array<bool, kCheckCount> step_taken{};
  for (const KeyRow& row : kRows) {
    const Slot& s = row.slot;
    const bool filled = s.kind == KeyKind::Integer ? s.integer != nullptr
                        : s.kind == KeyKind::Real  ? s.real != nullptr
                        : s.kind == KeyKind::Name  ? s.name != nullptr
                                                   : s.code != nullptr && !s.words.empty();
    if (!filled) return false;
    if (row.check.step == 0) {
      if (row.check.test != Test::None) return false;
      continue;
    }
    if (row.check.test == Test::None || row.check.step > static_cast<int>(kCheckCount)) return false;
    if (s.kind != KeyKind::Integer && s.kind != KeyKind::Real) return false;
    if (s.kind == KeyKind::Integer && row.check.test != Test::Range) return false;
    bool& taken = step_taken[static_cast<std::size_t>(row.check.step - 1)];
    if (taken) return false;
    taken = true;
  }
  return true;
}
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
// The sanitizers' instrumentation keeps the comparison of a function's address out of constant
// expressions: the same check when the program starts.
[[maybe_unused]] const bool kTableIsSound = table_is_sound() || (std::abort(), false);
#else
static_assert(table_is_sound());
#endif

// The number of the key with this text; a text that is no key does not compile.
consteval int key_number(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].text == text) return static_cast<int>(i) + 1;
  throw "not a key of kestran.conf";
}
// The keys that the run-type rules of Reading::finish name.
constexpr int kUnsteadyType = key_number("SIM.UNSTEADY.TYPE");
constexpr int kAeroType = key_number("SIM.AERO.TYPE");
constexpr int kRestartTheta = key_number("SIM.RESTART_THETA");
constexpr int kNumPeriods = key_number("SOLVER.NUM_PERIODS");
constexpr int kPeriodTimesteps = key_number("SOLVER.PERIOD_TIMESTEPS");
constexpr int kRotationAxis = key_number("FLOW.ROTATION.AXIS");
constexpr int kRotationOmega = key_number("FLOW.ROTATION.OMEGA");
constexpr int kRestartPath = key_number("SIM.RESTART_PATH");
constexpr int kMeshFilename = key_number("SIM.MESH_FILENAME");
constexpr int kRestartOutputNum = key_number("SIM.RESTART_OUTPUT_NUM");
constexpr int kStages = key_number("SOLVER.STAGES");
constexpr int kVerbose = key_number("OUTPUT.VERBOSE");

const KeyRow& row_of(int key) { return kRows[static_cast<std::size_t>(key - 1)]; }

// The public view of the table.
constexpr std::array<ControlKey, kControlKeyCount> kKeys = [] {
  std::array<ControlKey, kControlKeyCount> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i)
    keys[i] = {static_cast<int>(i) + 1, kRows[i].text, kRows[i].slot.kind};
  return keys;
}();

std::string word_list(int key) {
  std::string list;
  for (const Word& w : row_of(key).slot.words) list += (list.empty() ? "" : ", ") + std::string(w.text);
  return list;
}

// `three_d`: the grid is known to be three-dimensional.
bool check_applies(When when, const S& s, bool three_d) {
  switch (when) {
    case When::ThreeDimensional: return three_d;
    case When::Always: return true;
    case When::Steady: return s.run_type == RunType::Steady;
    case When::Viscous: return s.method == MethodKey::LAMR || s.method == MethodKey::TURB;
    case When::Turbulent: return s.method == MethodKey::TURB;
  }
  return false;
}

// The check of one row's value.
void check_value(const KeyRow& row, const S& s, const ValuePlace& at) {
  const Check& c = row.check;
  const Limits lim = c.limits_of != nullptr ? c.limits_of(s) : c.limits;
  if (row.slot.kind == KeyKind::Integer) {
    check_range(at.file, at.line, at.key, static_cast<long long>(s.*row.slot.integer),
                static_cast<long long>(lim.low), static_cast<long long>(lim.high), lim.why);
  } else {
    const double v = s.*row.slot.real;
    switch (c.test) {
      case Test::Finite: check_finite(at.file, at.line, at.key, v); break;
      case Test::Range: check_range(at.file, at.line, at.key, v, lim.low, lim.high, lim.why); break;
      case Test::Positive:
        check_finite(at.file, at.line, at.key, v);
        if (!(v > 0.0 && v <= lim.high)) {
          const std::string most = lim.high < kHuge ? " AND AT MOST " + fmt::real_text(lim.high) : "";
          refuse_setting(at.file, at.line, at.key, fmt::real_text(v),
                         "MUST BE ABOVE 0" + most + " (" + std::string(lim.why) + ")");
        }
        break;
      case Test::None: break;
    }
  }
  if (c.also != nullptr) c.also(s, at);
}

// The first word of a record (blanks, "=" and "," end it), and whether it has the shape of a
// dotted key: letters, digits, "_" and "-" in two or more parts, the first starting with a letter.
std::string first_word(const std::string& work) {
  const auto start = work.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  const auto end = work.find_first_of(" \t=,", start);
  return work.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool looks_like_key(const std::string& word) {
  if (word.empty() || word[0] < 'A' || word[0] > 'Z') return false;
  bool dot = false, part_empty = false;
  for (char ch : word) {
    if (ch == '.') {
      if (part_empty) return false;
      dot = true;
      part_empty = true;
    } else if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-') {
      part_empty = false;
    } else {
      return false;
    }
  }
  return dot && !part_empty;
}

std::vector<std::string_view> key_texts() {
  std::vector<std::string_view> texts;
  for (const KeyRow& row : kRows) texts.push_back(row.text);
  return texts;
}

// The reading of one file: the found flags and the settings being filled.
class Reading {
 public:
  Reading(const std::string& file_name, ControlSettings& s, const ReaderWindows& w, Console& console,
          ControlWarnings warnings)
      : file_(file_name), s_(s), w_(w), console_(console), warnings_(warnings) {}

  void record(std::string text);
  RunType finish();

 private:
  bool& found(int key) { return found_[static_cast<std::size_t>(key - 1)]; }
  // The value of key number `key`, found at 0-based column col, by the kind of the key.
  void take_number(int key, int col);
  void take_keyword(int key, int col);
  void take_name(int key, int col);
  void require(int key) const;
  // require() for every key of the table that has this need (only those with a value check).
  void require_keys(Need need, bool checked_only) const;
  // The line of the file that was most likely meant for a missing key, as a message line, or "".
  std::string near_miss(int key) const;
  // Lines that look like a key and are none: refused, naming the nearest key.
  void refuse_unknown_keys() const;
  // A SIM.MESH_FILENAME line that names no file.
  void refuse_blank_grid_name() const;
  // True when `word` stands in the working copy at 0-based column c (within the 80 columns).
  bool stands_at(std::string_view word, int c) const {
    return c + static_cast<int>(word.size()) <= kRecordLength &&
           std::string_view(work_).substr(static_cast<std::size_t>(c), word.size()) == word;
  }
  // Scans columns 1..value window; returns the code of the last word accepted, or -1. A word
  // does not count where it is the tail of a longer accepted word ("STEADY" in "UNSTEADY").
  int last_word(std::span<const Word> words) const;
  bool tail_of_longer_word(std::span<const Word> words, std::string_view word, int c) const;
  // Whether the value of key `key` found at 0-based column `col` is read wrongly because the line
  // goes on past column 80 (`lost`: the item holding the first lost character).
  bool value_runs_past_record(int key, int col, const LostItem& lost) const;

  std::string file_;
  ControlSettings& s_;
  ReaderWindows w_;
  Console& console_;
  ControlWarnings warnings_;
  std::array<bool, kControlKeyCount> found_{};
  std::array<int, kControlKeyCount> given_at_{};  // record that gave the key, 0 when none yet
  int record_number_ = 0;
  std::string work_;  // working copy: upper-cased, comment stripped, 80 columns
  std::string kept_;  // case-kept copy, 80 columns
  // For the messages on typing errors: every working copy as it was before any value was taken,
  // the lines whose first word looks like a key but that hold none, and for each keyword key
  // given without an accepted word the text that followed it.
  std::vector<std::string> records_;
  struct Unknown {
    int line;
    std::string word;
  };
  std::vector<Unknown> unknown_;
  std::array<std::string, kControlKeyCount> refused_word_{};
  // The lines that hold no key, and every warning of the reading in line order.
  std::vector<UnkeyedLine> unkeyed_;
  std::vector<std::string> warning_lines_;
};

// A character that continues a dotted key word: "FLOW.MACHH" is not FLOW.MACH.
bool continues_key_word(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

void Reading::record(std::string text) {
  ++record_number_;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  const LostItem past = lost_item(text);
  const std::string raw = text;
  text.resize(kRecordLength, ' ');  // pad a short record, cut a long one after column 80
  kept_ = text;
  work_ = text;
  upper_case_line(work_);
  // Comment rule: a "#" in columns 1..79 blanks itself and everything after it.
  for (int c = 0; c < kRecordLength - 1; ++c) {
    if (work_[static_cast<std::size_t>(c)] == '#') {
      for (int k = c; k < kRecordLength; ++k) work_[static_cast<std::size_t>(k)] = ' ';
      break;
    }
  }
  records_.push_back(work_);
  const int last_start = std::min(w_.key_window, kRecordLength);
  bool any_key = false;
  for (int c = 0; c < last_start; ++c) {
    int best = 0;  // the longest key standing at column c, 0 for none
    for (int key = 1; key <= kControlKeyCount; ++key) {
      const std::string_view text = row_of(key).text;
      if (stands_at(text, c) && (best == 0 || text.size() > row_of(best).text.size())) best = key;
    }
    if (best == 0) continue;
    // The first key of a line followed by more letters of a key word is not this key: the word
    // is a typing error, reported as the lines that hold no key are.
    const std::size_t after = static_cast<std::size_t>(c) + row_of(best).text.size();
    if (!any_key && after < work_.size() && continues_key_word(work_[after])) {
      const auto start = work_.find_last_of(" \t", static_cast<std::size_t>(c));
      const std::size_t from = start == std::string::npos ? 0 : start + 1;
      const auto stop = work_.find_first_of(" \t=,", after);
      const std::size_t length = stop == std::string::npos ? std::string::npos : stop - from;
      unknown_.push_back({record_number_, work_.substr(from, length)});
      return;
    }
    // The reader takes 80 columns: a number or a name that goes on past them would be read cut
    // short. A keyword is sought up to the value window only, and a note that starts past column
    // 80 after a whole value changes nothing.
    if (value_runs_past_record(best, c, past))
      fatal("ERROR: " + setting_place(file_, record_number_) + ": " +
            std::string(row_of(best).text) + ": THE LINE GOES ON PAST COLUMN 80 (\"" + past.text +
            "\" IN COLUMNS " +
            std::to_string(past.first + 1) + " TO " + std::to_string(past.last + 1) +
            "); ONLY COLUMNS 1 TO 80 ARE READ: MOVE THE VALUE LEFT OR SHORTEN IT");
    any_key = true;
    // A key given twice would leave the run to whichever line happens to come last.
    int& at = given_at_[static_cast<std::size_t>(best - 1)];
    if (at != 0 && at != record_number_)
      fatal("ERROR: " + file_ + ": KEY " + std::string(row_of(best).text) + " IS GIVEN TWICE (LINES " +
            std::to_string(at) + " AND " + std::to_string(record_number_) + ")");
    at = record_number_;
    switch (row_of(best).slot.kind) {
      case KeyKind::Integer:
      case KeyKind::Real: take_number(best, c); break;
      case KeyKind::Keyword: take_keyword(best, c); break;
      case KeyKind::Name: take_name(best, c); break;
    }
  }
  if (any_key) return;
  // A line without a key whose first word has the shape of one is a typing error, unless the
  // word is a key after all (standing beyond the key window, or followed by more letters, as the
  // key search allows): a key of the suite's families (SIM, SOLVER, FLOW, SCALE, OUTPUT) or a
  // word within two edits of a key.
  static const std::vector<std::string_view> texts = key_texts();
  const std::string word = first_word(records_.back());
  bool key_word = false;
  for (const KeyRow& row : kRows) key_word = key_word || word.rfind(row.text, 0) == 0;
  if (looks_like_key(word) && !key_word) {
    const std::string family = word.substr(0, word.find('.'));
    const bool ours = family == "SIM" || family == "SOLVER" || family == "FLOW" ||
                      family == "SCALE" || family == "OUTPUT";
    if (ours || edit_distance(word, nearest_word(word, texts)) <= 2) {
      unknown_.push_back({record_number_, word});
      return;
    }
  }
  // Any other line that holds text and no key is ignored, as the reading rules say, with a
  // warning: a key written another way (SOLVER_STAGES) would otherwise leave its setting as it
  // was without a word.
  if (!holds_text(records_.back(), raw)) return;
  unkeyed_.push_back(unkeyed_line(record_number_, records_.back(), raw, texts, w_.key_window));
  warning_lines_.push_back(unkeyed_line_warning(file_, unkeyed_.back(), w_.key_window));
}

bool Reading::value_runs_past_record(int key, int col, const LostItem& lost) const {
  if (!lost.found()) return false;
  const KeyRow& row = row_of(key);
  if (row.slot.kind == KeyKind::Keyword) return false;
  // The item across column 80 is part of the number's or the name's text.
  if (lost.straddles_record_end()) return true;
  // The value stands wholly past column 80: the 80 columns hold none, as the reader would take
  // them (the key's columns, or for names and SIM.RESTART_OUTPUT_NUM every column up to the key's
  // end, and every "=" of the value window blanked).
  const bool from_one = row.slot.kind == KeyKind::Name || row.slot.quirk == Quirk::BlankFromColumnOne;
  const std::size_t key_end = static_cast<std::size_t>(col) + row.text.size();
  std::string rest = row.slot.kind == KeyKind::Name ? kept_ : work_;
  for (std::size_t c = from_one ? 0 : static_cast<std::size_t>(col); c < key_end; ++c) rest[c] = ' ';
  const std::size_t value_end = static_cast<std::size_t>(std::min(w_.value_window, kRecordLength));
  for (std::size_t c = 0; c < value_end; ++c)
    if (work_[c] == '=') rest[c] = ' ';
  return rest.find_first_not_of(" \t,") == std::string::npos;
}

void Reading::take_number(int key, int col) {
  const KeyRow& row = row_of(key);
  const int key_end = col + static_cast<int>(row.text.size());  // one past the key's last column
  const int first_blank = row.slot.quirk == Quirk::BlankFromColumnOne ? 0 : col;
  for (int c = first_blank; c < key_end; ++c) work_[static_cast<std::size_t>(c)] = ' ';
  const int value_end = std::min(w_.value_window, kRecordLength);
  for (int c = 0; c < value_end; ++c)
    if (work_[static_cast<std::size_t>(c)] == '=') work_[static_cast<std::size_t>(c)] = ' ';

  // One value, free-form, from the start of the line.
  const auto items = split_tokens(work_);
  const std::string text = items.empty() ? std::string() : items.front();
  // For messages: the same columns of the case-kept copy, as the user wrote them.
  std::string shown;
  if (!items.empty()) {
    const auto start = work_.find_first_not_of(" \t,");
    const auto end = work_.find_first_of(" \t,", start);
    shown = kept_.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  const bool is_int = row.slot.kind == KeyKind::Integer;
  bool ok = !items.empty();
  if (ok && is_int) {
    std::int64_t v = 0;
    ok = parse_int(text, v) && v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
    if (ok) {
      s_.*row.slot.integer = static_cast<int>(v);
    }
  } else if (ok) {
    double v = 0.0;
    ok = parse_real(text, v);
    if (ok) check_finite(file_, record_number_, row.text, v);
    if (ok) s_.*row.slot.real = v;
  }
  if (!ok) {
    fatal("ERROR: " + file_ + ": KEY " + std::string(row.text) + ": CANNOT READ " +
          (is_int ? "AN INTEGER" : "A REAL") + " FROM \"" + shown + "\"");
  }
  // A number line holds one value: "FLOW.MACH = 1,5" is two values, neither Mach 1.5 nor 1.
  if (items.size() > 1)
    fatal("ERROR: " + file_ + ": KEY " + std::string(row.text) + ": ONE VALUE EXPECTED, FOUND \"" +
          trimmed(kept_) + "\"");
  found(key) = true;
}

int Reading::last_word(std::span<const Word> words) const {
  int code = -1;
  const int value_end = std::min(w_.value_window, kRecordLength);
  for (int c = 0; c < value_end; ++c)
    for (const auto& w : words)
      if (stands_at(w.text, c) && !tail_of_longer_word(words, w.text, c)) code = w.code;
  return code;
}

bool Reading::tail_of_longer_word(std::span<const Word> words, std::string_view word, int c) const {
  for (const auto& w : words) {
    if (w.text.size() <= word.size() || !w.text.ends_with(word)) continue;
    const int head = static_cast<int>(w.text.size() - word.size());
    if (c >= head && stands_at(w.text, c - head)) return true;
  }
  return false;
}

void Reading::take_keyword(int key, int col) {
  const KeyRow& row = row_of(key);
  const int value_end = std::min(w_.value_window, kRecordLength);
  // The text after the key up to the value window, "=" blanked: for the messages and exact words.
  std::string value;
  for (int c = col + static_cast<int>(row.text.size()); c < value_end; ++c)
    value += work_[static_cast<std::size_t>(c)] == '=' ? ' ' : work_[static_cast<std::size_t>(c)];
  value = trimmed(value);
  int code = -1;
  if (row.slot.quirk == Quirk::ExactWord) {
    if (value.empty()) {
      code = row.slot.words.front().code;
    } else {
      for (const Word& w : row.slot.words)
        if (value == w.text) code = w.code;
      if (code < 0) refuse_setting(file_, record_number_, row.text, value, "NOT ONE OF " + word_list(key));
    }
  } else {
    code = last_word(row.slot.words);
  }
  if (code >= 0) row.slot.code(s_, code);
  if (code >= 0 || row.slot.quirk == Quirk::KeyAlone) found(key) = true;
  else refused_word_[static_cast<std::size_t>(key - 1)] = value;
  // OUTPUT.VERBOSE without YES or NO keeps the switch as it was: said, since a misspelt word
  // would otherwise decide the console's output without a word.
  if (key == kVerbose && code < 0)
    warning_lines_.push_back("WARNING: " + setting_place(file_, record_number_) + ": " +
                             std::string(row.text) + " = \"" + value +
                             "\" HOLDS NEITHER YES NOR NO AND IS IGNORED: THE RUN STAYS " +
                             (s_.quiet_switch == 1 ? "QUIET (NO)" : "VERBOSE (YES)"));
}

void Reading::take_name(int key, int col) {
  const KeyRow& row = row_of(key);
  // Blank every column from 1 to the key's last column, in both copies.
  const std::size_t key_end = static_cast<std::size_t>(col) + row.text.size();
  for (std::size_t c = 0; c < key_end; ++c) work_[c] = kept_[c] = ' ';
  const int value_end = std::min(w_.value_window, kRecordLength);
  for (int c = 0; c < value_end; ++c) {
    if (work_[static_cast<std::size_t>(c)] == '=') work_[static_cast<std::size_t>(c)] = kept_[static_cast<std::size_t>(c)] = ' ';
  }
  // Tabs around a name are blanks, as they are around numbers and words: a name never starts or
  // ends with one.
  const auto first = kept_.find_first_not_of(" \t");
  std::string name = first == std::string::npos ? std::string() : kept_.substr(first);
  const auto last = name.find_last_not_of(" \t");
  name.resize(last == std::string::npos ? 0 : last + 1);
  // The grid name and the restart path end at their first blank wherever they are used: a name
  // with a blank in it would open a file or folder of its first word ("naca" of "naca 0012.mxg").
  // What follows the blank may only be a comment. (A grid name that is only a comment names no
  // file: refused as such once the file is read.)
  if ((key == kMeshFilename && name.rfind('#', 0) != 0) || key == kRestartPath) {
    const auto blank = name.find_first_of(" \t");
    const auto rest = blank == std::string::npos ? blank : name.find_first_not_of(" \t", blank);
    if (rest != std::string::npos && name[rest] != '#')
      refuse_setting(file_, record_number_, row.text, name,
                     "A NAME ENDS AT ITS FIRST BLANK: THIS NAMES \"" + name.substr(0, blank) +
                         "\" AND LEAVES \"" + name.substr(rest) +
                         "\" OUT; NAME A FILE WITHOUT BLANKS (A COMMENT AFTER THE NAME STARTS "
                         "WITH #)");
  }
  s_.*row.slot.name = name;
  if (row.slot.quirk == Quirk::Echo) console_.line(fmt::FreeLine() << fmt::A(name, kRecordLength));
  found(key) = true;
}

void Reading::require(int key) const {
  const std::size_t index = static_cast<std::size_t>(key - 1);
  if (!found_[index]) {
    const std::string hint = near_miss(key);
    // A key without a line of its own is missing; a keyword line without an accepted word is
    // named by the hint.
    const std::string missing = given_at_[index] == 0 ? "\n" + file_ + ": THE KEY " +
                                                            std::string(row_of(key).text) +
                                                            " IS MISSING; THIS RUN NEEDS IT"
                                                      : std::string();
    fatal("ERROR: VARIABLE:\n" + fmt::A(row_of(key).text, kKeyTextLength) +
          "\nNOT READ IN CORRECTLY" + missing + (hint.empty() ? "" : "\n" + hint));
  }
}

void Reading::require_keys(Need need, bool checked_only) const {
  for (int key = 1; key <= kControlKeyCount; ++key)
    if (row_of(key).need == need && (!checked_only || row_of(key).check.step > 0)) require(key);
}

std::string Reading::near_miss(int key) const {
  const KeyRow& k = row_of(key);
  const std::size_t index = static_cast<std::size_t>(key - 1);
  // A keyword line without an accepted word.
  if (given_at_[index] != 0 && k.slot.kind == KeyKind::Keyword)
    return setting_place(file_, given_at_[index]) + ": " + std::string(k.text) + " = \"" +
           refused_word_[index] + "\" HOLDS NONE OF THE ACCEPTED WORDS " + word_list(key) +
           " (COLUMNS 1 TO " + std::to_string(w_.value_window) + ")";
  // The key standing beyond the key window.
  for (std::size_t r = 0; r < records_.size(); ++r) {
    const auto at = records_[r].find(k.text);
    if (at != std::string::npos && static_cast<int>(at) >= w_.key_window)
      return setting_place(file_, static_cast<int>(r + 1)) + ": " + std::string(k.text) +
             " STARTS IN COLUMN " + std::to_string(at + 1) + "; KEYS ARE SOUGHT IN COLUMNS 1 TO " +
             std::to_string(w_.key_window);
  }
  // A misspelt key: the unknown word nearest to this key, when this key is its nearest.
  static const std::vector<std::string_view> texts = key_texts();
  for (const Unknown& u : unknown_) {
    if (nearest_word(u.word, texts) == k.text)
      return setting_place(file_, u.line) + ": " + u.word + " IS NOT A KEY OF " + file_ +
             "; WAS IT MEANT FOR " + std::string(k.text) + "?";
  }
  // A line without a key whose first word is nearest to this key (SOLVER_METHOD = EULER).
  for (const UnkeyedLine& u : unkeyed_) {
    if (u.key_column == 0 && u.key == k.text)
      return setting_place(file_, u.line) + ": \"" + u.text + "\" HOLDS NO KEY; WAS IT MEANT FOR " +
             std::string(k.text) + "?";
  }
  return {};
}

void Reading::refuse_unknown_keys() const {
  static const std::vector<std::string_view> texts = key_texts();
  if (unknown_.empty()) return;
  const Unknown& u = unknown_.front();
  fatal("ERROR: " + setting_place(file_, u.line) + ": " + u.word + " IS NOT A KEY OF " + file_ +
        "; THE NEAREST KEY IS " + std::string(nearest_word(u.word, texts)));
}

void Reading::refuse_blank_grid_name() const {
  // Every program of the solver family needs the grid file's name: the preprocessor splits that
  // file, and the solver and the post-processor check that the split grid in the folder is its
  // split. A name that is blank, or only a comment, would leave that check out.
  const std::string stem = name_up_to_blank(s_.mesh_filename);
  if (!stem.empty() && stem[0] != '#') return;
  fatal("ERROR: " + setting_place(file_, given_at_[static_cast<std::size_t>(kMeshFilename - 1)]) +
        ": SIM.MESH_FILENAME GIVES NO GRID FILE NAME: NAME THE GRID FILE THAT kestranprep SPLITS "
        "(THE .mxg FILE THAT tarvel WRITES)");
}

RunType Reading::finish() {
  // What the lines gave: where each key came from, and the warnings (written before any check
  // can stop the program, so that a warning that explains a refusal is seen with it).
  s_.key_lines = given_at_;
  s_.reading_warnings = warning_lines_;
  if (warnings_ == ControlWarnings::Write)
    for (const std::string& w : warning_lines_) console_.line(w);
  // 1. Run type.
  RunType run_type = RunType::None;
  switch (s_.sim_type) {
    case SimType::Steady:
      run_type = RunType::Steady;
      s_.num_periods = 1;
      s_.period_timesteps = 1;
      found(kUnsteadyType) = found(kAeroType) = found(kNumPeriods) = found(kPeriodTimesteps) = true;
      break;
    case SimType::Unsteady:
      run_type = static_cast<RunType>(1 + s_.unsteady_type);
      found(kAeroType) = true;
      break;
    case SimType::Aeroelastic:
      run_type = static_cast<RunType>(4 + s_.aero_type);
      found(kUnsteadyType) = true;
      break;
    case SimType::None:
      break;
  }
  // 2. Restart.
  if (s_.restart_switch == 0) {
    found(kRestartTheta) = found(kRestartPath) = found(kRestartOutputNum) = true;
    s_.restart_theta = 0.0;
  } else if (run_type == RunType::Steady) {
    found(kRestartTheta) = true;
    s_.restart_theta = 0.0;
  }
  // 3. Rotation defaults by run type.
  const bool axis_default = run_type == RunType::Steady || run_type == RunType::UnsteadyFixed;
  const bool omega_default = run_type == RunType::Steady || run_type == RunType::AeroelasticStatic;
  if (axis_default && !found(kRotationAxis)) {
    s_.rotation_axis = 1;
    found(kRotationAxis) = true;
  }
  if (omega_default && !found(kRotationOmega)) {
    s_.rotation_omega = 0.0;
    found(kRotationOmega) = true;
  }
  // 4. Multigrid switch.
  s_.multigrid_switch = s_.multigrid_num_levels >= 2;
  // 5. The keys every run needs, in table order; then lines that look like keys and are none,
  // and the values of every key read (in a turbulent run with the turbulent keys they check).
  const bool turbulent = s_.method == MethodKey::TURB;
  require_keys(Need::Always, false);
  refuse_unknown_keys();
  refuse_blank_grid_name();
  if (turbulent) require_keys(Need::Turbulent, true);
  s_.run_type = run_type;
  check_control_values(s_, file_, given_at_);
  // 6. Stages.
  if (!found(kStages)) s_.stages = s_.scheme == SchemeKey::JAM ? 4 : 5;
  // 7. The CFL scale the pseudo-time step runs with.
  s_.cfl_scale *= pseudo_time_cfl_factor(s_.method);
  // 8. Turbulent runs.
  if (turbulent) {
    require_keys(Need::Turbulent, false);
    if (s_.turbulence_model != TurbulenceModelKey::SPAALL) {
      console_.line(fmt::FreeLine() << kSpalartOnlyMessage);
    }
  }
  s_.run_type = run_type;
  return run_type;
}

}  // namespace

std::string_view code_word(MethodKey key) {
  switch (key) {
    case MethodKey::EULR: return "EULR";
    case MethodKey::LAMR: return "LAMR";
    case MethodKey::TURB: return "TURB";
    default: return "    ";
  }
}
std::string_view code_word(SchemeKey key) {
  switch (key) {
    case SchemeKey::JAM: return "JAM";
    case SchemeKey::VAN: return "VAN";
    case SchemeKey::ROE: return "ROE";
    default: return "   ";
  }
}
std::string_view code_word(TurbulenceModelKey key) {
  switch (key) {
    case TurbulenceModelKey::SPAALL: return "SPAALL";
    case TurbulenceModelKey::KEPSLN: return "KEPSLN";
    case TurbulenceModelKey::KOMEGA: return "KOMEGA";
    case TurbulenceModelKey::KOMSST: return "KOMSST";
    default: return "      ";
  }
}

std::string setting_place(std::string_view file, int line) {
  std::string place(file);
  if (line > 0) place += ", LINE " + std::to_string(line);
  return place;
}

void refuse_setting(std::string_view file, int line, std::string_view key, std::string_view value,
                    std::string_view why) {
  fatal("ERROR: " + setting_place(file, line) + ": " + std::string(key) + " = " + std::string(value) +
        ": " + std::string(why));
}

void check_one_value(std::string_view file, int line, std::string_view key, std::size_t items,
                     std::string_view text) {
  (void)line;  // the line's own text is quoted
  if (items > 1)
    fatal("ERROR: " + std::string(file) + ": KEY " + std::string(key) + ": ONE VALUE EXPECTED, FOUND \"" +
          std::string(text) + "\"");
}

void check_finite(std::string_view file, int line, std::string_view key, double value) {
  if (!std::isfinite(value)) refuse_setting(file, line, key, fmt::real_text(value), "NOT A FINITE NUMBER");
}

void check_range(std::string_view file, int line, std::string_view key, double value, double low,
                 double high, std::string_view why) {
  check_finite(file, line, key, value);
  if (value < low || value > high)
    refuse_setting(file, line, key, fmt::real_text(value),
                   "MUST LIE FROM " + fmt::real_text(low) + " TO " + fmt::real_text(high) +
                       (why.empty() ? "" : " (" + std::string(why) + ")"));
}

void check_range(std::string_view file, int line, std::string_view key, long long value,
                 long long low, long long high, std::string_view why) {
  if (value < low || value > high)
    refuse_setting(file, line, key, std::to_string(value),
                   "MUST LIE FROM " + std::to_string(low) + " TO " + std::to_string(high) +
                       (why.empty() ? "" : " (" + std::string(why) + ")"));
}

int edit_distance(std::string_view a, std::string_view b) {
  // Optimal string alignment: a typed key differs from the key by letters put in, left out,
  // changed or swapped with a neighbour.
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

std::string_view nearest_word(std::string_view word, const std::vector<std::string_view>& candidates) {
  // A word cut short ("SOLVER.CFL") is nearest to the shortest candidate it begins.
  std::string_view shortest;
  for (std::string_view c : candidates)
    if (c.size() > word.size() && c.substr(0, word.size()) == word && (shortest.empty() || c.size() < shortest.size()))
      shortest = c;
  if (!shortest.empty()) return shortest;
  std::string_view best;
  int best_distance = std::numeric_limits<int>::max();
  for (std::string_view c : candidates) {
    const int d = edit_distance(word, c);
    if (d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  return best;
}

void check_control_values(const ControlSettings& s, std::string_view file,
                          const std::array<int, 52>& lines) {
  // The checks of the key table's rows, in the order of their steps.
  for (std::size_t i : kCheckOrder) {
    const KeyRow& row = kRows[i];
    if (check_applies(row.check.when, s, false)) check_value(row, s, {file, lines[i], row.text});
  }
}

void check_three_dimensional_values(const ControlSettings& s, std::string_view file) {
  for (std::size_t i : kCheckOrder) {
    const KeyRow& row = kRows[i];
    if (row.check.when == When::ThreeDimensional)
      check_value(row, s, {file, s.key_lines[i], row.text});
  }
}

bool holds_text(std::string_view work, std::string_view raw) {
  return work.find_first_not_of(" \t") != std::string_view::npos || column_cut_from_record(raw) > 0;
}

std::string_view nearest_key_of_line(std::string_view text, const std::vector<std::string_view>& keys) {
  // The words of the line, upper-cased (blanks, tabs, "=" and "," separate them).
  std::vector<std::string> words;
  for (std::size_t at = text.find_first_not_of(" \t=,"); at != std::string_view::npos && words.size() < 2;
       at = text.find_first_not_of(" \t=,", at)) {
    const std::size_t end = std::min(text.find_first_of(" \t=,", at), text.size());
    std::string w(text.substr(at, end - at));
    for (char& ch : w)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    words.push_back(w);
    at = end;
  }
  if (words.empty()) return nearest_word("", keys);
  // The first word, or the first two as one dotted word ("SOLVER STAGES 5"): whichever lies
  // nearer to its nearest key.
  std::vector<std::string> tries = {words[0]};
  if (words.size() > 1) tries.push_back(words[0] + "." + words[1]);
  // A word that is a key's last dotted part ("STAGES = 5", "MACH 0.5") is that key cut short at
  // the front: it names the key better than any spelling does. The key whose trailing parts
  // match the most parts of a try wins (ties: the first try, then the first key).
  auto parts = [](std::string_view w) {
    std::vector<std::string_view> p;
    for (std::size_t at = 0;;) {
      const std::size_t dot = w.find('.', at);
      p.push_back(w.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
      if (dot == std::string_view::npos) break;
      at = dot + 1;
    }
    return p;
  };
  std::string_view matched;
  std::size_t matched_parts = 0;
  for (const std::string& w : tries) {
    const auto wp = parts(w);
    for (std::string_view k : keys) {
      const auto kp = parts(k);
      std::size_t n = 0;
      while (n < wp.size() && n < kp.size() && wp[wp.size() - 1 - n] == kp[kp.size() - 1 - n]) ++n;
      if (n > matched_parts) {
        matched_parts = n;
        matched = k;
      }
    }
  }
  if (!matched.empty()) return matched;
  // A word that begins a key's last part ("CFL = 2": SOLVER.CFL_SCALE), three letters or more:
  // the key of the shortest such part.
  for (const std::string& w : tries) {
    const std::string_view last = parts(w).back();
    if (last.size() < 3) continue;
    for (std::string_view k : keys) {
      const std::string_view kl = parts(k).back();
      if (kl.size() > last.size() && kl.substr(0, last.size()) == last &&
          (matched.empty() || kl.size() < parts(matched).back().size()))
        matched = k;
    }
    if (!matched.empty()) return matched;
  }
  std::string_view best;
  int best_distance = std::numeric_limits<int>::max();
  for (const std::string& w : tries) {
    const std::string_view k = nearest_word(w, keys);
    const int d = edit_distance(w, k);
    if (d < best_distance) {
      best_distance = d;
      best = k;
    }
  }
  return best;
}

UnkeyedLine unkeyed_line(int line, std::string_view work, std::string_view raw,
                         const std::vector<std::string_view>& keys, int key_window) {
  UnkeyedLine u;
  u.line = line;
  // The text as written: its comment (from a "#") removed, each run of blanks and tabs one
  // blank (the columns of an aligned file), trimmed.
  for (char ch : raw.substr(0, raw.find('#'))) {
    const bool blank = ch == ' ' || ch == '\t';
    if (blank && (u.text.empty() || u.text.back() == ' ')) continue;
    u.text += blank ? ' ' : ch;
  }
  if (!u.text.empty() && u.text.back() == ' ') u.text.pop_back();
  // A key that stands beyond the key window (within the 80 columns) is named with its column.
  // (The first column where one stands, the longest key there, as the key search takes keys.)
  for (std::size_t c = static_cast<std::size_t>(std::max(key_window, 0)); c < work.size(); ++c) {
    for (std::string_view k : keys)
      if (work.substr(c, k.size()) == k && k.size() > u.key.size()) u.key = k;
    if (!u.key.empty()) {
      u.key_column = static_cast<int>(c) + 1;
      break;
    }
  }
  if (u.key_column == 0) u.key = nearest_key_of_line(u.text, keys);
  return u;
}

std::string unkeyed_line_warning(std::string_view file, const UnkeyedLine& u, int key_window) {
  const std::string head = "WARNING: " + setting_place(file, u.line) + ": \"" + u.text + "\" HOLDS NO KEY";
  if (u.key_column > 0)
    return head + " IN COLUMNS 1 TO " + std::to_string(key_window) + " AND IS IGNORED: " +
           std::string(u.key) + " STARTS IN COLUMN " + std::to_string(u.key_column);
  return head + " AND IS IGNORED; THE NEAREST KEY IS " + std::string(u.key);
}

void check_convective_scheme(SchemeKey scheme, int wall_pressure_type, RunType run_type,
                             double rotation_omega) {
  if (scheme != SchemeKey::JAM && scheme != SchemeKey::VAN && scheme != SchemeKey::ROE)
    fatal("ERROR: kestran.conf: SOLVER.CONVECTIVE_SCHEME NOT RECOGNISED: USE JAMESON, VANLEER OR "
          "ROE");
  // The wall-pressure codes: 1ST 0, 2ND2 1, 2ND3 2, 3RD 3; PGRAD 4 is read but defined for no
  // scheme.
  if (wall_pressure_type == 4)
    fatal("ERROR: kestran.conf: SOLVER.WALL_PRESSURE_TYPE PGRAD IS NOT DEFINED FOR ANY CONVECTIVE "
          "SCHEME: USE 1ST, 2ND2, 2ND3 OR 3RD");
  if (wall_pressure_type < 0 || wall_pressure_type > 3)
    fatal("ERROR: kestran.conf: SOLVER.WALL_PRESSURE_TYPE " + std::to_string(wall_pressure_type) +
          " NOT RECOGNISED: USE 1ST, 2ND2, 2ND3 OR 3RD");
  if (scheme == SchemeKey::JAM) {
    const bool moving = run_type == RunType::UnsteadyRigid ||
                        run_type == RunType::UnsteadyDeforming ||
                        run_type == RunType::AeroelasticDynamic || rotation_omega != 0.0;
    if (moving)
      fatal("ERROR: kestran.conf: SOLVER.CONVECTIVE_SCHEME = JAMESON: THE JAMESON CENTRAL SCHEME "
            "HAS NO GRID-SPEED OR ROTATING-FRAME TERMS: MOVING OR ROTATING GRIDS NEED AN UPWIND "
            "SCHEME (VANLEER OR ROE)");
  }
}

void check_convective_scheme(const ControlSettings& s) {
  check_convective_scheme(s.scheme, s.wall_pressure_type, s.run_type, s.rotation_omega);
}

std::string name_up_to_blank(std::string_view name) { return std::string(name.substr(0, name.find(' '))); }

const std::array<ControlKey, kControlKeyCount>& control_keys() { return kKeys; }

void upper_case_line(std::string& line) {
  const std::size_t n = std::min<std::size_t>(line.size(), kRecordLength);
  for (std::size_t c = 0; c < n; ++c)
    if (line[c] >= 'a' && line[c] <= 'z') line[c] = static_cast<char>(line[c] - 32);
}

RunType read_control_stream(std::istream& in, const std::string& file_name, ControlSettings& settings,
                            const ReaderWindows& windows, Console& console, ControlWarnings warnings) {
  Reading reading(file_name, settings, windows, console, warnings);
  std::string text;
  while (std::getline(in, text)) reading.record(std::move(text));
  return reading.finish();
}

RunType read_control_file(ControlSettings& settings, const ReaderWindows& windows, Console& console,
                          const std::filesystem::path& path, ControlWarnings warnings) {
  std::error_code ec;
  std::ifstream in;
  if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::in);  // read-only: never creates
  if (!in.is_open()) fatal("ERROR: CANNOT OPEN CONTROL FILE " + path.string());
  return read_control_stream(in, path.string(), settings, windows, console, warnings);
}

RunType check_control_file(ControlSettings& settings, const ReaderWindows& windows, Console& console,
                           const std::filesystem::path& path, std::string_view missing_message,
                           ControlWarnings warnings) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) fatal(std::string(missing_message));
  return read_control_file(settings, windows, console, path, warnings);
}

}  // namespace kes
