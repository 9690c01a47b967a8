/*
 * Checks console output and line input, the running of child programs, and the lookups of
 * executables and the home folder. The process tests work on real files and shells: a temporary
 * folder becomes the current one, so relative names such as sub or ./script.sh resolve inside it.
 * Failures to start are expected as exceptions, while a program that ran reports through its exit
 * status.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/console.hpp"
#include "common/error.hpp"
#include "common/process.hpp"
#include "support/tempdir.hpp"

namespace {

TEST(Console, QuietSwitchSilencesProgressOnly) {
  std::ostringstream out;
  // The first line ends in a carriage return and newline, and both must be gone from the answer.
  // The third read finds the input used up and returns false.
  std::istringstream in("first answer\r\nsecond\n");
  kes::Console console(out, in);
  console.progress("step 1");
  console.line("warning");
  console.set_quiet(true);
  EXPECT_TRUE(console.quiet());
  console.progress("step 2");
  console.line("error");
  EXPECT_EQ(out.str(), "step 1\nwarning\nerror\n");
  std::string answer;
  EXPECT_TRUE(console.read_line(answer));
  EXPECT_EQ(answer, "first answer");
  EXPECT_TRUE(console.read_line(answer));
  EXPECT_EQ(answer, "second");
  EXPECT_FALSE(console.read_line(answer));
}

TEST(Process, RunsAProgramWithArgumentsInAFolderAndReportsItsStatus) {
  kes::testing::TempDir dir;
  // In the command below, "sh" fills $0, so "a b; *" arrives as $1. The output lands in sub
  // because the second argument sets the child's working folder.
  std::filesystem::create_directory("sub");
  // Arguments pass as they are: no shell splits or expands them.
  const auto r = kes::run_program({"/bin/sh", "-c", "printf '%s' \"$1\" > out.txt; exit 3", "sh", "a b; *"}, "sub");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(dir.read("sub/out.txt"), "a b; *");
  EXPECT_EQ(kes::run_program({"true"}).exit_status, 0);  // found on PATH
  // A child ended by a signal reports 128 plus the signal number, here 137.
  EXPECT_EQ(kes::run_program({"/bin/sh", "-c", "kill -9 $$"}).exit_status, 128 + 9);
}

TEST(Process, AMissingProgramIsReportedByName) {
  try {
    kes::run_program({"no-such-tool-kestran.x", "arg"});
    FAIL();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-tool-kestran.x"), std::string::npos) << e.what();
  }
  kes::testing::TempDir dir;
  try {
    kes::run_program({"./tolmer.x"});
    FAIL();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("./tolmer.x"), std::string::npos) << e.what();
  }
  dir.write("plain.txt", "not a program");
  EXPECT_THROW(kes::run_program({"./plain.txt"}), kes::FatalError);  // not executable
  EXPECT_THROW(kes::run_program({"/bin/true"}, "no-such-folder"), kes::FatalError);
  EXPECT_THROW(kes::run_program({}), kes::FatalError);
}

TEST(Process, ExecutableTestAndHome) {
  kes::testing::TempDir dir;
  dir.write("script.sh", "#!/bin/sh\nexit 0\n");
  EXPECT_FALSE(kes::is_executable("script.sh"));
  std::filesystem::permissions("script.sh", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  EXPECT_TRUE(kes::is_executable("script.sh"));
  EXPECT_EQ(kes::run_program({"./script.sh"}).exit_status, 0);
  // A folder normally carries execute bits too, as search permission, yet must not count as a
  // program.
  EXPECT_FALSE(kes::is_executable("."));
  EXPECT_FALSE(kes::is_executable("missing"));

  const char* old = std::getenv("HOME");
  // The text is copied before setenv, which may invalidate the pointer from getenv; afterwards the
  // pointer only tells whether HOME was set.
  const std::string saved = old ? old : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(kes::home_folder(), std::filesystem::path("/home/someone"));
  unsetenv("HOME");
  EXPECT_THROW(kes::home_folder(), kes::FatalError);
  if (old) setenv("HOME", saved.c_str(), 1);
}

}  // namespace
