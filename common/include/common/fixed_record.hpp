#pragma once
// The suite's control files (kestran.conf, tarvel.conf) are read as records of 80 columns: what a
// line holds beyond column 80 is not read. A number or a name that runs on past column 80 would be
// read cut short without a word, so the readers refuse it; a comment past column 80, or a note
// that starts there after a whole value, is harmless.
#include <cstddef>
#include <string>
#include <string_view>

namespace kes {

inline constexpr std::size_t kControlRecordLength = 80;

// The column (from 1) of the first character beyond column 80 of `line` (a line as read, its line
// end removed) that a reader would lose: not a blank or tab, and not in a comment (text after a
// "#" that stands at or before it). 0 when nothing is lost.
std::size_t column_cut_from_record(std::string_view line);

// The item (a run of characters between blanks or tabs) that holds the first character a reader
// would lose: its 0-based first and last columns, and its text. `first` is npos when nothing is
// lost. The item straddles column 80 when it starts in the 80 columns (first < 80): then a value
// that it is part of is read cut short.
struct LostItem {
  std::size_t first = std::string::npos, last = std::string::npos;
  std::string text;
  bool found() const { return first != std::string::npos; }
  bool straddles_record_end() const { return found() && first < kControlRecordLength; }
};
LostItem lost_item(std::string_view line);

}  // namespace kes
