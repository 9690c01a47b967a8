/*
 * Finds the surface file name in a configuration text file. Each line is brought to a fixed length
 * with tabs and comments blanked, then kept twice: an upper-case copy for finding keys and one in
 * the original case for taking values. Columns must agree between the two, so every blanking is
 * done to both.
 */
#include "common/tarvel_conf.hpp"

#include <fstream>

#include "common/control.hpp"
#include "common/fixed_record.hpp"

namespace kes {

TarvelConfLine tarvel_conf_line(std::string raw) {
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  for (char& ch : raw)
    if (ch == '\t') ch = ' ';
  raw.resize(kControlRecordLength, ' ');
  TarvelConfLine line{raw, raw};
  upper_case_line(line.work);
  for (std::size_t c = 0; c + 1 < kControlRecordLength; ++c) {
    if (line.work[c] == '#') {
      for (std::size_t k = c; k < kControlRecordLength; ++k) line.work[k] = line.copy[k] = ' ';
      break;
    }
  }
  return line;
}

void blank_tarvel_equals(std::string& text) {
  for (std::size_t c = 0; c < kTarvelValueWindow && c < text.size(); ++c)
    if (text[c] == '=') text[c] = ' ';
}

std::string tarvel_file_name_value(TarvelConfLine& line, std::size_t column, std::string_view key) {
  // Blanks everything through the end of the key: column 2 and a five-letter key clear columns 0
  // to 6.
  for (std::size_t p = 0; p < column + key.size() && p < kControlRecordLength; ++p)
    line.work[p] = line.copy[p] = ' ';
  blank_tarvel_equals(line.work);
  blank_tarvel_equals(line.copy);
  const std::size_t first = line.copy.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return line.copy.substr(first, line.copy.find_last_not_of(' ') - first + 1);
}

std::string tarvel_surface_file_named_in(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path);
  std::string raw, name;
  while (std::getline(in, raw)) {
    TarvelConfLine line = tarvel_conf_line(raw);
    // A later match overwrites an earlier one, so the last one in the file wins.
    for (std::size_t c = 0; c < kTarvelKeyWindow; ++c)
      if (line.work.compare(c, kTarvelSurfaceFileKey.size(), kTarvelSurfaceFileKey) == 0)
        name = tarvel_file_name_value(line, c, kTarvelSurfaceFileKey);
  }
  // Keeps the name up to its first blank; without a blank, find gives npos and the whole name
  // stays.
  return name.substr(0, name.find(' '));
}

}  // namespace kes
