/*
 * Runs the outside set-up tools for deforming and coupled cases through shell scripts written into
 * the run folder. Each set-up checks that its tools are executable, writes the script, runs it
 * with /bin/sh, and deletes it when the ScriptFile guard goes out of scope. The coupled set-up
 * also reads two values from rbfcouple.ctr to fill in tool arguments, and afterwards removes .plt
 * files that were not there before. The tool lists and the script lines are kept separately, so a
 * tool added to one must be added to the other.
 */
#include "prep/scripts.hpp"

#include <fstream>
#include <set>
#include <system_error>

#include "common/error.hpp"
#include "common/folder_listing.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"
#include "common/process.hpp"
#include "common/whole_file.hpp"
#include "prep/fields.hpp"

namespace kes::prep {

namespace fs = std::filesystem;

namespace {

// Deletes the script however its run ends.
struct ScriptFile {
  fs::path path;
  // Runs on normal return and also when an exception unwinds the stack, so the path must be set
  // before the script is written.
  ~ScriptFile() { remove_own_file(path); }
};

void write_script(const fs::path& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) fatal("ERROR: CANNOT CREATE SET-UP SCRIPT " + path.string());
  out << text;
  out.close();
  if (!out) {
    remove_own_file(path);
    fatal("ERROR: CANNOT WRITE SET-UP SCRIPT " + path.string());
  }
}

void run_script(const fs::path& path) {
  // The exit status is not examined: the tools report their own trouble.
  run_program({"/bin/sh", path.string()});
}

std::set<fs::path> plt_files() {
  std::set<fs::path> files;
  // Bare file names are stored, so that the sets taken before and after the script compare equal
  // for the same file.
  for (const auto& e : list_folder("."))
    if (e.is_regular_file() && e.path().extension() == ".plt") files.insert(e.path().filename());
  return files;
}

}  // namespace

const std::vector<std::string>& deform_script_tools() {
  static const std::vector<std::string> tools = {"pelvar.x", "faxlen.x", "morbel.x"};
  return tools;
}

const std::vector<std::string>& couple_script_tools() {
  // Must name each ~/bin program that couple_script_lines calls, as require_tools checks only what
  // is listed; zentor alone has no .x ending.
  static const std::vector<std::string> tools = {"sunkle.x", "yarrik.x", "ombrel.x", "zentor",
                                                 "quenby.x", "varsel.x", "dornik.x", "pelvar.x",
                                                 "faxlen.x", "morbel.x"};
  return tools;
}

void require_tools(const fs::path& home, const std::vector<std::string>& tools,
                   const std::string& needed_by) {
  for (const auto& t : tools) {
    const fs::path p = home / "bin" / t;
    if (!is_executable(p))
      fatal("ERROR: OUTSIDE TOOL " + t + " NOT FOUND (NO EXECUTABLE " + p.string() +
            "); NEEDED BY " + needed_by);
  }
}

// The clean-up lines remove with "rm -f": a tool that left no error or scratch file of a pattern
// is the normal case, and a plain rm would print "cannot remove" for every pattern that matches
// nothing.
std::vector<std::string> deform_script_lines() {
  // The shell expands ~ and the patterns. It does not stop at a failing line, so the clean-up runs
  // even after a tool has failed.
  return {"~/bin/pelvar.x", "~/bin/faxlen.x", "~/bin/morbel.x",
          "rm -f err* temp* scrip* filename.* deform.ctr"};
}

