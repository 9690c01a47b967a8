// The control-file reader.
//
// Each record is examined as an 80-column case-kept copy and an upper-cased, comment-stripped
// working copy. Keys are sought at every start column up to the key window, the longest key
// winning at a column; each key found is handled by its kind (number, keyword, name) and the
// search goes on at the next column. After the last record the run type, defaults, required-key
// checks and derived settings are applied.
#include "common/control.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"

namespace kes {

namespace {

constexpr int kRecordLength = 80;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}
constexpr std::size_t kKeyTextLength = 50;

// Key numbers of the table, for readability below.
enum Key : int {
  kSimType = 1, kUnsteadyType, kAeroType, kRestart, kRestartTheta, kNumPeriods, kPeriodTimesteps,
  kNumSamples, kWallPressureType, kWallFaceType, kMach, kIncidence, kReynoldsNum, kRotationAxis,
  kRotationOmega, kScaleLength, kScaleGamma, kScaleGasConstant, kScaleTemperature, kScaleRho,
  kMethod, kConvectiveScheme, kCflScale, kResidTolerance, kMaxCycles, kMinCycles, kChord, kSpan,
  kMomentX, kMomentY, kMomentZ, kMgNumLevels, kProlongMin, kProlongMax, kProlongCfl, kMgStart,
  kMgFinish, kOutputVerbose, kSteadySolnFreq, kSteadyVortFreq, kSteadyStateFreq,
  kUnsteadySolnPeriod, kUnsteadyVortPeriod, kUnsteadyStatePeriod, kMeshFilename, kRestartPath,
  kRestartOutputNum, kOutputFilename, kStages, kProlongMinTurb, kProlongMaxTurb, kTurbulenceModel
};

constexpr std::array<ControlKey, kControlKeyCount> kKeys{{
    {1, "SIM.TYPE", KeyKind::Keyword},
    {2, "SIM.UNSTEADY.TYPE", KeyKind::Keyword},
    {3, "SIM.AERO.TYPE", KeyKind::Keyword},
    {4, "SIM.RESTART", KeyKind::Keyword},
    {5, "SIM.RESTART_THETA", KeyKind::Real},
    {6, "SOLVER.NUM_PERIODS", KeyKind::Integer},
    {7, "SOLVER.PERIOD_TIMESTEPS", KeyKind::Integer},
    {8, "SOLVER.NUM_SAMPLES", KeyKind::Integer},
    {9, "SOLVER.WALL_PRESSURE_TYPE", KeyKind::Keyword},
    {10, "SOLVER.WALL_FACE_TYPE", KeyKind::Keyword},
    {11, "FLOW.MACH", KeyKind::Real},
    {12, "FLOW.INCIDENCE", KeyKind::Real},
    {13, "FLOW.REYNOLDS_NUM", KeyKind::Real},
    {14, "FLOW.ROTATION.AXIS", KeyKind::Keyword},
    {15, "FLOW.ROTATION.OMEGA", KeyKind::Real},
    {16, "SCALE.LENGTH", KeyKind::Real},
    {17, "SCALE.GAMMA", KeyKind::Real},
    {18, "SCALE.GAS_CONSTANT", KeyKind::Real},
    {19, "SCALE.TEMPERATURE", KeyKind::Real},
    {20, "SCALE.RHO", KeyKind::Real},
    {21, "SOLVER.METHOD", KeyKind::Keyword},
    {22, "SOLVER.CONVECTIVE_SCHEME", KeyKind::Keyword},
    {23, "SOLVER.CFL_SCALE", KeyKind::Real},
    {24, "SOLVER.RESID_TOLERANCE", KeyKind::Real},
    {25, "SOLVER.MAX_CYCLES", KeyKind::Integer},
    {26, "SOLVER.MIN_CYCLES", KeyKind::Integer},
    {27, "SOLVER.CHORD", KeyKind::Real},
    {28, "SOLVER.SPAN", KeyKind::Real},
    {29, "SOLVER.MOMENT_CENTRE.X", KeyKind::Real},
    {30, "SOLVER.MOMENT_CENTRE.Y", KeyKind::Real},
    {31, "SOLVER.MOMENT_CENTRE.Z", KeyKind::Real},
    {32, "SOLVER.MULTIGRID.NUM_LEVELS", KeyKind::Integer},
    {33, "SOLVER.MULTIGRID.PROLONG_MIN", KeyKind::Real},
    {34, "SOLVER.MULTIGRID.PROLONG_MAX", KeyKind::Real},
    {35, "SOLVER.MULTIGRID.PROLONG_CFL", KeyKind::Real},
    {36, "SOLVER.MULTIGRID.START", KeyKind::Integer},
    {37, "SOLVER.MULTIGRID.FINISH", KeyKind::Integer},
    {38, "OUTPUT.VERBOSE", KeyKind::Keyword},
    {39, "OUTPUT.STEADY.SOLN_FREQ", KeyKind::Integer},
    {40, "OUTPUT.STEADY.VORT_FREQ", KeyKind::Integer},
    {41, "OUTPUT.STEADY.STATE_FREQ", KeyKind::Integer},
    {42, "OUTPUT.UNSTEADY.SOLN_PERIOD", KeyKind::Real},
    {43, "OUTPUT.UNSTEADY.VORT_PERIOD", KeyKind::Real},
    {44, "OUTPUT.UNSTEADY.STATE_PERIOD", KeyKind::Real},
    {45, "SIM.MESH_FILENAME", KeyKind::Name},
    {46, "SIM.RESTART_PATH", KeyKind::Name},
    {47, "SIM.RESTART_OUTPUT_NUM", KeyKind::Integer},
    {48, "OUTPUT.FILENAME", KeyKind::Name},
    {49, "SOLVER.STAGES", KeyKind::Integer},
    {50, "SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL", KeyKind::Real},
    {51, "SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL", KeyKind::Real},
    {52, "SOLVER.TURBULENCE_MODEL", KeyKind::Keyword},
}};

// Accepted words of a keyword key, in the order they are tried at one column, with their code.
struct Word {
  std::string_view text;
  int code;
};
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

// The accepted words of a keyword key (empty for other kinds).
std::span<const Word> accepted_words(int key) {
  switch (key) {
    case kSimType: return kSimTypeWords;
    case kUnsteadyType: return kUnsteadyTypeWords;
    case kAeroType: return kAeroTypeWords;
    case kRestart: return kRestartWords;
    case kWallPressureType: return kWallPressureWords;
    case kWallFaceType: return kWallFaceWords;
    case kRotationAxis: return kAxisWords;
    case kMethod: return kMethodWords;
    case kTurbulenceModel: return kTurbulenceWords;
    case kConvectiveScheme: return kSchemeWords;
    case kOutputVerbose: return kVerboseWords;
    default: return {};
  }
}

std::string word_list(int key) {
  std::string list;
  for (const Word& w : accepted_words(key)) list += (list.empty() ? "" : ", ") + std::string(w.text);
  return list;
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
  for (const auto& key : kKeys) texts.push_back(key.text);
  return texts;
}

// The reading of one file: the found flags and the settings being filled.
class Reading {
 public:
  Reading(const std::string& file_name, ControlSettings& s, const ReaderWindows& w, Console& console)
      : file_(file_name), s_(s), w_(w), console_(console) {}

