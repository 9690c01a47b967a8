#pragma once
// Sequential binary record files: each record is framed by its length in bytes as a 4-byte
// little-endian integer, before and after. Reals are 8-byte IEEE values, integers 4 bytes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace kes {

class RecordWriter {
 public:
  explicit RecordWriter(const std::filesystem::path& path);  // creates or truncates
  void write(std::span<const std::byte> bytes);
  void write_reals(std::span<const double> values);
  void write_ints(std::span<const std::int32_t> values);
  void close();
 private:
  std::ofstream file_;
  std::string name_;
};

class RecordReader {
 public:
  // Opens read-only; a missing file is a FatalError naming it.
  explicit RecordReader(const std::filesystem::path& path);
  // The next record's bytes; FatalError naming the file at end of file or on a broken frame.
  std::vector<std::byte> read();
  bool try_read(std::vector<std::byte>& out);  // false at a clean end of file
  std::vector<double> read_reals();
  std::vector<std::int32_t> read_ints();
  const std::string& name() const { return name_; }
 private:
  std::ifstream file_;
  std::string name_;
};

}  // namespace kes
