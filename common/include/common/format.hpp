#pragma once
// Fixed-width field writers in the manner of the classic edit descriptors, and free-form
// (list-directed) output lines. A value that does not fit its field fills it with asterisks.
// I, F and E reproduce gfortran's output exactly (checked against gfortran 12): ties round to
// even on the binary value (F5.0 of 2.5 -> "   2."), the leading "0" is dropped only when the
// field is one column short (F4.3 of 0.5 -> ".500"), a negative value keeps its sign when it
// rounds to zero (F8.3 of -0.0004 -> "  -0.000"), E exponents beyond 99 lose the letter
// (E12.4 of 1e300 -> "  0.1000+301"), Infinity/Inf/NaN are right-aligned. A width of 0 gives the
// minimal field (I0, F0.d), never asterisks.
#include <cstdint>
#include <string>
#include <string_view>

namespace kes::fmt {

std::string I(std::int64_t value, int w);                 // Iw: right-aligned integer
std::string F(double value, int w, int d);                // Fw.d: fixed point, d decimals
std::string E(double value, int w, int d);                // Ew.d: 0.ddddE+xx
std::string A(std::string_view text, int w);              // Aw: text left-aligned, cut or padded
                                                          // (as a Fortran CHARACTER*w variable)
inline std::string X(int n) { return std::string(static_cast<std::size_t>(n), ' '); }  // nX

// Free-form output: a line starts with one blank, items separated by blanks;
// reals are written so that they read back exactly (shortest round-trip form).
class FreeLine {
 public:
  FreeLine& operator<<(std::string_view text);
  FreeLine& operator<<(const char* text) { return *this << std::string_view(text); }
  FreeLine& operator<<(const std::string& text) { return *this << std::string_view(text); }
  FreeLine& operator<<(int value);
  FreeLine& operator<<(long value);
  FreeLine& operator<<(long long value);
  FreeLine& operator<<(double value);
  const std::string& str() const { return line_; }
  // So that a line can be handed straight on: console.line(FreeLine() << "X" << 1).
  operator std::string_view() const { return line_; }
 private:
  std::string line_ = "";
  bool first_ = true;
};

// Shortest text that reads back as exactly `value`.
std::string real_text(double value);

// A field without its leading blanks, as a number stands in a sentence ("  -0.0017" -> "-0.0017");
// a field of blanks alone is returned as it is.
std::string trimmed(std::string_view field);

}  // namespace kes::fmt
