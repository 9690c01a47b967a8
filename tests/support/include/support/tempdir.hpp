#pragma once
// A fresh temporary folder for one test, made the current folder while the object lives
// (programs of the suite work in the current folder), and removed afterwards. With the
// environment variable KES_TEMPDIR_KEEP set, the folder is kept and named by the test that made
// it (kes-keep-<suite>.<test>-<count>), so that scripts/compare-builds can compare what the runs
// of two builds leave in it.
#include <filesystem>
#include <string>

namespace kes::testing {

class TempDir {
 public:
  explicit TempDir(bool enter = true);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Whether folders are kept (KES_TEMPDIR_KEEP).
  static bool keep();
  // Writes `text` to a file under the folder (creating subfolders) and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& text) const;
  // Reads a whole file under the folder.
  std::string read(const std::string& name) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
  bool entered_;
};

// The source tree (for bundled example files), from the KES_SOURCE_DIR environment variable.
std::filesystem::path source_dir();

}  // namespace kes::testing
