/*
 * Gives a test a folder of its own, makes it the current folder on request, and removes it in the
 * destructor. With KES_TEMPDIR_KEEP set, the folder has a repeatable name and stays. The current
 * folder belongs to the whole process, so objects that enter their folders must be destroyed in
 * reverse order of creation.
 */
#include "support/tempdir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kes::testing {

namespace fs = std::filesystem;

namespace {

// The name of a kept folder: the test that makes it and its count in that test, so that the same
// test of two builds leaves folders of the same names ("kes-keep-Suite.Test-1"; a
// parameterised test's slashes become underscores).
std::string kept_name() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-tests";
  for (char& c : name)
    if (c == '/') c = '_';
  static std::string last;
  static int count = 0;
  // Two folders in one test end in -1 and -2; a change of test starts again at 1.
  count = name == last ? count + 1 : 1;
  last = name;
  return "kes-keep-" + name + "-" + std::to_string(count);
}

}  // namespace

bool TempDir::keep() { return std::getenv("KES_TEMPDIR_KEEP") != nullptr; }

TempDir::TempDir(bool enter) : entered_(enter) {
  if (keep()) {
    const fs::path p = fs::temp_directory_path() / kept_name();
    // A repeatable name may still hold the files of an earlier run.
    fs::remove_all(p);
    fs::create_directories(p);
    path_ = p;
  }
  std::random_device rd;
  for (int attempt = 0; path_.empty() && attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("kes-test-" + std::to_string(rd()));
    // create_directory returns false for a folder that already exists, so another user's folder is
    // not adopted and the next number is tried.
    if (fs::create_directory(p)) path_ = p;
  }
  if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
  if (entered_) {
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
}

TempDir::~TempDir() {
  // The error code overloads keep the destructor from throwing.
  std::error_code ec;
  if (entered_) fs::current_path(previous_, ec);
  if (!keep()) fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& name, const std::string& text) const {
  fs::path p = path_ / name;
  // Lets a name such as "a/b.dat" create its folder.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
  return p;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + (path_ / name).string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path source_dir() {
  const char* dir = std::getenv("KES_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

}  // namespace kes::testing
