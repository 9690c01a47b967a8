/*
 * Turns the fixed field at the start of a console line into text, an integer or a real, and
 * reports an unreadable number as an empty optional, not as an error. Both number readers first
 * drop the blanks from the field and then scan what is left by hand. AnswerReader takes a new line
 * for each request, so an unreadable answer is used up and the caller has to ask again.
 */
#include "qaxprep/answers.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/error.hpp"

namespace kes::qaxprep {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The field without its blanks: blanks in a numeric field carry no meaning.
std::string packed_field(std::string_view line, std::size_t w) {
  std::string s;
  // The width counts columns of the line before blanks are dropped: with w = 3, "1 2 3" gives
  // "12".
  for (std::size_t i = 0; i < w && i < line.size(); ++i)
    if (line[i] != ' ') s.push_back(line[i]);
  return s;
}

}  // namespace

std::string text_field(std::string_view line, int w) {
  std::string s(line.substr(0, static_cast<std::size_t>(w)));
  s.resize(static_cast<std::size_t>(w), ' ');
  return s;
}

std::optional<int> integer_field(std::string_view line, int w) {
  const std::string s = packed_field(line, static_cast<std::size_t>(w));
  if (s.empty()) return 0;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  long long value = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    value = value * 10 + (s[i] - '0');
    // Tested after each digit, so the sum cannot overflow however long the field is.
    if (value > 2147483647LL) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

std::optional<float> real_field(std::string_view line) {
  const std::string s = packed_field(line, kRealWidth);
  if (s.empty()) return 0.0f;
  // [sign] digits [. digits] [exponent], with at least one digit in the mantissa; the exponent
  // is E, e, D or d with an optional sign, or a sign alone, followed by digits.
  std::string text;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') text.push_back(s[i++]);
  int digits = 0;
  while (i < s.size() && is_digit(s[i])) text.push_back(s[i++]), ++digits;
  if (i < s.size() && s[i] == '.') {
    text.push_back(s[i++]);
    while (i < s.size() && is_digit(s[i])) text.push_back(s[i++]), ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size()) {
    const char c = s[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
    } else if (c != '+' && c != '-') {
      return std::nullopt;
    }
    // Each exponent form becomes the e notation of strtof: 2D1 turns into 2e1, which is 20, and
    // 1.5-3 into 1.5e-3, which is 0.0015.
    text.push_back('e');
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) text.push_back(s[i++]);
    int exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) text.push_back(s[i++]), ++exponent_digits;
    if (exponent_digits == 0 || i != s.size()) return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  // A value too small for a float may set ERANGE too; it is kept as zero or a tiny number, so
  // 1E-60 is accepted.
  if (errno == ERANGE && value != 0.0f && std::fabs(value) >= 1.0f) return std::nullopt;
  return value;
}

std::string AnswerReader::line() {
  std::string s;
  if (!console_.read_line(s))
    fatal("qaxprep: the input ended before the dialogue was complete.");
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

}  // namespace kes::qaxprep
