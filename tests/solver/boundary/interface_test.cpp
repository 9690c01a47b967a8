// Non-matching interfaces: a conforming face coded as an interface, with injection weights from
// the test writers, must give the ghost values of a plain link, in global and local mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "../exchange/fixture.hpp"
#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/records.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/boundary/interface_tags.hpp"
#include "solver/boundary/interfaces.hpp"
#include "solver/exchange/faces.hpp"
#include "solver/exchange/import.hpp"
#include "injection.hpp"
#include "support/interface_files.hpp"
#include "support/tempdir.hpp"

using namespace kes::solver;
using namespace kes::solver::boundary;
using kes::solver::exchange::face_cell;
using kes::solver::exchange::face_frame;
using kes::solver::exchange::FaceFrame;
using kes::solver::testing::flat_size;
using kes::solver::testing::link;
using kes::solver::testing::make_blocks;
using namespace kes::solver::testing::injection;
namespace fs = std::filesystem;

namespace {

// Entry e of the a-th array gets 1.0 + 0.001 e + 0.37 a, so entry 10 is 1.38 in rho and 3.23 in p.
// A ghost filled from the wrong cell, or from the wrong variable at the right cell, therefore
// shows as a different number. Ghost entries are filled too, so one that an exchange misses keeps
// its old value.
void fill_unique(const BlockTable& t, FlowState& flow) {
  int a = 0;
  for (FlatArray* arr : {&flow.rho, &flow.rho_u, &flow.rho_v, &flow.rho_e, &flow.rho_w, &flow.p}) {
    ++a;
    for (std::size_t e = 0; e < arr->size(); ++e) (*arr)[e] = 1.0 + 0.001 * double(e) + 0.37 * a;
  }
}

// The run keeps a pointer to tasks, not a copy, so the InterfaceTags passed in must outlive the
// run and any settings that hold it.
InterfaceRun run_of(int mode, int ndepth, int nlocal, const InterfaceTags& tasks) {
  InterfaceRun r;
  r.mode = mode;
  r.ndepth = ndepth;
  r.nlocal = nlocal;
  r.tasks = &tasks;
  return r;
}

// Block A's face 4 against block B's face 5 (a turned pairing), as a plain link or as
// interface 101 (A negative, B positive).
struct TurnedPair {
  BlockTable plain, coded;
  TurnedPair(bool two_d) {
    // The two faces must agree cell for cell. In 2D both have three cells, along i on the 3 x 4
    // block and along j on the 4 x 3 block; in 3D both have 4 x 2, in i and k on the first block
    // and in i and j on the second.
    const int fa = 4, fb = two_d ? 1 : 5;
    plain = two_d ? make_blocks({{3, 4, 1}, {4, 3, 1}}, true, 2) : make_blocks({{4, 4, 2}, {4, 2, 4}}, false, 2);
    coded = plain;
    link(plain, 1, fa, 2, fb);
    coded.face(1, fa) = {-101, 0, 0};
    coded.face(2, fb) = {101, 0, 0};
  }
  // Tells which cell a plain link would copy into ghost g of layer d. The injection weights are
  // built from this answer, which makes the coded table draw on the same source cells as the
  // linked one. The returned function holds this, so the pair must stay alive while it is used.
  DonorFn donor() const {
    return [this](int level, int b, int f, const Cell& g, int d) {
      const FaceLink& l = plain.face(b, f);
      const LevelBox& nb = plain.level_box(l.neighbour_block, level);
      return Donor{l.neighbour_block, l.neighbour_face,
                   exchange::link_source_cell(f, l.neighbour_face, g, d, {nb.ni, nb.nj, nb.nk})};
    };
  }
};

}  // namespace