  void record(std::string text);
  RunType finish();

 private:
  bool& found(int key) { return found_[static_cast<std::size_t>(key - 1)]; }
  void take_number(const ControlKey& key, int col);
  void take_keyword(const ControlKey& key, int col);
  void take_name(const ControlKey& key, int col);
  void require(int key) const;
  // The line of the file that was most likely meant for a missing key, as a message line, or "".
  std::string near_miss(int key) const;
  // Lines that look like a key and are none: refused, naming the nearest key.
  void refuse_unknown_keys() const;
  // True when `word` stands in the working copy at 0-based column c (within the 80 columns).
  bool stands_at(std::string_view word, int c) const {
    return c + static_cast<int>(word.size()) <= kRecordLength &&
           std::string_view(work_).substr(static_cast<std::size_t>(c), word.size()) == word;
  }
  // Scans columns 1..value window; returns the code of the last word accepted, or -1.
  int last_word(std::span<const Word> words) const;

  std::string file_;
  ControlSettings& s_;
  ReaderWindows w_;
  Console& console_;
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
};

void Reading::record(std::string text) {
  ++record_number_;
  if (!text.empty() && text.back() == '\r') text.pop_back();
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
    const ControlKey* best = nullptr;
    for (const auto& key : kKeys) {
      if (stands_at(key.text, c) && (best == nullptr || key.text.size() > best->text.size())) best = &key;
    }
    if (best == nullptr) continue;
    any_key = true;
    // A key given twice would leave the run to whichever line happens to come last.
    int& at = given_at_[static_cast<std::size_t>(best->number - 1)];
    if (at != 0 && at != record_number_)
      fatal("ERROR: " + file_ + ": KEY " + std::string(best->text) + " IS GIVEN TWICE (LINES " +
            std::to_string(at) + " AND " + std::to_string(record_number_) + ")");
    at = record_number_;
    switch (best->kind) {
      case KeyKind::Integer:
      case KeyKind::Real: take_number(*best, c); break;
      case KeyKind::Keyword: take_keyword(*best, c); break;
      case KeyKind::Name: take_name(*best, c); break;
    }
  }
  if (any_key) return;
  // A line without a key whose first word has the shape of one is a typing error, unless the
  // word is a key after all (standing beyond the key window, or followed by more letters, as the
  // key search allows): a key of the suite's families (SIM, SOLVER, FLOW, SCALE, OUTPUT) or a
  // word within two edits of a key.
  const std::string word = first_word(records_.back());
  if (!looks_like_key(word)) return;
  for (const auto& key : kKeys)
    if (word.rfind(key.text, 0) == 0) return;
  const std::string family = word.substr(0, word.find('.'));
  static const std::vector<std::string_view> texts = key_texts();
  const bool ours = family == "SIM" || family == "SOLVER" || family == "FLOW" || family == "SCALE" ||
                    family == "OUTPUT";
  if (ours || edit_distance(word, nearest_word(word, texts)) <= 2)
    unknown_.push_back({record_number_, word});
}

