// Fixed-width field writers that reproduce the edit descriptors as gfortran writes them
// (checked against gfortran 12): correct decimal rounding of the binary value with ties to even,
// the optional leading zero dropped when the field is one column short, the sign of a negative
// value kept even when it rounds to zero ("-0.000"), asterisks when the value does not fit, and
// "Infinity"/"Inf"/"NaN" right-aligned for the special values.
#include "common/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace kes::fmt {

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

std::string right(const std::string& text, int w) {
  if (w <= 0) return text;  // zero width: the minimal field
  if (static_cast<int>(text.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

// Infinity and NaN as libgfortran writes them in F and E fields.
std::string special(double value, int w) {
  if (std::isnan(value)) {
    if (w > 0 && w < 3) return stars(w);
    return right("NaN", w);
  }
  const bool negative = std::signbit(value);
  if (negative) {
    if (w > 0 && w < 4) return stars(w);
    return right(w == 0 || w >= 9 ? "-Infinity" : "-Inf", w);
  }
  if (w > 0 && w < 3) return stars(w);
  return right(w == 0 || w >= 8 ? "Infinity" : "Inf", w);
}

// Builds sign + body and drops the optional leading "0" before the point when the field is
// exactly one column short (or when the width is zero, as gfortran does for F0.d).
std::string fit_with_optional_zero(bool negative, const std::string& body, int w) {
  std::string text = (negative ? "-" : "") + body;
  const bool zero_lead = body.size() >= 2 && body[0] == '0' && body[1] == '.';
  if (zero_lead && (w == 0 || static_cast<int>(text.size()) > w)) {
    text = (negative ? "-" : "") + body.substr(1);
  }
  return right(text, w);
}

}  // namespace

std::string I(std::int64_t value, int w) { return right(std::to_string(value), w); }

std::string F(double value, int w, int d) {
  if (d < 0) d = 0;
  if (!std::isfinite(value)) return special(value, w);
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  // snprintf rounds the exact binary value correctly, ties to even: the same as libgfortran.
  if (d > 400) d = 400;  // far beyond any field of the suite; keeps the buffer bounded
  char buf[1024];
  std::snprintf(buf, sizeof buf, "%.*f", d, magnitude);
  std::string body(buf);
  if (d == 0) body += '.';
  return fit_with_optional_zero(negative, body, w);
}

std::string E(double value, int w, int d) {
  if (!std::isfinite(value)) return special(value, w);
  if (d < 1) return stars(w);
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  std::string digits;  // d significant digits
  int exponent = 0;    // of the form 0.ddd × 10^exponent
  if (magnitude == 0.0) {
    digits.assign(static_cast<std::size_t>(d), '0');
  } else {
    // d.ddde±xx with d significant digits, correctly rounded.
    if (d > 400) d = 400;
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%.*e", d - 1, magnitude);
    const std::string s(buf);
    const auto epos = s.find('e');
    for (std::size_t c = 0; c < epos; ++c)
      if (s[c] != '.') digits += s[c];
    exponent = std::atoi(s.c_str() + epos + 1) + 1;
  }
  std::string exp_text;
  const int ax = std::abs(exponent);
  const char sign = exponent < 0 ? '-' : '+';
  if (ax <= 99) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "E%c%02d", sign, ax);
    exp_text = buf;
  } else if (ax <= 999) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%c%03d", sign, ax);
    exp_text = buf;
  } else {
    return stars(w);
  }
  return fit_with_optional_zero(negative, "0." + digits + exp_text, w);
}

std::string A(std::string_view text, int w) {
  if (w <= 0) return std::string(text);
  std::string out(text.substr(0, static_cast<std::size_t>(w)));
  out.resize(static_cast<std::size_t>(w), ' ');
  return out;
}

std::string real_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, res.ptr);
  // Keep reals recognisable as reals: 1 -> 1.0, 1e+20 stays.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

FreeLine& FreeLine::operator<<(std::string_view text) {
  line_ += ' ';
  line_ += text;
  first_ = false;
  return *this;
}
FreeLine& FreeLine::operator<<(int value) { return *this << std::string_view(std::to_string(value)); }
FreeLine& FreeLine::operator<<(long value) { return *this << std::string_view(std::to_string(value)); }
FreeLine& FreeLine::operator<<(long long value) { return *this << std::string_view(std::to_string(value)); }
std::string trimmed(std::string_view field) {
  const auto start = field.find_first_not_of(' ');
  return std::string(start == std::string_view::npos ? field : field.substr(start));
}

FreeLine& FreeLine::operator<<(double value) { return *this << std::string_view(real_text(value)); }

}  // namespace kes::fmt
