#pragma once
// The checks every reader of a solution dump makes (the restarts and kestranpost), so that a
// damaged dump is refused the same way wherever it is read, naming the file, the block and the
// record, instead of being turned into a flow that diverges at once or into plots of NaN.
//
// A record is one line. The writers lay it out in fixed fields: five F18.14 conserved values
// (rho, rho u, rho v, rho w, rho E), then nothing (90 columns), the eddy viscosity in F16.10 (106)
// or F20.14 (110), or four more F18.14 values (162: x, y, z and the cell volume of a restart
// pair). A record is read free-form (one that is short of the values a reader needs continues on
// the next line) and must hold 5, 6 or 9 values; where values that fill their
// fields touch (three integer digits), a record of one of the writers' lengths is taken field by
// field. Every record of a file has the layout of its first record.
//
// The state of every record must be a flow: finite values, a positive density and a total energy
// above the kinetic energy (a positive pressure); a restart pair's cell volume must be positive.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kes {

// The end of a dump, checked once a reader has taken the records of every cell of the block: the
// last record it read must be complete (ended by its line end) and nothing but blank lines may
// follow it. A dump cut inside its last record, a dump written twice into one file, a record
// inserted (every later cell shifted by one), or anything after the last record is refused. (A
// dump that ends before the last cell is refused by the readers themselves, at the record
// missing.) FatalError naming `what` (e.g. "RESTART DUMP"), the file and the record.
// `records_read`: the number of records (lines) the reader consumed.
void check_dump_end(const std::filesystem::path& path, std::int64_t records_read,
                    const std::string& what);

// One dump file read record by record with the checks above.
class DumpRecordReader {
 public:
  // `what`: "RESTART DUMP" or "SOLUTION DUMP", the start of every message. FatalError when the
  // file is missing or cannot be opened.
  DumpRecordReader(const std::filesystem::path& path, int block, std::string what);

  // The next record's values (5, 6 or 9 of them), at least `needed`, checked: finite, positive
  // density, energy above the kinetic energy, and with 9 values a positive cell volume.
  // (i, j, k) is the cell the record belongs to, for the message. FatalError when the file ends
  // before it or the record is not sound.
  const std::vector<double>& next(std::size_t needed, int i, int j, int k);

  // After the block's last cell: check_dump_end.
  void finish() const;

  std::int64_t record() const { return record_; }
  const std::string& name() const { return name_; }

 private:
  [[noreturn]] void refuse(const std::string& why, int i, int j, int k) const;

  std::string name_, what_;
  int block_ = 0;
  std::ifstream in_;
  std::int64_t record_ = 0;        // lines read
  std::int64_t shown_record_ = 0;  // the line the current record begins on (for messages)
  std::size_t layout_ = 0;  // values per record, from the first record
  std::vector<double> values_;
  std::string line_;
};

// The values of one record as the readers take them (free-form, or field by field where the
// fields of a record of the writers' length touch); false when a value does not parse.
bool parse_dump_record(const std::string& line, std::vector<double>& values);

}  // namespace kes
