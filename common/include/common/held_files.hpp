#pragma once
// The previous run's files while a run of kestran replaces them.
//
// A run does not remove the output of the run before it when it starts: it moves each file aside
// ("holds" it) under a hidden name in its own folder, ".<name>.previous-run", and only once its own
// first output is whole on disk does it remove them or, in a restart, keep them as the history of
// the run it continues ("<name>.N"). A run that ends before that puts them back. Every step is
// recorded, so that a run stopped between any two of them (a kill, a refused rename, a full disk)
// is finished by the next program that finds the record, and nothing older is ever put over
// anything newer:
//
//   1. The record ".kestran-held.holding" in the run folder lists every file to be held and its
//      fate. It is written whole (a temporary file, fsync, rename) before the first file moves.
//   2. The files move aside one by one. No rename of the hand-back ever replaces a file. A file
//      that the run's first output writes under a name of its own (a dump of a restart that keeps
//      the dumps before it) is added to the record ("OWN") before it is written.
//   3. Once the run's first output is whole, its files and their folders are synced to the disk,
//      and the record is renamed ".kestran-held.settling": from then on the run's own files are
//      the newer ones, and the held files are only removed or numbered.
//   4. Each held file is removed or renamed to its numbered name; then the record goes.
//
// A run that ends before step 3 puts the held files back and removes the record. A program that
// finds a record (kestran at its start, kestranpost) finishes what it says: in the holding phase
// every held file goes back, and a file of the stopped run that stands in its place, or that the
// record names as its own, is kept as "<name>.failed" (or "<name>.failed.N", the next free
// number, where an earlier run's file has that name); in the settling phase the removal and
// numbering are completed.
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kes {

// The name under which a file of the previous run waits: ".<name>.previous-run" in its folder.
std::string held_name(const std::string& path);
// The name under which a file of a stopped run that stands at `path` is set aside:
// "<path>.failed", or "<path>.failed.N" (N one above the highest there) where that is taken.
std::string failed_name(const std::string& path);

// The record of the two phases, in the run folder.
inline constexpr const char* kHeldRecordHolding = ".kestran-held.holding";
inline constexpr const char* kHeldRecordSettling = ".kestran-held.settling";

class HeldFiles {
 public:
  enum class Fate {
    Remove,  // removed once the run's first output is written
    Number,  // kept as "<name>.N", N the history number
    Rewrite,  // removed as Remove; a file that every run writes afresh at its start (the block
              // tables, the surfaces' nodes): a stopped run's own in its place is removed, not kept
    Own,     // not a held file: a file of this run's first output under a name of its own,
             // taken away with it when the run ends before that output counts
  };
  struct Entry {
    std::string path;  // the file's own name, as the run names it
    Fate fate = Fate::Remove;
    bool held = false;  // moved aside by this run
  };

  // The plan, before anything moves: `path` is a regular file of the previous run. A path planned
  // twice is taken once.
  void plan(const std::string& path, Fate fate);
  void set_number(int n) { number_ = n; }
  int number() const { return number_; }
  bool planned(const std::string& path) const;
  const std::vector<Entry>& entries() const { return entries_; }

  // FatalError naming the file, before anything moves, when a hidden name or a numbered name that
  // the plan needs is taken already (by a file, a folder or anything else).
  void check_names_free() const;
  // Step 1. Nothing is written when nothing is planned. FatalError when the record cannot be
  // written (a full disk); nothing has moved then.
  void begin();
  // Step 2 for one planned file. FatalError naming the file when it cannot move; the caller puts
  // back what has moved (restore) before anything else happens.
  void hold(const std::string& path);
  bool all_held() const;
  // Step 2 for the files of the first output that no held file's name covers: they join the
  // record (rewritten whole) before they are written, so that a run stopped before step 3 takes
  // them away with it. Nothing is written when every name is planned already, or when the run
  // holds nothing. FatalError when the record cannot be written (nothing of them is written yet).
  void claim(const std::vector<std::string>& paths);
  // Whether this run holds files that wait for its first output (begun, not settled or restored).
  bool waiting() const { return state_ == State::Holding; }

  // Steps 3 and 4, once the run's first own output is whole: the run's files in the held files'
  // places and those it claimed are synced (the files, then their folders) before the record
  // says settled. FatalError naming the file whose sync, removal or numbering failed: the record
  // then says what is left, and the next kestran or kestranpost in the folder finishes it.
  // waiting() stays true when step 3 itself failed (a sync or the rename): the record still says
  // holding, and the run's output does not count as written.
  void settle();

  // The run ends before step 3: every held file goes back. A file of this run that stands in a
  // held file's place is removed, and so is every file it claimed, but for `own_log` (the run
  // log), which is kept as "<own_log>.failed" ("<own_log>.failed.N" beside an earlier one);
  // `own_extra` are further files of this run to remove first (its load files). Stops at the
  // first step that fails, the record then saying what is left.
  struct Restored {
    int put_back = 0;
    std::string failed_log;   // the name the run log is kept under ("<own_log>.failed[.N]")
    std::string error;        // the step that failed ("" when everything is back)
  };
  Restored restore(const std::string& own_log, const std::vector<std::string>& own_extra);

 private:
  enum class State { Planning, Holding, Settled, Restored };
  std::vector<Entry> entries_;
  int number_ = 0;
  State state_ = State::Planning;
};

// What a program found of a stopped run and did about it: lines for the console (and the run
// log), and the step that could not be done ("" when everything is finished), worded as an
// error that names the file and says what to do.
struct HeldRecovery {
  std::vector<std::string> lines;
  std::string error;
  int put_back = 0;    // files of the previous run back under their own names
  bool found = false;  // a record or held files were there
};
// Finishes the hand-back of a run that was stopped (the record), and puts back held files that no
// record names (left by an earlier version) where their own names are free. `folders` are the
// folders to look in for held files beside those the record names.
HeldRecovery recover_held_files(const std::vector<std::string>& folders);

// The run-folder lock that a running kestran holds, taken if it is free (for as long as the object
// lives): while a kestran runs, the files it holds aside are its own business.
class RunFolderClaim {
 public:
  explicit RunFolderClaim(const std::string& folder = ".");
  ~RunFolderClaim();
  RunFolderClaim(const RunFolderClaim&) = delete;
  RunFolderClaim& operator=(const RunFolderClaim&) = delete;
  bool claimed() const { return fd_ >= 0; }
  // Why the claim failed (EWOULDBLOCK: another process holds it), 0 when it is held; and
  // whether the folder itself could not be opened.
  int error() const { return error_; }
  bool folder_unopened() const { return unopened_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  bool unopened_ = false;
};

// The dumps in `folder` (./SOLUTION) that a stopped kestran was putting in place when it was
// stopped: a dump's blocks take their names one by one, so a dump whose temporary block files
// (".block_out_BBBB_NNNN_1.part-XXXXXX") are still there beside blocks that have their names is
// not whole. Its blocks and those temporary files are removed, so that no restart or kestranpost
// takes it for a dump. Only for a folder that no running kestran writes to (the caller holds the
// run-folder lock). Returns the lines that say what was removed, or could not be.
std::vector<std::string> remove_partial_dumps(const std::string& folder);

// The temporary files of kestran's own outputs that a stopped kestran left behind (".<name>.part-
// XXXXXX" of the run log `run_log`, kestran.out, the block tables, finalloads.dat, the record of
// held files, the dumps, load files, vorticity planes and aeroelastic histories, and the room
// check's ".kestran-room-XXXXXX"), removed at once but for those a running program holds locked
// and those named in `keep` (the caller's own, as "folder/name"). Only for a caller that holds
// the run-folder lock (no kestran runs in the folder). Returns how many.
int remove_kestran_leftovers(const std::string& run_log, const std::set<std::string>& keep = {});

// A test seam: when set, every file operation of the hand-back (and the room check's, and every
// whole file's rename into place, and every listing of a folder: common/folder_listing.hpp)
// calls it first with what it is about to do ("record", "hold", "claim", "sync", "settle",
// "remove", "number", "put back", "set aside", "drop record", "commit", "room", "list") and the
// file or folder; a non-zero result is taken as the operation's error number, as a rename that is
// refused, a disk that is full or a folder without read permission would give. A test may also end the process
// there. Unset, it costs one test of an empty function per operation.
using HeldFileStepHook = std::function<int(const std::string& what, const std::string& path)>;
void set_held_file_step_hook(HeldFileStepHook hook);
// What the seam answers for an operation (0 when no hook is set).
int held_file_step(const std::string& what, const std::string& path);

}  // namespace kes
