#pragma once
// Output files written whole or not at all. The text goes to a temporary file of a unique name in
// the same folder as the target; only when every byte has reached it does a rename put it in the
// target's place. A run that stops half way (a fatal error, a full disk, a kill) therefore leaves
// the previous file of that name untouched and no half-written file behind, and it never removes
// a file it did not create itself.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kes {

// A lock held on a temporary file for as long as the program that made it owns it. The lock goes
// with the process however it ends, a kill included, so a later run tells the temporary files of
// a run that was stopped (unlocked) from those of one still running (locked).
class TemporaryFileLock {
 public:
  TemporaryFileLock() = default;
  explicit TemporaryFileLock(const std::filesystem::path& file);  // locks it (best effort)
  ~TemporaryFileLock();
  TemporaryFileLock(TemporaryFileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TemporaryFileLock& operator=(TemporaryFileLock&& other) noexcept;
  TemporaryFileLock(const TemporaryFileLock&) = delete;

 private:
  int fd_ = -1;
};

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
  // Flushes and closes the temporary file, which then holds the whole text for readers of its
  // temporary name; FatalError "ERROR: CANNOT WRITE FILE <path>" when anything failed. commit()
  // then only renames it. A finished file keeps no descriptor open (its lock goes too).
  void finish();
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
  TemporaryFileLock lock_;
  std::ofstream out_;
  bool done_ = false;
  bool finished_ = false;
};

// The file name a WholeFile's temporary stands for: "<name>" for ".<name>.part-XXXXXX" (six
// letters or digits), "" for any other name.
std::string whole_file_target(const std::string& temporary_name);

// Removes from `folder` the temporary files that an earlier run of a program left behind when it
// was stopped (a signal, a kill): the regular files whose names `is_ours` accepts, that no running
// program holds locked (TemporaryFileLock) and that are older than `min_age`, so that a file
// another run has only just created is never taken. A program that holds a lock that no other
// run of its kind can hold beside it (kestran's run-folder lock) knows every such file to be a
// stopped run's, and passes 0. Returns how many. A folder that does not exist has none.
int remove_stale_temporaries(const std::filesystem::path& folder,
                             const std::function<bool(const std::string&)>& is_ours,
                             std::chrono::seconds min_age = std::chrono::seconds(5));

// Removes a file that the program made itself (a temporary file, the room check's file, or with
// `temporary` false a file of an output that could not be written whole): true when it is gone
// (or was never there). A removal that is refused is remembered, so that the program can say
// which file it leaves behind (take_unremoved_file_lines).
bool remove_own_file(const std::filesystem::path& path, bool temporary = true);
// One warning line for each file that remove_own_file could not remove since the last call.
std::vector<std::string> take_unremoved_file_lines();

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
