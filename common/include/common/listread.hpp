#pragma once
// List-directed (free-form) input. Each read starts on a new record (line), takes values separated
// by blanks or commas in order, continues onto the following records when the current one holds
// too few, and drops whatever is left of its last record.
// Items: a text in apostrophes or quotes is one item (a doubled quote stands for one); "r*c" is r
// copies of c. Integers are [sign]digits ("3.5" and "1E3" are not integers); reals accept
// "1.5", ".5", "3", "1E5", "1.5D0", "1.5d0", "1.0Q1", "1.5+3" (= 1.5E+3), Inf/Infinity/NaN, as
// gfortran reads them. Not supported: null values (",," counts as one separator) and the "/"
// terminator. Trailing carriage returns are dropped from every record.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kes {

class ListReader {
 public:
  // Opens the file read-only; a missing or unreadable file is a FatalError naming it.
  explicit ListReader(const std::filesystem::path& path);
  // Reads from a stream that the caller owns (tests); `name` is used in messages.
  ListReader(std::istream& in, std::string name);

  // One read statement: n values as text tokens. Fatal (naming the file and the record)
  // at end of file before n values were found.
  std::vector<std::string> tokens(std::size_t n);

  // One read statement of n integers / n reals. Text that is not a number of that type is fatal,
  // with a message naming the file, the record and the text found.
  std::vector<std::int64_t> ints(std::size_t n);
  std::vector<double> reals(std::size_t n);
  std::int64_t read_int() { return ints(1)[0]; }
  double read_real() { return reals(1)[0]; }

  // A whole record as text (for names and headers). Fatal at end of file.
  std::string line();
  // A whole record, or false at end of file.
  bool try_line(std::string& out);
  // Passes over n records.
  void skip(std::size_t n = 1);
  bool at_end();

  const std::string& name() const { return name_; }
  long record() const { return record_; }  // records consumed so far

 private:
  // tokens(n), each checked to be a number of the kind as it is taken.
  std::vector<std::string> number_tokens(std::size_t n, bool integer);

  std::ifstream file_;
  std::istream* in_ = nullptr;
  std::string name_;
  long record_ = 0;
};

// Parses one list-directed token as a number; false if it is not one.
bool parse_int(const std::string& token, std::int64_t& value);
bool parse_real(const std::string& token, double& value);
// A list-directed real taken into a 4-byte real straight from its decimal text (no detour through
// an 8-byte value, which could round twice); false when the text is not a number.
bool parse_float(const std::string& token, float& value);

// Splits a record into list-directed tokens (blanks and commas separate).
std::vector<std::string> split_tokens(const std::string& record);

}  // namespace kes
