// List-directed input in the manner of a Fortran list-directed READ.
//
// Rules kept here: a read starts on a new record; blanks (spaces, tabs) and commas separate
// values, a comma with blanks around it being one separator; a read that finds too few values on
// a record continues on the following records and drops the rest of its last record; a value in
// apostrophes or quotes is one item (a doubled quote inside stands for one quote); "r*c" is r
// copies of c. Not supported (never used by the suite's files): null values (two commas in a row
// count as one separator) and the "/" terminator.
#include "common/listread.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <istream>

#include "common/error.hpp"

namespace kes {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Strips a trailing carriage return (files written on other systems).
void chomp(std::string& s) {
  if (!s.empty() && s.back() == '\r') s.pop_back();
}

// Expands "r*c" into r copies of c when r is a positive integer and c is not empty.
void push_item(std::vector<std::string>& out, std::string item, bool quoted) {
  if (!quoted) {
    const auto star = item.find('*');
    if (star != std::string::npos && star > 0 && star + 1 < item.size()) {
      std::int64_t r = 0;
      if (parse_int(item.substr(0, star), r) && r > 0 && r < 1000000) {
        const std::string value = item.substr(star + 1);
        for (std::int64_t k = 0; k < r; ++k) out.push_back(value);
        return;
      }
    }
  }
  out.push_back(std::move(item));
}

std::string describe(const std::string& name, long record) {
  return name + ", RECORD " + std::to_string(record);
}

// An item as a message shows it: in quotes, cut after 40 characters. Bytes that are not printable
// text (a NUL, the bytes of a binary file) are shown as \xHH and the item is called binary data:
// printed as they stand they would garble the message or, a NUL, end it before the file is named.
std::string shown(const std::string& item) {
  constexpr std::size_t kMost = 40;
  static const char* const hex = "0123456789ABCDEF";
  std::string text;
  bool binary = false;
  for (std::size_t k = 0; k < item.size() && k < kMost; ++k) {
    const unsigned char c = static_cast<unsigned char>(item[k]);
    if (c < 32 || c >= 127) {
      binary = true;
      text += "\\x";
      text += hex[c >> 4];
      text += hex[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  if (!binary)
    for (unsigned char c : item)
      if (c < 32 || c >= 127) binary = true;
  if (item.size() > kMost) text += "...";
  return (binary ? "BINARY DATA \"" : "\"") + text + "\"";
}

}  // namespace

std::vector<std::string> split_tokens(const std::string& record) {
  std::vector<std::string> out;
  std::size_t c = 0;
  const std::size_t n = record.size();
  while (c < n) {
    while (c < n && (is_blank(record[c]) || record[c] == ',')) ++c;
    if (c >= n) break;
    if (record[c] == '\'' || record[c] == '"') {
      const char q = record[c++];
      std::string item;
      while (c < n) {
        if (record[c] == q) {
          if (c + 1 < n && record[c + 1] == q) { item += q; c += 2; continue; }
          ++c;
          break;
        }
        item += record[c++];
      }
      push_item(out, std::move(item), true);
    } else {
      std::size_t start = c;
      while (c < n && !is_blank(record[c]) && record[c] != ',') ++c;
      push_item(out, record.substr(start, c - start), false);
    }
  }
  return out;
}

bool parse_int(const std::string& token, std::int64_t& value) {
  std::size_t c = 0;
  const std::size_t n = token.size();
  if (n == 0) return false;
  bool negative = false;
  if (token[c] == '+' || token[c] == '-') { negative = token[c] == '-'; ++c; }
  if (c >= n) return false;
  std::int64_t v = 0;
  for (; c < n; ++c) {
    if (token[c] < '0' || token[c] > '9') return false;
    const int digit = token[c] - '0';
    if (v > (INT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = negative ? -v : v;
  return true;
}

bool parse_real(const std::string& token, double& value) {
  // [sign] digits [. digits] [exponent], at least one digit in the mantissa; the exponent is a
  // letter E, D or Q (either case) with an optional sign, or a sign alone, followed by digits.
  // Also Inf, Infinity and NaN in any case, as gfortran reads them.
  const std::size_t n = token.size();
  if (n == 0) return false;
  auto upper = [](char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch; };
  auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  std::size_t c = 0;
  const bool negative = token[0] == '-';
  if (token[0] == '+' || token[0] == '-') ++c;
  if (c < n && !digit(token[c]) && token[c] != '.') {
    std::string rest;
    for (std::size_t k = c; k < n; ++k) rest += upper(token[k]);
    if (rest == "INF" || rest == "INFINITY" || rest == "NAN") {
      value = rest == "NAN" ? std::nan("") : HUGE_VAL;
      if (negative) value = -value;
      return true;
    }
    return false;
  }
  // Normalised text for from_chars: mantissa, then "e" and the exponent (no leading "+").
  char text[512];
  std::size_t t = 0;
  if (n + 2 > sizeof text) return false;
  if (negative) text[t++] = '-';
  int mantissa_digits = 0;
  while (c < n && digit(token[c])) { text[t++] = token[c++]; ++mantissa_digits; }
  if (c < n && token[c] == '.') {
    text[t++] = token[c++];
    while (c < n && digit(token[c])) { text[t++] = token[c++]; ++mantissa_digits; }
  }
  if (mantissa_digits == 0) return false;
  if (c < n) {
    const char letter = upper(token[c]);
    if (letter == 'E' || letter == 'D' || letter == 'Q') {
      ++c;
    } else if (token[c] != '+' && token[c] != '-') {
      return false;
    }
    text[t++] = 'e';
    if (c < n && (token[c] == '+' || token[c] == '-')) {
      if (token[c] == '-') text[t++] = '-';
      ++c;
    }
    int exp_digits = 0;
    while (c < n && digit(token[c])) { text[t++] = token[c++]; ++exp_digits; }
    if (exp_digits == 0 || c != n) return false;
  }
  double v = 0.0;
  const auto res = std::from_chars(text, text + t, v);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero (or a denormal), as strtod gives; overflow is not a real.
    errno = 0;
    const std::string copy(text, t);
    v = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(v)) return false;
  } else if (res.ec != std::errc() || res.ptr != text + t) {
    return false;
  }
  value = v;
  return true;
}

bool parse_float(const std::string& token, float& value) {
  std::string t = token;
  for (char& c : t)
    if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'e';
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (first != last && *first == '+') ++first;
  if (first != last) {
    float f = 0.0f;
    auto [ptr, ec] = std::from_chars(first, last, f, std::chars_format::general);
    if (ec == std::errc() && ptr == last) {
      value = f;
      return true;
    }
  }
  double d = 0.0;
  if (!parse_real(token, d)) return false;
  value = static_cast<float>(d);
  return true;
}

ListReader::ListReader(const std::filesystem::path& path)
    : file_(path, std::ios::in), name_(path.string()) {
  if (!file_.is_open()) fatal("ERROR: CANNOT OPEN FILE " + name_);
  in_ = &file_;
}

ListReader::ListReader(std::istream& in, std::string name) : in_(&in), name_(std::move(name)) {}

bool ListReader::try_line(std::string& out) {
  if (!std::getline(*in_, out)) return false;
  chomp(out);
  ++record_;
  return true;
}

std::string ListReader::line() {
  std::string out;
  if (!try_line(out)) fatal("ERROR: END OF FILE IN " + describe(name_, record_ + 1));
  return out;
}

void ListReader::skip(std::size_t n) {
  std::string dummy;
  for (std::size_t k = 0; k < n; ++k) {
    if (!try_line(dummy)) fatal("ERROR: END OF FILE IN " + describe(name_, record_ + 1));
  }
}

bool ListReader::at_end() {
  return in_->peek() == std::char_traits<char>::eof();
}

namespace {

// A read that runs out of records before it has its values.
std::string end_of_file_while_reading(const std::string& where, std::size_t n, std::size_t found) {
  return "ERROR: END OF FILE IN " + where + " WHILE READING " + std::to_string(n) + " VALUE" +
         (n == 1 ? "" : "S") + " (" + std::to_string(found) + " FOUND)";
}

}  // namespace

std::vector<std::string> ListReader::tokens(std::size_t n) {
  std::vector<std::string> out;
  if (n == 0) {  // a read of nothing still passes over one record
    std::string dummy;
    if (!try_line(dummy)) fatal("ERROR: END OF FILE IN " + describe(name_, record_ + 1));
    return out;
  }
  std::string record;
  while (out.size() < n) {
    if (!try_line(record)) {
      fatal(end_of_file_while_reading(describe(name_, record_ + 1), n, out.size()));
    }
    for (auto& t : split_tokens(record)) {
      if (out.size() < n) out.push_back(std::move(t));
    }
  }
  return out;
}

std::vector<std::string> ListReader::number_tokens(std::size_t n, bool integer) {
  // As tokens(), but each item is checked as it is taken: text that is no number of the kind
  // (binary data above all) is reported at the record that holds it, before the read runs on
  // to the end of the file looking for more values.
  std::vector<std::string> out;
  if (n == 0) return tokens(0);
  std::string record;
  while (out.size() < n) {
    if (!try_line(record)) {
      fatal(end_of_file_while_reading(describe(name_, record_ + 1), n, out.size()));
    }
    for (auto& t : split_tokens(record)) {
      if (out.size() == n) break;
      std::int64_t i = 0;
      double r = 0.0;
      if (integer ? !parse_int(t, i) : !parse_real(t, r))
        fatal(std::string("ERROR: CANNOT READ ") + (integer ? "AN INTEGER" : "A REAL") + " FROM " +
              shown(t) + " IN " + describe(name_, record_));
      out.push_back(std::move(t));
    }
  }
  return out;
}

std::vector<std::int64_t> ListReader::ints(std::size_t n) {
  const auto items = number_tokens(n, true);
  std::vector<std::int64_t> out(n);
  for (std::size_t k = 0; k < n; ++k) parse_int(items[k], out[k]);
  return out;
}

std::vector<double> ListReader::reals(std::size_t n) {
  const auto items = number_tokens(n, false);
  std::vector<double> out(n);
  for (std::size_t k = 0; k < n; ++k) parse_real(items[k], out[k]);
  return out;
}

}  // namespace kes
