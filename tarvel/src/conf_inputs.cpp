/*
 * Learns which surface file a generator configuration names by running the generator's own reader
 * against a throwaway console, so both follow the same parsing rules.
 */
#include "tarvel/conf_inputs.hpp"

#include <sstream>

#include "common/console.hpp"
#include "common/error.hpp"
#include "tarvel/settings.hpp"

namespace kes::tarvel {

std::string surface_file_named_in(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  // The generator's own reader, its advice written nowhere.
  std::ostringstream sink;
  std::istringstream none;
  Console console(sink, none, true);
  TarvelSettings settings;
  try {
    read_tarvel_conf(settings, console, path);
  } catch (const FatalError&) {
    return {};
  }
  const std::string& name = settings.surface_file;
  // With no blank, find_first_of gives npos and the whole name stays; "a.dat x" gives "a.dat".
  return name.substr(0, name.find_first_of(" \t"));
}

}  // namespace kes::tarvel
