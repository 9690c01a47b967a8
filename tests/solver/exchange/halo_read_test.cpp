/*
 * Writes small halo record files and checks that the import copies them into the ghost layers of
 * faces coded as interfaces. Each written value encodes its record and its column, so an expected
 * ghost value shows which record and column it was read from. The file name joins a side letter (n
 * for a negative face code, p for a positive one), the code's magnitude and the block number.
 * Paths are relative, so each test makes its temporary directory before touching a file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/error.hpp"
#include "common/records.hpp"
#include "solver/exchange/import.hpp"
#include "support/tempdir.hpp"
#include "fixture.hpp"

using namespace kes::solver;
using namespace kes::solver::exchange;
using kes::solver::testing::flat_size;
using kes::solver::testing::make_blocks;

namespace {

// A halo file of `nrec` records of `len` values: value v of record r is 100 r + v.
void write_halo(const std::string& name, int nrec, int len) {
  // Does nothing when the folder is already there, so a test may write several files.
  std::filesystem::create_directories("INTERFACE");
  kes::RecordWriter w(name);
  for (int r = 1; r <= nrec; ++r) {
    std::vector<double> rec;
    // Values stay distinct between records for up to 100 values per record.
    for (int v = 1; v <= len; ++v) rec.push_back(100.0 * r + v);
    w.write_reals(rec);
  }
  w.close();
}

}  // namespace

TEST(HaloRead, InterfaceFaceFillsLayerByLayerFromItsOwnFile) {
  kes::testing::TempDir dir;
  BlockTable t = make_blocks({{3, 2, 4}, {1, 1, 1}}, false, 2);
  t.block_order = {2, 1};  // the file name takes the block number, not the slot
  t.face(1, 4) = {-101, 0, 0};  // j-max, side n
  t.face(1, 5) = {102, 0, 0};   // k-min, side p
  write_halo("./INTERFACE/halosol.n101.0001.1", 2 * 3 * 4, 6);
  write_halo("./INTERFACE/halosol.p102.0001.1", 2 * 3 * 2, 7);  // longer records: rest skipped
  const Index n = flat_size(t);
  FlatArray a(n, -1.0), b(n, -1.0);
  ImportSettings s;
  s.interface_switch = 1;
  s.halo_record_length = 6;
  // Counted from 1, one per array in order: a takes value 5 of each record, b value 2.
  s.value_index = {5, 2};
  import_halo_scalars_3d(t, 1, {&a, &b}, s);
  const LevelBox& B = t.level_box(1, 1);
  for (int d = 1; d <= 2; ++d)
    for (int k = 1; k <= 4; ++k)
      for (int i = 1; i <= 3; ++i) {
        // Records run over i fastest, then k, then the layer outwards: i = 2, k = 3, d = 2 is
        // record 2 + 6 + 12 = 20, so a gets 2005.
        const int r = i + 3 * (k - 1) + 12 * (d - 1);
        EXPECT_EQ(a[B.index(i, 2 + d, k)], 100.0 * r + 5);
        EXPECT_EQ(b[B.index(i, 2 + d, k)], 100.0 * r + 2);
      }
  for (int d = 1; d <= 2; ++d)
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 3; ++i) {
        // A k-min layer has 3 x 2 = 6 cells, so the second layer starts at record 7.
        const int r = i + 3 * (j - 1) + 6 * (d - 1);
        EXPECT_EQ(a[B.index(i, j, 1 - d)], 100.0 * r + 5);
      }
  // Edge and corner cells stay.
  EXPECT_EQ(a[B.index(0, 3, 1)], -1.0);
  EXPECT_EQ(a[B.index(1, 3, 0)], -1.0);
  // Depth 1 reads only the first layer's records.
  FlatArray c(n, -1.0);
  s.depth = 1;
  s.value_index = {1};
  import_halo_scalars_3d(t, 1, {&c}, s);
  EXPECT_EQ(c[B.index(1, 3, 1)], 101.0);
  EXPECT_EQ(c[B.index(1, 4, 1)], -1.0);
}

TEST(HaloRead, SwitchZeroOpensNothingAndMissingOrShortFilesStop) {
  kes::testing::TempDir dir;
  BlockTable t = make_blocks({{2, 2, 2}}, false);
  t.face(1, 1) = {-100, 0, 0};
  FlatArray a(flat_size(t), 3.0);
  ImportSettings s;
  s.halo_record_length = 1;
  s.value_index = {1};
  import_halo_scalars_3d(t, 1, {&a}, s);  // switch 0: no file needed
  for (double v : a) EXPECT_EQ(v, 3.0);
  s.interface_switch = 2;
  EXPECT_THROW(import_halo_scalars_3d(t, 1, {&a}, s), kes::FatalError);
  EXPECT_FALSE(std::filesystem::exists("./INTERFACE/halosol.n100.0001.1"));  // nothing created
  write_halo("./INTERFACE/halosol.n100.0001.1", 7, 1);  // 8 needed
  try {
    import_halo_scalars_3d(t, 1, {&a}, s);
    FAIL();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("halosol.n100.0001.1"), std::string::npos) << e.what();
  }
  write_halo("./INTERFACE/halosol.n100.0001.1", 8, 1);
  s.halo_record_length = 2;
  s.value_index = {2};
  EXPECT_THROW(import_halo_scalars_3d(t, 1, {&a}, s), kes::FatalError);  // records too short
  // Holds after both failures: not even the seven records present in the short file may reach the
  // array.
  for (double v : a) EXPECT_EQ(v, 3.0);
}

TEST(HaloRead, VectorsArriveUnrotatedInTwoDimensions) {
  kes::testing::TempDir dir;
  BlockTable t = make_blocks({{3, 2, 1}}, true);
  t.face(1, 2) = {-130, 0, 0};
  write_halo("./INTERFACE/halosol.n130.0001.1", 4, 5);
  FlatArray x(flat_size(t)), z(flat_size(t));
  ImportSettings s;
  s.interface_switch = 1;
  s.halo_record_length = 5;
  s.value_index = {2, 3};
  s.nsym = 4;
  // On a periodic link these settings would mean a quarter turn about y; values from a file must
  // ignore them.
  s.rotation_axis = 2;
  import_halo_vectors_2d(t, 1, x, z, s);
  const LevelBox& B = t.level_box(1, 1);
  EXPECT_EQ(x[B.index(4, 1, 1)], 102.0);
  EXPECT_EQ(z[B.index(4, 2, 1)], 203.0);
  // Second layer, j = 2: record 2 + 2 = 4, value 2.
  EXPECT_EQ(x[B.index(5, 2, 1)], 402.0);
}
