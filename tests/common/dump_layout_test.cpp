// The end of a dump once every cell's record has been read.
#include "common/dump_layout.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "support/tempdir.hpp"

namespace kes {
namespace {

TEST(DumpEnd, OnlyACompleteDumpOfOneBlockPasses) {
  const std::string rec = "  1.00000000000000  0.50000000000000  0.00000000000000  0.00000000000000  2.50000000000000\n";
  struct Case {
    std::string what, text;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"exact", rec + rec, ""},
      {"blank lines after the last record", rec + rec + "\n  \n", ""},
      {"cut inside the last field", rec + rec.substr(0, 80), "RECORD 2 IS NOT COMPLETE"},
      {"written twice", rec + rec + rec + rec, "RECORD 3 FOLLOWS THE RECORD OF THE BLOCK'S LAST CELL"},
      {"junk after the last record", rec + rec + "junk\n", "RECORD 3 FOLLOWS"},
      {"junk after a blank line", rec + rec + "\nmore\n", "RECORD 4 FOLLOWS"},
  };
  for (const Case& c : cases) {
    kes::testing::TempDir dir;
    dir.write("dump", c.text);
    try {
      check_dump_end("dump", 2, "SOLUTION DUMP");
      EXPECT_EQ(c.message, "") << c.what;
    } catch (const FatalError& e) {
      const std::string m = e.what();
      EXPECT_NE(c.message, "") << c.what << ": " << m;
      EXPECT_EQ(m.rfind("ERROR: SOLUTION DUMP dump: ", 0), 0u) << m;
      EXPECT_NE(m.find(c.message), std::string::npos) << c.what << ": " << m;
    }
  }
}

}  // namespace
}  // namespace kes
