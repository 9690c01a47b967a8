// The .QIN records written from run values: record selection, counts and field layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qaxprep/qaxprep.hpp"

namespace {

using namespace kes::qaxprep;

// Each QinRecords test builds a run from four switches, adjusts a few fields and passes it to
// qin_records, then checks the returned strings by count, whole text or column slice. Records are
// found by index, so a record added or dropped early in the list shifts the later indices used
// here. The remaining tests cover the character check and the file names built from a run name. No
// state is shared between tests.
RunValues run(int viscous, int fresh, int nsc, int dump) {
  RunValues v;
  v.runname = "T";
  v.ivisc = viscous;
  v.inew = fresh;
  v.nsc = nsc;
  v.idump = dump;
  v.mach = 0.7f;
  v.alpha = 2.0f;
  v.r = 3.0f;
  v.re = 3.0e6f;
  v.xtu = v.xtl = 0.05f;
  return v;
}

struct CountCase {
  int viscous, fresh, nsc, dump;
  std::size_t records;
};

TEST(QinRecords, RecordCountsPerKindOfRun) {
  // Columns are viscous, fresh, nsc, dump and the expected count. A dump adds one record (16 to
  // 17, 5 to 6). A coarse stage adds six to a viscous run, four to a fresh inviscid one and three
  // to an inviscid continuation.
  const CountCase cases[] = {
      {1, 1, 100, 0, 16}, {1, 0, 100, 0, 14}, {0, 1, 100, 0, 12}, {0, 0, 100, 0, 8},
      {1, 1, 0, 0, 10},   {1, 0, 0, 0, 8},    {0, 1, 0, 0, 8},    {0, 0, 0, 0, 5},
      {1, 1, 100, 1, 17}, {0, 0, 0, 1, 6},
  };
  for (const auto& c : cases) {
    const auto r = qin_records(run(c.viscous, c.fresh, c.nsc, c.dump));
    EXPECT_EQ(r.size(), c.records) << c.viscous << c.fresh << c.nsc << c.dump;
    EXPECT_EQ(r.back(), "    0    0");
    // The dump record sits just before the closing one, and must be absent when no dump is asked
    // for.
    EXPECT_EQ(r[r.size() - 2] == "    0   -1", c.dump == 1);
  }
}

TEST(QinRecords, NoCoarseStageLeavesOutItsControlPairs) {
  for (int viscous : {0, 1})
    for (int fresh : {0, 1}) {
      const auto r = qin_records(run(viscous, fresh, 0, 1));
      for (const auto& record : r) {
        EXPECT_NE(record, "   -1    1");
        EXPECT_NE(record, "    1   -1");
      }
    }
}

TEST(QinRecords, InviscidContinuationWithoutCoarseStageIsExact) {
  RunValues v = run(0, 0, 0, 0);
  v.title = std::string(68, ' ');
  // The stage record has no separators: 0.00001.9001.0000.8000.250 is 0.0000 followed by 1.900,
  // 1.000, 0.800 and 0.250 in five-column fields.
  const std::vector<std::string> expected = {
      "    0     " + std::string(68, ' '),
      " ",
      "    0    1",
      "  200    1    0.7000    2.0000    0.00001.9001.0000.8000.250    0",
      "    0    0",
  };
  EXPECT_EQ(qin_records(v), expected);
}

TEST(QinRecords, RequiredClZeroesMachAndIncidenceAfterTheFirstStageRecord) {
  RunValues v = run(1, 1, 100, 0);
  v.icl = 1;
  v.cl = 0.5f;
  const auto r = qin_records(v);
  // New-run record, coarse stage record, fine stage record.
  EXPECT_EQ(r[2].substr(10, 20), "    0.7000    2.0000");
  EXPECT_EQ(r[6].substr(0, 30), "  100    1    0.0000    0.0000");
  EXPECT_EQ(r[11].substr(0, 30), "  200    1    0.0000    0.0000");
  // Every stage control record carries ICL 1 and CL 0.5.
  EXPECT_EQ(r[7].substr(40), "    1    0.5000    0.5000");
  EXPECT_EQ(r[12].substr(40), "    1    0.5000    0.5000");

  // A continuation run: the first stage record is the coarse one, or the fine one without it.
  v.inew = 0;
  auto c = qin_records(v);
  // A continuation has two records fewer ahead of the stages, so indices 6 and 11 become 4 and 9.
  EXPECT_EQ(c[4].substr(0, 30), "  100    1    0.7000    2.0000");
  EXPECT_EQ(c[9].substr(0, 30), "  200    1    0.0000    0.0000");
  v.nsc = 0;
  c = qin_records(v);
  EXPECT_EQ(c[3].substr(0, 30), "  200    1    0.7000    2.0000");
}

TEST(QinRecords, ClTooWideForItsFieldIsWrittenAsAsterisks) {
  RunValues v = run(1, 1, 0, 0);
  v.icl = 1;
  // 100000.0000 needs eleven characters and the field has ten; 99999.0000 just fits.
  v.cl = 100000.0f;
  const auto r = qin_records(v);
  EXPECT_EQ(r[6].substr(45, 10), "**********");
  v.cl = 99999.0f;
  EXPECT_EQ(qin_records(v)[6].substr(45, 10), "99999.0000");
}

TEST(QinRecords, MeshCountsFollowTheFinalNsg) {
  RunValues v = run(0, 1, 100, 0);
  v.nsg = 96;
  const auto r = qin_records(v);
  EXPECT_EQ(r[2].substr(0, 5), "   96");
  // The coarse stage has half the intervals, 96 / 2 + 1 = 49 points, and the fine one 96 + 1 = 97.
  EXPECT_EQ(r[7].substr(15, 5), "   49");
  EXPECT_EQ(r[10].substr(15, 5), "   97");
}

TEST(IsAlphanumeric, OnlyLettersAndDigitsClearTheFlag) {
  for (char c : std::string("AZaz09mQ5")) {
    // Starting from 7, neither 0 nor 1, shows that the call sets the flag in both cases.
    int flag = 7;
    is_alphanumeric(c, flag);
    EXPECT_EQ(flag, 0) << c;
  }
  // The characters @ [ ` { lie directly beside the letter ranges in ASCII, and / just before 0, so
  // an off-by-one range check fails here.
  for (char c : std::string(" ._-/\\*\t\xe9@[`{")) {
    int flag = 7;
    is_alphanumeric(c, flag);
    EXPECT_EQ(flag, 1) << int(c);
  }
}

TEST(NamFileNames, RunNameWithEachExtension) {
  EXPECT_EQ(nam_file_names("A"),
            (std::vector<std::string>{"A.NAM", "A.QIN", "A.IEH", "A.VEH", "A.FUL", "A.BRF",
                                      "A.GRD", "A.UNF"}));
  for (const auto& n : nam_file_names("abcdefgh")) EXPECT_EQ(n.size(), 12u);
}

}  // namespace
