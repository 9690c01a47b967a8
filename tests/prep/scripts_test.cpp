#include "prep/scripts.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/error.hpp"
#include "prep_support.hpp"
#include "support/tempdir.hpp"

namespace fs = std::filesystem;
using kes::FatalError;
using kes::testing::TempDir;
using prep_test::CapturedConsole;
using prep_test::FakeHome;

namespace {

// rbfcouple.ctr with comments after the values on lines 12 and 13.
std::string rbfcouple(const std::string& a, const std::string& b) {
  std::string t;
  // The values are found by their line number, so eleven filler lines have to come first. The two
  // values are strings so that a test can also pass something that is not a number.
  for (int n = 1; n <= 11; ++n) t += "1.0   ! line " + std::to_string(n) + "\n";
  return t + a + "   ! structural nearest neighbours\n" + b + "  ! aerodynamic nearest neighbours\n";
}

// Every test runs in a run folder "run" with HOME in a sibling folder "home".
struct ScriptFolders {
  // The order of the members matters: home is built from top's path, so top has to come first, and
  // previous is set before the constructor changes folder. The destructor body runs before the
  // members are destroyed, so the process has left the run folder by the time top goes.
  TempDir top{false};
  FakeHome home{top.path() / "home"};
  fs::path previous = fs::current_path();
  ScriptFolders() {
    fs::create_directory(top.path() / "run");
    fs::current_path(top.path() / "run");
  }
  ~ScriptFolders() { fs::current_path(previous); }
};

}  // namespace

TEST(Scripts, DeformScriptLines) {
  EXPECT_EQ(kes::prep::deform_script_lines(),
            (std::vector<std::string>{"~/bin/pelvar.x", "~/bin/faxlen.x", "~/bin/morbel.x",
                                      "rm -f err* temp* scrip* filename.* deform.ctr"}));
}

TEST(Scripts, CoupleScriptLinesHandWorked) {
  auto l = kes::prep::couple_script_lines(1200, 20, 8);
  ASSERT_EQ(l.size(), 33u);  // the script's "rm *.plt" is left out
  // The first argument is raised by 500 for -max, so 1200 gives 1700 and 0 gives 500. The third
  // argument goes to the aero lines and the second to the struct lines.
  EXPECT_EQ(l[0], "~/bin/sunkle.x");
  EXPECT_EQ(l[4], "~/bin/zentor -d 3 -max   1700 -nn   8 -df aero -qf aero");
  EXPECT_EQ(l[6], "~/bin/zentor -d 3 -max   1700 -nn  20 -df struct -qf aero");
  // The interpolation steps come twice with the same zentor calls; the matrix is copied to
  // cmatrixc the first time and to cmatrixv the second.
  EXPECT_EQ(l[13], l[4]);
  EXPECT_EQ(l[15], l[6]);
  EXPECT_EQ(l[8], "cp cmatrix.comp ./COUPLING/cmatrixc");
  EXPECT_EQ(l[17], "cp cmatrix.comp ./COUPLING/cmatrixv");
  EXPECT_EQ(l[25], " rm -f aero");
  EXPECT_EQ(l[26], "rm -f cmat* ");
  EXPECT_EQ(l[27], "rm -f patches.dat ");
  EXPECT_EQ(l[28], "~/bin/pelvar.x");
  EXPECT_EQ(l[32], "rm -f invers* err* temp* script* filename.*");
  for (const auto& line : l) EXPECT_EQ(line.find("*.plt"), std::string::npos);

  EXPECT_EQ(kes::prep::couple_script_lines(0, -99, 999)[4],
            "~/bin/zentor -d 3 -max    500 -nn 999 -df aero -qf aero");
  // -max has 7 columns and must keep a leading blank: 999499 + 500 = 999999 fits, and one more
  // gives the seven digits of 1000000. -nn has 4 columns, so -99 to 999 fit while 1000 and -100 do
  // not.
  EXPECT_NO_THROW(kes::prep::couple_script_lines(999499, 1, 1));
  EXPECT_THROW(kes::prep::couple_script_lines(999500, 1, 1), FatalError);
  EXPECT_THROW(kes::prep::couple_script_lines(0, 1000, 1), FatalError);
  EXPECT_THROW(kes::prep::couple_script_lines(0, 1, -100), FatalError);
}

TEST(Scripts, DeformSetupRunsTheToolsAndDeletesTheScript) {
  ScriptFolders f;
  f.home.add_tools(kes::prep::deform_script_tools());
  // These files match the script's rm patterns, so their absence afterwards shows that the
  // clean-up ran. Each temporary stream closes at the end of its statement, before the script
  // starts.
  std::ofstream("err.1") << "x";
  std::ofstream("deform.ctr") << "x";
  CapturedConsole c;
  kes::prep::run_deform_setup(c.console);
  EXPECT_EQ(prep_test::read_file("tools.log"), "pelvar.x\nfaxlen.x\nmorbel.x\n");
  EXPECT_FALSE(fs::exists("deformsetup.sh"));
  EXPECT_FALSE(fs::exists("err.1"));
  EXPECT_FALSE(fs::exists("deform.ctr"));
  EXPECT_FALSE(fs::exists("rbfcouple.ctr"));
}

