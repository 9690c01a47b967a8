#pragma once
// Opening and finishing the run's text output files, with one error message for every failure.
#include <fstream>
#include <string>

#include "common/error.hpp"
#include "common/whole_file.hpp"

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

// Writes `text` as the file `name`, whole or not at all (a temporary file in the same folder,
// renamed when complete): a run that stops half way leaves the previous file of that name.
// FatalError "ERROR: CANNOT WRITE FILE <name>" when it cannot be written.
inline void write_text_file(const std::string& name, const std::string& text) {
  write_whole_file(name, text);
}

}  // namespace kes::solver::output::detail
