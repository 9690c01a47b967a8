// Scripted dialogues of every kind of run, checked against hand-written .NAM, .SIR and .QIN
// files, and the dialogue's handling of refused answers and of the end of input.
#include <gtest/gtest.h>

#include <map>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/error.hpp"
#include "qaxprep/qaxprep.hpp"
#include "support/tempdir.hpp"

namespace {

namespace fs = std::filesystem;
using kes::testing::TempDir;

// Binary mode keeps line endings as they are for an exact comparison. A missing file throws, so it
// is not mistaken for an empty expected text.
std::string golden(const std::string& name) {
  std::ifstream in(fs::path(QAX_GOLDEN_DIR) / name, std::ios::binary);
  if (!in) throw std::runtime_error("missing golden file " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each answer gets its own newline, so an empty string is an empty line typed by the user and not
// the end of the input.
std::string script(const std::vector<std::string>& answers) {
  std::string s;
  for (const auto& a : answers) s += a + "\n";
  return s;
}

// Runs the dialogue on the scripted answers and returns what it showed.
std::string run(const std::vector<std::string>& answers) {
  // The transcript is returned after a completed dialogue. When qaxprep_main throws, the error
  // passes through and the transcript is lost with these streams.
  std::ostringstream out;
  std::istringstream in(script(answers));
  kes::Console console(out, in);
  kes::qaxprep::qaxprep_main(console);
  return out.str();
}

// The search resumes one character after each hit, so overlapping matches count separately.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

// The expected files carry the run name, so the name accepted by the dialogue must be the one
// passed here.
void expect_golden(const TempDir& dir, const std::string& run_name) {
  for (const char* ext : {".NAM", ".SIR", ".QIN"})
    EXPECT_EQ(dir.read(run_name + ext), golden(run_name + ext)) << run_name << ext;
}

// After the three yes or no answers come Mach number 0.7, incidence 2, ICL 0, R of 3 million, and
// XTU and XTL of 0.05. ICL 0 means no CL is asked for, and the last "n" skips the default
// parameters.
TEST(QaxDialogue, ViscousNewRunWithEveryDefaultKept) {
  TempDir dir;
  run({"WING1", "NACA 0012 viscous test", "1", "1", "naca0012.dat", "y", "n", "y", "0.7", "2",
       "0", "3", "0.05", "0.05", "n"});
  expect_golden(dir, "WING1");
}

// Going through the parameters and keeping them must give the same files as declining to change
// them, so the expected files of the previous test are used again.
TEST(QaxDialogue, AnsweringDToEveryParameterKeepsEveryDefault) {
  TempDir dir;
  std::vector<std::string> answers = {"WING1", "NACA 0012 viscous test", "1", "1", "naca0012.dat",
                                      "y", "n", "y", "0.7", "2", "0", "3", "0.05", "0.05", "y"};
  // A viscous run offers 13 parameters: the seven of an inviscid run and six viscous ones. The
  // answers alternate between D and d because both mean keep.
  for (int i = 0; i < 13; ++i) answers.push_back(i % 2 ? "d" : "D");
  const std::string shown = run(answers);
  expect_golden(dir, "WING1");
  EXPECT_EQ(count(shown, "by default. Enter other than"), 13u);
}

TEST(QaxDialogue, ViscousContinuationWithRequiredClAndChangedDefaults) {
  TempDir dir;
  // Each parameter takes one answer to keep or change it and, if changed, further answers until a
  // value is accepted. The script is positional, so one answer too many or too few shifts
  // everything after it.
  const std::string shown = run({
      "R2", "", "1", "0", "OLDRUN", "n",
      "0.96", "0.75",           // Mach above 0.95, then accepted
      "1.5",
      "2", "1",                 // ICL 2 refused
      "0.5",                    // CL
      "0.09", "0.5",            // R below 0.1, re-entered without the question
      "0", "1",                 // XTU 0 refused, 1 accepted
      "0.01",                   // XTL
      "y",
      "x", "95", "162", " 160", "128",  // NSG: odd, too large, read as 16, then accepted
      "d",                               // NSC kept
      "c", "0", "300",                   // NSF 0 refused
      "c", "0", "2",                     // XS 0 refused, 2 accepted
      "D",                               // XM kept
      "c", "0.2",                        // GVISCC
      "c", "21", "abc", "4",             // NVISCC out of range, unreadable, accepted
      "d",                               // GVISCF kept
      "c", "6",                          // NVISCF
      "c", "0.01",                       // DD21 at its upper bound
      "c", "0.005",                      // DD22
      "c", "0",                          // EP 0 accepted
      "d",                               // QCP kept
  });
  expect_golden(dir, "R2");
  EXPECT_EQ(count(shown, "\n Input error, Mach number entered is greater than 0.95.\n"), 1u);
  // Once at the start and once more after 0.96 is refused.
  EXPECT_EQ(count(shown, " Enter Mach number."), 2u);
  EXPECT_EQ(count(shown, "\n\n Character input is neither 0 nor 1.\n"), 1u);
  // The search is case-sensitive: the capital form belongs to refused names and titles, the form
  // ***Input error*** to unreadable numbers.
  EXPECT_EQ(count(shown, "***INPUT ERROR***"), 0u);
  EXPECT_EQ(count(shown, " Enter ICL, ICL = 1 if a given CL is required "), 2u);
  // After the R message the next answer is read without asking again.
  EXPECT_EQ(count(shown, " Enter R based on chord, DIVIDED BY 1 MILLION."), 1u);
  EXPECT_EQ(count(shown, "\n R must equal or exceed 100000, re-enter R.\n"), 1u);
  // XTU follows the pattern of R: the refusal asks for the new value itself and the full question
  // is not shown again.
  EXPECT_EQ(count(shown, " Enter XTU."), 1u);
  EXPECT_EQ(count(shown, " XTU outside range 0.01,1. Re-enter XTU."), 1u);
  // One question for each of the four answers 95, 162, 16 and 128. The third was typed as " 160",
  // but the three-column field ends before its last digit.
  EXPECT_EQ(count(shown, " Enter NSG, must be even and between 96 and 160."), 4u);
  EXPECT_EQ(count(shown, " Enter NSF. NSF must be greater than 0."), 2u);
  EXPECT_EQ(count(shown, "\n Entered value of XS outside range 0 to 2.\n Enter XS.\n"), 1u);
  EXPECT_EQ(count(shown, " Entered value of NVISCC outside range 1 to 20."), 1u);
  EXPECT_EQ(count(shown, "\n\n ***Input error***\n Enter NVISCC.\n"), 1u);
  // The first question, the one after 21 and the one after "abc" make three.
  EXPECT_EQ(count(shown, " Enter NVISCC."), 3u);
}

// Compares the complete transcript, so a changed blank, line or order fails. The inviscid path
// also shows what is left out: no ICL, R or transition questions, and no viscous parameters.
TEST(QaxDialogue, InviscidContinuationWithoutCoarseStageShowsEveryLineInOrder) {
  TempDir dir;
  // The title is exactly 68 characters, the longest accepted. With one more it is refused, as the
  // first title answer in the script shows.
  const std::string title68 =
      "Inviscid continuation, symmetric aerofoil, no coarse stage, 68 chars";
  // The two empty answers read as 0 and so choose an inviscid run and a continuation. "run 1" is
  // cut at the blank, and the answers c and 0 set NSC to 0, a run without coarse iterations.
  const std::string shown = run({"ab cd", title68 + "x", title68, "", "", "run 1", "Y", "0.05",
                                 "-20", "y", "d", "c", "0", "d", "d", "d", "d", "d"});
  expect_golden(dir, "ab");

  // Each entry is one line of output. Lines of four or five blanks differ from empty ones, and the
  // long sentence about 8 characters is a single entry made of two joined literals, so a comma
  // between them would break the comparison.
  const std::vector<std::string> expected_lines = {
      "    ",
      " Enter name to be used for QAX input/output files - max 8 characters.",
      " (File name extensions are attached by this program.)",
      "", " Enter title of QAX run, up to 68 characters.",
      "", " ***INPUT ERROR*** ",
      "", " Title input is too long.",
      "", " Enter title of QAX run, up to 68 characters.",
      "", " Enter 0 for an inviscid run, 1 for a viscous run.",
      "", " Enter 0 for continuation run, 1 for a new run (with mapping).",
      "", " Enter name of binary dump file from which to continue.",
      "", " If more than 8 alphanumeric characters are entered, only the first 8 are read. A "
          "space terminates name read.",
      "", " (The extension .UNF is added to the name entered.)",
      "", " Is a binary dump to be output? Enter y(es) or n(o).",
      "", " Enter Mach number.",
      "", " Enter incidence in deg, required or starting value.",
      "     ",
      " Are any default parameters to be changed? ",
      " (Enter y or Y for yes, otherwise any other character.)",
      " If parameter to be set to default value, enter d orD,",
      " otherwise enter any other character.",
      "    ",
      " Number of fine-mesh grid lines around aerofoil, NSG.",
      " (NSG=160, by default. Enter other than d or D to change.)",
      " (Any change is ineffective for a continuation run.)",
      "    ",
      " Number of coarse-mesh iterations, NSC.",
      " (NSC=100, by default. Enter other than d or D to change.)",
      " Enter NSC. NSC must 0 or greater.",
      "    ",
      " Number of fine-mesh iterations, NSF.",
      " (NSF=200, by default. Enter other than d or D to change.)",
      "    ",
      " Over-relaxation parameter, XS.",
      " (XS=1.9, by default. Enter other than d or D to change.)",
      "    ",
      " Under-relaxation parameter, XM.",
      " (XM=1.0, by default. Enter other than d or D to change.)",
      "    ",
      " Artificial viscosity parameter, EP.",
      " (EP=0.8, by default. Enter other than d or D to change.)",
      "    ",
      " Partially-conservative parameter, QCP.",
      " (QCP=0.25, by default. Enter other than d or D to change.)",
  };
  std::string expected;
  for (const auto& l : expected_lines) expected += l + "\n";
  EXPECT_EQ(shown, expected);
}

// Seven names are refused, each for a different reason, before "abc." with an empty extension is
// accepted.
TEST(QaxDialogue, InviscidNewRunChecksTheCoordinatesFileName) {
  TempDir dir;
  // The name ".data" has nothing before its dot and also a four-letter extension. It gets the
  // extension message, so that check must come ahead of the one for an absent name, which ".dat"
  // triggers.
  const std::string shown =
      run({"abcdefgh", "Inviscid new run", "0", "1",
           "abcdefghi", "abcdefghi.d", "a.b.c", ".dat", ".data", "ab_c.dat", " x", "abc.",
           "n", "y", "n", "0.5", "", "n"});
  expect_golden(dir, "abcdefgh");
  // Each refusal shows its message and both lines of the question again.
  const std::string expected_tail =
      "\n Enter name of aerofoil coordinates file, WITH any extension.\n"
      " (Only alphanumeric characters are allowed.)\n"
      "  ***INPUT ERROR, file name too long***\n"
      "\n Enter name of aerofoil coordinates file, WITH any extension.\n"
      " (Only alphanumeric characters are allowed.)\n"
      "  ***INPUT ERROR, file name before dot too long***\n"
      "\n Enter name of aerofoil coordinates file, WITH any extension.\n"
      " (Only alphanumeric characters are allowed.)\n"
      "  ***INPUT ERROR, too many dots in file name***\n"
      "\n Enter name of aerofoil coordinates file, WITH any extension.\n"
      " (Only alphanumeric characters are allowed.)\n"
      "  ***INPUT ERROR,file name before extension absent***\n"
      "\n Enter name of aerofoil coordinates file, WITH any extension.\n"
      " (Only alphanumeric characters are allowed.)\n"
      "  ***INPUT ERROR, file name extension too long***\n"
      "\n Enter name of aerofoil coordinates file, WITH any extension.\n"
      " (Only alphanumeric characters are allowed.)\n"
      "  ***INPUT ERROR, non-alphanumeric char(s) detected***\n"
      "\n Enter name of aerofoil coordinates file, WITH any extension.\n"
      " (Only alphanumeric characters are allowed.)\n"
      "  ***INPUT ERROR, first character is a space***\n"
      "\n Enter name of aerofoil coordinates file, WITH any extension.\n"
      " (Only alphanumeric characters are allowed.)\n"
      "\n Is table of aerofoil slopes etc. to be output? Enter y(es) or n(o).\n";
  // The expected text runs from the first file name question to the question after it, so no
  // further refusal can hide in between.
  EXPECT_NE(shown.find(expected_tail), std::string::npos) << shown;
}

// A null accepted_as marks a name that is refused, after which the test supplies "OK".
struct RunNameCase {
  const char* typed;
  const char* accepted_as;
  std::size_t messages;  // times the non-alphanumeric message was shown
};

TEST(QaxDialogue, RunNameRules) {
  // A name that is too long or starts with a blank is asked for again without a message, while a
  // forbidden character is explained. A blank inside the line ends the name, so "ab cd" gives
  // "ab".
  const RunNameCase cases[] = {
      {"abcdefghi", nullptr, 0},      // 9 characters: asked again silently
      {"abcdefghijklmnopqrst", nullptr, 0},
      {" ab", nullptr, 0},            // begins with a blank
      {"ab-c", nullptr, 1},
      {"ab cd", "ab", 0},
      {"A", "A", 0},
      {"Abcdefg8", "Abcdefg8", 0},
      {"abcdefgh             trailing", "abcdefgh", 0},  // beyond column 20: not looked at
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps files of one name from satisfying the checks of another.
    TempDir dir;
    std::vector<std::string> answers = {c.typed};
    if (!c.accepted_as) answers.push_back("OK");
    // The remaining answers are the shortest complete dialogue: title, inviscid, continuation,
    // dump name, no dump output, Mach number, incidence and no changes.
    for (const char* a : {"t", "0", "0", "dump", "n", "0.5", "0", "n"}) answers.push_back(a);
    const std::string shown = run(answers);
    const std::string name = c.accepted_as ? c.accepted_as : "OK";
    EXPECT_TRUE(fs::exists(dir.path() / (name + ".QIN"))) << c.typed;
    EXPECT_EQ(dir.read(name + ".SIR"), name + "\n") << c.typed;
    EXPECT_EQ(count(shown, " Enter name to be used"), c.accepted_as ? 1u : 2u) << c.typed;
    EXPECT_EQ(count(shown, "\n ***INPUT ERROR*** \n\n File name entered included "
                           "non-alphanumeric character.\n"),
              c.messages)
        << c.typed;
    // Records 1 to 8 of the name file are exactly the name plus the extension.
    EXPECT_EQ(dir.read(name + ".NAM").substr(0, name.size() + 5), name + ".NAM\n");
  }
}

// Unlike the run name, a dump name that begins with a blank does get the non-alphanumeric message,
// so " run" and "ru.n" together give two.
TEST(QaxDialogue, DumpNameRules) {
  TempDir dir;
  const std::string shown = run({"D", "t", "0", "0", " run", "ru.n", "run 1", "n", "0.5", "0",
                                 "n"});
  EXPECT_EQ(count(shown, " File name entered included non-alphanumeric character."), 2u);
  const std::string nam = dir.read("D.NAM");
  // The name is cut at the blank and .UNF is added, so "run 1" is stored as run.UNF.
  EXPECT_NE(nam.find("\n0\nrun.UNF\n0\n0\n"), std::string::npos) << nam;
}

// The limits themselves are accepted: Mach 0.95 and incidence 20. An empty Mach answer is a
// readable 0 and gets the message for too small a value, not the one for unreadable input.
TEST(QaxDialogue, FlowConditionLimitsAreInclusiveAndEmptyAnswersReadZero) {
  TempDir dir;
  const std::string shown =
      run({"F", "t", "0", "0", "dump", "n",
           "", "0.049", "abc", "0.95",  // Mach: 0 and 0.049 too small, unreadable, accepted
           "20.5", "-20.5", "20",       // incidence: refused silently, then accepted
           "n"});
  EXPECT_EQ(count(shown, " Input error, Mach number entered is less than 0.05."), 2u);
  EXPECT_EQ(count(shown, "\n\n ***Input error***\n\n Enter Mach number.\n"), 1u);
  // Two refusals and the accepted 20 make three questions, with no error text for the refused
  // values.
  EXPECT_EQ(count(shown, " Enter incidence in deg"), 3u);
  EXPECT_NE(dir.read("F.QIN").find("  200    1    0.9500   20.0000"), std::string::npos);
}

// R of 0.05 leads to the short request for a new value. An unreadable reply to that request goes
// back to the full question, where 0.1, the smallest accepted value, is written as 0.100E+06.
TEST(QaxDialogue, UnreadableReEntryOfRStartsTheQuestionAgain) {
  TempDir dir;
  const std::string shown = run({"V", "t", "1", "0", "dump", "n", "0.5", "0", "0", "0.05", "x",
                                 "0.1", "1", "0.01", "n"});
  EXPECT_EQ(count(shown, " Enter R based on chord, DIVIDED BY 1 MILLION."), 2u);
  EXPECT_EQ(count(shown, " R must equal or exceed 100000, re-enter R."), 1u);
  EXPECT_NE(dir.read("V.QIN").find(" 0.100E+06"), std::string::npos);
}

// The name has 11 characters and is refused, so the input ends before any run name exists that
// files could be made for.
TEST(QaxDialogue, EndOfInputBeforeTheNameLeavesNoFiles) {
  TempDir dir;
  try {
    run({"abcdefghijk"});
    FAIL() << "the dialogue did not stop";
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("input ended"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(QaxDialogue, EndOfInputMidDialogueStopsAndRemovesTheUnfinishedFiles) {
  // Input ends while a refused answer would otherwise be asked for again.
  for (const auto& answers : std::vector<std::vector<std::string>>{
           {"CUT", "t", "2"},
           {"CUT", "t", "1", "1", "naca.dat", "y", "n", "y", "0.7", "2", "0", "0.01"},
           {"CUT", "t", "0", "0", "dump", "y", "0.5", "0", "y", "c", "95"}}) {
    // Each script starts in an empty folder, so the final check covers all that the broken
    // dialogue created.
    TempDir dir;
    try {
      run(answers);
      FAIL() << "the dialogue did not stop";
    } catch (const kes::FatalError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("input ended"), std::string::npos) << message;
      // The user is told which files are gone, so the message must list all three by their full
      // names.
      EXPECT_NE(message.find("CUT.NAM, CUT.QIN and CUT.SIR have been removed"),
                std::string::npos)
          << message;
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// A dialogue broken off removes only what it wrote: the files of an earlier completed run of the
// same name stay as they were, and nothing else is left in the folder.
TEST(QaxDialogue, BrokenDialogueLeavesAnEarlierRunsFiles) {
  for (const auto& answers : std::vector<std::vector<std::string>>{
           {"CUT", "t", "2"},
           {"CUT", "t", "1", "1", "naca.dat", "y", "n", "y", "0.7", "2", "0", "0.01"}}) {
    TempDir dir;
    // These are the three names that a run called CUT would write, so an early overwrite or an
    // unconditional removal would show up here.
    const std::map<std::string, std::string> earlier = {
        {"CUT.NAM", "earlier name file\n"}, {"CUT.QIN", "earlier input\n"}, {"CUT.SIR", "earlier\n"}};
    for (const auto& [name, text] : earlier) dir.write(name, text);
    EXPECT_THROW(run(answers), kes::FatalError);
    for (const auto& [name, text] : earlier) EXPECT_EQ(dir.read(name), text) << name;
    // Exactly three entries means that no working file was left beside the earlier ones.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
  }
}

// Values the input file's fixed fields cannot hold are asked for again: an R whose value times
// one million is no longer finite (written as "Infinity") and a CL too wide for F10.4 (written
// as asterisks).
TEST(QaxDialogue, ValuesTheFieldsCannotHoldAreAskedAgain) {
  struct Case {
    std::vector<std::string> typed;  // answers from the Mach number on
    std::string message;
  };
  // 1e35 fits a float, but times one million it is 1e41, beyond the float limit of about 3.4e38. A
  // CL of 100000 needs 11 characters as 100000.0000, one more than F10.4 has.
  const Case cases[] = {
      {{"0.75", "1.5", "1", "0.5", "1e35", "0.5"}, "R is too large, re-enter R."},
      {{"0.75", "1.5", "1", "100000", "0.5"}, "CL does not fit its field (F10.4)"},
      {{"0.75", "1.5", "1", "1e30", "0.5"}, "CL does not fit its field (F10.4)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // These answers lead through a viscous continuation up to the Mach number, where the typed
    // values of the case take over.
    std::vector<std::string> answers = {"R2", "", "1", "0", "OLDRUN", "n"};
    answers.insert(answers.end(), c.typed.begin(), c.typed.end());
    // The streams are set up here instead of through run() because the transcript is needed after
    // the exception.
    std::ostringstream out;
    std::istringstream in(script(answers));
    kes::Console console(out, in);
    // The dialogue then ends with the input; what matters is that the value was asked again.
    EXPECT_THROW(kes::qaxprep::qaxprep_main(console), kes::FatalError);
    EXPECT_NE(out.str().find(c.message), std::string::npos) << c.message;
    // The dialogue did not finish, so no input file may remain under the final name.
    EXPECT_FALSE(fs::exists("R2.QIN"));
  }
}

// The answers differ from those of the full transcript test, 0 for an empty line and "run" for
// "run 1", but mean the same, so the same expected files apply.
TEST(QaxDialogue, ExistingFilesOfTheSameNameAreOverwritten) {
  TempDir dir;
  dir.write("ab.NAM", "old name file\nwith lines\n");
  // The old file is long, so shorter new text written over its start without truncation would
  // leave a tail of x characters and fail the comparison.
  dir.write("ab.QIN", std::string(5000, 'x'));
  const std::string title68 =
      "Inviscid continuation, symmetric aerofoil, no coarse stage, 68 chars";
  run({"ab", title68, "0", "0", "run", "y", "0.05", "-20", "y", "d", "c", "0", "d", "d", "d",
       "d", "d"});
  expect_golden(dir, "ab");
}

}  // namespace
