#pragma once
// The run's control file `kestran.conf`: its 52 dotted keys, the settings
// they fill, the run type built from them, and the one reader shared by the solver, the
// preprocessor and the post-processor (which differ only in their ReaderWindows).
//
// Errors. Every stop of the reader is a kes::FatalError whose message is the whole text the user
// must see; nothing is printed on the console before the throw (the program's main() prints the
// message). Message lines carry no list-directed leading blank:
//   - missing required key, or keyword line with no accepted word, three lines:
//       "ERROR: VARIABLE:\n" + <key padded with blanks to 50 characters> + "\nNOT READ IN CORRECTLY"
//     and, for a key that no line gives, one more naming the file: "kestran.conf: THE KEY <key> IS
//     MISSING; THIS RUN NEEDS IT";
//   - check_control_file without the file: "ERROR: NO kestran.conf FILE !!" (solver, post) or the
//     message the caller passes (the preprocessor's "ERROR - NO kestran.conf FILE !");
//   - read_control_file without the file (the post-processor calls it directly): a message naming
//     the file, "ERROR: CANNOT OPEN CONTROL FILE kestran.conf"; the file is never created;
//   - a number that cannot be read: "ERROR: kestran.conf: KEY <key>: CANNOT READ <an integer|a real>
//     FROM \"<text found>\"" (the text found is the first free-form item of the line, or empty).
//   - a real that is not finite (NaN, Infinity) and a value outside its meaning (check_control_
//     values below): "ERROR: kestran.conf, LINE <n>: <key> = <value>: <what is wrong>";
//   - a line that looks like a key and is none (also a key followed by more letters of a key
//     word, "FLOW.MACHH"): "ERROR: kestran.conf, LINE <n>: <word> IS NOT A KEY OF kestran.conf;
//     THE NEAREST KEY IS <key>";
//   - a number or a name that runs on past column 80 (the item across column 80 is part of what
//     is read, or the value stands wholly beyond column 80): "ERROR: kestran.conf, LINE <n>:
//     <key>: THE LINE GOES ON PAST COLUMN 80 (\"<item>\" IN COLUMNS <a> TO <b>); ONLY COLUMNS 1
//     TO 80 ARE READ: ..."; keyword lines are read up to the value window only, so text past
//     column 80 never changes them, and a note that starts past column 80 after a whole number or
//     name is harmless;
//   - FLOW.ROTATION.AXIS with a value other than X, Y or Z: the value error above;
//   - SIM.MESH_FILENAME that names no file (blank, or only a comment): "ERROR: kestran.conf, LINE
//     <n>: SIM.MESH_FILENAME GIVES NO GRID FILE NAME: ...";
//   - the missing-key message is followed, where the file holds a line meant for the key, by one
//     more line naming it: "kestran.conf, LINE <n>: ..." (a near-miss spelling, a keyword line
//     with none of the accepted words, which it lists, or the key beyond the key window).
// Lines that do not stop the run go to the console as list-directed lines (leading blank):
//   " ERROR: ONLY SPALART-ALLMARAS TURBULENCE MODEL IMPLEMENTED" (turbulent run, other model), and
//   the echo of SIM.RESTART_PATH (a blank, then the 80-character name) -- both always written.
// Warnings, one line each, kept in settings.reading_warnings and written on the console at the
// end of the reading unless the caller keeps them (ControlWarnings::Keep) to write them itself:
//   - a line that holds no key (it is ignored): unkeyed_line_warning below;
//   - OUTPUT.VERBOSE with neither YES nor NO: "WARNING: kestran.conf, LINE <n>: OUTPUT.VERBOSE =
//     \"<value>\" HOLDS NEITHER YES NOR NO AND IS IGNORED: THE RUN STAYS VERBOSE (YES)" (or
//     "QUIET (NO)", the switch as the caller gave it).
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.hpp"

