#pragma once
// Opening and finishing the run's text output files, with one error message for every failure.
#include <fstream>
#include <string>

#include "common/error.hpp"

namespace kes::solver::output::detail {

// Creates (or overwrites, or with `append` extends) a text file; FatalError when it cannot.
inline std::ofstream open_text_file(const std::string& name, bool append = false) {
  std::ofstream out(name, append ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc);
  if (!out) fatal("ERROR: CANNOT OPEN OUTPUT FILE " + name);
  return out;
}

// Flushes and closes; FatalError when anything written did not reach the file.
inline void close_text_file(std::ofstream& out, const std::string& name) {
  out.flush();
  if (!out) fatal("ERROR: CANNOT WRITE OUTPUT FILE " + name);
  out.close();
  if (out.fail()) fatal("ERROR: CANNOT WRITE OUTPUT FILE " + name);
}

}  // namespace kes::solver::output::detail
