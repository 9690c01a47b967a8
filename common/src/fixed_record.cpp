#include "common/fixed_record.hpp"

namespace kes {

std::size_t column_cut_from_record(std::string_view line) {
  if (line.size() <= kControlRecordLength) return 0;
  const std::size_t beyond = line.find_first_not_of(" \t", kControlRecordLength);
  if (beyond == std::string_view::npos) return 0;
  // A comment that starts before the lost text, or with it, makes the rest harmless.
  const std::size_t comment = line.find('#');
  if (comment != std::string_view::npos && comment <= beyond) return 0;
  return beyond + 1;
}

}  // namespace kes
