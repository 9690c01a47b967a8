#pragma once
// The preprocessor's main sequence: banner, control file, grid split, run folders, interface
// control and builder, surface scans, set-up scripts.
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/control.hpp"
#include "common/held_files.hpp"

namespace kes::prep {

inline constexpr std::string_view kNoControlFile = "ERROR - NO kestran.conf FILE !";

// The run folders a case needs, in the order they are made: SOLUTION and LOADS always, VORTICITY
// when vortplanes.ctr exists, INTERFACE for an interface case, MOTION from run type 3,
// COUPLING and AEROELAST from run type 4, BOUNDDATA when the boundary-data flag is 2.
std::vector<std::string> run_folders(RunType run_type, int interface_flag, int boundary_data_flag);

// Refuses (FatalError naming it) a folder of the list whose name a file or a device already
// holds: the run folders could not be made. Nothing is created.
void check_run_folders(const std::vector<std::string>& folders);
// Creates each folder that does not exist; existing folders and their contents are left alone.
// FatalError when a folder cannot be made (a file of that name stands in its way).
void create_run_folders(const std::vector<std::string>& folders);

// The six lines of the default rbfinterface.ctr.
const std::vector<std::string>& default_rbfinterface_lines();

// Checks rbfinterface.ctr (switch on line 4, nlocal on line 5), writing its warnings, or writes
// the default file when it is missing. FatalError with the error lines for a switch other than
// 1 or 2.
void check_interface_control(Console& console);

// Runs the outside interface builder ~/bin/tolmer.x (HOME taken from the environment); a missing
// builder is a FatalError naming it.
void run_interface_builder();

// The files a kestranprep that was stopped leaves behind: split and scan files complete under
// their staged names ("<name>.kestranprep-new") and the temporary files of those
// (".<name>.kestranprep-new.part-XXXXXX"). remove_prep_leftovers() removes those that no running
// program holds and that are older than a few seconds (common/whole_file.hpp); the program does
// so first. Returns how many.
bool is_prep_leftover_name(const std::string& name);
int remove_prep_leftovers(const std::filesystem::path& folder = ".");

// FatalError when the run-folder lock (common/held_files.hpp) is not held: a kestran runs in the
// folder (its grid and scans are not rewritten under it), or the folder cannot be locked.
void claim_run_folder(const RunFolderClaim& claim);

// The whole program, in the current folder; it holds the run-folder lock from its start to its end.
void run_preprocessor(Console& console);

}  // namespace kes::prep
