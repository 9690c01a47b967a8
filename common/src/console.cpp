/*
 * Writes text line by line to one stream, flushing each, and reads replies from another; quiet
 * mode drops progress lines only.
 */
#include "common/console.hpp"

#include <iostream>
#include <istream>
#include <ostream>

namespace kes {

Console::Console(std::ostream& out, std::istream& in, bool quiet) : out_(&out), in_(&in), quiet_(quiet) {}

Console& Console::standard() {
  static Console console(std::cout, std::cin);
  return console;
}

void Console::progress(std::string_view line) {
  if (!quiet_) this->line(line);
}

void Console::line(std::string_view line) {
  *out_ << line << '\n';
  out_->flush();  // keep the order with the output of programs run in between
}

bool Console::read_line(std::string& line) {
  out_->flush();
  if (!std::getline(*in_, line)) return false;
  // getline removes only the '\n', so a line ended by CR LF still holds its '\r': "yes\r" becomes
  // "yes".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace kes
