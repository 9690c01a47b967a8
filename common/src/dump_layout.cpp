/*
 * Reads text dumps of grid blocks, one record per cell, and ends the run through fatal at the
 * first malformed or unphysical record. A caller takes one record per cell with next and then
 * calls finish, which scans the file again from the start to check its end. The line count kept by
 * next links the two passes, and the first record fixes how many values the later ones must hold.
 * The checks count on fatal not returning.
 */
#include "common/dump_layout.hpp"

#include <cmath>
#include <fstream>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"

namespace kes {

namespace fs = std::filesystem;

void check_dump_end(const fs::path& path, std::int64_t records_read, const std::string& what) {
  const std::string name = path.string();
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in) fatal("ERROR: CANNOT OPEN " + what + " " + name);
  std::string line;
  std::int64_t count = 0;
  while (std::getline(in, line)) {
    ++count;
    const bool ended = !in.eof();  // getline stopped at a line end, not at the end of the file
    // getline also succeeds on a last line without a line end. A number cut there, such as
    // 1.25E+01 left as 1.25E+0, can still parse, so the missing line end is what reveals the cut.
    if (count == records_read && !ended)
      fatal("ERROR: " + what + " " + name + ": RECORD " + std::to_string(count) +
            " IS NOT COMPLETE (NO LINE END): THE DUMP IS CUT SHORT");
    // Blank lines after the last record are allowed. The carriage return counts as blank because
    // the binary stream leaves it in the line.
    if (count > records_read && line.find_first_not_of(" \t\r") != std::string::npos)
      fatal("ERROR: " + what + " " + name + ": RECORD " + std::to_string(count) +
            " FOLLOWS THE RECORD OF THE BLOCK'S LAST CELL (A RECORD INSERTED, A DUMP WRITTEN "
            "TWICE, OR ANOTHER BLOCK'S DUMP?)");
  }
}

