#pragma once
#include "common/listread.hpp"
// Fixed-width fields of the preprocessor's output files, checked so that no record reads back
// wrong: a value that overflows its field (asterisks) is refused, and so is one that fills its
// field so exactly that it would run into the value before it on the record.
#include <string>

namespace kes::prep {

// Iw. `first` marks the first field of a record (nothing stands before it, so it may fill the
// field). FatalError naming `file` on overflow or fusion.
std::string checked_int(long long value, int w, bool first, const std::string& file);
// Fw.d, same rules; a value that is not finite is refused too.
std::string checked_real(double value, int w, int d, bool first, const std::string& file);

// The shortest text that reads back as exactly `value` as a 4-byte real ("0.1", "2.0").
std::string float_text(float value);

}  // namespace kes::prep

namespace kes::prep {

using kes::parse_float;

}  // namespace kes::prep
