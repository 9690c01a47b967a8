/*
 * Feeds ListReader short texts, mostly from string streams, and checks the values, the record
 * number and the message of the FatalError it throws. A read takes values from as many records as
 * it needs and drops what is left of the last one, so the order of the calls decides which record
 * each one sees. split_tokens, parse_int and parse_real are also tried alone, with forms they
 * accept and forms they refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/error.hpp"
#include "common/listread.hpp"
#include "support/tempdir.hpp"

namespace {

using kes::ListReader;

// The four values come from three records: 1 and 2, then 3, then 4. record() counts from 1 and
// stays at the last record used, so it gives 3 until read_int moves on to the one holding 7.
TEST(ListRead, ContinuesAcrossRecordsAndDropsTheRestOfTheLast) {
  std::istringstream in("1 2\n3\n4 5 6 comment here\n7\n");
  ListReader r(in, "test.dat");
  EXPECT_EQ(r.ints(4), (std::vector<std::int64_t>{1, 2, 3, 4}));  // 5, 6 and the comment dropped
  EXPECT_EQ(r.record(), 3);
  EXPECT_EQ(r.read_int(), 7);
  EXPECT_TRUE(r.at_end());
}

TEST(ListRead, EachReadStartsOnANewRecord) {
  std::istringstream in("1 2 3\n4 5 6\n");
  ListReader r(in, "t");
  EXPECT_EQ(r.read_int(), 1);
  EXPECT_EQ(r.read_int(), 4);
}

TEST(ListRead, CommasAndBlanksSeparate) {
  struct Case { const char* record; std::vector<std::string> tokens; };
  // Blanks around a comma belong to that one separator, a doubled quote inside quotes stands for
  // one quote, and 3*1.5 is a repeat count that gives 1.5 three times. A lone comma gives no
  // tokens.
  const Case cases[] = {
      {"1,2,3", {"1", "2", "3"}},
      {"1 , 2 ,3", {"1", "2", "3"}},
      {"  1\t2  ", {"1", "2"}},
      {"'a b' \"c\"\"d\" e", {"a b", "c\"d", "e"}},
      {"3*1.5 2", {"1.5", "1.5", "1.5", "2"}},
      {"", {}},
      {" , ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(kes::split_tokens(c.record), c.tokens) << c.record;
}

TEST(ListRead, IntegerForms) {
  struct Case { const char* text; bool ok; std::int64_t value; };
  const Case cases[] = {{"3", true, 3}, {"-12", true, -12}, {"+7", true, 7}, {"3.5", false, 0},
                        {"3.", false, 0}, {"1E3", false, 0}, {"abc", false, 0}, {"", false, 0},
                        {"-", false, 0}, {"12a", false, 0}};
  for (const auto& c : cases) {
    // No case expects -99, so a parser that returns true without storing its result fails the
    // comparison below.
    std::int64_t v = -99;
    EXPECT_EQ(kes::parse_int(c.text, v), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(v, c.value) << c.text; }
  }
}

TEST(ListRead, RealForms) {
  struct Case { const char* text; bool ok; double value; };
  // An exponent may follow a letter or just a sign: 1.5+3 is 1.5 times 10 to the 3, or 1500. A
  // letter needs digits on both sides, and 1e400 is refused because it overflows a double.
  const Case cases[] = {{"1.5D0", true, 1.5},  {"1.5d0", true, 1.5},   {"1E5", true, 1e5},
                        {"1e-5", true, 1e-5},  {"3", true, 3.0},       {"-.5", true, -0.5},
                        {"+2.", true, 2.0},    {"1.5+3", true, 1500.0}, {"2.5E+02", true, 250.0},
                        {"1.0q1", true, 10.0}, {"abc", false, 0},      {"1.5E", false, 0},
                        {".", false, 0},       {"1.2.3", false, 0},    {"1e400", false, 0},
                        {"", false, 0},        {"E5", false, 0},       {"0.1", true, 0.1}};
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(kes::parse_real(c.text, v), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(v, c.value) << c.text; }
  }
}

TEST(ListRead, BadNumberNamesFileRecordAndText) {
  std::istringstream in("1 2\n3.5\n");
  ListReader r(in, "blockdata.dat");
  try {
    r.ints(3);
    FAIL();
  } catch (const kes::FatalError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("blockdata.dat"), std::string::npos) << m;
    EXPECT_NE(m.find("RECORD 2"), std::string::npos) << m;
    EXPECT_NE(m.find("\"3.5\""), std::string::npos) << m;
  }
}

// Bytes that are not text where a number belongs (a NUL, a binary file): the message shows them
// as \xHH and still names the file and the record once printed as a C string.
TEST(ListRead, BinaryDataIsShownAsEscapesAndTheFileStaysNamed) {
  struct Case {
    const char* what;
    std::string text;
    bool integer;
    std::string shown;
  };
  // The NUL is added as a separate char, since a string built from a plain literal would end
  // there. \x7f stands apart from ELF because E is a hex digit and would be taken into the escape.
  const std::vector<Case> cases = {
      {"NUL inside an integer", std::string("1 2\n3") + '\0' + "4\n", true, "BINARY DATA \"3\\x004\""},
      {"binary record for a real", std::string("\x7f" "ELF\x02\x01") + '\0' + "\n", false,
       "BINARY DATA \"\\x7FELF\\x02\\x01\\x00\""},
      {"long text cut", std::string(60, 'a') + "\n", true, "\"" + std::string(40, 'a') + "...\""},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    ListReader r(in, "grid.dims");
    try {
      if (c.integer) r.ints(3); else r.reals(1);
      ADD_FAILURE() << c.what;
    } catch (const kes::FatalError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.shown), std::string::npos) << c.what << ": " << m;
      EXPECT_NE(m.find("IN grid.dims, RECORD "), std::string::npos) << c.what << ": " << m;
    }
  }
}

TEST(ListRead, ShortFileIsFatalNamingTheFile) {
  std::istringstream in("1 2\n");
  ListReader r(in, "grid.dims");
  try {
    r.reals(3);
    FAIL();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("grid.dims"), std::string::npos) << e.what();
  }
}

// The carriage return of a CRLF ending is not part of the line. At the end of the file try_line
// answers false, while line and skip treat the same state as fatal.
TEST(ListRead, LinesAndSkips) {
  std::istringstream in("header text\r\nskip me\n 4  5\n");
  ListReader r(in, "t");
  EXPECT_EQ(r.line(), "header text");
  r.skip();
  EXPECT_EQ(r.reals(2), (std::vector<double>{4.0, 5.0}));
  std::string s;
  EXPECT_FALSE(r.try_line(s));
  EXPECT_THROW(r.line(), kes::FatalError);
  EXPECT_THROW(r.skip(), kes::FatalError);
}

TEST(ListRead, MissingFileIsFatalAndNotCreated) {
  kes::testing::TempDir dir;
  try {
    ListReader r("nothere.dat");
    FAIL();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("nothere.dat"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists("nothere.dat"));
}

TEST(ListRead, ReadsAFile) {
  kes::testing::TempDir dir;
  dir.write("a.dat", "2, 0.5D0\n");
  ListReader r("a.dat");
  // 0.5D0 is on the same record and is dropped with it, so one read brings the file to its end.
  EXPECT_EQ(r.read_int(), 2);
  EXPECT_TRUE(r.at_end());
}

}  // namespace

namespace {

TEST(ListRead, RealEdgeForms) {
  double v = 0;
  EXPECT_TRUE(kes::parse_real("1e-400", v));  // underflow reads as zero
  EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(kes::parse_real("-Infinity", v));
  EXPECT_TRUE(std::isinf(v) && v < 0);
  EXPECT_TRUE(kes::parse_real("nan", v));
  EXPECT_TRUE(std::isnan(v));
  // These digits are the exact value of the double nearest to 0.1, so correct rounding must give
  // that same double.
  EXPECT_TRUE(kes::parse_real("0.1000000000000000055511151231257827021181583404541015625", v));
  EXPECT_EQ(v, 0.1);
  EXPECT_FALSE(kes::parse_real("1.5e+", v));
  EXPECT_FALSE(kes::parse_real("infinit", v));
  EXPECT_FALSE(kes::parse_real("--1", v));
  EXPECT_TRUE(kes::parse_real("-1.5-3", v));
  EXPECT_EQ(v, -1.5e-3);
}

}  // namespace
