/*
 * Writes output files so that the target name gets either the complete new contents or keeps what
 * it had. Data goes to a hidden temporary file in the target's folder, which commit() renames onto
 * the target; a WholeFile destroyed before that removes its temporary file. While being written
 * the file is held under a lock, by which the clean-up of leftovers tells a running program's
 * files from abandoned ones. Files that cannot be removed are noted in a shared list, which the
 * caller collects as warning lines.
 */
#include "common/whole_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/error.hpp"
#include "common/folder_listing.hpp"
#include "common/held_files.hpp"

namespace kes {

namespace fs = std::filesystem;

namespace {

// Permissions a newly created file would get under the process's file-creation mask.
mode_t default_file_mode() {
  // The mask can be read only by setting it, so it is set and at once put back. A mask of 022
  // gives mode 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// mkstemp on "<folder>/<prefix>XXXXXX": created exclusively, so the name is ours alone.
fs::path create_unique(const fs::path& folder, const std::string& prefix, int& fd) {
  const std::string pattern = (folder / (prefix + "XXXXXX")).string();
  // mkstemp writes the chosen name over the six X's, so it needs a writable buffer ending in a
  // zero byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd = ::mkstemp(buffer.data());
  if (fd < 0) return {};
  return fs::path(buffer.data());
}

}  // namespace

// Does not wait and does not fail: if the file cannot be opened or another holder has the lock,
// fd_ is -1 and the object holds nothing. The lock lasts as long as the descriptor is open.
TemporaryFileLock::TemporaryFileLock(const fs::path& file) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TemporaryFileLock::~TemporaryFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

// Closing the old descriptor releases its lock, so assigning an empty object is the way to unlock.
TemporaryFileLock& TemporaryFileLock::operator=(TemporaryFileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Recovers the target's name from a temporary one, or returns an empty string if the pattern does
// not fit: ".out.part-Ab12Cd" has 16 characters, the mark starts at 4, and "out" is returned. The
// pattern must stay in step with the name built in the WholeFile constructor.
std::string whole_file_target(const std::string& name) {
  static const std::string part = ".part-";
  constexpr std::size_t kUnique = 6;
  if (name.size() < 1 + 1 + part.size() + kUnique || name[0] != '.') return {};
  const std::size_t at = name.size() - kUnique - part.size();
  if (name.compare(at, part.size(), part) != 0) return {};
  for (std::size_t n = name.size() - kUnique; n < name.size(); ++n) {
    const char c = name[n];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
  }
  return name.substr(1, at - 1);
}

namespace {

struct Unremoved {
  std::mutex mutex;
  std::vector<std::string> lines;
};

Unremoved& unremoved() {
  static Unremoved u;
  return u;
}

}  // namespace

// Returns true when the file is gone, even if it was already missing. Otherwise it records a
// warning instead of ending the run, so it can be called from a destructor; temporary only chooses
// the wording.
bool remove_own_file(const fs::path& path, bool temporary) {
  int error = held_file_step("remove", path.string());
  if (error == 0) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    error = errno;
  }
  Unremoved& u = unremoved();
  const std::lock_guard<std::mutex> hold(u.mutex);
  u.lines.push_back(" WARNING: CANNOT REMOVE " + path.string() + " (" + std::strerror(error) +
                    (temporary ? "), A TEMPORARY FILE OF THIS RUN; THE NEXT RUN IN THIS FOLDER REMOVES IT"
                               : "), PART OF AN OUTPUT OF THIS RUN THAT COULD NOT BE WRITTEN WHOLE: REMOVE "
                                 "IT BY HAND"));
  return false;
}

// Hands over the lines and empties the list under the mutex, so each warning is given out once.
std::vector<std::string> take_unremoved_file_lines() {
  Unremoved& u = unremoved();
  const std::lock_guard<std::mutex> hold(u.mutex);
  std::vector<std::string> lines;
  lines.swap(u.lines);
  return lines;
}

int remove_stale_temporaries(const fs::path& folder,
                             const std::function<bool(const std::string&)>& is_ours,
                             std::chrono::seconds min_age) {
  const auto kSettled = min_age;
  std::error_code ec;
  std::vector<fs::path> stale;
  for (const auto& entry : list_folder(folder)) {
    const std::string name = entry.path().filename().string();
    if (!is_ours(name) || entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    const auto written = fs::last_write_time(entry.path(), ec);
    // The age test matters beside the lock: a temporary file is unlocked for a moment after
    // creation and again between finish() and commit().
    if (ec || fs::file_time_type::clock::now() - written < kSettled) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A running program holds its own files locked: those stay.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) stale.push_back(entry.path());
    ::close(fd);
  }
  int removed = 0;
  for (const fs::path& p : stale) {
    // A file that vanished meanwhile is neither counted nor reported.
    if (::unlink(p.c_str()) == 0) {
      ++removed;
    } else if (errno != ENOENT) {
      remove_own_file(p);  // says which one stays
    }
  }
  return removed;
}

// Links are followed, so a link to a regular file passes, as does a missing path or a dangling
// link.
void check_replaceable(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;  // nothing there yet
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return;  // a link to nothing
  if (!S_ISREG(st.st_mode))
    fatal("ERROR: " + path.string() +
          " IS NOT A REGULAR FILE (A FOLDER, A DEVICE, A PIPE OR A SOCKET); IT IS NOT REPLACED");
}

fs::path make_unique_file(const fs::path& folder, const std::string& prefix) {
  int fd = -1;
  const fs::path made = create_unique(folder.empty() ? fs::path(".") : folder, prefix, fd);
  if (fd < 0) fatal("ERROR: CANNOT CREATE A TEMPORARY FILE IN " + (folder.empty() ? std::string(".") : folder.string()));
  ::fchmod(fd, default_file_mode());
  ::close(fd);
  return made;
}

WholeFile::WholeFile(const fs::path& path, bool binary) : path_(path) {
  check_replaceable(path);
  // The temporary file must lie in the target's own folder, since a rename cannot cross file
  // systems.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  int fd = -1;
  temporary_ = create_unique(folder, "." + path.filename().string() + ".part-", fd);
  if (fd < 0) fatal("ERROR: CANNOT CREATE FILE " + path.string());
  ::fchmod(fd, default_file_mode());
  ::close(fd);
  lock_ = TemporaryFileLock(temporary_);
  out_.open(temporary_, binary ? std::ios::out | std::ios::trunc | std::ios::binary
                               : std::ios::out | std::ios::trunc);
  if (!out_.is_open()) {
    // The destructor does not run when a constructor throws, so the file is removed here.
    remove_own_file(temporary_);
    done_ = true;
    fatal("ERROR: CANNOT CREATE FILE " + path.string());
  }
}

WholeFile::WholeFile(WholeFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      lock_(std::move(other.lock_)),
      out_(std::move(other.out_)),
      done_(other.done_),
      finished_(other.finished_) {
  // Marks the source as done; otherwise its destructor would delete the file now owned by the new
  // object.
  other.done_ = true;
}

WholeFile::~WholeFile() { abandon(); }

// Does nothing after a commit or an earlier abandon, as done_ is set in both cases.
void WholeFile::abandon() {
  if (done_) return;
  done_ = true;
  if (out_.is_open()) out_.close();
  remove_own_file(temporary_);
}

// Closes the temporary file and proves that its data was accepted, without touching the target.
// Calling it twice is harmless, but after commit() or abandon() it is fatal.
void WholeFile::finish() {
  if (done_) fatal("ERROR: CANNOT WRITE FILE " + path_.string());
  if (finished_) return;
  out_.flush();
  bool ok = static_cast<bool>(out_);
  out_.close();
  // Both the flush and the close are checked, as either may be the first to report a full disk.
  ok = ok && !out_.fail();
  if (!ok) {
    abandon();
    fatal("ERROR: CANNOT WRITE FILE " + path_.string());
  }
  // A finished file holds no descriptor: a writer may keep many of them until it commits them.
  lock_ = TemporaryFileLock();
  finished_ = true;
}

void WholeFile::commit() {
  finish();
  try {
    // Checked again because the path may have changed since the constructor looked at it.
    check_replaceable(path_);
  } catch (const FatalError&) {
    abandon();
    throw;
  }
  std::error_code ec;
  // A nonzero result is treated as a refused rename and takes the same failure path.
  if (held_file_step("commit", path_.string()) != 0)
    ec = std::make_error_code(std::errc::permission_denied);
  else
    fs::rename(temporary_, path_, ec);
  if (ec) {
    abandon();
    fatal("ERROR: CANNOT WRITE FILE " + path_.string());
  }
  // From here the temporary name no longer exists, so the destructor must leave it alone.
  done_ = true;
}

// A failed write stays in the stream's state and is reported by commit(); the temporary file is
// then removed.
void write_whole_file(const fs::path& path, const std::string& text, bool binary) {
  WholeFile file(path, binary);
  file.out() << text;
  file.commit();
}

// Flushes first, because an error in buffered output does not show until the bytes are pushed out.
void check_written(std::ostream& out, const std::string& name) {
  out.flush();
  if (!out) fatal("ERROR: CANNOT WRITE FILE " + name);
}

}  // namespace kes