void Reading::take_number(const ControlKey& key, int col) {
  const int key_end = col + static_cast<int>(key.text.size());  // one past the key's last column
  const int first_blank = key.number == kRestartOutputNum ? 0 : col;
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
  const bool is_int = key.kind == KeyKind::Integer;
  bool ok = !items.empty();
  if (ok && is_int) {
    std::int64_t v = 0;
    ok = parse_int(text, v) && v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
    if (ok) {
      const int i = static_cast<int>(v);
      switch (key.number) {
        case kNumPeriods: s_.num_periods = i; break;
        case kPeriodTimesteps: s_.period_timesteps = i; break;
        case kNumSamples: s_.num_samples = i; break;
        case kMaxCycles: s_.max_cycles = i; break;
        case kMinCycles: s_.min_cycles = i; break;
        case kMgNumLevels: s_.multigrid_num_levels = i; break;
        case kMgStart: s_.multigrid_start = i; break;
        case kMgFinish: s_.multigrid_finish = i; break;
        case kSteadySolnFreq: s_.steady_soln_freq = i; break;
        case kSteadyVortFreq: s_.steady_vort_freq = i; break;
        case kSteadyStateFreq: s_.steady_state_freq = i; break;
        case kRestartOutputNum: s_.restart_output_num = i; break;
        case kStages: s_.stages = i; break;
        default: break;
      }
    }
  } else if (ok) {
    double v = 0.0;
    ok = parse_real(text, v);
    if (ok) check_finite(file_, record_number_, key.text, v);
    if (ok) {
      switch (key.number) {
        case kRestartTheta: s_.restart_theta = v; break;
        case kMach: s_.mach = v; break;
        case kIncidence: s_.incidence = v; break;
        case kReynoldsNum: s_.reynolds_number = v; break;
        case kRotationOmega: s_.rotation_omega = v; break;
        case kScaleLength: s_.scale_length = v; break;
        case kScaleGamma: s_.gamma = v; break;
        case kScaleGasConstant: s_.gas_constant = v; break;
        case kScaleTemperature: s_.scale_temperature = v; break;
        case kScaleRho: s_.scale_rho = v; break;
        case kCflScale: s_.cfl_scale = v; break;
        case kResidTolerance: s_.resid_tolerance = v; break;
        case kChord: s_.chord = v; break;
        case kSpan: s_.span = v; break;
        case kMomentX: s_.moment_centre_x = v; break;
        case kMomentY: s_.moment_centre_y = v; break;
        case kMomentZ: s_.moment_centre_z = v; break;
        case kProlongMin: s_.prolong_min = v; break;
        case kProlongMax: s_.prolong_max = v; break;
        case kProlongCfl: s_.prolong_cfl = v; break;
        case kUnsteadySolnPeriod: s_.unsteady_soln_period = v; break;
        case kUnsteadyVortPeriod: s_.unsteady_vort_period = v; break;
        case kUnsteadyStatePeriod: s_.unsteady_state_period = v; break;
        case kProlongMinTurb: s_.prolong_min_turbmodel = v; break;
        case kProlongMaxTurb: s_.prolong_max_turbmodel = v; break;
        default: break;
      }
    }
  }
  if (!ok) {
    fatal("ERROR: " + file_ + ": KEY " + std::string(key.text) + ": CANNOT READ " +
          (is_int ? "AN INTEGER" : "A REAL") + " FROM \"" + shown + "\"");
  }
  // A number line holds one value: "FLOW.MACH = 1,5" is two values, neither Mach 1.5 nor 1.
  if (items.size() > 1)
    fatal("ERROR: " + file_ + ": KEY " + std::string(key.text) + ": ONE VALUE EXPECTED, FOUND \"" +
          trimmed(kept_) + "\"");
  found(key.number) = true;
}