TEST(InterfaceExchange, ConformingInterfaceEqualsPlainLink) {
  for (bool two_d : {false, true})
    for (int mode : {1, 2})
      for (int level : {1, 2}) {
        SCOPED_TRACE(std::string(two_d ? "2D" : "3D") + " mode " + std::to_string(mode) + " level " +
                     std::to_string(level));
        kes::testing::TempDir dir;
        TurnedPair pair(two_d);
        const int ndepth = 2, nlocal = 2;
        write_injection(pair.coded, 2, ndepth, nlocal, {{101, {{1, 4}}, {{2, two_d ? 1 : 5}}}}, pair.donor());
        InterfaceTags tasks;
        read_interface_tags(1, mode, tasks);
        ASSERT_EQ(tasks.count[0], 1);
        const TagsFile tags = read_tags_file();
        check_interface_layout(pair.coded, 2, mode, ndepth, tags);
        FlowState a, b;
        a.allocate(flat_size(pair.plain) - 1);
        fill_unique(pair.plain, a);
        b = a;
        ExchangeSettings plain;
        ExchangeSettings coded;
        coded.interfaces = run_of(mode, ndepth, nlocal, tasks);
        if (two_d) {
          exchange_flow_2d(pair.plain, level, a, plain);
          exchange_flow_2d(pair.coded, level, b, coded);
        } else {
          exchange_flow_3d(pair.plain, level, a, plain);
          exchange_flow_3d(pair.coded, level, b, coded);
        }
        // The comparison is exact and covers whole arrays: injection takes over one donor value
        // unchanged, so there is no rounding to allow for, and an entry written by mistake away
        // from the ghosts would differ too.
        EXPECT_EQ(a.rho, b.rho);
        EXPECT_EQ(a.rho_u, b.rho_u);
        EXPECT_EQ(a.rho_v, b.rho_v);
        EXPECT_EQ(a.rho_w, b.rho_w);
        EXPECT_EQ(a.rho_e, b.rho_e);
        EXPECT_EQ(a.p, b.p);
        // Depth 1 (as the one-layer exchanges do it) from the same two-layer files.
        FlowState c = a, e = a;
        // Both copies need unexchanged ghosts again. c was copied from a, whose ghosts are already
        // right, so without the refill a one-layer pass that wrote nothing would still compare
        // equal.
        fill_unique(pair.plain, c);
        e = c;
        exchange::ImportSettings s;
        s.depth = 1;
        if (two_d) exchange::import_halo_scalars_2d(pair.plain, level, {&c.p}, s);
        else exchange::import_halo_scalars_3d(pair.plain, level, {&c.p}, s);
        const FlatArray* pack[1] = {&e.p};
        if (two_d) {
          // The files fix the order: donor values are written from the interior, the interpolation
          // turns them into halo files, and the import below reads those into the ghosts.
          write_interface_donors_2d(pair.coded, level, pack, coded.interfaces);
          // The two ones are the values per record and the ghost layers to interpolate; the run
          // itself keeps ndepth 2, matching the files.
          interpolate_interface_halos_2d(pair.coded, level, 1, 1, coded.interfaces);
        } else {
          write_interface_donors_3d(pair.coded, level, pack, coded.interfaces);
          interpolate_interface_halos_3d(pair.coded, level, 1, 1, coded.interfaces);
        }
        s.interface_switch = mode;
        s.halo_record_length = 1;
        s.value_index = {1};
        if (two_d) exchange::import_halo_scalars_2d(pair.coded, level, {&e.p}, s);
        else exchange::import_halo_scalars_3d(pair.coded, level, {&e.p}, s);
        EXPECT_EQ(c.p, e.p);
      }
}

