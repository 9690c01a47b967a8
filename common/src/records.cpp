// Sequential binary record files: [length][bytes][length], the length a 4-byte little-endian
// integer. Values are written little-endian whatever the host.
#include "common/records.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "common/error.hpp"

namespace kes {

namespace {

// Lays the bytes out by shifts, lowest first, so the host's own byte order plays no part: 300
// (0x12C) goes out as 2C 01 00 00.
void put_u32(std::ofstream& f, std::uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  f.write(reinterpret_cast<const char*>(b), 4);
}

std::uint32_t get_u32(const unsigned char* b) {
  // Each byte is widened to 32 unsigned bits before its shift; shifted as a plain int, a top byte
  // of 0x80 or more would reach the sign bit.
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// U must be an unsigned integer type; reals arrive here as their bit pattern and signed integers
// after a cast.
template <typename U>
void store_le(std::byte* out, U v) {
  for (std::size_t k = 0; k < sizeof(U); ++k) out[k] = static_cast<std::byte>((v >> (8 * k)) & 0xFF);
}

template <typename U>
U load_le(const std::byte* in) {
  U v = 0;
  // The cast to U comes before the shift because for eight-byte values the shift reaches 56,
  // beyond the width of unsigned.
  for (std::size_t k = 0; k < sizeof(U); ++k) v |= static_cast<U>(std::to_integer<unsigned>(in[k])) << (8 * k);
  return v;
}

}  // namespace

RecordWriter::RecordWriter(const std::filesystem::path& path)
    : file_(path, std::ios::out | std::ios::binary | std::ios::trunc), name_(path.string()) {
  if (!file_.is_open()) fatal("ERROR: CANNOT CREATE FILE " + name_);
}

void RecordWriter::write(std::span<const std::byte> bytes) {
  // The reader refuses lengths above the signed 32-bit maximum, so such a record is stopped before
  // any byte of it is written.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    fatal("ERROR: RECORD TOO LONG FOR FILE " + name_);
  }
  const auto n = static_cast<std::uint32_t>(bytes.size());
  put_u32(file_, n);
  file_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  put_u32(file_, n);
  // One test covers all three writes, since a failed stream stays failed.
  if (!file_) fatal("ERROR: CANNOT WRITE FILE " + name_);
}

// Two values give a 16-byte payload and, with both lengths, 24 bytes in the file.
void RecordWriter::write_reals(std::span<const double> values) {
  std::vector<std::byte> bytes(values.size() * 8);
  for (std::size_t k = 0; k < values.size(); ++k) store_le(&bytes[8 * k], std::bit_cast<std::uint64_t>(values[k]));
  write(bytes);
}

void RecordWriter::write_ints(std::span<const std::int32_t> values) {
  std::vector<std::byte> bytes(values.size() * 4);
  for (std::size_t k = 0; k < values.size(); ++k) store_le(&bytes[4 * k], static_cast<std::uint32_t>(values[k]));
  write(bytes);
}

// Buffered bytes may reach the disk only now, so a full disk can first show here. A second call
// does nothing.
void RecordWriter::close() {
  if (file_.is_open()) {
    file_.close();
    if (file_.fail()) fatal("ERROR: CANNOT WRITE FILE " + name_);
  }
}

RecordReader::RecordReader(const std::filesystem::path& path)
    : file_(path, std::ios::in | std::ios::binary), name_(path.string()) {
  if (!file_.is_open()) fatal("ERROR: CANNOT OPEN FILE " + name_);
}

// Returns false only when no byte is left before a record; a record that breaks off anywhere is
// fatal. The old contents of out are replaced.
bool RecordReader::try_read(std::vector<std::byte>& out) {
  unsigned char head[4];
  file_.read(reinterpret_cast<char*>(head), 4);
  const auto got = file_.gcount();
  if (got == 0) return false;  // a clean end of file
  if (got != 4) fatal("ERROR: BROKEN RECORD (SHORT LENGTH) IN FILE " + name_);
  const std::uint32_t n = get_u32(head);
  // Tested before the resize, so a damaged length with its top bit set does not lead to a huge
  // allocation.
  if (n > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    fatal("ERROR: BROKEN RECORD (BAD LENGTH) IN FILE " + name_);
  }
  out.resize(n);
  file_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
  if (file_.gcount() != static_cast<std::streamsize>(n)) fatal("ERROR: BROKEN RECORD (SHORT DATA) IN FILE " + name_);
  unsigned char tail[4];
  file_.read(reinterpret_cast<char*>(tail), 4);
  // The closing length must repeat the opening one; a mismatch means that the reader has lost its
  // place or the data is damaged.
  if (file_.gcount() != 4 || get_u32(tail) != n) fatal("ERROR: BROKEN RECORD (LENGTHS DIFFER) IN FILE " + name_);
  return true;
}

// For callers that expect a record: here the end of the file is fatal, while try_read reports it.
std::vector<std::byte> RecordReader::read() {
  std::vector<std::byte> out;
  if (!try_read(out)) fatal("ERROR: END OF FILE IN " + name_);
  return out;
}

// The record carries no type, so only its size can be tested: 24 bytes give three reals, 20 are
// refused, and an empty record gives an empty list.
std::vector<double> RecordReader::read_reals() {
  auto bytes = read();
  if (bytes.size() % 8 != 0) fatal("ERROR: RECORD OF " + std::to_string(bytes.size()) + " BYTES IS NOT A LIST OF REALS IN FILE " + name_);
  std::vector<double> out(bytes.size() / 8);
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = std::bit_cast<double>(load_le<std::uint64_t>(&bytes[8 * k]));
  return out;
}

std::vector<std::int32_t> RecordReader::read_ints() {
  auto bytes = read();
  if (bytes.size() % 4 != 0) fatal("ERROR: RECORD OF " + std::to_string(bytes.size()) + " BYTES IS NOT A LIST OF INTEGERS IN FILE " + name_);
  std::vector<std::int32_t> out(bytes.size() / 4);
  // The bit pattern is kept by the cast, so FF FF FF FF comes back as -1.
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<std::int32_t>(load_le<std::uint32_t>(&bytes[4 * k]));
  return out;
}

}  // namespace kes
