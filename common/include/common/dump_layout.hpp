#pragma once
// The end of a solution dump, checked once a reader has taken the records of every cell of the
// block: the last record it read must be complete (ended by its line end) and nothing but blank
// lines may follow it. A dump cut inside its last record, a dump written twice into one file, or
// anything after the last record is refused instead of being read without complaint. (A dump
// that ends before the last cell is refused by the readers themselves, at the record missing.)
#include <cstdint>
#include <filesystem>
#include <string>

namespace kes {

// FatalError naming `what` (e.g. "RESTART DUMP"), the file and the record. `records_read`: the
// number of records (lines) the reader consumed.
void check_dump_end(const std::filesystem::path& path, std::int64_t records_read,
                    const std::string& what);

}  // namespace kes