int Reading::last_word(std::span<const Word> words) const {
  int code = -1;
  const int value_end = std::min(w_.value_window, kRecordLength);
  for (int c = 0; c < value_end; ++c)
    for (const auto& w : words)
      if (stands_at(w.text, c)) code = w.code;
  return code;
}

void Reading::take_keyword(const ControlKey& key, int col) {
  int code = -1;
  const int value_end = std::min(w_.value_window, kRecordLength);
  // The text after the key up to the value window, "=" blanked: for the messages and the axis.
  std::string value;
  for (int c = col + static_cast<int>(key.text.size()); c < value_end; ++c)
    value += work_[static_cast<std::size_t>(c)] == '=' ? ' ' : work_[static_cast<std::size_t>(c)];
  value = trimmed(value);
  switch (key.number) {
    case kSimType: {
      // "STEADY" counts only where the two characters before it are not "UN".
      for (int c = 0; c < value_end; ++c) {
        if (stands_at("STEADY", c) && !(c >= 2 && work_.compare(static_cast<std::size_t>(c - 2), 2, "UN") == 0))
          code = 1;
        if (stands_at("UNSTEADY", c)) code = 2;
        if (stands_at("AERO", c)) code = 3;
      }
      if (code >= 0) s_.sim_type = static_cast<SimType>(code);
      break;
    }
    case kUnsteadyType:
      code = last_word(kUnsteadyTypeWords);
      if (code >= 0) s_.unsteady_type = code;
      break;
    case kAeroType:
      code = last_word(kAeroTypeWords);
      if (code >= 0) s_.aero_type = code;
      break;
    case kRestart:
      code = last_word(kRestartWords);
      if (code >= 0) s_.restart_switch = code;
      break;
    case kWallPressureType:
      code = last_word(kWallPressureWords);
      if (code >= 0) s_.wall_pressure_type = code;
      break;
    case kWallFaceType:
      code = last_word(kWallFaceWords);
      if (code >= 0) s_.wall_face_type = code;
      break;
    case kRotationAxis:
      // The key alone means x (the "X" of its own "AXIS"); a value must be one of the letters.
      // Taking the last letter anywhere on the line, as "MAYBE" -> y or "2" -> x, would turn a
      // typing error into a rotation about another axis.
      if (value.empty()) {
        code = 1;
      } else {
        for (const Word& w : kAxisWords)
          if (value == w.text) code = w.code;
        if (code < 0)
          refuse_setting(file_, record_number_, key.text, value, "NOT ONE OF X, Y, Z");
      }
      s_.rotation_axis = code;
      break;
    case kMethod:
      code = last_word(kMethodWords);
      if (code >= 0) s_.method = static_cast<MethodKey>(code);
      break;
    case kTurbulenceModel:
      code = last_word(kTurbulenceWords);
      if (code >= 0) s_.turbulence_model = static_cast<TurbulenceModelKey>(code);
      break;
    case kConvectiveScheme:
      code = last_word(kSchemeWords);
      if (code >= 0) s_.scheme = static_cast<SchemeKey>(code);
      break;
    case kOutputVerbose:
      code = last_word(kVerboseWords);
      if (code >= 0) s_.quiet_switch = code;
      found(key.number) = true;  // found by the key alone
      return;
    default:
      break;
  }
  if (code >= 0) found(key.number) = true;
  else refused_word_[static_cast<std::size_t>(key.number - 1)] = value;
}