namespace kes {

// ---------------------------------------------------------------------------------------------
// Code words and codes.

// SIM.TYPE: kind of run.
enum class SimType { None, Steady, Unsteady, Aeroelastic };

// RunType, the integer code of the kind of run. A scoped enum: values compare with each other
// (`run_type >= RunType::UnsteadyRigid`), and run_type_code() gives the integer code.
enum class RunType : int {
  None = -1,                 // not yet read (never returned by a successful reading)
  Steady = 0,                // SIM.TYPE STEADY
  UnsteadyFixed = 1,         // UNSTEADY + SIM.UNSTEADY.TYPE FIXED
  UnsteadyRigid = 2,         // UNSTEADY + RIGID
  UnsteadyDeforming = 3,     // UNSTEADY + DEFORM
  AeroelasticStatic = 4,     // AERO + SIM.AERO.TYPE STATIC
  AeroelasticDynamic = 5,    // AERO + DYNAMIC
};
constexpr int run_type_code(RunType r) { return static_cast<int>(r); }

// The kinds of run that the programs branch on, each a range of run types named once here.
// A steady run (and a run type not yet read) is none of them.
// Runs that go step by step: the unsteady runs and both aeroelastic ones (run types 1 to 5).
constexpr bool runs_in_steps(RunType r) { return r >= RunType::UnsteadyFixed; }
// The unsteady runs of a fixed, rotating or deforming grid (run types 1 to 3).
constexpr bool is_unsteady(RunType r) {
  return r >= RunType::UnsteadyFixed && r <= RunType::UnsteadyDeforming;
}
// Runs whose grid moves: turned, deformed or both (run types 2 to 5).
constexpr bool moves_grid(RunType r) { return r >= RunType::UnsteadyRigid; }
// Runs whose grid deforms: prescribed deformation and both aeroelastic runs (run types 3 to 5).
constexpr bool deforms_grid(RunType r) { return r >= RunType::UnsteadyDeforming; }
// The aeroelastic runs, static and dynamic (run types 4 and 5).
constexpr bool is_aeroelastic(RunType r) { return r >= RunType::AeroelasticStatic; }

// MethodKey (4 characters): EULER -> "EULR", LAMINAR -> "LAMR", TURBULENT -> "TURB".
enum class MethodKey { None, EULR, LAMR, TURB };
// SchemeKey (3 characters): JAMESON -> "JAM", VANLEER -> "VAN", ROE -> "ROE".
enum class SchemeKey { None, JAM, VAN, ROE };
// TurbulenceModelKey (6 characters): SPALART-ALLMARAS -> "SPAALL", K-EPSILON -> "KEPSLN",
// K-OMEGA -> "KOMEGA", K-OMEGA-SST -> "KOMSST".
enum class TurbulenceModelKey { None, SPAALL, KEPSLN, KOMEGA, KOMSST };

// The code word as the control file's users write it; None gives blanks of the word's width.
std::string_view code_word(MethodKey key);
std::string_view code_word(SchemeKey key);
std::string_view code_word(TurbulenceModelKey key);

inline constexpr int kControlKeyCount = 52;

// ---------------------------------------------------------------------------------------------
// The settings. One field per key, in key-table order (the key's number in the comment).
// Fields start value-initialised; a reading leaves a field whose key is absent (and has no
// default) as the caller gave it. Names are stored with their leading blanks removed and their
// trailing blanks removed (the 80-character name is this text padded with blanks).
struct ControlSettings {
  SimType sim_type = SimType::None;        //  1 SIM.TYPE
  int unsteady_type = 0;                   //  2 SIM.UNSTEADY.TYPE: 0 fixed, 1 rigid, 2 deform
  int aero_type = 0;                       //  3 SIM.AERO.TYPE: 0 static, 1 dynamic
  int restart_switch = 0;                  //  4 SIM.RESTART: 0 new run, 1 restart
  double restart_theta = 0.0;              //  5 SIM.RESTART_THETA, degrees
  int num_periods = 0;                     //  6 SOLVER.NUM_PERIODS
  int period_timesteps = 0;                //  7 SOLVER.PERIOD_TIMESTEPS
  int num_samples = 0;                     //  8 SOLVER.NUM_SAMPLES
  int wall_pressure_type = 0;              //  9 SOLVER.WALL_PRESSURE_TYPE: 1ST 0, 2ND2 1, 2ND3 2, 3RD 3, PGRAD 4
  int wall_face_type = 0;                  // 10 SOLVER.WALL_FACE_TYPE: LINEAR 1, 3RD 2, COMBINED 3, UPWIND 4
  double mach = 0.0;                       // 11 FLOW.MACH
  double incidence = 0.0;                  // 12 FLOW.INCIDENCE, degrees as read
  double reynolds_number = 0.0;            // 13 FLOW.REYNOLDS_NUM, as read (not yet divided by the chord)
  int rotation_axis = 0;                   // 14 FLOW.ROTATION.AXIS: 1 x, 2 y, 3 z
  double rotation_omega = 0.0;             // 15 FLOW.ROTATION.OMEGA, the rotation rate as read
  double scale_length = 0.0;               // 16 SCALE.LENGTH
  double gamma = 0.0;                      // 17 SCALE.GAMMA
  double gas_constant = 0.0;               // 18 SCALE.GAS_CONSTANT
  double scale_temperature = 0.0;          // 19 SCALE.TEMPERATURE
  double scale_rho = 0.0;                  // 20 SCALE.RHO
  MethodKey method = MethodKey::None;      // 21 SOLVER.METHOD
  SchemeKey scheme = SchemeKey::None;      // 22 SOLVER.CONVECTIVE_SCHEME
  double cfl_scale = 0.0;                  // 23 SOLVER.CFL_SCALE times pseudo_time_cfl_factor(method)
  double resid_tolerance = 0.0;            // 24 SOLVER.RESID_TOLERANCE
  int max_cycles = 0;                      // 25 SOLVER.MAX_CYCLES
  int min_cycles = 0;                      // 26 SOLVER.MIN_CYCLES
  double chord = 0.0;                      // 27 SOLVER.CHORD
  double span = 0.0;                       // 28 SOLVER.SPAN
  double moment_centre_x = 0.0;            // 29 SOLVER.MOMENT_CENTRE.X
  double moment_centre_y = 0.0;            // 30 SOLVER.MOMENT_CENTRE.Y
  double moment_centre_z = 0.0;            // 31 SOLVER.MOMENT_CENTRE.Z
  int multigrid_num_levels = 0;            // 32 SOLVER.MULTIGRID.NUM_LEVELS, as read
  bool multigrid_switch = false;           //    derived: NUM_LEVELS >= 2 (only this is passed on)
  double prolong_min = 0.0;                // 33 SOLVER.MULTIGRID.PROLONG_MIN
  double prolong_max = 0.0;                // 34 SOLVER.MULTIGRID.PROLONG_MAX
  double prolong_cfl = 0.0;                // 35 SOLVER.MULTIGRID.PROLONG_CFL
  int multigrid_start = 0;                 // 36 SOLVER.MULTIGRID.START
  int multigrid_finish = 0;                // 37 SOLVER.MULTIGRID.FINISH
  int quiet_switch = 0;                    // 38 OUTPUT.VERBOSE: NO -> 1 (quiet), YES -> 0; before
                                           //    any reading 0 (verbose), our choice
  int steady_soln_freq = 0;                // 39 OUTPUT.STEADY.SOLN_FREQ
  int steady_vort_freq = 0;                // 40 OUTPUT.STEADY.VORT_FREQ
  int steady_state_freq = 0;               // 41 OUTPUT.STEADY.STATE_FREQ
  double unsteady_soln_period = 0.0;       // 42 OUTPUT.UNSTEADY.SOLN_PERIOD
  double unsteady_vort_period = 0.0;       // 43 OUTPUT.UNSTEADY.VORT_PERIOD
  double unsteady_state_period = 0.0;      // 44 OUTPUT.UNSTEADY.STATE_PERIOD
  std::string mesh_filename;               // 45 SIM.MESH_FILENAME (name)
  std::string restart_path;                // 46 SIM.RESTART_PATH (name)
  int restart_output_num = 0;              // 47 SIM.RESTART_OUTPUT_NUM
  std::string output_filename;             // 48 OUTPUT.FILENAME (name): the run log
  int stages = 0;                          // 49 SOLVER.STAGES (default 4 for JAM, else 5)
  double prolong_min_turbmodel = 0.0;      // 50 SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL
  double prolong_max_turbmodel = 0.0;      // 51 SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL
  TurbulenceModelKey turbulence_model = TurbulenceModelKey::None;  // 52 SOLVER.TURBULENCE_MODEL

