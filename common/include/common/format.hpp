#pragma once
// Fixed-width field writers in the manner of the classic edit descriptors, and free-form
// (list-directed) output lines. A value that does not fit its field fills it with asterisks.
#include <cstdint>
#include <string>
#include <string_view>

namespace kes::fmt {

std::string I(std::int64_t value, int w);                 // Iw: right-aligned integer
std::string F(double value, int w, int d);                // Fw.d: fixed point, d decimals
std::string E(double value, int w, int d);                // Ew.d: 0.ddddE+xx
std::string A(std::string_view text, int w);              // Aw: text left-aligned, cut or padded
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
 private:
  std::string line_ = "";
  bool first_ = true;
};

// Shortest text that reads back as exactly `value`.
std::string real_text(double value);

}  // namespace kes::fmt
