/*
 * Checks the record files byte by byte, then through the reader, then with damaged or missing
 * input. A record is its data between two equal four-byte lengths. Writers sit in inner blocks so
 * that the file is complete before anything reads it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "common/error.hpp"
#include "common/records.hpp"
#include "support/tempdir.hpp"

namespace {

std::string bytes_of(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(Records, FramingIsLittleEndianLengthBeforeAndAfter) {
  kes::testing::TempDir dir;
  {
    kes::RecordWriter w("r.bin");
    const double one[] = {1.0};
    w.write_reals(one);
    const std::int32_t ints[] = {1, -2};
    w.write_ints(ints);
    w.close();
  }
  const std::string b = bytes_of("r.bin");
  // Each record takes 4 + 8 + 4 bytes. This check must stop the test on failure, since the loops
  // below index all 32 bytes.
  ASSERT_EQ(b.size(), 16u + 16u);
  // 8, then 1.0 = 0x3FF0000000000000 little-endian, then 8.
  const unsigned char expect1[16] = {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 8, 0, 0, 0};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(static_cast<unsigned char>(b[k]), expect1[k]) << k;
  // Two four-byte integers again give length 8; -2 is 0xFFFFFFFE, stored lowest byte first.
  const unsigned char expect2[16] = {8, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(static_cast<unsigned char>(b[16 + k]), expect2[k]) << k;
}

TEST(Records, RoundTrip) {
  kes::testing::TempDir dir;
  const std::vector<double> reals = {0.0, -0.0, 1.0 / 3.0, 1e300, -5e-324, std::numeric_limits<double>::infinity()};
  const std::vector<std::int32_t> ints = {0, 1, -1, 2147483647, -2147483647 - 1};
  // With 300 bytes the length no longer fits in one byte, and the values wrap to 0 after 255, so
  // every byte value occurs.
  std::vector<std::byte> raw(300);
  for (std::size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<std::byte>(k);
  {
    kes::RecordWriter w("r.bin");
    w.write_reals(reals);
    w.write_ints(ints);
    w.write(std::span<const std::byte>());  // an empty record
    w.write(raw);
  }
  kes::RecordReader r("r.bin");
  const auto got = r.read_reals();
  ASSERT_EQ(got.size(), reals.size());
  for (std::size_t k = 0; k < reals.size(); ++k) {
    EXPECT_EQ(got[k], reals[k]);
    // -0.0 compares equal to 0.0, so only the sign bit shows that it survived.
    EXPECT_EQ(std::signbit(got[k]), std::signbit(reals[k]));
  }
  EXPECT_EQ(r.read_ints(), ints);
  // An empty record is still a record, distinct from the end of the file, where try_read returns
  // false and read throws.
  EXPECT_TRUE(r.read().empty());
  EXPECT_EQ(r.read(), raw);
  std::vector<std::byte> more;
  EXPECT_FALSE(r.try_read(more));
  EXPECT_THROW(r.read(), kes::FatalError);
}

TEST(Records, BrokenFramesAreFatalNamingTheFile) {
  kes::testing::TempDir dir;
  // Trailing length differs from the leading one.
  dir.write("bad1.bin", std::string("\x04\0\0\0abcd\x05\0\0\0", 12));
  // Data shorter than the length.
  dir.write("bad2.bin", std::string("\x10\0\0\0abcd", 8));
  // A partial length.
  dir.write("bad3.bin", std::string("\x04\0", 2));
  // The explicit sizes above keep the zero bytes, which would otherwise end the text. Opening must
  // succeed for all three names, as the reader is built outside the try block; the error belongs
  // to the first read.
  for (const char* name : {"bad1.bin", "bad2.bin", "bad3.bin"}) {
    kes::RecordReader r(name);
    try {
      r.read();
      FAIL() << name;
    } catch (const kes::FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(Records, WrongSizeForValuesIsFatal) {
  kes::testing::TempDir dir;
  {
    kes::RecordWriter w("r.bin");
    const std::int32_t three[] = {1, 2, 3};
    w.write_ints(three);
  }
  kes::RecordReader r("r.bin");
  // The frame is sound, but its 12 bytes are not a whole number of eight-byte reals.
  EXPECT_THROW(r.read_reals(), kes::FatalError);
}

TEST(Records, MissingFileIsFatalAndNotCreated) {
  kes::testing::TempDir dir;
  EXPECT_THROW(kes::RecordReader("none.bin"), kes::FatalError);
  EXPECT_FALSE(std::filesystem::exists("none.bin"));
}

}  // namespace
