// The end of a dump once every cell's record has been read.
#include "common/dump_layout.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "support/tempdir.hpp"

namespace kes {
namespace {

// Feeds check_dump_end one dump text per case for a block of two cells, so any record number above
// 2 in a message lies past the block's end.
TEST(DumpEnd, OnlyACompleteDumpOfOneBlockPasses) {
  // Five fields of 18 columns make 90 characters plus the newline. The 80-character cut below
  // keeps four whole fields (72) and "  2.5000", which still parses as a number, so the cut cannot
  // be noticed by parsing alone.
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
      // Reached just when nothing was thrown, so a case that expects a message fails here.
      EXPECT_EQ(c.message, "") << c.what;
    } catch (const FatalError& e) {
      const std::string m = e.what();
      // Needed because find("") succeeds on any string: without this line a refusal of an
      // acceptable dump would pass the check on the message text.
      EXPECT_NE(c.message, "") << c.what << ": " << m;
      EXPECT_EQ(m.rfind("ERROR: SOLUTION DUMP dump: ", 0), 0u) << m;
      EXPECT_NE(m.find(c.message), std::string::npos) << c.what << ": " << m;
    }
  }
}

// The record reader: the writers' fixed fields (which may touch), free-form records, and the
// records it refuses, each with the file, block, record and cell named.
TEST(DumpRecords, SoundRecordsAreReadAndDamagedOnesRefused) {
  const std::string five = "  1.00000000000000  0.50000000000000  0.00000000000000  0.00000000000000  2.50000000000000";
  // Fields filled to their 18 columns (three integer digits) touch their neighbours.
  const std::string touching = "100.00000000000000123.45678901234567  0.00000000000000  0.00000000000000999.00000000000000";
  // The sixth field is also 18 columns wide: six blanks and twelve characters.
  const std::string turbulent = five + "      0.2104382572";
  struct Case {
    std::string what, text;
    std::size_t needed;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"five fixed fields", five + "\n" + five + "\n", 5, ""},
      {"touching fields", touching + "\n" + five + "\n", 5, ""},
      {"free-form", "1 0.5 0 0 2.5\n1,0.5,0,0,2.5\n", 5, ""},
      {"six values where six are needed", turbulent + "\n" + turbulent + "\n", 6, ""},
      {"five values where six are needed", five + "\n" + five + "\n", 6, "RECORD 1 (CELL 1, 1, 1): THE RECORD HOLDS 5 VALUES; THIS RUN NEEDS 6"},
      {"a record continued on the next line", "1,0.5\n0 0 2.5\n" + five + "\n", 5, ""},
      {"a record of four values", "1 0.5 0 0\n" + five + "\n" + five + "\n", 5, "RECORD 3 (CELL 2, 1, 1): THE RECORD HOLDS 5 VALUES WHERE THE FIRST RECORD HOLDS 9"},
      {"cut inside the last record", five + "\n1 0.5 0", 5, "RECORD 2 (CELL 2, 1, 1): THE FILE ENDS INSIDE THE RECORD"},
      {"layouts mixed", five + "\n" + turbulent + "\n", 5, "RECORD 2 (CELL 2, 1, 1): THE RECORD HOLDS 6 VALUES WHERE THE FIRST RECORD HOLDS 5"},
      {"text", five + "\n1 0.5 x 0 2.5\n", 5, "RECORD 2 (CELL 2, 1, 1): A VALUE IS NOT A NUMBER"},
      {"negative density", "-1 0.5 0 0 2.5\n" + five + "\n", 5, "RECORD 1 (CELL 1, 1, 1): DENSITY -1.0 IS NOT POSITIVE"},
      {"energy equal to the kinetic energy", "1 1 0 0 0.5\n" + five + "\n", 5, "ENERGY 0.5 IS NOT ABOVE THE KINETIC ENERGY 0.5"},
      {"infinite momentum", "1 inf 0 0 2.5\n" + five + "\n", 5, "X-MOMENTUM Infinity IS NOT A FINITE NUMBER"},
      {"pair with zero volume", "1 0.5 0 0 2.5 0 0 0 0\n1 0.5 0 0 2.5 0 0 0 1\n", 9, "CELL VOLUME 0.0 IS NOT POSITIVE"},
      {"one record short", five + "\n", 5, "(BLOCK 3) ENDS AT RECORD 2 (CELL 2, 1, 1)"},
  };
  for (const Case& c : cases) {
    kes::testing::TempDir dir;
    dir.write("dump", c.text);
    try {
      DumpRecordReader r("dump", 3, "RESTART DUMP");
      // Two cells are read per case, with i as the first cell index that the messages quote.
      for (int i = 1; i <= 2; ++i) r.next(c.needed, i, 1, 1);
      r.finish();
      EXPECT_EQ(c.message, "") << c.what;
    } catch (const FatalError& e) {
      const std::string m = e.what();
      EXPECT_NE(c.message, "") << c.what << ": " << m;
      // No colon is asked for after the file name, unlike in the test above, because this reader's
      // messages can also name the block.
      EXPECT_EQ(m.rfind("ERROR: RESTART DUMP dump", 0), 0u) << m;
      EXPECT_NE(m.find(c.message), std::string::npos) << c.what << ": " << m;
    }
  }
  // The touching fields are read field by field.
  kes::testing::TempDir dir;
  dir.write("dump", touching + "\n");
  DumpRecordReader r("dump", 1, "SOLUTION DUMP");
  const std::vector<double> v = r.next(5, 1, 1, 1);
  // Splitting at blanks would give "100.00000000000000123.45678901234567", which is no number;
  // cutting at 18 columns gives 100 and 123.45678901234567.
  EXPECT_EQ(v, (std::vector<double>{100.0, 123.45678901234567, 0.0, 0.0, 999.0}));
}

}  // namespace
}  // namespace kes
