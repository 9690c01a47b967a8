#pragma once
// The suite's control files (kestran.conf, tarvel.conf) are read as records of 80 columns: what a
// line holds beyond column 80 is not read. A key line whose text goes on past column 80 would have
// its value cut without a word, so the readers refuse it; a comment past column 80 is harmless.
#include <cstddef>
#include <string_view>

namespace kes {

inline constexpr std::size_t kControlRecordLength = 80;

// The column (from 1) of the first character beyond column 80 of `line` (a line as read, its line
// end removed) that a reader would lose: not a blank or tab, and not in a comment (text after a
// "#" that stands at or before it). 0 when nothing is lost.
std::size_t column_cut_from_record(std::string_view line);

}  // namespace kes
