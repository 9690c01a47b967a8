#pragma once
// The files a tarvel.conf names as the generator's input, for the programs that must leave them
// alone (the solver's run log may not replace the section file the grid was made from).
#include <filesystem>
#include <string>

namespace kes::tarvel {

// The INPUT.SURFACEFILE of the tarvel.conf at `path` (its name up to the first blank), or "" when
// there is no such file or it cannot be read as the generator reads it.
std::string surface_file_named_in(const std::filesystem::path& path);

}  // namespace kes::tarvel
