/*
 * Turns numbers into text for output files. The two checked functions format a value and pass the
 * result through check, which either returns it unchanged or stops with an error naming the file,
 * the value and the field; float_text stands apart and has no fixed width.
 */
#include "prep/fields.hpp"

#include <charconv>
#include <cmath>

#include "common/error.hpp"
#include "common/format.hpp"

namespace kes::prep {

namespace {

std::string check(std::string text, bool first, const std::string& file, const std::string& value,
                  const std::string& code) {
  // In I5, 123456 becomes asterisks and is refused anywhere; 12345 fills the field and is accepted
  // only as the first of a record, since otherwise no blank separates it from its neighbour.
  if (text.find('*') != std::string::npos || (!first && !text.empty() && text[0] != ' '))
    fatal("ERROR: " + file + ": VALUE " + value + " DOES NOT FIT ITS FIELD " + code +
          " - THE FILE WOULD NOT READ BACK CORRECTLY; NOTHING WRITTEN");
  return text;
}

}  // namespace

std::string checked_int(long long value, int w, bool first, const std::string& file) {
  return check(fmt::I(value, w), first, file, std::to_string(value), "I" + std::to_string(w));
}

std::string checked_real(double value, int w, int d, bool first, const std::string& file) {
  const std::string code = "F" + std::to_string(w) + "." + std::to_string(d);
  // Tested before formatting because check looks only for asterisks and a missing leading blank.
  if (!std::isfinite(value))
    fatal("ERROR: " + file + ": VALUE " + fmt::real_text(value) + " IS NOT A FINITE NUMBER (" +
          code + ")");
  return check(fmt::F(value, w, d), first, file, fmt::real_text(value), code);
}

std::string float_text(float value) {
  char buf[64];
  const float magnitude = std::fabs(value);
  // In this range plain digits are forced; otherwise the shortest form of 100000 would be "1e+05".
  const bool fixed = magnitude == 0.0f || (magnitude >= 1.0e-4f && magnitude < 1.0e8f);
  auto [ptr, ec] = fixed ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, ptr);
  // Marks whole numbers as real, "2" becoming "2.0". The "n" leaves "inf" and "nan" as they are.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace kes::prep

#include "common/listread.hpp"

namespace kes::prep {

}  // namespace kes::prep
