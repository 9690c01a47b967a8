/*
 * Finds text on a line that lies past the fixed record length, and picks out the whole word it
 * belongs to.
 */
#include "common/fixed_record.hpp"

#include <algorithm>

namespace kes {

// Returns a column counted from 1, which leaves 0 free to mean that nothing is lost.
std::size_t column_cut_from_record(std::string_view line) {
  if (line.size() <= kControlRecordLength) return 0;
  const std::size_t beyond = line.find_first_not_of(" \t", kControlRecordLength);
  if (beyond == std::string_view::npos) return 0;
  // A comment that starts before the lost text, or with it, makes the rest harmless.
  const std::size_t comment = line.find('#');
  if (comment != std::string_view::npos && comment <= beyond) return 0;
  return beyond + 1;
}

LostItem lost_item(std::string_view line) {
  LostItem item;
  const std::size_t cut = column_cut_from_record(line);
  if (cut == 0) return item;
  const std::size_t beyond = cut - 1;
  std::size_t first = beyond;
  while (first > 0 && line[first - 1] != ' ' && line[first - 1] != '\t') --first;
  item.first = first;
  // A word that runs to the line's end gives npos, which min turns into the line's size.
  item.last = std::min(line.find_first_of(" \t", beyond), line.size()) - 1;
  item.text = std::string(line.substr(item.first, item.last - item.first + 1));
  return item;
}

}  // namespace kes
