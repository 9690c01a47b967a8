#pragma once
// Output files written whole or not at all. The text goes to a temporary file of a unique name in
// the same folder as the target; only when every byte has reached it does a rename put it in the
// target's place. A run that stops half way (a fatal error, a full disk, a kill) therefore leaves
// the previous file of that name untouched and no half-written file behind, and it never removes
// a file it did not create itself.
#include <filesystem>
#include <fstream>
#include <string>

namespace kes {

class WholeFile {
 public:
  // Creates the temporary file next to `path`; FatalError "ERROR: CANNOT CREATE FILE <path>".
  explicit WholeFile(const std::filesystem::path& path, bool binary = false);
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  WholeFile(WholeFile&& other) noexcept;
  WholeFile& operator=(WholeFile&&) = delete;
  // Removes the temporary file unless commit() has put it in place.
  ~WholeFile();

  std::ofstream& out() { return out_; }
  // Flushes, closes and renames the temporary file onto the target; FatalError
  // "ERROR: CANNOT WRITE FILE <path>" when anything failed (the target then keeps its old content).
  void commit();
  // Drops the temporary file; the target keeps its old content.
  void abandon();

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  std::ofstream out_;
  bool done_ = false;
};

// FatalError "ERROR: <path> IS NOT A REGULAR FILE ..." when `path` exists and is (or links to)
// something other than a regular file: a rename onto a device node, a pipe or a socket would
// replace it with a plain file. Every writer that renames a temporary file into place asks this,
// when it starts and again just before the rename.
void check_replaceable(const std::filesystem::path& path);

// The whole of `text` as the file `path`, through a WholeFile.
void write_whole_file(const std::filesystem::path& path, const std::string& text, bool binary = false);

// A fresh, uniquely named empty file in `folder` whose name begins with `prefix`; the caller owns
// it and removes it. FatalError naming the folder when none can be made.
std::filesystem::path make_unique_file(const std::filesystem::path& folder, const std::string& prefix);

// FatalError "ERROR: CANNOT WRITE FILE <name>" when `out` has failed: for files that stay open
// and are appended to during a run (the run log), checked after each batch of lines.
void check_written(std::ostream& out, const std::string& name);

}  // namespace kes
