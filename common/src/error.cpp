/*
 * Turns a message into a thrown FatalError, so control does not return to the caller.
 */
#include "common/error.hpp"

namespace kes {

void fatal(const std::string& message) { throw FatalError(message); }

}  // namespace kes
