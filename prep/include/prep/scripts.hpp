#pragma once
// The set-up scripts of deforming and aeroelastic runs. They call outside tools of the user's
// ~/bin (not part of this suite) in a fixed order; the preprocessor writes the script, runs it
// once with /bin/sh and deletes it. Before a script is written, every tool it calls is looked for
// in $HOME/bin and a missing one is reported by name, so no script is left behind on a failure.
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.hpp"

namespace kes::prep {

inline constexpr const char* kDeformScript = "deformsetup.sh";
inline constexpr const char* kCoupleScript = "couplesetup.sh";

// The tools each script calls (file names in ~/bin).
const std::vector<std::string>& deform_script_tools();
const std::vector<std::string>& couple_script_tools();

// FatalError naming the first tool of `tools` that is not an executable file in home/bin.
void require_tools(const std::filesystem::path& home, const std::vector<std::string>& tools,
                   const std::string& needed_by);

// The four lines of deformsetup.sh.
std::vector<std::string> deform_script_lines();

// The lines of couplesetup.sh for NPSURF and the values A and B of rbfcouple.ctr. The script's
// "rm *.plt" is left out: it would delete every Tecplot file of the run folder (the
// post-processor's flowfield.plt, the grid generator's views); run_couple_setup removes only the
// .plt files that appear while the script runs. FatalError when NPSURF + 500 does not fit six
// columns or A or B three.
std::vector<std::string> couple_script_lines(long npsurf, long a, long b);

// A and B: the first values of lines 12 and 13 of rbfcouple.ctr (list-directed integer reads).
// When the run folder has no rbfcouple.ctr, the copy in home/bin is copied in first; FatalError
// when neither exists.
void read_rbfcouple_values(const std::filesystem::path& home, long& a, long& b);

// Run type 3: checks the tools, writes deformsetup.sh, runs it with /bin/sh, deletes it.
void run_deform_setup(Console& console);
// Run types 4 and 5: rbfcouple.ctr values, tool check, couplesetup.sh written, the line
// "Created couple set-up script", the script run with /bin/sh and deleted, and the .plt files
// that appeared during the run removed.
void run_couple_setup(long npsurf, Console& console);

}  // namespace kes::prep