// Two entries on the negative side: blocks A1 and A2 stacked in j face block B across interface
// 205. The ghosts must equal the unsplit field, for depth 2 and 1, in both modes.
TEST(InterfaceExchange, TwoEntriesOnOneSideMatchTheUnsplitField) {
  // Offsets into one global numbering: A1 covers i 1 to 3 and j 1 to 2, A2 the same i with j 3 to
  // 4, and B covers i 4 to 6 with j 1 to 4.
  const std::array<Cell, 3> origin{Cell{0, 0, 0}, Cell{0, 2, 0}, Cell{3, 0, 0}};
  BlockTable t = make_blocks({{3, 2, 2}, {3, 2, 2}, {3, 4, 2}}, false);
  t.face(1, 2) = {-205, 0, 0};
  t.face(2, 2) = {-205, 0, 0};
  t.face(3, 1) = {205, 0, 0};
  auto global = [&](int b, const Cell& c) {
    return Cell{c[0] + origin[b - 1][0], c[1] + origin[b - 1][1], c[2] + origin[b - 1][2]};
  };
  // Whole numbers are exact in double, so the checks need no tolerance; global cell (4, 3, 2)
  // gives 3 + 4 + 30 + 200 = 237.
  auto field = [](const Cell& g) { return 3.0 + g[0] + 10.0 * g[1] + 100.0 * g[2]; };
  // Finds the donor by position, as no link exists here: the ghost becomes a global cell, which is
  // looked up in the other blocks. Ghost (4, 1, 1) of block 2 is global (4, 3, 1). In block 1 that
  // would be i = 4, beyond its three cells; in block 3 it is cell (1, 3, 1), so the donor is block
  // 3, face 1.
  DonorFn donor = [&](int, int b, int, const Cell& ghost, int) {
    const Cell g = global(b, ghost);
    for (int db = 1; db <= 3; ++db) {
      if (db == b) continue;
      const LevelBox& box = t.level_box(db, 1);
      const Cell c{g[0] - origin[db - 1][0], g[1] - origin[db - 1][1], g[2] - origin[db - 1][2]};
      if (c[0] >= 1 && c[0] <= box.ni && c[1] >= 1 && c[1] <= box.nj && c[2] >= 1 && c[2] <= box.nk)
        return Donor{db, db == 3 ? 1 : 2, c};
    }
    throw std::runtime_error("no donor");
  };
  for (int mode : {1, 2})
    for (int depth : {2, 1}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " depth " + std::to_string(depth));
      kes::testing::TempDir dir;
      write_injection(t, 1, 2, 1, {{205, {{1, 2}, {2, 2}}, {{3, 1}}}}, donor);
      InterfaceTags tasks;
      read_interface_tags(1, mode, tasks);
      check_interface_layout(t, 1, mode, 2, read_tags_file());
      // The marker -7 cannot be an expected value, as the field exceeds 100 at the cells checked,
      // so a filled ghost is sure to differ from before.
      FlatArray a(flat_size(t), -7.0);
      for (int b = 1; b <= 3; ++b) {
        const LevelBox& box = t.level_box(b, 1);
        for (int k = 1; k <= box.nk; ++k)
          for (int j = 1; j <= box.nj; ++j)
            for (int i = 1; i <= box.ni; ++i) a[box.index(i, j, k)] = field(global(b, {i, j, k}));
      }
      const FlatArray before = a;
      const InterfaceRun run = run_of(mode, 2, 1, tasks);
      const FlatArray* pack[1] = {&a};
      write_interface_donors_3d(t, 1, pack, run);
      interpolate_interface_halos_3d(t, 1, 1, depth, run);
      exchange::ImportSettings s;
      s.depth = depth;
      s.interface_switch = mode;
      s.halo_record_length = 1;
      s.value_index = {1};
      exchange::import_halo_scalars_3d(t, 1, {&a}, s);
      int changed = 0;
      for (int b = 1; b <= 3; ++b) {
        const LevelBox& box = t.level_box(b, 1);
        const int f = b == 3 ? 1 : 2;
        const FaceFrame fr = face_frame(f);
        for (int d = 1; d <= depth; ++d)
          for (int t2 = 1; t2 <= box.cells(fr.t2); ++t2)
            for (int t1 = 1; t1 <= box.cells(fr.t1); ++t1) {
              const Cell g = face_cell(fr, exchange::ghost_layer(fr, box.cells(fr.normal), d), t1, t2);
              EXPECT_EQ(a[box.index(g[0], g[1], g[2])], field(global(b, g))) << b << " " << d;
              ++changed;
            }
      }
      int differ = 0;
      for (std::size_t e = 0; e < a.size(); ++e) differ += a[e] != before[e];
      // Equal counts show that nothing but the expected ghosts was written: 4 + 4 + 8 = 16 cells
      // per layer, so 16 for depth 1 and 32 for depth 2. With depth 1 the second layer must still
      // hold -7.
      EXPECT_EQ(differ, changed);
    }
}