TEST(Scripts, MissingToolIsNamedAndNoScriptIsLeft) {
  ScriptFolders f;
  // The missing tool is the second of three. With no tools.log, pelvar.x cannot have run, so all
  // tools are looked for before the first one starts.
  f.home.add_tools({"pelvar.x", "morbel.x"});
  CapturedConsole c;
  try {
    kes::prep::run_deform_setup(c.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("faxlen.x"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists("deformsetup.sh"));
  EXPECT_FALSE(fs::exists("tools.log"));
}

TEST(Scripts, CoupleSetupWritesRunsAndCleansUp) {
  ScriptFolders f;
  f.home.add_tools(kes::prep::couple_script_tools());
  // sunkle.x is the first tool in the script, so it can copy couplesetup.sh while that still
  // exists; the set-up deletes it at the end. dornik.x makes a plot file during the run, which has
  // to be gone afterwards, while the flowfield.plt that was there before has to stay.
  f.home.add_tool("sunkle.x", "cp couplesetup.sh saved.sh");
  f.home.add_tool("dornik.x", "echo view > new.plt");
  std::ofstream("rbfcouple.ctr") << rbfcouple("20", "8");
  std::ofstream("flowfield.plt") << "the post-processor's file";
  CapturedConsole c;
  kes::prep::run_couple_setup(1200, c.console);
  EXPECT_EQ(c.text(), " Created couple set-up script\n");
  EXPECT_FALSE(fs::exists("couplesetup.sh"));
  EXPECT_TRUE(fs::exists("flowfield.plt"));
  EXPECT_FALSE(fs::exists("new.plt"));
  auto saved = prep_test::file_lines("saved.sh");
  EXPECT_EQ(saved, kes::prep::couple_script_lines(1200, 20, 8));
  EXPECT_EQ(prep_test::read_file("tools.log"),
            "sunkle.x\nyarrik.x\nombrel.x\nzentor\nzentor\nquenby.x\nvarsel.x\n"
            "ombrel.x\nzentor\nzentor\nquenby.x\nvarsel.x\n"
            "dornik.x\npelvar.x\nfaxlen.x\nmorbel.x\n");
}

TEST(Scripts, RbfcoupleComesFromTheUsersBin) {
  ScriptFolders f;
  // The run folder has no rbfcouple.ctr, so the one in HOME's bin is used and also appears in the
  // run folder. The -7 shows that a negative value is read as it stands.
  std::ofstream(f.home.path() / "bin" / "rbfcouple.ctr") << rbfcouple("12", "-7");
  long a = 0, b = 0;
  kes::prep::read_rbfcouple_values(f.home.path(), a, b);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -7);
  EXPECT_TRUE(fs::exists("rbfcouple.ctr"));
}

TEST(Scripts, CoupleSetupFailuresLeaveNoScript) {
  // The four failures share one run folder, and opening rbfcouple.ctr again replaces the previous
  // case's contents. The final checks therefore cover all of them: no tool ran, and the message
  // about the created script was not printed.
  ScriptFolders f;
  f.home.add_tools(kes::prep::couple_script_tools());
  CapturedConsole c;
  // No rbfcouple.ctr anywhere.
  EXPECT_THROW(kes::prep::run_couple_setup(10, c.console), FatalError);
  EXPECT_FALSE(fs::exists("couplesetup.sh"));
  // A value that is not an integer.
  std::ofstream("rbfcouple.ctr") << rbfcouple("20", "eight");
  EXPECT_THROW(kes::prep::run_couple_setup(10, c.console), FatalError);
  EXPECT_FALSE(fs::exists("couplesetup.sh"));
  // A value that does not fit its field.
  std::ofstream("rbfcouple.ctr") << rbfcouple("1000", "8");
  EXPECT_THROW(kes::prep::run_couple_setup(10, c.console), FatalError);
  // A missing tool.
  std::ofstream("rbfcouple.ctr") << rbfcouple("20", "8");
  fs::remove(f.home.path() / "bin" / "zentor");
  try {
    kes::prep::run_couple_setup(10, c.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("zentor"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists("couplesetup.sh"));
  EXPECT_FALSE(fs::exists("tools.log"));
  EXPECT_EQ(c.text(), "");
}

// Tools that leave no error, scratch or matrix files behind are the normal case: the scripts'
// clean-up must then say nothing. The scripts run as child processes, which write to this
// process's standard error, so that is what is captured.
struct QuietCleanUpCase {
  // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
  // or underscores.
  const char* name;
  bool couple;
};

class ScriptCleanUp : public ::testing::TestWithParam<QuietCleanUpCase> {};

TEST_P(ScriptCleanUp, SaysNothingAboutFilesThatAreNotThere) {
  ScriptFolders f;
  CapturedConsole c;
  ::testing::internal::CaptureStderr();
  if (GetParam().couple) {
    f.home.add_tools(kes::prep::couple_script_tools());
    // The files the script moves: the tools would leave them.
    fs::create_directory("COUPLING");
    std::ofstream("rbfcouple.ctr") << rbfcouple("20", "8");
    std::ofstream("COUPLING/gridsinitC") << "x";
    std::ofstream("COUPLING/gridsinitV") << "x";
    // These tools also create the files that later script lines copy or move, such as
    // cmatrix.comp. Without them cp would complain on standard error and the test would fail for
    // the wrong reason.
    f.home.add_tool("ombrel.x", "touch patches.dat");
    f.home.add_tool("quenby.x", "touch cmatrix.comp");
    f.home.add_tool("varsel.x", "touch cmatrix.smooth rbf_restart rbf_diag");
    kes::prep::run_couple_setup(10, c.console);
  } else {
    f.home.add_tools(kes::prep::deform_script_tools());
    kes::prep::run_deform_setup(c.console);
  }
  // The capture redirects the file descriptor that child processes inherit, so it ends after the
  // set-up has returned and the script has finished writing.
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "");
  EXPECT_FALSE(fs::exists(GetParam().couple ? "couplesetup.sh" : "deformsetup.sh"));
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptCleanUp,
                         ::testing::Values(QuietCleanUpCase{"deform", false},
                                           QuietCleanUpCase{"couple", true}),
                         [](const auto& info) { return std::string(info.param.name); });
