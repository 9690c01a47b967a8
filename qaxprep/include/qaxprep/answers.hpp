#pragma once
// The fixed-field answer reader of the QAX dialogue. Every answer is one console line, of which
// only a fixed field at its start is looked at: text w (the first w characters, blank-padded),
// integer w (the first w characters) or real (the first 10 characters).
#include <optional>
#include <string>
#include <string_view>

#include "common/console.hpp"

namespace kes::qaxprep {

// The first w characters of `line`, padded with blanks to w.
std::string text_field(std::string_view line, int w);

// The first w characters read as an integer: blanks are ignored, an all-blank field reads as 0,
// an optional sign may lead. Anything else (letters, a point, a sign inside) is unreadable.
std::optional<int> integer_field(std::string_view line, int w);

// The first 10 characters read as a single-precision real, with or without a decimal point and
// with an optional exponent (E or D, or a sign alone after the digits); blanks are ignored and
// an all-blank field reads as 0. Unreadable: no digits, other characters, or a value beyond the
// range of a single-precision real.
std::optional<float> real_field(std::string_view line);
inline constexpr int kRealWidth = 10;

// Reads the dialogue's answers from the console. The end of input is a FatalError: the dialogue
// cannot be completed, and asking again would loop for ever.
class AnswerReader {
 public:
  explicit AnswerReader(kes::Console& console) : console_(console) {}

  std::string line();  // one whole answer line, without its line end
  std::string text(int w) { return text_field(line(), w); }
  std::optional<int> integer(int w) { return integer_field(line(), w); }
  std::optional<float> real() { return real_field(line()); }

 private:
  kes::Console& console_;
};

}  // namespace kes::qaxprep
