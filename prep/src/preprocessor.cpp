/*
 * Prepares a run folder from start to end: run_preprocessor claims the folder lock, clears staged
 * leftovers, reads the control settings, splits the grid file, makes the run folders, and then
 * starts the scans and outside tools the case calls for. The order carries data forward: the split
 * yields the interface and boundary flags, those choose the folders, the moving-surface scan needs
 * ./MOTION to exist, and the couple set-up takes the point count which that scan returns. The
 * other functions are its steps, and they refuse a bad state through fatal.
 */
#include "prep/preprocessor.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/held_files.hpp"
#include "common/listread.hpp"
#include "common/process.hpp"
#include "common/whole_file.hpp"
#include "prep/scans.hpp"
#include "prep/scripts.hpp"
#include "prep/split.hpp"

namespace kes::prep {

namespace fs = std::filesystem;

namespace {

void say(Console& console, std::string_view text) {
  console.line((fmt::FreeLine() << text).str());
}

}  // namespace

// Called twice with the same flags, before the split is committed and again after it, so the
// folders checked are the folders created. With interface_flag 1, boundary_data_flag 2, no
// vortplanes.ctr and a run type that is neither deforming nor aeroelastic, the list is SOLUTION,
// LOADS, INTERFACE, BOUNDDATA.
std::vector<std::string> run_folders(RunType run_type, int interface_flag, int boundary_data_flag) {
  std::vector<std::string> f = {"SOLUTION", "LOADS"};
  if (fs::exists("vortplanes.ctr")) f.push_back("VORTICITY");
  if (interface_flag == 1) f.push_back("INTERFACE");
  if (deforms_grid(run_type)) f.push_back("MOTION");
  if (is_aeroelastic(run_type)) {
    f.push_back("COUPLING");
    f.push_back("AEROELAST");
  }
  // The split raises this flag to 2, not 1, so the test is against 2.
  if (boundary_data_flag == 2) f.push_back("BOUNDDATA");
  return f;
}

void check_run_folders(const std::vector<std::string>& folders) {
  for (const auto& name : folders) {
    const fs::path p = fs::path(".") / name;
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling link counts as something in the way;
    // is_directory does follow it, so a link to a real folder is accepted.
    if (fs::exists(fs::symlink_status(p, ec)) && !fs::is_directory(p, ec))
      fatal("ERROR: CANNOT CREATE FOLDER ./" + name +
            ": A FILE OF THAT NAME EXISTS; NOTHING WRITTEN (MOVE THE FILE AWAY AND RUN kestranprep AGAIN)");
  }
}

void create_run_folders(const std::vector<std::string>& folders) {
  for (const auto& name : folders) {
    const fs::path p = fs::path(".") / name;
    // A folder left by an earlier run is kept with its contents.
    if (fs::is_directory(p)) continue;
    std::error_code ec;
    fs::create_directory(p, ec);
    // Success is judged by a directory being there as well as by the error code.
    if (ec || !fs::is_directory(p))
      fatal("ERROR: CANNOT CREATE FOLDER ./" + name +
            (fs::exists(p) ? std::string(": A FILE OF THAT NAME EXISTS") : ": " + ec.message()));
  }
}

const std::vector<std::string>& default_rbfinterface_lines() {
  static const std::vector<std::string> lines = {
      "5      ! Point depth either side of interface (max in local)",
      "2      ! Min point depth either side of interface in local case",
      "20.00  ! Support radius for interpolation",
      "2      ! Global or local interpolation (0/1)",
      "10     ! nlocal point stacks",
      "1.0    ! Balance ratio target between sides of interface ",
  };
  return lines;
}

void check_interface_control(Console& console) {
  const fs::path file = "rbfinterface.ctr";
  if (!fs::exists(file)) {
    std::string text;
    for (const auto& l : default_rbfinterface_lines()) text += l + "\n";
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    out << text;
    out.close();
    // Tested after close, because buffered text may fail to reach the disk only at that point.
    if (!out) fatal("ERROR: CANNOT WRITE rbfinterface.ctr");
    say(console, "WARNING: INTERFACE CASE. NO rbfinterface.ctr");
    say(console, "DEFAULT VALUE rbfinterface.ctr FILE CREATED");
    say(console, "");
    return;
  }
  ListReader in(file);
  // Passes over the two depths and the support radius; the switch and nlocal come next, as in the
  // fourth and fifth default lines.
  in.skip(3);
  const std::int64_t global_or_local = in.read_int();
  const std::int64_t nlocal = in.read_int();
  // Switch 1 with nlocal 10 only warns, and 1 with nlocal 0 is silent. Switch 2 warns when nlocal
  // is 4 or less. A switch of 0 or 3 falls through to the last branch and stops the program.
  if (global_or_local == 1 && nlocal != 0) {
    say(console, std::string(55, '*'));
    say(console, "WARNING: Global interpolation does not use nlocal value");
    say(console, std::string(55, '*'));
    say(console, "");
  } else if (global_or_local == 2 && nlocal < 5) {
    say(console, "WARNING: Local interpolation builds cloud of ");
    say(console, "  nlocal*ndepth points. nlocal below expected value.");
  } else if (global_or_local != 1 && global_or_local != 2) {
    fatal("ERROR: Global or local switch in rbfinterface.ctr\n  must be 1 or 2.");
  }
}

void run_interface_builder() {
  const fs::path home = home_folder();
  require_tools(home, {"tolmer.x"}, "THE NON-MATCHING INTERFACE SET-UP");
  // The builder's exit status is not examined: it reports its own trouble.
  run_program({(home / "bin" / "tolmer.x").string()});
}

bool is_prep_leftover_name(const std::string& name) {
  static const std::string staged = ".kestranprep-new";
  auto staged_name = [](const std::string& n) {
    // The strict size test keeps the subtraction from wrapping and refuses a name that is the bare
    // suffix: grid.dims.kestranprep-new matches, .kestranprep-new alone does not.
    return n.size() > staged.size() && n.compare(n.size() - staged.size(), staged.size(), staged) == 0;
  };
  // A split or scan file complete under its staged name, or still being written under the
  // temporary name of that.
  return staged_name(name) || staged_name(whole_file_target(name));
}

int remove_prep_leftovers(const fs::path& folder) {
  return remove_stale_temporaries(folder, is_prep_leftover_name);
}

void claim_run_folder(const RunFolderClaim& claim) {
  if (claim.claimed()) return;
  // EWOULDBLOCK is the answer of a non-blocking lock that another process holds, so it gets its
  // own message; other errors concern opening or locking the folder itself.
  if (claim.error() == EWOULDBLOCK)
    fatal("ERROR: A kestran IS RUNNING IN THIS FOLDER (IT HOLDS THE RUN-FOLDER LOCK): kestranprep WOULD "
          "REWRITE THE SPLIT GRID AND THE FILES THE RUN READS UNDER IT; NOTHING HAS BEEN CHANGED. RUN "
          "kestranprep AGAIN WHEN THE RUN HAS ENDED");
  fatal(std::string("ERROR: CANNOT ") + (claim.folder_unopened() ? "OPEN" : "LOCK") + " THE RUN FOLDER (" +
        std::strerror(claim.error()) + "); NOTHING HAS BEEN CHANGED");
}

void run_preprocessor(Console& console) {
  // The run-folder lock that a running kestran holds, for the whole of this run: the split grid,
  // the scans and the run folders are what a kestran reads, and a kestran started meanwhile
  // waits for none of it.
  const RunFolderClaim claim;
  claim_run_folder(claim);
  // What an earlier kestranprep that was stopped left behind goes first.
  remove_prep_leftovers(".");
  const std::string stars(39, '*');
  say(console, stars);
  say(console, "   PREPROCESSOR FOR KESTRANS/P V3.6   ");
  say(console, stars);

  ControlSettings settings;
  check_control_file(settings, kPreprocessorWindows, console, fs::path(kControlFileName),
                     kNoControlFile);
  console.set_quiet(settings.quiet_switch == 1);
  const RunType run_type = settings.run_type;

  std::string name80 = settings.mesh_filename;
  // Pads a short name with blanks to 80 characters; a longer name is shown whole.
  if (name80.size() < 80) name80.resize(80, ' ');
  console.progress((fmt::FreeLine() << "READ GRID FILENAME " << name80).str());

  // The folders are checked before any split file takes its name: a refused run leaves the
  // folder as it was.
  const SplitResult split = split_grid_file(settings.mesh_filename, console, [&](const SplitResult& r) {
    check_run_folders(run_folders(run_type, r.interface_flag, r.boundary_data_flag));
  });
  console.progress((fmt::FreeLine() << "GRID FILE SPLIT INTO HEADER AND SEPARATE FILES").str());

  // Must come after the split, which supplies the flags, and before the scans, which write into
  // ./MOTION.
  create_run_folders(run_folders(run_type, split.interface_flag, split.boundary_data_flag));

  if (split.interface_flag == 1) {
    check_interface_control(console);
    run_interface_builder();
  }

  // Stays 0 when no moving-surface scan is made; only the couple set-up uses it.
  long npsurf = 0;
  if (deforms_grid(run_type)) npsurf = scan_moving_surfaces(settings.mesh_filename, console);
  if (settings.method == MethodKey::TURB) scan_wall_surfaces(settings.mesh_filename, console);

  if (run_type == RunType::UnsteadyDeforming)
    run_deform_setup(console);
  else if (is_aeroelastic(run_type))
    run_couple_setup(npsurf, console);
}

}  // namespace kes::prep
