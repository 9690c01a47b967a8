#pragma once
// The console of a program: output and input streams plus the quiet switch. Injected everywhere,
// so a test can capture what a program prints and feed it dialogue answers.
#include <iosfwd>
#include <string>
#include <string_view>

namespace kes {

class Console {
 public:
  Console(std::ostream& out, std::istream& in, bool quiet = false);

  // The process console: std::cout / std::cin.
  static Console& standard();

  bool quiet() const { return quiet_; }
  void set_quiet(bool q) { quiet_ = q; }

  std::ostream& out() { return *out_; }
  std::istream& in() { return *in_; }

  // A progress line: written (with a newline) only when not quiet.
  void progress(std::string_view line);
  // A line written always (warnings, errors, dialogue prompts).
  void line(std::string_view line);
  // Reads one line of input; false at end of input.
  bool read_line(std::string& line);

 private:
  std::ostream* out_;
  std::istream* in_;
  bool quiet_;
};

}  // namespace kes
