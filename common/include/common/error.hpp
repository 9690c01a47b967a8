#pragma once
// The one fatal-error path of the suite: code deep inside a program throws FatalError with the
// message the user must see; only a program's main() catches it, prints it and exits non-zero.
#include <stdexcept>
#include <string>

namespace kes {

struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws FatalError(message).
[[noreturn]] void fatal(const std::string& message);

}  // namespace kes