namespace {

// The field widths of the writers' layouts, by record length.
const std::vector<int>* fixed_layout(std::size_t length) {
  static const std::vector<int> five = {18, 18, 18, 18, 18};
  static const std::vector<int> solution = {18, 18, 18, 18, 18, 16};
  static const std::vector<int> state = {18, 18, 18, 18, 18, 20};
  static const std::vector<int> pair = {18, 18, 18, 18, 18, 18, 18, 18, 18};
  // Each length is the sum of its widths: 5 x 18 = 90, then 90 + 16 = 106, 90 + 20 = 110, and 9 x
  // 18 = 162. A changed width needs its case changed too, since the field loop relies on the
  // match.
  switch (length) {
    case 90: return &five;
    case 106: return &solution;
    case 110: return &state;
    case 162: return &pair;
    default: return nullptr;
  }
}

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

// Splits into tokens first and falls back to fixed columns only when a token is not a number. A
// line without tokens succeeds with no values. After a false return the contents of values must
// not be used.
bool parse_dump_record(const std::string& line, std::vector<double>& values) {
  values.clear();
  bool numbers = true;
  for (const std::string& t : split_tokens(line)) {
    double v = 0.0;
    if (!parse_real(t, v)) {
      numbers = false;
      break;
    }
    values.push_back(v);
  }
  if (numbers) return true;
  // Values that fill their fields touch their neighbours: a record of the writers' length is
  // then taken field by field.
  values.clear();
  // The length must match exactly, so a carriage return has to be stripped beforehand: a
  // 90-character record would otherwise count 91 and find no layout.
  const std::vector<int>* widths = fixed_layout(line.size());
  if (!widths) return false;
  std::size_t at = 0;
  for (int w : *widths) {
    const std::string text = trim(line.substr(at, static_cast<std::size_t>(w)));
    at += static_cast<std::size_t>(w);
    double v = 0.0;
    // A blank field fails the whole record, because skipping it would shift the later values into
    // the wrong places.
    if (text.empty() || !parse_real(text, v)) return false;
    values.push_back(v);
  }
  return true;
}

DumpRecordReader::DumpRecordReader(const fs::path& path, int block, std::string what)
    : name_(path.string()), what_(std::move(what)), block_(block) {
  std::error_code ec;
  // The error_code overload makes a failed lookup end in this message instead of an exception.
  if (!fs::is_regular_file(path, ec)) fatal("ERROR: " + what_ + " " + name_ + " NOT FOUND");
  in_.open(path, std::ios::in | std::ios::binary);
  if (!in_) fatal("ERROR: CANNOT OPEN " + what_ + " " + name_);
}

// Reports shown_record_, so next must set that before any check can fail. The cell indices serve
// only the message.
void DumpRecordReader::refuse(const std::string& why, int i, int j, int k) const {
  fatal("ERROR: " + what_ + " " + name_ + " (BLOCK " + std::to_string(block_) + "), RECORD " +
        std::to_string(shown_record_) + " (CELL " + std::to_string(i) + ", " + std::to_string(j) + ", " +
        std::to_string(k) + "): " + why + ". THE DUMP IS DAMAGED OR DOES NOT BELONG TO THIS GRID");
}

// The returned reference points to values_, which the following call overwrites; copy what must
// last longer.
const std::vector<double>& DumpRecordReader::next(std::size_t needed, int i, int j, int k) {
  if (!std::getline(in_, line_))
    fatal("ERROR: " + what_ + " " + name_ + " (BLOCK " + std::to_string(block_) +
          ") ENDS AT RECORD " + std::to_string(record_ + 1) + " (CELL " + std::to_string(i) + ", " +
          std::to_string(j) + ", " + std::to_string(k) +
          "): IT HOLDS FEWER RECORDS THAN THE BLOCK HAS CELLS");
  ++record_;
  const std::int64_t first = record_;
  shown_record_ = first;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  if (!parse_dump_record(line_, values_)) refuse("A VALUE IS NOT A NUMBER", i, j, k);
  // A free-form record short of the five conserved values continues on the next line.
  std::vector<double> more;
  // A line of three values followed by one of two gives a record of five. Joining stops at five,
  // so a sixth value has to stand on the line that completes them. Blank lines add nothing and
  // reading goes on.
  while (values_.size() < 5) {
    if (!std::getline(in_, line_)) {
      refuse("THE FILE ENDS INSIDE THE RECORD (THE DUMP IS CUT SHORT)", i, j, k);
    }
    ++record_;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (!parse_dump_record(line_, more)) refuse("A VALUE IS NOT A NUMBER", i, j, k);
    values_.insert(values_.end(), more.begin(), more.end());
  }
  // Messages name the record's first line; the end check counts every line read.
  shown_record_ = first;
  const std::size_t n = values_.size();
  if (n != 5 && n != 6 && n != 9)
    refuse("THE RECORD HOLDS " + std::to_string(n) +
               " VALUES; A DUMP RECORD HOLDS 5, 6 OR 9 (A RECORD CUT SHORT OR JOINED?)",
           i, j, k);
  // Zero means that no record has been accepted yet.
  if (layout_ == 0) layout_ = n;
  if (n != layout_)
    refuse("THE RECORD HOLDS " + std::to_string(n) + " VALUES WHERE THE FIRST RECORD HOLDS " +
               std::to_string(layout_),
           i, j, k);
  if (n < needed)
    refuse("THE RECORD HOLDS " + std::to_string(n) + " VALUES; THIS RUN NEEDS " +
               std::to_string(needed),
           i, j, k);
  // With nine values, index 8 maps to pair[3], the cell volume; with six, index 5 is the eddy
  // viscosity.
  auto value_name = [n](std::size_t q) -> std::string {
    static const char* const conserved[5] = {"DENSITY", "X-MOMENTUM", "Y-MOMENTUM", "Z-MOMENTUM",
                                             "ENERGY"};
    static const char* const pair[4] = {"X", "Y", "Z", "CELL VOLUME"};
    if (q < 5) return conserved[q];
    return n == 9 ? pair[q - 5] : "EDDY VISCOSITY";
  };
  for (std::size_t q = 0; q < n; ++q)
    if (!std::isfinite(values_[q]))
      refuse(value_name(q) + " " + fmt::real_text(values_[q]) + " IS NOT A FINITE NUMBER", i, j, k);
  const double rho = values_[0], mx = values_[1], my = values_[2], mz = values_[3],
               e = values_[4];
  // Density is tested before the division by it below.
  if (!(rho > 0.0)) refuse("DENSITY " + fmt::real_text(rho) + " IS NOT POSITIVE", i, j, k);
  // Finite momenta can still overflow when squared, hence the second finiteness test. With density
  // 2, momentum (2, 0, 0) and energy 1, the kinetic energy is 1 and the record is refused, as
  // nothing is left for pressure.
  const double kinetic = 0.5 * (mx * mx + my * my + mz * mz) / rho;
  if (!std::isfinite(kinetic) || !(e - kinetic > 0.0))
    refuse("ENERGY " + fmt::real_text(e) + " IS NOT ABOVE THE KINETIC ENERGY " +
               fmt::real_text(kinetic) + " (DENSITY " + fmt::real_text(rho) +
               "): THE PRESSURE WOULD NOT BE POSITIVE",
           i, j, k);
  if (n == 9 && !(values_[8] > 0.0))
    refuse("CELL VOLUME " + fmt::real_text(values_[8]) + " IS NOT POSITIVE", i, j, k);
  return values_;
}

// Call this after the last cell has been read; earlier, the records still unread would be reported
// as surplus.
void DumpRecordReader::finish() const { check_dump_end(name_, record_, what_); }

}  // namespace kes
