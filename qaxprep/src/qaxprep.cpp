/*
 * Runs the question-and-answer session and turns its answers into the fixed-column records of the
 * input files. Dialogue::run asks for the run name first, because the files can be created only
 * then; .SIR and .NAM records are written while the questions go on, whereas .QIN is built by
 * qin_records from the complete RunValues at the end. The files are put in place by one close()
 * after the last record. If a FatalError breaks the session off, qaxprep_main abandons whatever
 * was created and reports that with the error.
 */
#include "qaxprep/qaxprep.hpp"

#include <cmath>
#include <functional>
#include <optional>

#include "common/error.hpp"
#include "common/format.hpp"

namespace kes::qaxprep {

namespace fs = std::filesystem;

namespace {

// The letters and digits of every name check, in table order; Y, y, D and d of this table are
// the letters the yes and default answers are compared with.
constexpr char kAlphanumeric[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The answer must hold at least one character; text_field ensures this by padding, so an empty
// line arrives as a blank and counts as no.
bool is_yes(const std::string& answer) { return answer[0] == 'Y' || answer[0] == 'y'; }
bool is_default(const std::string& answer) { return answer[0] == 'D' || answer[0] == 'd'; }

// The two kinds of console line: S is an empty line and then the text (which brings its own
// leading blank); L is one blank and then the text.
struct Screen {
  kes::Console& console;
  void S(const std::string& text) {
    console.line("");
    console.line(text);
  }
  void L(const std::string& text) { console.line(" " + text); }
};

// These texts bring their own leading blank because they are shown through S, which adds none.
constexpr const char* kInputError = " ***INPUT ERROR*** ";
constexpr const char* kLowerInputError = " ***Input error***";
constexpr const char* kNotFinite = " Input error, the value is not a finite number, re-enter.";
constexpr const char* kNotZeroOrOne = " Character input is neither 0 nor 1.";
constexpr const char* kNotAlphanumeric = " File name entered included non-alphanumeric character.";

// The name up to the first blank of `field`.
std::string up_to_blank(const std::string& field) { return field.substr(0, field.find(' ')); }

bool all_alphanumeric(const std::string& name) {
  for (char c : name)
    if (!is_alphanumeric(c)) return false;
  return true;
}

// Holds the state of one session: the questions fill v_, and files_ receives records as soon as
// their answers are known. screen_ and answers_ work on the same console, so prompts and answers
// stay in step. Each ask method repeats its question until the answer is acceptable; only the end
// of input, thrown by AnswerReader, leaves such a loop early.
class Dialogue {
 public:
  Dialogue(kes::Console& console, const fs::path& folder)
      : console_(console), screen_{console}, answers_(console), folder_(folder) {}

  void run();

 private:
  void ask_run_name();
  void ask_title();
  int ask_zero_or_one(const char* question);
  void ask_dump_name();
  bool ask_yes_no(const char* question);
  // Asks a real question until `refusal` returns no message. A refused answer shows its message
  // (when not empty); the question is shown again when `reprompt` is set, else the next answer
  // is read without it. An unreadable answer shows the input error and the question again.
  float ask_real(const std::vector<const char*>& question,
                 const std::function<std::optional<const char*>(float)>& refusal, bool reprompt);
  void ask_icl();
  void change_defaults();

  kes::Console& console_;
  Screen screen_;
  AnswerReader answers_;
  fs::path folder_;
  RunValues v_;
  // Empty until the run name is accepted; qaxprep_main uses this to tell whether there are files
  // to abandon.
  std::optional<QaxFiles> files_;

  // The error handler in qaxprep_main needs files_ and v_.runname after run() has thrown.
  friend void kes::qaxprep::qaxprep_main(kes::Console&, const fs::path&);
};

void Dialogue::ask_run_name() {
  for (;;) {
    screen_.L("   ");
    screen_.L("Enter name to be used for QAX input/output files - max 8 characters.");
    screen_.L("(File name extensions are attached by this program.)");
    const std::string field = answers_.text(20);
    // Twenty columns are read so that a name longer than 8 is noticed and not cut: anything in
    // columns 9 to 20 repeats the question, without a message.
    if (field.find_first_not_of(' ', 8) != std::string::npos) continue;
    if (field[0] == ' ') continue;
    // An inner blank ends the name, so "AB CD" is accepted as AB.
    const std::string name = up_to_blank(field.substr(0, 8));
    if (!all_alphanumeric(name)) {
      screen_.S(kInputError);
      screen_.S(kNotAlphanumeric);
      continue;
    }
    v_.runname = name;
    return;
  }
}

void Dialogue::ask_title() {
  for (;;) {
    screen_.S(" Enter title of QAX run, up to 68 characters.");
    // The 20 columns beyond the limit are read only to detect an overlong title; text after column
    // 88 is not seen.
    const std::string field = answers_.text(68 + 20);
    if (field.find_first_not_of(' ', 68) != std::string::npos) {
      screen_.S(kInputError);
      screen_.S(" Title input is too long.");
      continue;
    }
    v_.title = field.substr(0, 68);
    return;
  }
}

int Dialogue::ask_zero_or_one(const char* question) {
  for (;;) {
    screen_.S(question);
    // Only the first column counts and a blank field reads as 0, so an empty line chooses 0 and
    // "12" is taken as 1.
    const auto value = answers_.integer(1);
    if (value && (*value == 0 || *value == 1)) return *value;
    screen_.S(kInputError);
    screen_.S(kNotZeroOrOne);
  }
}

void Dialogue::ask_dump_name() {
  for (;;) {
    screen_.S(" Enter name of binary dump file from which to continue.");
    screen_.S(" If more than 8 alphanumeric characters are entered, only the first 8 are read. "
              "A space terminates name read.");
    screen_.S(" (The extension .UNF is added to the name entered.)");
    // Unlike the run name, a longer name is cut to 8 characters without complaint, as the prompt
    // announces.
    const std::string field = answers_.text(8);
    const std::string name = up_to_blank(field);
    if (field[0] == ' ' || !all_alphanumeric(name)) {
      screen_.S(kInputError);
      screen_.S(kNotAlphanumeric);
      continue;
    }
    // This takes the same place in .NAM, straight after the INEW record, that the coordinates file
    // name takes in a new run.
    files_->nam(name + ".UNF");
    return;
  }
}

bool Dialogue::ask_yes_no(const char* question) {
  // A one-character text answer is always readable; only the end of input can break it off.
  screen_.S(question);
  return is_yes(answers_.text(1));
}

float Dialogue::ask_real(const std::vector<const char*>& question,
                         const std::function<std::optional<const char*>(float)>& refusal,
                         bool reprompt) {
  // Tells whether the question is due before the next read. It starts true, is set again by an
  // unreadable answer, and follows `reprompt` after a refused one, where the message itself may
  // already ask for the value again.
  bool show = true;
  for (;;) {
    if (show)
      for (const char* line : question) screen_.S(line);
    const auto value = answers_.real();
    if (!value) {
      screen_.S(kLowerInputError);
      show = true;
      continue;
    }
    // The input file carries fixed fields: a value that is not finite would be written as
    // "Infinity" or "NaN", which the method cannot read.
    if (!std::isfinite(*value)) {
      screen_.S(kNotFinite);
      show = true;
      continue;
    }
    // The refusal has three outcomes: no value accepts the answer, an empty text refuses it
    // silently, and any other text is shown as the reason.
    const auto message = refusal(*value);
    if (!message) return *value;
    if (**message) screen_.S(*message);
    show = reprompt;
  }
}

void Dialogue::ask_icl() {
  for (;;) {
    screen_.S(" Enter ICL, ICL = 1 if a given CL is required ");
    screen_.S("            ICL = 0 if a given incidence is required");
    const auto value = answers_.integer(1);
    if (value && (*value == 0 || *value == 1)) {
      v_.icl = *value;
      return;
    }
    screen_.S(kNotZeroOrOne);
  }
}

// One numerical parameter of the defaults dialogue.
struct Parameter {
  std::vector<const char*> lines;  // description and default lines
  const char* prompt;
  const char* range_message;       // nullptr: refused silently
  bool viscous_only;
  int width;                       // integer width; 0 for a real
  int* integer = nullptr;
  int* twice = nullptr;            // receives twice the integer read, before the range test
  bool (*integer_ok)(int) = nullptr;
  float* real = nullptr;
  bool (*real_ok)(float) = nullptr;
};

// Goes through the table of numerical parameters in order and offers each one for change. A
// parameter answered with d or D keeps the value it has on entry, so run() must set the defaults
// before calling this. The default values are also spelled out in the prompt texts, which have to
// follow any change to the initialisers of RunValues.
void Dialogue::change_defaults() {
  // A one-character text answer is always readable; only the end of input breaks it off.
  screen_.L("    ");
  screen_.L("Are any default parameters to be changed? ");
  screen_.L("(Enter y or Y for yes, otherwise any other character.)");
  if (!is_yes(answers_.text(1))) return;
  screen_.L("If parameter to be set to default value, enter d orD,");
  screen_.L("otherwise enter any other character.");

  // The rows are positional: after the texts come viscous_only, width, integer, twice, integer_ok,
  // real and real_ok. A new row must keep this order, with nullptr in the places it skips.
  const Parameter parameters[] = {
      {{"Number of fine-mesh grid lines around aerofoil, NSG.",
        "(NSG=160, by default. Enter other than d or D to change.)",
        "(Any change is ineffective for a continuation run.)"},
       "Enter NSG, must be even and between 96 and 160.", nullptr, false, 3, &v_.nsg, nullptr,
       [](int n) { return n % 2 == 0 && n >= 96 && n <= 160; }},
      {{"Number of coarse-mesh iterations, NSC.",
        "(NSC=100, by default. Enter other than d or D to change.)"},
       "Enter NSC. NSC must 0 or greater.", nullptr, false, 5, &v_.nsc, nullptr,
       [](int n) { return n >= 0; }},
      {{"Number of fine-mesh iterations, NSF.",
        "(NSF=200, by default. Enter other than d or D to change.)"},
       "Enter NSF. NSF must be greater than 0.", nullptr, false, 5, &v_.nsf, nullptr,
       [](int n) { return n >= 1; }},
      {{"Over-relaxation parameter, XS.",
        "(XS=1.9, by default. Enter other than d or D to change.)"},
       "Enter XS.", "Entered value of XS outside range 0 to 2.", false, 0, nullptr, nullptr,
       nullptr, &v_.xs, [](float x) { return x > 0.0f && x <= 2.0f; }},
      {{"Under-relaxation parameter, XM.",
        "(XM=1.0, by default. Enter other than d or D to change.)"},
       "Enter XM.", "Entered value of XM outside range 0 to 1.", false, 0, nullptr, nullptr,
       nullptr, &v_.xm, [](float x) { return x > 0.0f && x <= 1.0f; }},
      {{"Relaxation factor for boundary-layer (coarse mesh),GVISCC.",
        "(GVISCC=0.15, by default. Enter other than d or D to change.)"},
       "Enter GVISCC.", "Entered value of GVISCC outside range 0 to 0.5.", true, 0, nullptr,
       nullptr, nullptr, &v_.gviscc, [](float x) { return x > 0.0f && x <= 0.5f; }},
      {{"Number of inviscid flow iterations between successive ",
        "boundary layer calculations (coarse mesh), NVISCC.",
        "(NVISCC=5, by default. Enter other than d or D to change.)"},
       "Enter NVISCC.", "Entered value of NVISCC outside range 1 to 20.", true, 5, &v_.nviscc,
       &v_.nviscc2, [](int n) { return n >= 1 && n <= 20; }},
      {{"Relaxation factor for boundary-layer (fine mesh), GVISCF.",
        "(GVISCF=0.075, by default. Enter other than d or Dto change.)"},
       "Enter GVISCF", "Entered value of GVISCF outside range 0 to 0.5.", true, 0, nullptr,
       nullptr, nullptr, &v_.gviscf, [](float x) { return x > 0.0f && x <= 0.5f; }},
      {{"Number of inviscid flow iterations between successive ",
        "boundary layer calculations (fine mesh), NVISCF.",
        "(NVISCF=5, by default. Enter other than d or D to change.)"},
       "Enter NVISCF.", "Entered value of NVISC5 outside range 1 to 20.", true, 5, &v_.nviscf,
       &v_.nviscf2, [](int n) { return n >= 1 && n <= 20; }},
      {{"Increment in non-dimensional momentum thickness at XTU, DD21",
        "(DD21=0, by default. Enter other than d or D to change.)"},
       "Enter DD21.", "Entered value of DD21 outside range 0 to 0.01.", true, 0, nullptr, nullptr,
       nullptr, &v_.dd21, [](float x) { return x >= 0.0f && x <= 0.01f; }},
      {{"Increment in non-dimensional momentum thickness at XTL, DD22",
        "(DD22=0, by default. Enter other than d or D to change.)"},
       "Enter DD22.", "Entered value of DD22 outside range 0 to 0.01.", true, 0, nullptr, nullptr,
       nullptr, &v_.dd22, [](float x) { return x >= 0.0f && x <= 0.01f; }},
      {{"Artificial viscosity parameter, EP.",
        "(EP=0.8, by default. Enter other than d or D to change.)"},
       "Enter EP.", "Entered value of EP outside range 0 to 1.", false, 0, nullptr, nullptr,
       nullptr, &v_.ep, [](float x) { return x >= 0.0f && x <= 1.0f; }},
      {{"Partially-conservative parameter, QCP.",
        "(QCP=0.25, by default. Enter other than d or D to change.)"},
       "Enter QCP", "Entered value of QCP outside range 0 to 1.", false, 0, nullptr, nullptr,
       nullptr, &v_.qcp, [](float x) { return x >= 0.0f && x <= 1.0f; }},
  };

  for (const Parameter& p : parameters) {
    // In an inviscid run the boundary-layer parameters are not offered and keep their defaults.
    if (p.viscous_only && v_.ivisc != 1) continue;
    screen_.L("   ");
    for (const char* line : p.lines) screen_.L(line);
    // Any other answer, an empty line included, leads to the value loop, which ends only with an
    // accepted number; the default can then be had only by typing it.
    if (is_default(answers_.text(1))) continue;
    for (;;) {
      screen_.L(p.prompt);
      if (p.width > 0) {
        const auto value = answers_.integer(p.width);
        if (!value) {
          screen_.S(kLowerInputError);
          continue;
        }
        *p.integer = *value;
        // Keeps the pair of counts in step: NVISCC = 8 makes nviscc2 16. The value is stored
        // before the range test, but the loop goes on until a later answer overwrites a refused
        // one. With five columns the largest product is 199998, which fits an int.
        if (p.twice) *p.twice = 2 * *value;
        if (p.integer_ok(*value)) break;
      } else {
        const auto value = answers_.real();
        if (!value) {
          screen_.S(kLowerInputError);
          continue;
        }
        if (!std::isfinite(*value)) {
          screen_.S(kNotFinite);
          continue;
        }
        *p.real = *value;
        if (p.real_ok(*value)) break;
      }
      // Parameters without a message are refused silently: an empty line for NSF reads as 0, fails
      // the test and simply brings the prompt back.
      if (p.range_message) screen_.L(p.range_message);
    }
  }
}

// The order of the questions is also the order of the .NAM records: eight file names, INEW, the
// dump or coordinates file name, IDUMP and IGRID, twelve in all. Moving a question that writes a
// record therefore changes the file.
void Dialogue::run() {
  ask_run_name();
  files_.emplace(v_.runname, folder_);
  files_->sir(v_.runname);
  for (const std::string& name : nam_file_names(v_.runname)) files_->nam(name);

  ask_title();
  v_.ivisc = ask_zero_or_one(" Enter 0 for an inviscid run, 1 for a viscous run.");
  v_.inew = ask_zero_or_one(" Enter 0 for continuation run, 1 for a new run (with mapping).");
  files_->nam(kes::fmt::I(v_.inew, 1));

  // A continuation run skips the slope and grid questions, so islope and igrid keep their initial
  // 0, and that 0 is what the IGRID record then carries.
  if (v_.inew == 0) {
    ask_dump_name();
  } else {
    ask_coordinates_file_name(console_, answers_, *files_);
    // The sense is reversed here compared with igrid and idump: yes gives 0 and no gives 1.
    v_.islope =
        ask_yes_no(" Is table of aerofoil slopes etc. to be output? Enter y(es) or n(o).")
            ? 0 : 1;
    v_.igrid = ask_yes_no(" Is file of grid data to be produced? Enter y(es) or no).")
                   ? 1 : 0;
  }
  v_.idump = ask_yes_no(" Is a binary dump to be output? Enter y(es) or n(o).") ? 1 : 0;
  files_->nam(kes::fmt::I(v_.idump, 1));
  files_->nam(kes::fmt::I(v_.igrid, 1));

  // Flow conditions.
  v_.mach = ask_real({" Enter Mach number."},
                     [](float m) -> std::optional<const char*> {
                       // The limits are float constants, so a typed 0.05 becomes the same float as
                       // the limit and is accepted.
                       if (m < 0.05f) return " Input error, Mach number entered is less than 0.05.";
                       if (m > 0.95f)
                         return " Input error, Mach number entered is greater than 0.95.";
                       return std::nullopt;
                     },
                     true);
  v_.alpha = ask_real({" Enter incidence in deg, required or starting value."},
                      [](float a) -> std::optional<const char*> {
                        // The empty text refuses the value without a reason; the question alone
                        // comes back.
                        if (a < -20.0f || a > 20.0f) return "";
                        return std::nullopt;
                      },
                      true);
  if (v_.ivisc == 1) {
    // An inviscid run never gets here, so its icl and cl stay 0 in the stage control record.
    ask_icl();
    if (v_.icl == 1)
      v_.cl = ask_real({" Enter required value of CL."},
                       [](float c) -> std::optional<const char*> {
                         // CL is written in F10.4: larger values would fill it with asterisks.
                         if (kes::fmt::F(static_cast<double>(c), 10, 4).find('*') != std::string::npos)
                           return " Input error, CL does not fit its field (F10.4), re-enter CL.";
                         // Five digits before the point are the most that fit: 99999 takes the ten
                         // columns as 99999.0000, while 100000 needs eleven.
                         return std::nullopt;
                       },
                       true);
    v_.r = ask_real({" Enter R based on chord, DIVIDED BY 1 MILLION."},
                    [](float r) -> std::optional<const char*> {
                      if (r < 0.1f) return " R must equal or exceed 100000, re-enter R.";
                      // R times one million is written in E10.3: it must stay a finite number.
                      if (!std::isfinite(r * 1000000.0f)) return " R is too large, re-enter R.";
                      return std::nullopt;
                    },
                    false);
    // The answer is in millions: 6.5 gives a Reynolds number of 6500000, and the lowest accepted
    // answer, 0.1, gives 100000.
    v_.re = v_.r * 1000000.0f;
    v_.xtu = ask_real({" Enter XTU."},
                      [](float x) -> std::optional<const char*> {
                        if (x < 0.01f || x > 1.0f) return " XTU outside range 0.01,1. Re-enter XTU.";
                        return std::nullopt;
                      },
                      false);
    v_.xtl = ask_real({" Enter XTL."},
                      [](float x) -> std::optional<const char*> {
                        if (x < 0.01f || x > 1.0f) return " XTL outside range 0.01,1. Re-enter XTL.";
                        return std::nullopt;
                      },
                      false);
  }

  // The numerical parameters take their defaults here, whatever came before.
  if (v_.icl == 0) v_.cl = 0.0f;
  // A freshly built RunValues supplies the defaults, so the numbers are not repeated here. A
  // numerical parameter added to RunValues needs its own line in this list, and the list must stay
  // before change_defaults, or it would undo the user's changes.
  const RunValues defaults;
  v_.nsg = defaults.nsg;
  v_.nsc = defaults.nsc;
  v_.nsf = defaults.nsf;
  v_.xs = defaults.xs;
  v_.xm = defaults.xm;
  v_.ep = defaults.ep;
  v_.qcp = defaults.qcp;
  v_.gviscc = defaults.gviscc;
  v_.gviscf = defaults.gviscf;
  v_.nviscc = defaults.nviscc;
  v_.nviscf = defaults.nviscf;
  v_.nviscc2 = defaults.nviscc2;
  v_.nviscf2 = defaults.nviscf2;
  v_.dd21 = defaults.dd21;
  v_.dd22 = defaults.dd22;
  change_defaults();

  // Written only now because the records combine answers from the whole dialogue.
  for (const std::string& record : qin_records(v_)) files_->qin(record);
  files_->close();
}

}  // namespace

void is_alphanumeric(char c, int& flag) {
  // The flag is inverted, with 0 meaning a match. The scan stops at the table's terminator, so a
  // null character is never matched, and the result does not depend on the locale.
  flag = 1;
  for (const char* t = kAlphanumeric; *t; ++t)
    if (*t == c) flag = 0;
}

bool is_alphanumeric(char c) {
  int flag = 1;
  is_alphanumeric(c, flag);
  return flag == 0;
}

// Members are initialised in the order of their declaration, so the paths must stay declared
// before the WholeFile members that are built from them.
QaxFiles::QaxFiles(const std::string& runname, const fs::path& folder)
    : nam_path_(folder / (runname + ".NAM")),
      qin_path_(folder / (runname + ".QIN")),
      sir_path_(folder / (runname + ".SIR")),
      nam_(nam_path_, true),
      qin_(qin_path_, true),
      sir_(sir_path_, true) {}

void QaxFiles::put(std::ofstream& out, const fs::path& path, const std::string& record) {
  out << record << '\n';
  // The stream is buffered, so a full disk may show up only at a later record or in close().
  if (!out) fatal("qaxprep: cannot write " + path.string());
}

void QaxFiles::close() {
  for (kes::WholeFile* f : {&nam_, &sir_, &qin_}) f->commit();
}

void QaxFiles::remove() {
  for (kes::WholeFile* f : {&nam_, &sir_, &qin_}) f->abandon();
}

std::vector<std::string> nam_file_names(const std::string& runname) {
  std::vector<std::string> names;
  for (const char* ext : {".NAM", ".QIN", ".IEH", ".VEH", ".FUL", ".BRF", ".GRD", ".UNF"})
    names.push_back(runname + ext);
  return names;
}

// Works with one-based columns: b is the first blank, or 13 when all 12 columns are filled, n the
// length, d the number of dots and p the column of the last dot. "wing.dat" gives b = 9, n = 8, d
// = 1 and p = 5, so four characters stand before the dot and n - p = 3 after it. The tests form a
// chain and the first that fails supplies the message.
std::string ask_coordinates_file_name(kes::Console& console, AnswerReader& answers,
                                      QaxFiles& files) {
  Screen screen{console};
  for (;;) {
    screen.S(" Enter name of aerofoil coordinates file, WITH any extension.");
    console.line(" (Only alphanumeric characters are allowed.)");
    const std::string field = answers.text(12);
    const std::size_t blank = field.find(' ');
    const int b = blank == std::string::npos ? 13 : static_cast<int>(blank) + 1;
    const int n = b - 1;
    int d = 0, p = 0;
    for (int i = 1; i <= n; ++i)
      if (field[i - 1] == '.') ++d, p = i;
    const char* message = nullptr;
    if (b == 1) {
      message = " ***INPUT ERROR, first character is a space***";
    } else if (d >= 2) {
      message = " ***INPUT ERROR, too many dots in file name***";
    } else if (d == 0 && n > 8) {
      message = " ***INPUT ERROR, file name too long***";
    } else if (d == 1 && p > 9) {
      message = " ***INPUT ERROR, file name before dot too long***";
    } else if (d == 1 && n - p > 3) {
      message = " ***INPUT ERROR, file name extension too long***";
    } else if (d == 1 && p == 1) {
      message = " ***INPUT ERROR,file name before extension absent***";
    } else {
      // Starts from the characters that are not dots and takes one off for each letter or digit; a
      // remainder means some other character is present. For "a-b.dat", 6 less 5 leaves 1.
      int left = n - d;
      for (int i = 0; i < n; ++i)
        if (is_alphanumeric(field[i])) --left;
      if (left > 0) message = " ***INPUT ERROR, non-alphanumeric char(s) detected***";
    }
    if (message) {
      screen.L(message);
      continue;
    }
    files.nam(field);
    return field;
  }
}

// Builds the list in stages: title and a blank record, the opening records of a new or continued
// run, an optional coarse-mesh stage, the fine-mesh stage, and the closing pairs. A viscous new
// run with coarse iterations and a dump gives 17 records; an inviscid continuation with coarse
// iterations and no dump gives 8. The lambdas each format one kind of record, and their field
// widths and order are the file's layout.
std::vector<std::string> qin_records(const RunValues& v) {
  using kes::fmt::F;
  using kes::fmt::I;
  const bool viscous = v.ivisc == 1;
  const bool fresh = v.inew == 1;
  // Inviscid continuation runs carry no stage control records.
  const bool control = viscous || fresh;
  // Goes into the last field of a stage parameter record and is 1 exactly when a stage control
  // record is pushed after it, so both must keep using the same condition.
  const int follow = control ? 1 : 0;
  const auto f = [](float x, int w, int d) { return F(static_cast<double>(x), w, d); };
  const auto pair = [&](int a, int b) { return I(a, 5) + I(b, 5); };

  // With a required CL in a viscous run only the first stage parameter record carries the Mach
  // number and incidence; the method then holds CL and adjusts the incidence itself.
  bool first_parameters = true;
  // Clears first_parameters on each call, so the calls must be made in record order. In a new run
  // the opening record uses up the first turn, and with a required CL both mesh stages then carry
  // zeros; in a continuation run the first mesh stage written keeps the Mach number and incidence.
  const auto stage_parameters = [&](int count, int second, int follow_on) {
    float mach = v.mach, alpha = v.alpha;
    if (viscous && v.icl == 1 && !first_parameters) mach = alpha = 0.0f;
    first_parameters = false;
    return I(count, 5) + I(second, 5) + f(mach, 10, 4) + f(alpha, 10, 4) + f(0.0f, 10, 4) +
           f(v.xs, 5, 3) + f(v.xm, 5, 3) + f(v.ep, 5, 3) + f(v.qcp, 5, 3) + I(follow_on, 5);
  };
  const auto stage_control = [&](int meshes) {
    return I(1, 5) + I(1, 5) + I(0, 5) + I(meshes, 5) + I(1, 5) + f(1.0f, 5, 2) +
           f(0.0f, 10, 5) + I(v.icl, 5) + f(v.cl, 10, 4) + f(0.5f, 10, 4);
  };
  const auto boundary_layer = [&](float gvisc, int fine) {
    return f(gvisc, 10, 4) + f(0.001f, 10, 4) + I(fine, 5) +
           kes::fmt::E(static_cast<double>(v.re), 10, 3) + f(v.xtu, 10, 4) + f(v.xtl, 10, 4) +
           f(0.05f, 10, 4) + I(1, 5);
  };
  const auto viscous_iterations = [&](int twice, int n) {
    return I(twice, 5) + I(n, 5) + I(0, 5) + f(v.dd21, 10, 7) + f(v.dd22, 10, 7);
  };
  // The dialogue accepts only an even NSG, which makes the halving exact: 160 gives 81 for the
  // coarse mesh and 161 for the fine one.
  const int ngc = v.nsg / 2 + 1;
  const int ngf = v.nsg + 1;

  std::vector<std::string> r;
  r.push_back(I(viscous ? 4 : 0, 5) + kes::fmt::X(5) + kes::fmt::A(v.title, 68));
  r.push_back(" ");
  if (fresh) {
    // No stage control record comes after this one, so its last field is 0 and not `follow`.
    r.push_back(stage_parameters(v.nsg, 0, 0));
    r.push_back(I(v.islope, 1) + I(1, 1) + I(0, 1) + I(0, 1) + I(0, 1) + I(30, 5) + I(1, 5) +
                f(1.0e-6f, 10, 6) + f(100.0f, 10, 2));
    r.push_back(pair(1000, 1));
  } else {
    r.push_back(pair(0, 1));
  }
  // With NSC = 0 the whole coarse stage is left out, including the two pairs around it.
  if (v.nsc > 0) {
    r.push_back(pair(-1, 1));
    r.push_back(stage_parameters(v.nsc, 1, follow));
    if (control) r.push_back(stage_control(ngc));
    if (viscous) {
      r.push_back(boundary_layer(v.gviscc, 0));
      r.push_back(viscous_iterations(v.nviscc2, v.nviscc));
    }
    r.push_back(pair(1, -1));
  }
  // Written for every run, since the dialogue accepts no NSF below 1.
  r.push_back(stage_parameters(v.nsf, 1, follow));
  if (control) r.push_back(stage_control(ngf));
  if (viscous) {
    r.push_back(boundary_layer(v.gviscf, 1));
    r.push_back(viscous_iterations(v.nviscf2, v.nviscf));
  }
  if (v.idump == 1) r.push_back(pair(0, -1));
  // The pair of zeros is the last record whether or not the dump pair comes before it.
  r.push_back(pair(0, 0));
  return r;
}

void qaxprep_main(kes::Console& console, const fs::path& folder) {
  // Built outside the try block so that the handler can still reach its files and run name.
  Dialogue dialogue(console, folder);
  try {
    dialogue.run();
  } catch (const kes::FatalError& e) {
    // A run that cannot be completed leaves no half-prepared files behind for the method to
    // pick up: the files created for it are removed.
    if (!dialogue.files_) throw;
    // Abandoning comes before the new error is raised, since fatal does not return here. An error
    // before the files exist is passed on unchanged by the test above.
    dialogue.files_->remove();
    const std::string& n = dialogue.v_.runname;
    fatal(std::string(e.what()) + " The unfinished files " + n + ".NAM, " + n + ".QIN and " + n +
          ".SIR have been removed.");
  }
}

}  // namespace kes::qaxprep