std::vector<std::string> couple_script_lines(long npsurf, long a, long b) {
  const std::string file = kCoupleScript;
  // Leaves 500 above the surface point count: npsurf 1200 gives -max 1700. The field is 6 wide, so
  // checked_int has to fit the sum, not npsurf itself.
  const std::string max = checked_int(npsurf + 500, 6, true, file);
  const std::string nn_a = checked_int(a, 3, true, file);
  const std::string nn_b = checked_int(b, 3, true, file);
  // The aero run takes b and the struct run takes a; swapping them would give each side the
  // other's -nn value.
  const std::string r = "~/bin/zentor -d 3 -max " + max + " -nn " + nn_b + " -df aero -qf aero";
  const std::string s = "~/bin/zentor -d 3 -max " + max + " -nn " + nn_a + " -df struct -qf aero";
  // The same sequence runs twice, from gridsinitC to cmatrixc and from gridsinitV to cmatrixv.
  // Within a pass patches.dat is copied to patches2.dat before the second zentor run. cmatrix.comp
  // is copied to the target first and cmatrix.smooth is moved over it, so the first copy remains
  // if there is no smoothed file to move.
  return {
      "~/bin/sunkle.x",
      "~/bin/yarrik.x",
      "cp ./COUPLING/gridsinitC gridsinit",
      "~/bin/ombrel.x",
      r,
      "cp patches.dat patches2.dat",
      s,
      "~/bin/quenby.x",
      "cp cmatrix.comp ./COUPLING/cmatrixc",
      "~/bin/varsel.x",
      "mv cmatrix.smooth ./COUPLING/cmatrixc",
      "cp ./COUPLING/gridsinitV gridsinit",
      "~/bin/ombrel.x",
      r,
      "cp patches.dat patches2.dat",
      s,
      "~/bin/quenby.x",
      "cp cmatrix.comp ./COUPLING/cmatrixv",
      "~/bin/varsel.x",
      "mv cmatrix.smooth ./COUPLING/cmatrixv",
      "mv rbf_restart ./COUPLING/.",
      "mv rbf_diag ./COUPLING/.",
      "~/bin/dornik.x",
      "rm -f gridsinit",
      "rm -f struct",
      " rm -f aero",
      "rm -f cmat* ",
      "rm -f patches.dat ",
      "~/bin/pelvar.x",
      "~/bin/faxlen.x",
      "~/bin/morbel.x",
      "rm -f patch*",
      "rm -f invers* err* temp* script* filename.*",
  };
}

void read_rbfcouple_values(const fs::path& home, long& a, long& b) {
  const fs::path local = "rbfcouple.ctr";
  // A file in the run folder wins. Otherwise the user's copy is brought in, and later runs then
  // read that local copy.
  if (!fs::exists(local)) {
    const fs::path user = home / "bin" / "rbfcouple.ctr";
    if (!fs::is_regular_file(user))
      fatal("ERROR: NO rbfcouple.ctr IN THE RUN FOLDER NOR AS " + user.string());
    std::error_code ec;
    fs::copy_file(user, local, ec);
    if (ec) fatal("ERROR: CANNOT COPY " + user.string() + " TO rbfcouple.ctr: " + ec.message());
  }
  ListReader in(local);
  in.skip(11);
  // The order of the two reads matters: the first value goes to the struct run and the second to
  // the aero run.
  a = static_cast<long>(in.read_int());
  b = static_cast<long>(in.read_int());
}

void run_deform_setup(Console& console) {
  const fs::path home = home_folder();
  require_tools(home, deform_script_tools(), kDeformScript);
  // The guard exists before the file does, so a failure during writing or running still removes
  // the script.
  ScriptFile script{kDeformScript};
  write_script(script.path, deform_script_lines());
  run_script(script.path);
}

void run_couple_setup(long npsurf, Console& console) {
  const fs::path home = home_folder();
  long a = 0, b = 0;
  read_rbfcouple_values(home, a, b);
  // The lines are built before any script is created, so a value that does not fit its field stops
  // the set-up with no script left behind.
  const auto lines = couple_script_lines(npsurf, a, b);
  require_tools(home, couple_script_tools(), kCoupleScript);
  const std::set<fs::path> before = plt_files();
  ScriptFile script{kCoupleScript};
  write_script(script.path, lines);
  console.line((fmt::FreeLine() << "Created couple set-up script").str());
  run_script(script.path);
  for (const auto& f : plt_files())
    if (!before.count(f)) {
      std::error_code ec;
      fs::remove(f, ec);
    }
}

}  // namespace kes::prep
