// The fixed-field answer reader that serves the whole QAX dialogue.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "common/console.hpp"
#include "common/error.hpp"
#include "qaxprep/answers.hpp"

namespace {

using namespace kes::qaxprep;

// A typed line, the width of the field and the exact characters expected back.
struct TextCase {
  const char* line;
  int width;
  const char* field;
};

// The result always has the full width: short lines are padded and long ones cut. Leading blanks
// count as characters, so "  x" in width 2 gives two blanks and the x is lost.
TEST(TextField, TakesTheFirstCharactersPaddedWithBlanks) {
  const TextCase cases[] = {
      {"abc", 8, "abc     "},      {"abcdefghijk", 8, "abcdefgh"}, {"", 1, " "},
      {"  x", 2, "  "},           {"y", 1, "y"},                  {"yes", 1, "y"},
      {"ab cd", 5, "ab cd"},      {"abcdefgh.data", 12, "abcdefgh.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_field(c.line, c.width), c.field) << c.line;
}

// An empty value stands for an unreadable field, which differs from a blank field reading as 0.
struct IntCase {
  const char* line;
  int width;
  std::optional<int> value;
};

// The line is cut to the width first, then blanks are dropped. So " 160" in width 3 becomes " 16"
// and reads 16, and "1 2" reads 12.
TEST(IntegerField, ReadsTheFirstWCharacters) {
  const IntCase cases[] = {
      {"1", 1, 1},          {"0", 1, 0},        {"10", 1, 1},       {" 1", 1, 0},
      {"", 1, 0},           {"   ", 3, 0},      {"2", 1, 2},        {"x", 1, std::nullopt},
      {"160", 3, 160},      {" 160", 3, 16},    {"1600", 3, 160},   {"96", 3, 96},
      {"-5", 3, -5},        {"+7", 3, 7},       {"-", 1, std::nullopt}, {"1.", 3, std::nullopt},
      {"12a", 3, std::nullopt}, {"1 2", 3, 12}, {"99999", 5, 99999}, {"  100", 5, 100},
      {"1e2", 3, std::nullopt}, {"5-", 2, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(integer_field(c.line, c.width), c.value) << "'" << c.line << "' I" << c.width;
}

// No width is needed here because the real field is fixed at ten columns.
struct RealCase {
  const char* line;
  std::optional<float> value;
};

// The comparison is exact, so the parsed value must be the very float the literal gives.
TEST(RealField, ReadsTheFirstTenCharactersInSinglePrecision) {
  const RealCase cases[] = {
      {"0.7", 0.7f},
      {"2", 2.0f},                 // without a decimal point
      {"-20", -20.0f},
      {"", 0.0f},                  // all blank reads 0
      {"          ", 0.0f},
      {" 0.05", 0.05f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1.5E2", 150.0f},
      {"1.5e-1", 0.15f},
      {"2D1", 20.0f},
      {"1.0+2", 100.0f},           // exponent sign without its letter
      {"0.01", 0.01f},
      {"0.5       xyz", 0.5f},     // beyond column 10: not looked at
      {"12345678901", 1234567890.0f},
      {"abc", std::nullopt},       // unreadable
      {"0.5x", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1E", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"1E99", std::nullopt},      // beyond single precision
      {"0.5 0.6", std::nullopt},   // blanks ignored: 0.50.6
  };
  for (const auto& c : cases) EXPECT_EQ(real_field(c.line), c.value) << "'" << c.line << "'";
}

TEST(RealField, KeepsTheSinglePrecisionValue) {
  // 0.05 is compared against the single-precision 0.05 of the range checks: equal, not below.
  ASSERT_TRUE(real_field("0.05"));
  // The float nearest 0.05 is about 0.0500000007, slightly above the double 0.05. A result kept in
  // double precision would therefore fall below the limit and be refused.
  EXPECT_FALSE(*real_field("0.05") < 0.05f);
  // Here the float is slightly below the double 0.95, so a double result would not compare equal.
  EXPECT_EQ(*real_field("0.95"), 0.95f);
}

// Questions are repeated after a bad answer, so a reader that returned an empty line at the end of
// input could loop forever.
TEST(AnswerReader, EndOfInputIsAFatalErrorNotAnEndlessLoop) {
  std::ostringstream out;
  std::istringstream in("first\r\nsecond");
  kes::Console console(out, in);
  AnswerReader answers(console);
  // The carriage return of a CR LF line ending is not part of the answer.
  EXPECT_EQ(answers.line(), "first");
  // The last line is still delivered though no newline follows it.
  EXPECT_EQ(answers.text(3), "sec");
  EXPECT_THROW(answers.line(), kes::FatalError);
  // The end of input stays an error on later reads, whichever kind of answer is asked for.
  EXPECT_THROW(answers.integer(1), kes::FatalError);
}

}  // namespace