void Reading::take_name(const ControlKey& key, int col) {
  // Blank every column from 1 to the key's last column, in both copies.
  const std::size_t key_end = static_cast<std::size_t>(col) + key.text.size();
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
  switch (key.number) {
    case kMeshFilename: s_.mesh_filename = name; break;
    case kRestartPath:
      s_.restart_path = name;
      console_.line(fmt::FreeLine() << fmt::A(name, kRecordLength));
      break;
    case kOutputFilename: s_.output_filename = name; break;
    default: break;
  }
  found(key.number) = true;
}

void Reading::require(int key) const {
  if (!found_[static_cast<std::size_t>(key - 1)]) {
    const std::string hint = near_miss(key);
    fatal("ERROR: VARIABLE:\n" + fmt::A(kKeys[static_cast<std::size_t>(key - 1)].text, kKeyTextLength) +
          "\nNOT READ IN CORRECTLY" + (hint.empty() ? "" : "\n" + hint));
  }
}

std::string Reading::near_miss(int key) const {
  const ControlKey& k = kKeys[static_cast<std::size_t>(key - 1)];
  const std::size_t index = static_cast<std::size_t>(key - 1);
  // A keyword line without an accepted word.
  if (given_at_[index] != 0 && k.kind == KeyKind::Keyword)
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
  return {};
}

void Reading::refuse_unknown_keys() const {
  static const std::vector<std::string_view> texts = key_texts();
  if (unknown_.empty()) return;
  const Unknown& u = unknown_.front();
  fatal("ERROR: " + setting_place(file_, u.line) + ": " + u.word + " IS NOT A KEY OF " + file_ +
        "; THE NEAREST KEY IS " + std::string(nearest_word(u.word, texts)));
}

