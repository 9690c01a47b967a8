#include "common/fixed_record.hpp"

namespace kes {

std::size_t column_cut_from_record(std::string_view line) {
  if (line.size() <= kControlRecordLength) return 0;
  const std::size_t comment = line.find('#');
  if (comment != std::string_view::npos && comment + 1 < kControlRecordLength) return 0;
  for (std::size_t c = kControlRecordLength; c < line.size(); ++c) {
    if (line[c] == ' ' || line[c] == '\t') continue;
    return line[c] == '#' ? 0 : c + 1;
  }
  return 0;
}

}  // namespace kes
