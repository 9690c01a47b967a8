#include "common/held_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "common/error.hpp"
#include "common/folder_listing.hpp"
#include "common/whole_file.hpp"

namespace kes {

namespace fs = std::filesystem;

namespace {

HeldFileStepHook& step_hook() {
  static HeldFileStepHook hook;
  return hook;
}

// Every file operation of the hand-back passes here first (the test seam).
int step(const std::string& what, const std::string& path) {
  const HeldFileStepHook& hook = step_hook();
  return hook ? hook(what, path) : 0;
}

std::string why(int error) { return std::strerror(error); }

// Whether anything (a file, a folder, a link, ...) has the name `path`.
bool taken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool regular_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What stands under a name, for messages.
std::string kind_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "NOTHING";
  if (S_ISREG(st.st_mode)) return "A FILE";
  if (S_ISDIR(st.st_mode)) return "A FOLDER";
  if (S_ISLNK(st.st_mode)) return "A LINK";
  return "NOT A FILE";
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The folder's entry reaches the disk (best effort: some file systems cannot sync a folder).
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A file's data reaches the disk: 0, or the error number. A file system that cannot sync
// (EINVAL: a pipe, some special file systems) is taken as done.
int sync_file(const std::string& path) {
  if (const int e = step("sync", path)) return e;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  if (error == EINVAL || error == EROFS) error = 0;
  ::close(fd);
  return error;
}

std::string folder_of(const std::string& path) {
  const fs::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// Renames `from` to `to` only when nothing has the name `to`: 0, or the error number.
int move_no_replace(const std::string& what, const std::string& from, const std::string& to) {
  if (const int e = step(what, from)) return e;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int e = errno;
  if (e != EINVAL && e != ENOSYS) return e;
  // A file system without the flag: a second link, then the first goes. A stop in between leaves
  // two names of one file, which recovery tells apart (same_file).
  if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0 ? 0 : errno;
  if (errno == EEXIST) return EEXIST;
  // Nor hard links: the name is free (the run folder is locked, nothing else of the suite writes
  // there), so a plain rename does not replace anything.
  if (taken(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Removes a file; 0 when it is gone (or was never there), else the error number.
int remove_file(const std::string& what, const std::string& path) {
  if (const int e = step(what, path)) return e;
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

// Writes the record whole under a temporary name (fsync), then renames it into place: over the
// record of the same phase when `replace` (a record that grows), else only where none is.
int write_record(const std::string& name, const std::string& text, bool replace = false) {
  if (const int e = step(replace ? "claim" : "record", name)) return e;
  const std::string pattern = name + ".part-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return errno;
  const std::string temporary(buffer.data());
  const TemporaryFileLock lock(temporary);
  int error = 0;
  for (std::size_t done = 0; done < text.size() && error == 0;) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno != EINTR) error = errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && replace) {
    if (::rename(temporary.c_str(), name.c_str()) != 0) error = errno;
  } else if (error == 0 &&
             ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
    error = errno == EINVAL || errno == ENOSYS ? (::rename(temporary.c_str(), name.c_str()) == 0 ? 0 : errno)
                                               : errno;
  }
  if (error != 0) {
    remove_own_file(temporary);
    return error;
  }
  sync_folder(".");
  return 0;
}

const char* fate_word(HeldFiles::Fate fate) {
  switch (fate) {
    case HeldFiles::Fate::Number: return "KEEP";
    case HeldFiles::Fate::Rewrite: return "REWRITE";
    case HeldFiles::Fate::Own: return "OWN";
    default: return "REMOVE";
  }
}

std::string record_text(const std::vector<HeldFiles::Entry>& entries, int number) {
  std::ostringstream s;
  s << "KESTRAN HELD FILES\nNUMBER " << number << '\n';
  for (const HeldFiles::Entry& e : entries) s << fate_word(e.fate) << ' ' << e.path << '\n';
  s << "END\n";
  return s.str();
}

struct Record {
  std::vector<HeldFiles::Entry> entries;
  int number = 0;
};

bool read_record(const std::string& name, Record& r) {
  std::ifstream in(name);
  if (!in) return false;
  std::string line;
  if (!std::getline(in, line) || line != "KESTRAN HELD FILES") return false;
  if (!std::getline(in, line) || line.rfind("NUMBER ", 0) != 0) return false;
  try {
    r.number = std::stoi(line.substr(7));
  } catch (...) {
    return false;
  }
  while (std::getline(in, line)) {
    if (line == "END") return true;
    HeldFiles::Entry e;
    if (line.rfind("KEEP ", 0) == 0) {
      e.fate = HeldFiles::Fate::Number;
      e.path = line.substr(5);
    } else if (line.rfind("REMOVE ", 0) == 0) {
      e.path = line.substr(7);
    } else if (line.rfind("REWRITE ", 0) == 0) {
      e.fate = HeldFiles::Fate::Rewrite;
      e.path = line.substr(8);
    } else if (line.rfind("OWN ", 0) == 0) {
      e.fate = HeldFiles::Fate::Own;
      e.path = line.substr(4);
    } else {
      return false;
    }
    if (e.path.empty()) return false;
    r.entries.push_back(e);
  }
  return false;  // cut short
}

std::string numbered_name(const std::string& path, int number) {
  return path + "." + std::to_string(number);
}

// A few names of a list, for a console line.
std::string some_names(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 4;
  std::string t;
  for (std::size_t n = 0; n < names.size() && n < kShown; ++n) t += (n ? ", " : "") + names[n];
  if (names.size() > kShown) t += ", AND " + std::to_string(names.size() - kShown) + " MORE";
  return t;
}

int count_waiting(const std::vector<HeldFiles::Entry>& entries) {
  int n = 0;
  for (const HeldFiles::Entry& e : entries)
    if (taken(held_name(e.path))) ++n;
  return n;
}

std::string and_more(int others) {
  return others > 0 ? ", WITH " + std::to_string(others) + " MORE OF THAT RUN'S FILES" : std::string();
}

// Sets the file `path` of a run that ended before its first output aside as "<path>.failed", or,
// where that name is taken (by the file of an earlier run set aside so), as "<path>.failed.N", N
// one above the highest there: 0, or the error number. `kept_as` says which name it takes. A file
// once set aside keeps its name, so every line that named it stays true.
int set_aside_failed(const std::string& path, std::string& kept_as) {
  kept_as = failed_name(path);
  if (!regular_file(path)) return EEXIST;
  return move_no_replace("set aside", path, kept_as);
}

}  // namespace

void set_held_file_step_hook(HeldFileStepHook hook) { step_hook() = std::move(hook); }

int held_file_step(const std::string& what, const std::string& path) { return step(what, path); }

std::string failed_name(const std::string& path) {
  const std::string failed = path + ".failed";
  if (!taken(failed)) return failed;
  const std::regex numbered(std::regex_replace(fs::path(failed).filename().string(),
                                               std::regex(R"([.^$|()\[\]{}*+?])"), R"(\$&)") +
                            R"(\.([0-9]{1,6}))");
  int highest = 0;
  // A folder that can no longer be listed gives the first number: no rename of the hand-back
  // replaces a file, so a name that is taken after all refuses the move, and says so.
  std::vector<fs::directory_entry> entries;
  try_list_folder(folder_of(failed), entries);
  for (const auto& entry : entries) {
    std::smatch m;
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, m, numbered)) highest = std::max(highest, std::stoi(m[1].str()));
  }
  return failed + "." + std::to_string(highest + 1);
}

std::string held_name(const std::string& path) {
  const fs::path p(path);
  return ((p.has_parent_path() ? p.parent_path() : fs::path()) /
          ("." + p.filename().string() + ".previous-run"))
      .string();
}

void HeldFiles::plan(const std::string& path, Fate fate) {
  if (planned(path)) return;
  entries_.push_back({path, fate, false});
}

bool HeldFiles::planned(const std::string& path) const {
  const std::string normal = fs::path(path).lexically_normal().string();
  for (const Entry& e : entries_)
    if (fs::path(e.path).lexically_normal().string() == normal) return true;
  return false;
}

void HeldFiles::check_names_free() const {
  const std::string unchanged = "; NOTHING OF THE PREVIOUS RUN HAS BEEN CHANGED";
  for (const char* record : {kHeldRecordHolding, kHeldRecordSettling})
    if (!entries_.empty() && taken(record))
      fatal(std::string("ERROR: THE RECORD ") + record + " OF AN EARLIER RUN IS STILL THERE (" +
            kind_of(record) + "): MOVE IT AWAY FIRST" + unchanged);
  for (const Entry& e : entries_) {
    if (e.path.find('\n') != std::string::npos)
      fatal("ERROR: THE FILE NAME " + e.path + " HOLDS A LINE BREAK" + unchanged);
    const std::string h = held_name(e.path);
    if (taken(h))
      fatal("ERROR: CANNOT MOVE THE PREVIOUS RUN'S FILE " + e.path + " ASIDE: ITS HIDDEN NAME " + h +
            " IS TAKEN (" + kind_of(h) + "): MOVE THAT AWAY FIRST" + unchanged);
    if (e.fate == Fate::Number) {
      const std::string n = numbered_name(e.path, number_);
      if (taken(n))
        fatal("ERROR: THE RESTART WOULD KEEP " + e.path + " OF THE RUN IT CONTINUES AS " + n +
              ", BUT THAT NAME IS TAKEN (" + kind_of(n) + "): MOVE IT AWAY FIRST" + unchanged);
    }
  }
}

void HeldFiles::begin() {
  if (state_ != State::Planning) return;
  if (entries_.empty()) {
    state_ = State::Settled;
    return;
  }
  if (const int e = write_record(kHeldRecordHolding, record_text(entries_, number_)))
    fatal(std::string("ERROR: CANNOT WRITE FILE ") + kHeldRecordHolding + " (" + why(e) +
          "), THE RECORD OF THE PREVIOUS RUN'S FILES THAT THE RUN MOVES ASIDE; NOTHING OF THE "
          "PREVIOUS RUN HAS BEEN CHANGED");
  state_ = State::Holding;
}

void HeldFiles::hold(const std::string& path) {
  if (state_ != State::Holding) return;
  const std::string normal = fs::path(path).lexically_normal().string();
  for (Entry& e : entries_) {
    if (e.held || e.fate == Fate::Own || fs::path(e.path).lexically_normal().string() != normal) continue;
    const int error = move_no_replace("hold", e.path, held_name(e.path));
    if (error == ENOENT && !taken(e.path)) return;  // gone since the plan: nothing to hold
    if (error != 0)
      fatal("ERROR: CANNOT MOVE THE PREVIOUS RUN'S FILE " + e.path + " ASIDE (" + why(error) +
            "); NOTHING ELSE OF IT HAS BEEN CHANGED");
    e.held = true;
    return;
  }
  fatal("ERROR: " + path + " IS NOT IN THE RECORD OF THE PREVIOUS RUN'S FILES THAT THE RUN MOVES ASIDE");
}

bool HeldFiles::all_held() const {
  for (const Entry& e : entries_)
    if (!e.held && e.fate != Fate::Own && taken(e.path)) return false;
  return true;
}

void HeldFiles::claim(const std::vector<std::string>& paths) {
  if (state_ != State::Holding) return;
  bool added = false;
  for (const std::string& path : paths) {
    if (planned(path)) continue;
    if (path.find('\n') != std::string::npos)
      fatal("ERROR: THE FILE NAME " + path + " HOLDS A LINE BREAK");
    entries_.push_back({path, Fate::Own, false});
    added = true;
  }
  if (!added) return;
  if (const int e = write_record(kHeldRecordHolding, record_text(entries_, number_), true))
    fatal(std::string("ERROR: CANNOT WRITE FILE ") + kHeldRecordHolding + " (" + why(e) +
          "), THE RECORD OF THE PREVIOUS RUN'S FILES THAT THE RUN MOVES ASIDE, BEFORE ITS FIRST "
          "OUTPUT " + paths.front() + ": THE PREVIOUS RUN'S FILES GO BACK");
}

void HeldFiles::settle() {
  if (state_ == State::Planning) state_ = State::Settled;
  if (state_ != State::Holding) return;
  const std::string after = "; THE NEXT kestran OR kestranpost IN THIS FOLDER FINISHES THE CLEAN-UP";
  // The first output reaches the disk before the record says it is written and the earlier
  // files go: the run's own files in the held files' places and those it claimed, then their
  // folders (a rename is durable only once its folder is).
  std::set<std::string> folders;
  for (const Entry& e : entries_) {
    if (!(e.held || e.fate == Fate::Own) || !regular_file(e.path)) continue;
    if (const int error = sync_file(e.path))
      fatal("ERROR: CANNOT SYNC FILE " + e.path + " TO THE DISK (" + why(error) +
            "), A FILE OF THIS RUN'S FIRST OUTPUT; THE PREVIOUS RUN'S FILES GO BACK");
    folders.insert(folder_of(e.path));
  }
  for (const std::string& folder : folders) sync_folder(folder);
  if (const int e = move_no_replace("settle", kHeldRecordHolding, kHeldRecordSettling))
    fatal(std::string("ERROR: CANNOT RENAME ") + kHeldRecordHolding + " TO " + kHeldRecordSettling + " (" +
          why(e) + "), THE RECORD THAT THIS RUN'S FIRST OUTPUT IS WRITTEN; THE PREVIOUS RUN'S FILES "
          "GO BACK");
  sync_folder(".");
  state_ = State::Settled;
  for (const Entry& e : entries_) {
    if (!e.held) continue;
    const std::string h = held_name(e.path);
    if (e.fate == Fate::Number) {
      const std::string n = numbered_name(e.path, number_);
      if (const int error = move_no_replace("number", h, n))
        fatal("ERROR: CANNOT KEEP THE PREVIOUS RUN'S FILE " + e.path + " AS " + n + " (" + why(error) +
              "): IT WAITS AS " + h + and_more(count_waiting(entries_) - 1) + after);
    } else if (const int error = remove_file("remove", h)) {
      fatal("ERROR: CANNOT REMOVE THE PREVIOUS RUN'S FILE " + h + " (" + why(error) + ")" +
            and_more(count_waiting(entries_) - 1) + after);
    }
  }
  if (const int e = remove_file("drop record", kHeldRecordSettling))
    fatal(std::string("ERROR: CANNOT REMOVE FILE ") + kHeldRecordSettling + " (" + why(e) + ")" + after);
}

HeldFiles::Restored HeldFiles::restore(const std::string& own_log, const std::vector<std::string>& own_extra) {
  Restored r;
  if (state_ != State::Holding) return r;
  const std::string after = "; THE NEXT kestran OR kestranpost IN THIS FOLDER PUTS THEM BACK";
  std::vector<std::string> own = own_extra;
  for (const Entry& e : entries_)
    if (e.fate == Fate::Own) own.push_back(e.path);
  for (const std::string& extra : own)
    if (const int e = remove_file("remove", extra)) {
      r.error = "ERROR: CANNOT REMOVE THIS RUN'S FILE " + extra + " (" + why(e) + ")" + after;
      return r;
    }
  const std::string log = own_log.empty() ? std::string() : fs::path(own_log).lexically_normal().string();
  for (Entry& e : entries_) {
    if (!e.held) continue;
    const std::string h = held_name(e.path);
    if (taken(e.path)) {
      // This run's own file in the place of the previous one.
      if (!log.empty() && fs::path(e.path).lexically_normal().string() == log) {
        std::string failed;
        const int error = set_aside_failed(e.path, failed);
        if (error != 0) {
          r.error = "ERROR: CANNOT KEEP THIS RUN'S LOG " + e.path + " AS " + failed + " (" + why(error) +
                    "), SO THE PREVIOUS RUN'S " + e.path + " CANNOT GO BACK: IT WAITS AS " + h +
                    and_more(count_waiting(entries_) - 1) + after;
          return r;
        }
        r.failed_log = failed;
      } else if (const int error = remove_file("remove", e.path)) {
        r.error = "ERROR: CANNOT REMOVE THIS RUN'S FILE " + e.path + " (" + why(error) +
                  "), SO THE PREVIOUS RUN'S CANNOT GO BACK: IT WAITS AS " + h +
                  and_more(count_waiting(entries_) - 1) + after;
        return r;
      }
    }
    if (const int error = move_no_replace("put back", h, e.path)) {
      r.error = "ERROR: CANNOT PUT THE PREVIOUS RUN'S FILE " + e.path + " BACK (" + why(error) +
                "): IT WAITS AS " + h + and_more(count_waiting(entries_) - 1) + after;
      return r;
    }
    e.held = false;
    ++r.put_back;
  }
  if (const int e = remove_file("drop record", kHeldRecordHolding)) {
    r.error = std::string("ERROR: CANNOT REMOVE FILE ") + kHeldRecordHolding + " (" + why(e) +
              "); THE PREVIOUS RUN'S FILES ARE BACK";
    return r;
  }
  state_ = State::Restored;
  return r;
}

namespace {

// The holding phase of a stopped run: every held file goes back; the stopped run's own file in
// its place is kept as "<name>.failed".
void put_back_recorded(const Record& rec, HeldRecovery& r, int& put_back,
                       std::vector<std::string>& set_aside, std::vector<std::string>& own) {
  for (const HeldFiles::Entry& e : rec.entries) {
    if (e.fate == HeldFiles::Fate::Own) continue;  // below, once every held file is back
    const std::string h = held_name(e.path);
    if (!taken(h)) continue;  // never moved, or back already
    if (taken(e.path)) {
      if (same_file(h, e.path)) {
        // Stopped between the two links of a move: one file under both names.
        if (const int error = remove_file("remove", h)) {
          r.error = "ERROR: CANNOT REMOVE FILE " + h + " (" + why(error) + "), A SECOND NAME OF " + e.path;
          return;
        }
        continue;
      }
      if (e.fate == HeldFiles::Fate::Rewrite && regular_file(e.path)) {
        // Written afresh by every run: the stopped run's copy holds nothing to keep.
        if (const int error = remove_file("remove", e.path)) {
          r.error = "ERROR: CANNOT REMOVE FILE " + e.path + " (" + why(error) + ") OF A STOPPED RUN, SO THE "
                    "PREVIOUS RUN'S CANNOT GO BACK FROM " + h + ": MEND THE CAUSE AND RUN AGAIN";
          return;
        }
      } else {
        std::string failed;
        const int error = set_aside_failed(e.path, failed);
        if (error != 0) {
          r.error = "ERROR: " + h + " HOLDS A FILE OF THE PREVIOUS RUN THAT A STOPPED RUN MOVED ASIDE, "
                    "BUT " + e.path + " (" + kind_of(e.path) + ") CANNOT BE SET ASIDE AS " + failed +
                    " (" + why(error) + ") TO LET IT BACK: MOVE " + e.path + " AWAY AND RUN AGAIN";
          return;
        }
        set_aside.push_back(failed);
      }
    }
    if (const int error = move_no_replace("put back", h, e.path)) {
      r.error = "ERROR: CANNOT PUT THE PREVIOUS RUN'S FILE " + e.path + " BACK FROM " + h + " (" +
                why(error) + "): MEND THE CAUSE AND RUN AGAIN";
      return;
    }
    ++put_back;
  }
  // The files of the stopped run's first output under names of their own: that output never
  // counted, so they are set aside where no reader takes them for output.
  for (const HeldFiles::Entry& e : rec.entries) {
    if (e.fate != HeldFiles::Fate::Own || !regular_file(e.path)) continue;
    std::string failed;
    const int error = set_aside_failed(e.path, failed);
    if (error != 0) {
      r.error = "ERROR: " + e.path + " IS OUTPUT OF A STOPPED RUN THAT NEVER COUNTED (THE RUN ENDED BEFORE "
                "IT HAD WRITTEN ITS FIRST OUTPUT), BUT IT CANNOT BE SET ASIDE AS " + failed + " (" +
                why(error) + "): MOVE " + e.path + " AWAY AND RUN AGAIN";
      return;
    }
    own.push_back(failed);
  }
}

// The settling phase of a stopped run: its first output was written; the held files are removed
// or numbered as the run would have done.
void finish_recorded(const Record& rec, HeldRecovery& r, int& removed, std::vector<std::string>& numbered) {
  for (const HeldFiles::Entry& e : rec.entries) {
    const std::string h = held_name(e.path);
    if (!taken(h)) continue;  // done already
    if (e.fate == HeldFiles::Fate::Number) {
      const std::string n = numbered_name(e.path, rec.number);
      if (taken(n) && same_file(h, n)) {
        if (const int error = remove_file("remove", h)) {
          r.error = "ERROR: CANNOT REMOVE FILE " + h + " (" + why(error) + "), A SECOND NAME OF " + n;
          return;
        }
      } else if (const int error = move_no_replace("number", h, n)) {
        // Only a name that something holds is the user's to move away.
        r.error = "ERROR: A STOPPED RUN HAD WRITTEN ITS FIRST OUTPUT, BUT THE FILE " + e.path +
                  " OF THE RUN IT CONTINUES CANNOT BE KEPT AS " + n + " (" + why(error) +
                  (taken(n) ? "; " + n + " IS " + kind_of(n) + "): IT WAITS AS " + h + ". MOVE " + n +
                                  " AWAY AND RUN AGAIN"
                            : "): IT WAITS AS " + h + ". MEND THE CAUSE AND RUN AGAIN");
        return;
      }
      numbered.push_back(n);
    } else {
      if (const int error = remove_file("remove", h)) {
        r.error = "ERROR: A STOPPED RUN HAD WRITTEN ITS FIRST OUTPUT, BUT THE FILE " + h +
                  " OF THE RUN BEFORE IT CANNOT BE REMOVED (" + why(error) + "): MEND THE CAUSE AND RUN AGAIN";
        return;
      }
      ++removed;
    }
  }
}

std::string back_in_place(int n) {
  return " " + std::to_string(n) +
         " FILES OF THE PREVIOUS RUN THAT A STOPPED RUN HAD MOVED ASIDE ARE BACK IN PLACE";
}

}  // namespace

HeldRecovery recover_held_files(const std::vector<std::string>& folders) {
  HeldRecovery r;
  int put_back = 0;
  const bool settling = taken(kHeldRecordSettling);
  const bool holding = taken(kHeldRecordHolding);
  if (settling || holding) {
    r.found = true;
    const std::string name = settling ? kHeldRecordSettling : kHeldRecordHolding;
    Record rec;
    if (!read_record(name, rec)) {
      r.error = "ERROR: THE RECORD " + name + " OF A STOPPED RUN CANNOT BE READ: IT SAYS WHICH FILES "
                "OF THE PREVIOUS RUN ARE MOVED ASIDE (.<name>.previous-run) AND WHETHER THEY GO BACK. "
                "PUT THEM BACK OR REMOVE THEM BY HAND, THEN REMOVE " + name;
      return r;
    }
    if (settling) {
      int removed = 0;
      std::vector<std::string> numbered;
      finish_recorded(rec, r, removed, numbered);
      if (removed > 0)
        r.lines.push_back(" A STOPPED RUN HAD WRITTEN ITS FIRST OUTPUT: " + std::to_string(removed) +
                          " FILES OF THE RUN BEFORE IT THAT IT HAD MOVED ASIDE ARE NOW REMOVED");
      if (!numbered.empty())
        r.lines.push_back(" A STOPPED RUN HAD WRITTEN ITS FIRST OUTPUT: THE RUN IT CONTINUES IS NOW KEPT AS " +
                          some_names(numbered) + " (" + std::to_string(numbered.size()) + " FILES)");
    } else {
      std::vector<std::string> set_aside, own;
      put_back_recorded(rec, r, put_back, set_aside, own);
      if (!set_aside.empty())
        r.lines.push_back(" THE STOPPED RUN'S OWN FILES THAT STOOD IN THEIR PLACES ARE KEPT AS " +
                          some_names(set_aside) + " (" + std::to_string(set_aside.size()) + " FILES)");
      if (!own.empty())
        r.lines.push_back(" THE STOPPED RUN'S FIRST OUTPUT NEVER COUNTED: ITS FILES ARE KEPT AS " +
                          some_names(own) + " (" + std::to_string(own.size()) + " FILES)");
    }
    if (r.error.empty()) {
      // A holding record that a settling one replaced cannot be left, but an older program's
      // could: neither says more than the one just finished.
      for (const char* record : {kHeldRecordSettling, kHeldRecordHolding})
        if (taken(record))
          if (const int e = remove_file("drop record", record)) {
            r.error = std::string("ERROR: CANNOT REMOVE FILE ") + record + " (" + why(e) + ")";
            break;
          }
    }
    if (!r.error.empty()) {
      if (put_back > 0) r.lines.insert(r.lines.begin(), back_in_place(put_back));
      r.put_back = put_back;
      return r;
    }
  }
  // Held files that no record names: an older kestran's. They go back where their own names are
  // free; where a file stands in the place of one, neither is touched.
  static const std::regex held(R"(\.(.+)\.previous-run)");
  std::vector<std::string> seen;
  for (const std::string& folder : folders) {
    std::error_code ec;
    bool repeated = false;
    for (const std::string& s : seen) repeated = repeated || (fs::equivalent(s, folder, ec) && !ec);
    if (repeated || !fs::is_directory(folder, ec)) continue;
    seen.push_back(folder);
    std::vector<fs::path> found;
    for (const auto& entry : list_folder(folder)) {
      const std::string name = entry.path().filename().string();
      if (std::regex_match(name, held) && entry.is_regular_file(ec) && !entry.is_symlink(ec))
        found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& p : found) {
      r.found = true;
      const std::string name = p.filename().string();
      const std::string original = (p.parent_path() / name.substr(1, name.size() - 1 - 13)).string();
      const std::string h = p.string();
      if (taken(original)) {
        r.error = "ERROR: " + h + " HOLDS A FILE OF AN EARLIER RUN THAT A STOPPED RUN MOVED ASIDE, BUT " +
                  original + " NOW STANDS IN ITS PLACE: KEEP ONE OF THE TWO (REMOVE " + h + ", OR MOVE " +
                  original + " AWAY SO THAT IT CAN GO BACK) AND RUN AGAIN";
        break;
      }
      if (const int error = move_no_replace("put back", h, original)) {
        r.error = "ERROR: CANNOT PUT THE PREVIOUS RUN'S FILE " + original + " BACK FROM " + h + " (" +
                  why(error) + "): MEND THE CAUSE AND RUN AGAIN";
        break;
      }
      ++put_back;
    }
    if (!r.error.empty()) break;
  }
  if (put_back > 0) r.lines.insert(r.lines.begin(), back_in_place(put_back));
  r.put_back = put_back;
  return r;
}

std::vector<std::string> remove_partial_dumps(const std::string& folder) {
  static const std::regex temporary(R"(\.block_out_[0-9]{4}_([0-9]{4})_[12]\.part-[A-Za-z0-9]{6})");
  static const std::regex block(R"(block_out_[0-9]{4}_([0-9]{4})_[12])");
  std::map<int, std::vector<std::string>> temporaries, blocks;
  std::error_code ec;
  for (const auto& entry : list_folder(folder)) {
    const std::string name = entry.path().filename().string();
    std::smatch m;
    if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    if (std::regex_match(name, m, temporary))
      temporaries[std::stoi(m[1].str())].push_back(entry.path().string());
    else if (std::regex_match(name, m, block))
      blocks[std::stoi(m[1].str())].push_back(entry.path().string());
  }
  std::vector<std::string> lines;
  for (auto& [number, parts] : temporaries) {
    const auto named = blocks.find(number);
    if (named == blocks.end()) continue;  // none of it has its name: only leftovers, removed as such
    std::sort(named->second.begin(), named->second.end());
    const std::size_t whole = named->second.size() + parts.size();
    std::string refused;
    int removed = 0;
    for (const std::string& p : named->second) {
      if (const int e = remove_file("remove", p))
        refused = refused.empty() ? p + " (" + why(e) + ")" : refused;
      else
        ++removed;
    }
    for (const std::string& p : parts) remove_file("remove", p);
    const std::string dump = "DUMP " + std::to_string(number) + " IN " + folder;
    if (refused.empty())
      lines.push_back(" " + dump + " WAS NOT WHOLE: A STOPPED RUN HAD PUT " + std::to_string(removed) + " OF ITS " +
                      std::to_string(whole) + " BLOCK FILES IN PLACE; ITS FILES ARE REMOVED, SO THAT NOTHING TAKES IT "
                      "FOR A DUMP");
    else
      lines.push_back(" WARNING: " + dump + " IS NOT WHOLE (A STOPPED RUN HAD PUT " +
                      std::to_string(named->second.size()) + " OF ITS " + std::to_string(whole) +
                      " BLOCK FILES IN PLACE), BUT " + refused + " CANNOT BE REMOVED: IT IS NOT A DUMP TO "
                      "RESTART FROM OR TO LOOK AT; REMOVE ITS FILES BY HAND");
  }
  return lines;
}

int remove_kestran_leftovers(const std::string& log, const std::set<std::string>& keep) {
  const std::string log_name = fs::path(log).filename().string();
  const std::string log_folder = folder_of(log);
  auto target = [](const std::string& name) { return whole_file_target(name); };
  int removed = 0;
  std::error_code ec;
  // The caller holds the run-folder lock: no kestran writes here, so every temporary file of
  // kestran's that no lock holds is a stopped run's, and goes at once, however new.
  auto remove_stale_temporaries = [&](const fs::path& folder, const std::function<bool(const std::string&)>& ours) {
    return kes::remove_stale_temporaries(
        folder,
        [&](const std::string& name) {
          return !keep.count((folder / name).lexically_normal().string()) && ours(name);
        },
        std::chrono::seconds(0));
  };
  const bool log_here = log.empty() || (fs::exists(log_folder, ec) && fs::equivalent(log_folder, ".", ec));
  const std::string record = std::string(kHeldRecordHolding).substr(1);
  removed += remove_stale_temporaries(".", [&](const std::string& name) {
    const std::string t = target(name);
    return t == "kestran.out" || t == "blockdata.dat" || t == "blockproc.dat" ||
           t == "finalloads.dat" || t == record || (log_here && !t.empty() && t == log_name);
  });
  if (!log_here)
    removed += remove_stale_temporaries(log_folder, [&](const std::string& name) {
      return !log_name.empty() && target(name) == log_name;
    });
  static const std::regex dump(R"(block_out_[0-9]{4}_[0-9]{4}_[12])");
  static const std::regex load(R"(loads_[0-9]{3}(_[0-9]{4})?(\.dat)?)");
  static const std::regex vorticity(R"(vort(head_[0-9]{3}|[0-9]{3}_[0-9]{3}))");
  static const std::regex aeroelastic(R"((aero|struct|output_node)_history\.plt|force\.plt)");
  const std::pair<const char*, const std::regex*> folders[4] = {
      {"SOLUTION", &dump}, {"LOADS", &load}, {"VORTICITY", &vorticity}, {"AEROELAST", &aeroelastic}};
  for (const auto& [folder, pattern] : folders)
    removed += remove_stale_temporaries(folder, [&](const std::string& name) {
      const std::string t = target(name);
      return !t.empty() && std::regex_match(t, *pattern);
    });
  // The files of the room check, should a run have been stopped in the moment between taking
  // one and unlinking it.
  static const std::regex room(R"(\.kestran-room-[A-Za-z0-9]{6})");
  for (const char* folder : {".", "SOLUTION", "LOADS", "VORTICITY", "AEROELAST"})
    removed += remove_stale_temporaries(folder, [](const std::string& name) {
      return std::regex_match(name, room);
    });
  if (!log_here)
    removed += remove_stale_temporaries(log_folder, [](const std::string& name) {
      return std::regex_match(name, room);
    });
  return removed;
}

RunFolderClaim::RunFolderClaim(const std::string& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    unopened_ = true;
  } else if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
  }
}

RunFolderClaim::~RunFolderClaim() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kes