RunType Reading::finish() {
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
  // 5. Required keys 1 to 48, in table order; then lines that look like keys and are none, and
  // the values of every key read.
  for (int key = 1; key <= kOutputFilename; ++key) require(key);
  refuse_unknown_keys();
  if (s_.method == MethodKey::TURB) {
    require(kProlongMinTurb);
    require(kProlongMaxTurb);
  }
  s_.run_type = run_type;
  check_control_values(s_, file_, given_at_);
  // 6. Stages.
  if (!found(kStages)) s_.stages = s_.scheme == SchemeKey::JAM ? 4 : 5;
  // 7. CFL for viscous runs.
  if (s_.method != MethodKey::EULR) s_.cfl_scale *= 0.5;
  // 8. Turbulent runs.
  if (s_.method == MethodKey::TURB) {
    require(kProlongMinTurb);
    require(kProlongMaxTurb);
    require(kTurbulenceModel);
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
  auto line = [&](int key) { return lines[static_cast<std::size_t>(key - 1)]; };
  auto text = [](int key) { return kKeys[static_cast<std::size_t>(key - 1)].text; };
  auto real = [&](int key, double v, double low, double high, std::string_view why = {}) {
    check_range(file, line(key), text(key), v, low, high, why);
  };
  auto integer = [&](int key, long long v, long long low, long long high, std::string_view why = {}) {
    check_range(file, line(key), text(key), v, low, high, why);
  };
  auto positive = [&](int key, double v, double high, std::string_view why) {
    check_finite(file, line(key), text(key), v);
    if (!(v > 0.0 && v <= high))
      refuse_setting(file, line(key), text(key), fmt::real_text(v),
                     "MUST BE ABOVE 0" +
                         (high < std::numeric_limits<double>::max() ? " AND AT MOST " + fmt::real_text(high) : "") +
                         " (" + std::string(why) + ")");
  };
  const bool steady = s.run_type == RunType::Steady;
  const double huge = std::numeric_limits<double>::max();

  // The free stream: density 1, speed of sound 1, velocity M, energy 1/(gamma (gamma-1)) + M^2/2.
  // At Mach 100 the kinetic energy is already nearly three thousand times the internal one, far
  // beyond any flow a perfect gas describes; from about 1e154 on the energy overflows.
  real(kMach, s.mach, 0.0, kMaxMach, "THE FREE-STREAM MACH NUMBER");
  if (steady && s.mach == 0.0 && s.rotation_omega == 0.0)
    refuse_setting(file, line(kMach), text(kMach), fmt::real_text(s.mach),
                   "A STEADY RUN WITHOUT ROTATION NEEDS A POSITIVE MACH NUMBER");
  real(kIncidence, s.incidence, -360.0, 360.0, "DEGREES");
  check_finite(file, line(kRotationOmega), text(kRotationOmega), s.rotation_omega);
  if (s.method == MethodKey::LAMR || s.method == MethodKey::TURB)
    positive(kReynoldsNum, s.reynolds_number, huge, "THE VISCOUS TERMS DIVIDE BY IT");
  // The pseudo-time step: an explicit multistage scheme is stable up to a CFL number of a few;
  // a hundred times that diverges in the first cycle.
  positive(kCflScale, s.cfl_scale, kMaxCflScale, "FACTOR ON THE STABLE CFL NUMBER");
  positive(kResidTolerance, s.resid_tolerance, huge, "THE RESIDUAL LEVEL OF CONVERGENCE");
  // The reference lengths of the coefficients: lengths in grid units.
  real(kChord, s.chord, kMinChord, kMaxLength, "THE REFERENCE CHORD IN GRID UNITS; THE COEFFICIENTS DIVIDE BY IT");
  real(kSpan, s.span, -kMaxLength, kMaxLength, "GRID UNITS");
  for (int key : {int(kMomentX), int(kMomentY), int(kMomentZ)}) {
    const double v = key == kMomentX ? s.moment_centre_x : key == kMomentY ? s.moment_centre_y : s.moment_centre_z;
    real(key, v, -kMaxLength, kMaxLength, "THE MOMENT REFERENCE POINT IN GRID UNITS");
  }
  // Cycles and the monitor's sample window.
  integer(kMaxCycles, s.max_cycles, 1, kMaxCyclesLimit);
  integer(kMinCycles, s.min_cycles, 0, s.max_cycles, "AT MOST SOLVER.MAX_CYCLES");
  integer(kNumSamples, s.num_samples, steady ? 2 : 1, kNumSamplesLimit,
          steady ? "A STEADY RUN TESTS THE SCATTER OF THE SAMPLES; ONE SAMPLE HAS NONE" : "");
  // Multigrid: the level request, the correction factors and the sweeps.
  integer(kMgNumLevels, s.multigrid_num_levels, 1, kMaxMultigridLevels,
          "1: ONE LEVEL; 2 OR MORE: MULTIGRID ON THE LEVELS THE GRID ALLOWS");
  const std::string_view factor = "A FACTOR ON THE COARSE-LEVEL CORRECTIONS";
  positive(kProlongMin, s.prolong_min, kMaxProlongFactor, factor);
  positive(kProlongMax, s.prolong_max, kMaxProlongFactor, factor);
  positive(kProlongCfl, s.prolong_cfl, kMaxProlongFactor,
           "LEVEL L RUNS AT THE CFL NUMBER TIMES THIS FACTOR TO THE POWER L-1");
  if (s.method == MethodKey::TURB) {
    positive(kProlongMinTurb, s.prolong_min_turbmodel, kMaxProlongFactor, factor);
    positive(kProlongMaxTurb, s.prolong_max_turbmodel, kMaxProlongFactor, factor);
  }
  integer(kMgStart, s.multigrid_start, 1, kMaxSweeps, "SWEEPS ON THE FINEST LEVEL");
  integer(kMgFinish, s.multigrid_finish, 1, kMaxSweeps, "SWEEPS ON THE FINEST LEVEL");
  // Steady output: cycles between outputs. 0 or less would never write one while the dumps of
  // an earlier run stay in ./SOLUTION; a value above SOLVER.MAX_CYCLES writes none before the end.
  if (steady) {
    const std::string_view every = "CYCLES BETWEEN OUTPUTS; ABOVE SOLVER.MAX_CYCLES FOR NONE BEFORE THE END";
    integer(kSteadySolnFreq, s.steady_soln_freq, 1, std::numeric_limits<int>::max(), every);
    integer(kSteadyVortFreq, s.steady_vort_freq, 1, std::numeric_limits<int>::max(), every);
    integer(kSteadyStateFreq, s.steady_state_freq, 1, std::numeric_limits<int>::max(), every);
  }
}

std::string name_up_to_blank(std::string_view name) { return std::string(name.substr(0, name.find(' '))); }

const std::array<ControlKey, kControlKeyCount>& control_keys() { return kKeys; }

void upper_case_line(std::string& line) {
  const std::size_t n = std::min<std::size_t>(line.size(), kRecordLength);
  for (std::size_t c = 0; c < n; ++c)
    if (line[c] >= 'a' && line[c] <= 'z') line[c] = static_cast<char>(line[c] - 32);
}

RunType read_control_stream(std::istream& in, const std::string& file_name, ControlSettings& settings,
                            const ReaderWindows& windows, Console& console) {
  Reading reading(file_name, settings, windows, console);
  std::string text;
  while (std::getline(in, text)) reading.record(std::move(text));
  return reading.finish();
}

RunType read_control_file(ControlSettings& settings, const ReaderWindows& windows, Console& console,
                          const std::filesystem::path& path) {
  std::error_code ec;
  std::ifstream in;
  if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::in);  // read-only: never creates
  if (!in.is_open()) fatal("ERROR: CANNOT OPEN CONTROL FILE " + path.string());
  return read_control_stream(in, path.string(), settings, windows, console);
}

RunType check_control_file(ControlSettings& settings, const ReaderWindows& windows, Console& console,
                           const std::filesystem::path& path, std::string_view missing_message) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) fatal(std::string(missing_message));
  return read_control_file(settings, windows, console, path);
}

}  // namespace kes