// Full rounds deal whole interfaces in turn. Those left over are halved into a negative and a
// positive side if there are processes enough for all the halves, and are otherwise dealt whole.
// Three on two processes leave one, which is halved; five on three leave two, whose four halves
// would not fit; two on five give four halves and one idle process.
TEST(InterfaceTags, TasksAreDealtOverProcesses) {
  kes::testing::TempDir dir;
  // Codes start at 100 and the entries stay empty, as the dealing goes by the number of
  // interfaces. The numbers expected below are positions in the file counted from 1, not these
  // codes.
  auto tags_with = [](int T) {
    std::vector<kes::testing::TagsInterface> v;
    for (int k = 0; k < T; ++k) v.push_back({100 + k, {}, {}});
    kes::testing::write_interface_tags(v, 1);
  };
  InterfaceTags t;
  read_interface_tags(2, 0, t);  // no interfaces: no file needed
  EXPECT_EQ(t.count, (std::vector<int>{0, 0}));
  tags_with(3);
  read_interface_tags(2, 1, t);
  EXPECT_EQ(t.count, (std::vector<int>{2, 2}));
  EXPECT_EQ(t.number[0][0], 1);
  EXPECT_EQ(t.number[1][0], 2);
  EXPECT_EQ(t.number[0][1], 3);
  EXPECT_EQ(t.side[0][1], -1);
  EXPECT_EQ(t.side[1][1], 1);
  tags_with(5);
  read_interface_tags(3, 1, t);
  EXPECT_EQ(t.count, (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(t.number[0][1], 4);
  EXPECT_EQ(t.side[0][1], 2);
  tags_with(2);
  read_interface_tags(5, 2, t);
  EXPECT_EQ(t.count, (std::vector<int>{1, 1, 1, 1, 0}));
  EXPECT_EQ(t.side[0][0], -1);
  EXPECT_EQ(t.side[3][0], 1);
  EXPECT_EQ(t.number[3][0], 2);
  tags_with(3);
  read_interface_tags(1, 1, t);
  EXPECT_EQ(t.count, (std::vector<int>{3}));
  EXPECT_EQ(t.side[0][2], 2);
}

TEST(InterfaceDonors, GlobalAndLocalDonorFilesHoldTheDocumentedRecords) {
  kes::testing::TempDir dir;
  fs::create_directory("INTERFACE");
  std::vector<std::array<int, 3>> dims(7, {4, 4, 1});
  dims[6] = {16, 8, 1};
  BlockTable t = make_blocks(dims, true, 2);
  t.block_order = {7};
  t.face(7, 2) = {-101, 0, 0};
  FlatArray a(flat_size(t)), b(flat_size(t));
  const LevelBox& box = t.level_box(7, 2);
  ASSERT_EQ(box.ni, 8);
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 8; ++i) {
      // The digits name the cell, so (7, 3) holds 73 in a and -73 in b, and a record read back
      // tells both its cell and its variable.
      a[box.index(i, j, 1)] = 10 * i + j;
      b[box.index(i, j, 1)] = -(10 * i + j);
    }
  InterfaceTags tasks;
  tasks.count = {0};
  InterfaceRun run = run_of(1, 2, 1, tasks);
  const FlatArray* pack[2] = {&a, &b};
  write_interface_donors_2d(t, 2, pack, run);
  {
    kes::RecordReader in("./INTERFACE/cloudsol.n101.0007.2");
    // Depth 2 at the i-max face of an 8 x 4 level means columns 7 and 8. The index normal to the
    // face runs fastest and upwards, so the layer farther from the face comes first.
    const int order[8][2] = {{7, 1}, {8, 1}, {7, 2}, {8, 2}, {7, 3}, {8, 3}, {7, 4}, {8, 4}};
    for (auto [i, j] : order) EXPECT_EQ(in.read_reals(), (std::vector<double>{10.0 * i + j, -(10.0 * i + j)}));
    std::vector<std::byte> rest;
    EXPECT_FALSE(in.try_read(rest));
  }
  run.mode = 2;
  write_interface_donors_2d(t, 2, pack, run);
  for (int j = 1; j <= 4; ++j) {
    // Local mode writes one file per face cell, named by level, block and then k, j, i. Its
    // records run inwards from the face, 8 before 7, the reverse of the global file.
    kes::RecordReader in("./INTERFACE/cloudsollocal.2.0007.0001.000" + std::to_string(j) + ".0008");
    EXPECT_EQ(in.read_reals()[0], 80.0 + j);
    EXPECT_EQ(in.read_reals()[0], 70.0 + j);
  }
  run.mode = 3;  // not a mode: nothing written
  fs::remove_all("INTERFACE");
  fs::create_directory("INTERFACE");
  write_interface_donors_2d(t, 2, pack, run);
  EXPECT_TRUE(fs::is_empty("INTERFACE"));
  // A donor depth beyond the block.
  run.mode = 1;
  run.ndepth = 9;
  EXPECT_THROW(write_interface_donors_2d(t, 2, pack, run), kes::FatalError);
}

// A direction set (values per grid direction i, j) travels as the value normal to each donor
// face, in both of its entries: the i value from an i face, the j value from a j face.
TEST(InterfaceDonors, ADirectionSetCarriesTheValueAcrossTheDonorFace) {
  kes::testing::TempDir dir;
  fs::create_directory("INTERFACE");
  BlockTable t = make_blocks(std::vector<std::array<int, 3>>(1, {8, 4, 1}), true, 1);
  t.block_order = {1};
  t.face(1, 2) = {-101, 0, 0};
  t.face(1, 4) = {-102, 0, 0};
  FlatArray other(flat_size(t)), ri(flat_size(t)), rj(flat_size(t));
  const LevelBox& box = t.level_box(1, 1);
  for (int j = 1; j <= box.nj; ++j)
    for (int i = 1; i <= box.ni; ++i) {
      // The sign tells the directions apart. Cell (8, 3) has 83 in ri and -83 in rj; on the i face
      // both direction entries must become 83, while on the j face cell (5, 4) must give -54
      // twice. The first array passes through unchanged.
      const Index n = box.index(i, j, 1);
      other[n] = 1000 + 10 * i + j;
      ri[n] = 10 * i + j;
      rj[n] = -(10 * i + j);
    }
  InterfaceTags tasks;
  tasks.count = {0};
  const InterfaceRun run = run_of(1, 1, 1, tasks);
  const FlatArray* pack[3] = {&other, &ri, &rj};
  write_interface_donors_2d(t, 1, pack, run, 1);
  {
    kes::RecordReader in("./INTERFACE/cloudsol.n101.0001.1");  // the i-max face, i = 8
    for (int j = 1; j <= box.nj; ++j)
      EXPECT_EQ(in.read_reals(), (std::vector<double>{1080.0 + j, 80.0 + j, 80.0 + j}));
  }
  {
    kes::RecordReader in("./INTERFACE/cloudsol.n102.0001.1");  // the j-max face, j = 4
    for (int i = 1; i <= box.ni; ++i)
      EXPECT_EQ(in.read_reals(),
                (std::vector<double>{1004.0 + 10 * i, -(10.0 * i + 4), -(10.0 * i + 4)}));
  }
}

namespace {
// A single turned pair in global mode with its files written, for the fault tests.
struct FaultCase {
  // Declared first so that the directory exists before the constructor writes files by relative
  // path, and is destroyed last.
  kes::testing::TempDir dir;
  TurnedPair pair{false};
  InterfaceTags tasks;
  FlowState flow;
  ExchangeSettings settings;
  explicit FaultCase(int mode) {
    write_injection(pair.coded, 2, 2, 1, {{101, {{1, 4}}, {{2, 5}}}}, pair.donor());
    read_interface_tags(1, mode, tasks);
    flow.allocate(flat_size(pair.coded) - 1);
    fill_unique(pair.coded, flow);
    // The settings now point at this object's own tasks, so a copied FaultCase would refer back to
    // the original.
    settings.interfaces = run_of(mode, 2, 1, tasks);
  }
  // Returns the error text, or an empty string on success, so one call serves both outcomes. An
  // exception of another type passes through and fails the test.
  std::string run(int level = 1) {
    try {
      exchange_flow_3d(pair.coded, level, flow, settings);
    } catch (const kes::FatalError& e) {
      return e.what();
    }
    return "";
  }
};
}  // namespace

TEST(InterfaceFaults, GlobalMatrixFilesAreCheckedBeforeUse) {
  {
    FaultCase c(1);
    EXPECT_EQ(c.run(), "");
    fs::remove("./INTERFACE/Mcoposmatrix.101.1");
    const std::string m = c.run();
    EXPECT_NE(m.find("Mcoposmatrix.101.1"), std::string::npos) << m;
    EXPECT_FALSE(fs::exists("./INTERFACE/Mcoposmatrix.101.1"));  // a read creates nothing
  }
  {
    FaultCase c(1);
    // The fine face has 4 x 2 cells and two donor layers, 16 records in all; seven coefficients do
    // not give even one per record.
    kes::testing::write_interface_matrix("./INTERFACE/Mconegmatrix.101.1", std::vector<double>(7, 0.0));
    const std::string m = c.run();
    EXPECT_NE(m.find("FITS NEITHER"), std::string::npos) << m;
  }
  {
    FaultCase c(1);
    EXPECT_NE(c.run(3).find("LEVEL 3"), std::string::npos);  // the tags file describes 2 levels
  }
  {
    FaultCase c(1);
    // The tasks were read in the constructor, so the error shows that the exchange reads the tags
    // file again for itself.
    fs::remove("./INTERFACE/cloudtag.dat");
    EXPECT_NE(c.run().find("cloudtag.dat"), std::string::npos);
  }
}

TEST(InterfaceFaults, LocalFilesAreCheckedBeforeUse) {
  {
    FaultCase c(2);
    EXPECT_EQ(c.run(), "");
    // A point stack naming a cell outside the donor block.
    kes::testing::write_halodat(kes::build_halodat_name_p(101, 1, 2, 1, 1, 1), {{1, 1, 9, 1, 2}});
    EXPECT_NE(c.run().find("OUTSIDE BLOCK"), std::string::npos);
    // More points than the stacks can hold (nlocal 1 x ndepth 2).
    kes::testing::write_halodat(kes::build_halodat_name_p(101, 1, 2, 1, 1, 1), {{1, 1, 4, 1, 3}});
    EXPECT_NE(c.run().find("MORE THAN 2"), std::string::npos);
    // A donor block outside the grid.
    kes::testing::write_halodat(kes::build_halodat_name_p(101, 1, 2, 1, 1, 1), {{3, 1, 4, 1, 2}});
    EXPECT_NE(c.run().find("NAMES BLOCK 3"), std::string::npos);
  }
  {
    FaultCase c(2);
    // Coefficients for fewer points than the stacks give.
    kes::testing::write_local_coefficients(kes::build_mc_name_n(101, 1, 1, 1, 4, 1), {1.0, 0.0, 0.0});
    const std::string m = c.run();
    EXPECT_NE(m.find("Mc.n101.1.0001.0001.0004.0001"), std::string::npos) << m;
  }
  {
    // A negative code in local mode.
    kes::testing::TempDir dir;
    TurnedPair pair(false);
    kes::testing::write_interface_tags({{-101, {{1, 4, {8, 2}}}, {{2, 5, {8, 2}}}}}, 2);
    EXPECT_THROW(check_interface_layout(pair.coded, 1, 2, 2, read_tags_file()), kes::FatalError);
    InterfaceTags tasks;
    read_interface_tags(1, 2, tasks);
    FlowState flow;
    flow.allocate(flat_size(pair.coded) - 1);
    ExchangeSettings s;
    s.interfaces = run_of(2, 2, 1, tasks);
    // The exchange must refuse the code by itself as well, without relying on the layout check
    // having been called.
    EXPECT_THROW(exchange_flow_3d(pair.coded, 1, flow, s), kes::FatalError);
  }
}

TEST(InterfaceLayout, SetUpRefusesLayoutsWhoseFilesWouldCollide) {
  kes::testing::TempDir dir;
  auto message = [](const BlockTable& t, int nlevels, int mode, int ndepth, const TagsFile& tags) -> std::string {
    try {
      check_interface_layout(t, nlevels, mode, ndepth, tags);
    } catch (const kes::FatalError& e) {
      return e.what();
    }
    return "";
  };
  BlockTable t = make_blocks({{4, 4, 4}, {4, 4, 4}}, false, 2);
  t.face(1, 2) = {-101, 0, 0};
  t.face(2, 1) = {101, 0, 0};
  TagsFile tags;
  tags.nlevel = 2;
  // Donor counts per level are face cells times depth: 4 x 4 x 2 = 32 on level 1 and 2 x 2 x 2 = 8
  // on level 2.
  tags.interfaces = {{101, {{1, 2, {32, 8}}}, {{2, 1, {32, 8}}}}};
  EXPECT_EQ(message(t, 2, 1, 2, tags), "");
  EXPECT_EQ(message(t, 2, 2, 2, tags), "");
  // A depth beyond the coarse blocks (2 cells thick on level 2).
  EXPECT_NE(message(t, 2, 2, 3, tags).find("DONOR DEPTH 3"), std::string::npos);
  // Donor counts that do not match the donor depth.
  tags.interfaces[0].negative[0].donor_count = {32, 9};
  EXPECT_NE(message(t, 2, 1, 2, tags).find("DONOR RECORDS ON LEVEL 2"), std::string::npos);
  tags.interfaces[0].negative[0].donor_count = {32, 8};
  // More levels than the tags file describes.
  EXPECT_NE(message(t, 3, 1, 1, tags).find("MULTIGRID LEVELS"), std::string::npos);
  // Two faces of block 1 on the negative side of interface 101.
  BlockTable u = t;
  // Global donor files are named by side, interface, block and level, as in cloudsol.n101.0001.1.
  // The face is not in the name, so two faces of one block on the same side would write one file.
  u.face(1, 1) = {-101, 0, 0};
  EXPECT_NE(message(u, 2, 1, 2, tags).find("SHARE ONE NAME"), std::string::npos);
  // Local mode: interface faces of one block meeting at an edge, even on different interfaces.
  BlockTable v = t;
  v.face(1, 3) = {-102, 0, 0};
  EXPECT_EQ(message(v, 2, 1, 2, tags), "");
  // Local donor files are named by cell and carry neither face nor interface. Faces 2 and 3 of
  // block 1 both own the cells at i = 4, j = 1, so their files would coincide there; global names
  // differ by interface.
  EXPECT_NE(message(v, 2, 2, 2, tags).find("SHARE FACE CELLS"), std::string::npos);
  // An entry whose face does not carry the interface code.
  tags.interfaces[0].positive[0].face = 2;
  EXPECT_NE(message(t, 2, 1, 2, tags).find("FACE CODE"), std::string::npos);
}

TEST(InterfaceLayout, SetUpCallDealsTasksAndChecks) {
  kes::testing::TempDir dir;
  BlockTable t = make_blocks({{4, 4, 4}, {4, 4, 4}}, false, 2);
  InterfaceTags tasks;
  setup_interfaces(t, 2, 1, 0, 0, tasks);  // no interfaces: no file needed
  EXPECT_EQ(tasks.count, (std::vector<int>{0}));
  // Mode 3 is refused at set-up, although the donor writer merely writes nothing for it.
  EXPECT_THROW(setup_interfaces(t, 2, 1, 3, 2, tasks), kes::FatalError);
  t.face(1, 2) = {-101, 0, 0};
  t.face(2, 1) = {101, 0, 0};
  kes::testing::write_interface_tags({{101, {{1, 2, {32, 8}}}, {{2, 1, {32, 8}}}}}, 2);
  setup_interfaces(t, 2, 1, 1, 2, tasks);
  EXPECT_EQ(tasks.count, (std::vector<int>{1}));
  EXPECT_THROW(setup_interfaces(t, 2, 1, 1, 1, tasks), kes::FatalError);  // donor counts are for depth 2
}

TEST(InterfaceFaults, ShortDonorFileIsNamed) {
  FaultCase c(1);
  EXPECT_EQ(c.run(), "");
  // A donor file with fewer records than the tags give (3 of 16).
  {
    kes::RecordWriter w(kes::build_cloud_name_p(101, 2, 1));
    for (int r = 0; r < 3; ++r) w.write_reals(std::vector<double>(6, 1.0));
    w.close();
  }
  try {
    // The interpolation is called directly because a full exchange would first write the donor
    // file afresh and so replace the short one. Its arguments 6 and 2 are the values per record,
    // matching the six written above, and the ghost layers.
    interpolate_interface_halos_3d(c.pair.coded, 1, 6, 2, c.settings.interfaces);
    FAIL();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("cloudsol.p101.0002.1"), std::string::npos) << e.what();
  }
}