  RunType run_type = RunType::None;          // derived: the value read_control_file returns
  // Derived: the line of the file that gave each key (index key number - 1; 0 for a key no line
  // gives), for the refusals that later checks name by line.
  std::array<int, kControlKeyCount> key_lines{};
  // Derived: the reading's warnings, one message line each, in line order (see the top of this
  // header). Each reading replaces them.
  std::vector<std::string> reading_warnings;
};

// The pseudo-time CFL factor of a run's method. The viscous terms (LAMR, TURB) narrow the stable
// pseudo-time step, so viscous runs march at half the SOLVER.CFL_SCALE of the control file and
// inviscid (EULR) runs at the whole of it. The reader applies the factor: after a reading,
// settings.cfl_scale is the file's value times this factor, the scale the local time step uses;
// a message that quotes the control file's value divides by the factor.
constexpr double pseudo_time_cfl_factor(MethodKey method) { return method == MethodKey::EULR ? 1.0 : 0.5; }

// The text up to (not including) the first blank of a name, as the suite uses the grid name, the
// restart path and the coupling names ("the name up to its first blank").
std::string name_up_to_blank(std::string_view name);

// ---------------------------------------------------------------------------------------------
// The key table, for programs that list or write keys.
enum class KeyKind { Integer, Real, Keyword, Name };
struct ControlKey {
  int number;              // 1..52, the table order
  std::string_view text;   // e.g. "SOLVER.MULTIGRID.NUM_LEVELS"
  KeyKind kind;
};
const std::array<ControlKey, kControlKeyCount>& control_keys();

// ---------------------------------------------------------------------------------------------
// Value checks shared by the suite's control-file readers (kestran.conf, tarvel.conf). A refusal
// names the file, the line the value came from (0: a default, no line), the key and the value.

// "kestran.conf, LINE 12" (or "kestran.conf" for line 0).
std::string setting_place(std::string_view file, int line);
// FatalError "ERROR: <place>: <key> = <value>: <why>".
[[noreturn]] void refuse_setting(std::string_view file, int line, std::string_view key,
                                 std::string_view value, std::string_view why);
// A number line holds exactly one value: FatalError "ERROR: <place>: KEY <key>: ONE VALUE
// EXPECTED, FOUND \"<line>\"" otherwise.
void check_one_value(std::string_view file, int line, std::string_view key, std::size_t items,
                     std::string_view text);
// NaN and Infinity are refused: "... NOT A FINITE NUMBER".
void check_finite(std::string_view file, int line, std::string_view key, double value);
// The value must lie in [low, high]: "... MUST LIE FROM <low> TO <high>" and the reason.
void check_range(std::string_view file, int line, std::string_view key, double value, double low,
                 double high, std::string_view why = {});
void check_range(std::string_view file, int line, std::string_view key, long long value,
                 long long low, long long high, std::string_view why = {});
// Edit distance between two texts (insertions, deletions, substitutions, transpositions of
// neighbours), and the nearest of `candidates` to `word` (ties: the first).
int edit_distance(std::string_view a, std::string_view b);
std::string_view nearest_word(std::string_view word, const std::vector<std::string_view>& candidates);

// A line of a control file that holds no key: comment lines (the first non-blank character "#")
// and blank lines do not count; anything else without a key in the key window is read as the
// readers' rules say, ignored, and warned of once per program run, naming the nearest key.
// `work` is the line's working copy (upper-cased, comment blanked, 80 columns), `raw` the line as
// read (for its text and for what it holds past column 80), `keys` the file's keys (upper case)
// and `key_window` the last column at which a key may start.
struct UnkeyedLine {
  int line = 0;
  std::string text;            // the line as written, its comment removed, blanks run together
  std::string_view key;        // the key standing beyond the key window, or the nearest key
  int key_column = 0;          // the column (from 1) of that key beyond the window; 0: nearest
};
// Whether the line is one: false for comment and blank lines (a line whose only text is past
// column 80 in a comment included).
bool holds_text(std::string_view work, std::string_view raw);
UnkeyedLine unkeyed_line(int line, std::string_view work, std::string_view raw,
                         const std::vector<std::string_view>& keys, int key_window);
// The key nearest to a line's text, ignoring case. Of its first word (blanks, tabs, "=" and ","
// separate words) and of its first two words joined by a dot: the key whose last dotted parts they
// are ("STAGES = 5": SOLVER.STAGES; "SOLVER STAGES 5": SOLVER.STAGES), the most parts matched
// winning; else the key whose last part such a word of three letters or more begins ("CFL 2":
// SOLVER.CFL_SCALE), the shortest part winning; else the nearest_word over `keys` of either,
// whichever lies nearer by edit distance ("SOLVER_STAGES = 5": SOLVER.STAGES).
std::string_view nearest_key_of_line(std::string_view text, const std::vector<std::string_view>& keys);
// "WARNING: <file>, LINE <n>: \"<text>\" HOLDS NO KEY AND IS IGNORED; THE NEAREST KEY IS <key>",
// or for a key beyond the key window "WARNING: <file>, LINE <n>: \"<text>\" HOLDS NO KEY IN
// COLUMNS 1 TO <window> AND IS IGNORED: <key> STARTS IN COLUMN <c>".
std::string unkeyed_line_warning(std::string_view file, const UnkeyedLine& u, int key_window);

// Bounds of the settings of kestran.conf, for the messages and the tests.
inline constexpr int kMaxCyclesLimit = 1000000;  // the cycle history holds 24 reals per cycle
inline constexpr int kNumSamplesLimit = kMaxCyclesLimit;
inline constexpr double kMaxMach = 100.0;
inline constexpr double kMaxCflScale = 100.0;
inline constexpr double kMaxProlongFactor = 2.0;  // PROLONG_MIN, PROLONG_MAX, PROLONG_CFL (and TURBMODEL)
inline constexpr double kMaxLength = 1.0e6;       // chord, span, moment centre, in grid units
inline constexpr double kMinChord = 1.0e-6;
inline constexpr double kMinSpan = 1.0e-6;
inline constexpr int kMaxMultigridLevels = 8;
inline constexpr int kMaxSweeps = 1000;           // SOLVER.MULTIGRID.START and FINISH

// Every setting of a reading checked for a meaning, by run type; `lines` gives the line of each
// key (index key number - 1; 0 for a default). read_control_file calls it after the required-key
// checks, so every program that reads kestran.conf refuses the same values with the same
// messages:
//   FLOW.MACH 0 to kMaxMach (a steady run without rotation needs a positive one); FLOW.INCIDENCE
//   -360 to 360; SOLVER.CFL_SCALE above 0, at most kMaxCflScale; SOLVER.RESID_TOLERANCE above 0;
//   SOLVER.CHORD kMinChord to kMaxLength; SOLVER.MOMENT_CENTRE.X/Y/Z at most kMaxLength in magnitude; FLOW.ROTATION.OMEGA at most
//   kMaxMach / SOLVER.CHORD in magnitude; FLOW.REYNOLDS_NUM above 0 in viscous runs;
//   SOLVER.MAX_CYCLES 1 to
//   kMaxCyclesLimit, SOLVER.MIN_CYCLES 0 to SOLVER.MAX_CYCLES, SOLVER.NUM_SAMPLES 1 (2 in a steady
//   run) to kNumSamplesLimit; SOLVER.MULTIGRID.NUM_LEVELS 1 to kMaxMultigridLevels; PROLONG_MIN,
//   PROLONG_MAX, PROLONG_CFL (and the TURBMODEL pair in turbulent runs) above 0, at most
//   kMaxProlongFactor; START and FINISH 1 to kMaxSweeps; in steady runs OUTPUT.STEADY.SOLN_FREQ,
//   VORT_FREQ and STATE_FREQ 1 or more.
void check_control_values(const ControlSettings& settings, std::string_view file,
                          const std::array<int, 52>& lines);

// The checks that hold on three-dimensional grids only, for the solver once its grid scan knows
// the grid: SOLVER.SPAN kMinSpan to kMaxLength (a two-dimensional grid puts its own cell width in
// the span's place, so any value serves there). The lines are settings.key_lines.
void check_three_dimensional_values(const ControlSettings& settings, std::string_view file);

// The convective scheme the settings ask for and what it can run: a scheme the suite has, a wall
// pressure it defines (PGRAD is read but defined for none), and no moving grid or rotating frame
// for the central scheme (it has no grid-speed terms). The solver refuses these at set-up and
// the post-processor refuses the same control files: FatalError "ERROR: kestran.conf:
// SOLVER.CONVECTIVE_SCHEME NOT RECOGNISED: ...", "ERROR: kestran.conf: SOLVER.WALL_PRESSURE_TYPE
// PGRAD IS NOT DEFINED ...", "ERROR: kestran.conf: SOLVER.CONVECTIVE_SCHEME = JAMESON: THE JAMESON
// CENTRAL SCHEME HAS NO GRID-SPEED OR ROTATING-FRAME TERMS: ...".
void check_convective_scheme(SchemeKey scheme, int wall_pressure_type, RunType run_type,
                             double rotation_omega);
void check_convective_scheme(const ControlSettings& settings);

// ---------------------------------------------------------------------------------------------
// The reader's two settings.
struct ReaderWindows {
  int key_window;    // last column (1-based) at which a key may start
  int value_window;  // last column searched for keyword values and for "="
};
inline constexpr ReaderWindows kSolverWindows{43, 65};        // solver and post-processor
inline constexpr ReaderWindows kPostWindows{43, 65};          // same as the solver
inline constexpr ReaderWindows kPreprocessorWindows{50, 70};  // preprocessor

inline constexpr std::string_view kControlFileName = "kestran.conf";
inline constexpr std::string_view kNoControlFileMessage = "ERROR: NO kestran.conf FILE !!";
inline constexpr std::string_view kSpalartOnlyMessage =
    "ERROR: ONLY SPALART-ALLMARAS TURBULENCE MODEL IMPLEMENTED";

// What a reading does with its warnings (settings.reading_warnings): writes them on the console
// when the reading has ended, or keeps them for the caller to write (the solver, which reads the
// file twice and writes them once, on the console and in its run log).
enum class ControlWarnings { Write, Keep };

// Reads the control file (default `kestran.conf` in the current folder; opened read-only, never
// created), fills `settings`, applies run type, defaults, required-key checks and derived
// settings (the CFL scale times pseudo_time_cfl_factor), stores the run type in
// settings.run_type and returns it.
// Settings that the case input adjusts later (Reynolds number / chord, fixed SCALE values below
// run type 4, MULTIGRID.START for restarts, routing of OMEGA, incidence to radians) are NOT
// applied here. FatalError as described at the top of this header.
RunType read_control_file(ControlSettings& settings, const ReaderWindows& windows,
                          Console& console,
                          const std::filesystem::path& path = std::filesystem::path(kControlFileName),
                          ControlWarnings warnings = ControlWarnings::Write);

// The presence check: FatalError(missing_message) when the file does not exist, else
// read_control_file. The solver uses the default message; the preprocessor passes its own.
RunType check_control_file(ControlSettings& settings, const ReaderWindows& windows,
                           Console& console,
                           const std::filesystem::path& path = std::filesystem::path(kControlFileName),
                           std::string_view missing_message = kNoControlFileMessage,
                           ControlWarnings warnings = ControlWarnings::Write);

// Reads the control file from an open stream (tests; `file_name` is used in messages).
RunType read_control_stream(std::istream& in, const std::string& file_name,
                            ControlSettings& settings, const ReaderWindows& windows,
                            Console& console, ControlWarnings warnings = ControlWarnings::Write);

// ---------------------------------------------------------------------------------------------
// Upper-cases the first 80 characters of `line` in place: bytes 'a'..'z' lose 32, everything
// else stays. Characters after column 80 are left alone.
void upper_case_line(std::string& line);

}  // namespace kes
