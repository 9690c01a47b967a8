// Coupling matrices in both formats: partitioning, load and displacement transfers, and the
// readers' guards.
#include "solver/aeroelastic/coupling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/error.hpp"
#include "common/listread.hpp"
#include "common/records.hpp"
#include "solver/aeroelastic/displacements.hpp"
#include "solver/aeroelastic/newmark.hpp"
#include "support/aeroelastic_files.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::aeroelastic {
namespace {

namespace fs = std::filesystem;
using testing::CompactRow;
using testing::TempDir;

// Small coupling matrices are written to files, cut into shares or read in compact form, and used
// to carry loads to structural nodes and displacements to surface points. CouplingCase writes the
// same two matrices in both formats, so the two transfer paths can be compared with each other and
// with hand-worked values. The full-format path needs partition_coupling_files to run first,
// because it reads the shares that call writes. File names are relative, so a TempDir is created
// before anything is written. The guard tests feed bad counts, nodes and sizes and look for a
// FatalError.
struct Quiet {
  std::ostringstream out;
  std::istringstream in;
  // Members are initialised in declaration order, so both streams must stay above the console that
  // is built from them.
  Console console{out, in};
};

// Both matrices are row-major. With 4 rows and 3 columns, the entry in row 1, column 2 (from zero)
// moves from a[5] to t[9].
std::vector<double> transpose(const std::vector<double>& a, int rows, int cols) {
  std::vector<double> t(a.size());
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) t[static_cast<std::size_t>(j) * rows + i] = a[static_cast<std::size_t>(i) * cols + j];
  return t;
}

std::vector<double> read_values(const char* name, int n) { return read_modal_values(name, n); }

TEST(CouplingNames, SuffixAndSeries) {
  EXPECT_EQ(part_suffix(1), "_001");
  EXPECT_EQ(part_suffix(12), "_012");
  EXPECT_EQ(part_suffix(123), "_123");
  // The suffix has three digits, so 999 is the last number that fits and 1000 is refused.
  EXPECT_THROW(part_suffix(1000), FatalError);
  // The name ends at the first blank; the text after it is dropped.
  EXPECT_EQ(series_name("./COUPLING/mat further text"), "./COUPLING/mat");
}

TEST(Partitioning, TenRowsInTwoPiecesOverThreeShares) {
  TempDir dir;
  fs::create_directories("COUPLING");
  const int rows = 10, cols = 2;
  // Each value encodes its own place, 100 times the row plus the column, both from 1. Row 7,
  // column 2 holds 702, so a misplaced row or column shows in the number itself.
  std::vector<double> a(rows * cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) a[static_cast<std::size_t>(i * cols + j)] = 100 * (i + 1) + j + 1;
  testing::write_coupling_dat(rows, 4);
  testing::write_full_pieces("./COUPLING/loadc", a, rows, cols, 5, true);
  testing::write_full_pieces("./COUPLING/dispv", std::vector<double>(rows * 4, 1.0), rows, 4, 5, false);
  // The load matrix has n_struct rows: make coupling.dat say 10 for both.
  testing::write_coupling_dat(10, 10);
  // The displacement matrix needs as many columns as coupling.dat has structural nodes, so it is
  // written again with 10 columns over the earlier 4.
  testing::write_full_pieces("./COUPLING/dispv", std::vector<double>(rows * 10, 1.0), rows, 10, 5, false);
  Quiet q;
  partition_coupling_files("./COUPLING/loadc", "./COUPLING/dispv", cols, 3, q.console);
  EXPECT_EQ(ListReader("./COUPLING/cpart.dat").ints(1)[0], 4);
  // Ten rows over three shares leave one over, which goes to the first share: 4, 3, 3, starting at
  // rows 0, 4 and 7. The pieces hold five rows, so share 1 ends inside piece 1 while shares 2 and
  // 3 end in piece 2.
  const int share[3] = {4, 3, 3}, first[3] = {0, 4, 7}, header_piece[3] = {1, 2, 2};
  for (int p = 1; p <= 3; ++p) {
    RecordReader in("./COUPLING/cmatrixc_part" + part_suffix(p));
    const auto r1 = in.read_ints(), r2 = in.read_ints();
    EXPECT_EQ(r1[0], share[p - 1]);
    EXPECT_EQ(r2[1], header_piece[p - 1]) << p;  // headers of the piece that gave the last rows
    // After two header records a share holds one value per record, column by column, hence the
    // column loop outside. The first value of share 2 is 100 * (4 + 0 + 1) + 0 + 1 = 501.
    for (int j = 0; j < cols; ++j)
      for (int i = 0; i < share[p - 1]; ++i)
        EXPECT_EQ(in.read_reals()[0], 100 * (first[p - 1] + i + 1) + j + 1) << p << ' ' << i;
  }
  EXPECT_NE(q.out.str().find("     CFD->CSD MATRIX TO CPU: 1 2 3 \n     CSD->CFD MATRIX TO CPU: 1 2 3 \n"),
            std::string::npos)
      << q.out.str();
  // More shares than rows cannot be cut.
  EXPECT_THROW(partition_coupling_files("./COUPLING/loadc", "./COUPLING/dispv", cols, 11, q.console),
               FatalError);
}

// Three structural nodes, four load points, five surface points on two patches.
struct CouplingCase {
  int ns = 3, nload = 4, nsurf = 5;
  // One row per load point, as pairs of a node number from 1 and a weight. The weights of every
  // row sum to 1, which the force conservation test relies on. The third row names its nodes in
  // descending order on purpose of coverage: order within a row must not matter.
  std::vector<CompactRow> load_rows{{{1, 0.5}, {2, 0.5}}, {{2, 1.0}}, {{3, 0.25}, {1, 0.75}}, {{3, 1.0}}};
  // One row per surface point. The third row is empty and the last names node 3 twice, so the
  // transfers must accept a point without nodes and add up repeated entries.
  std::vector<CompactRow> disp_rows{{{1, 1.0}}, {{1, 0.5}, {2, 0.5}}, {}, {{2, 0.2}, {3, 0.8}}, {{3, 0.6}, {3, 0.4}}};
  std::vector<double> X{0, 1, 2, 0, 0, 0, 0.1, 0.2, 0.3};  // x column, y column, z column
  LoadMesh forces{{0.3, -0.2, 0.1, 0.05}, {0.0, 0.01, 0.0, -0.02}, {-0.7, 0.4, 0.25, 0.125}};

  void write_files() const {
    fs::create_directories("COUPLING");
    fs::create_directories("AEROELAST");
    // Points are given as x, y, z triples, three on the first patch and two on the second, which
    // makes the five of nsurf.
    testing::write_surface_data({{0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 1, 0, 1, 1, 0.5}});
    testing::write_compact_matrix("./COUPLING/cmatrixc", load_rows);
    testing::write_compact_matrix("./COUPLING/cmatrixv", disp_rows);
    testing::write_rbfcouple_ctr(3);
    testing::write_coupling_dat(nsurf, ns);
    // The compact load matrix has a row per load point, but the full one has a row per structural
    // node. The dense 4 by 3 form is therefore transposed to 3 by 4 before it is cut into pieces
    // of two rows. The displacement matrix already has a row per surface point and is written as
    // it is.
    testing::write_full_pieces("./COUPLING/loadpieces", transpose(testing::dense_of(load_rows, ns), nload, ns),
                               ns, nload, 2, true);
    testing::write_full_pieces("./COUPLING/disppieces", testing::dense_of(disp_rows, ns), nsurf, ns, 3, false);
    // Nodal displacements: component-major, 3 components of 3 nodes.
    write_modal_values(kNodalDisplacements, {0.1, -0.2, 0.3, 0.0, 0.05, 0.0, 1.0, 2.0, -1.0});
  }
};

TEST(CouplingTransfers, FullAndCompactFormatsGiveTheSameLoadsAndDisplacements) {
  TempDir dir;
  CouplingCase c;
  c.write_files();
  Quiet q;
  // One share holds the whole matrix, so the full transfers below can read it as partition 0.
  partition_coupling_files("./COUPLING/loadpieces", "./COUPLING/disppieces", c.nload, 1, q.console);
  ForceScales scales;
  std::vector<double> full, compact;
  transfer_loads_full(c.forces, c.nload, full, c.ns, kLoadPartitionPrefix, scales, 0);
  transfer_loads_rbf(c.forces, c.nload, compact, c.ns, "./COUPLING/cmatrixc", scales);
  // The loop below indexes both vectors by the size of the first, so a mismatch has to stop the
  // test here.
  ASSERT_EQ(full.size(), compact.size());
  for (std::size_t e = 0; e < full.size(); ++e)
    EXPECT_NEAR(full[e], compact[e], 1e-12 * (1 + std::fabs(full[e]))) << e;

  std::ostringstream hist_full, hist_compact;
  transfer_displacements_full(c.X, 3, c.ns, kDisplacementPartitionPrefix, 1.0, 0, &hist_full, q.console);
  // Both transfers write the same vector files. The full-format results must be read before the
  // compact call overwrites them, or the comparison would set one result against itself.
  const auto fx = read_values("./AEROELAST/xvect", 5), fz = read_values("./AEROELAST/zvect", 5);
  transfer_displacements_rbf(c.X, 3, c.ns, "./COUPLING/cmatrixv", 1.0, &hist_compact);
  const auto cx = read_values("./AEROELAST/xvect", 5), cz = read_values("./AEROELAST/zvect", 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(fx[i], cx[i], 1e-15) << i;
    EXPECT_NEAR(fz[i], cz[i], 1e-15) << i;
  }
  EXPECT_EQ(hist_full.str(), hist_compact.str());
  // Point 3 has an empty row and stays at its reference (2, 0, 0); point 4 is the first point of
  // the second patch, (0, 1, 0), moved by 0.2 of node 2 and 0.8 of node 3.
  const auto cy = read_values("./AEROELAST/yvect", 5);
  // An exact comparison is right here: with no entries in the row, nothing is added to the
  // reference coordinate.
  EXPECT_EQ(cx[2], 2.0);
  EXPECT_EQ(cy[2], 0.0);
  EXPECT_NEAR(cx[3], 0.2 * -0.2 + 0.8 * 0.3, 1e-15);
  EXPECT_NEAR(cy[3], 1.0 + 0.2 * 0.05, 1e-15);
  // Point 2 follows half of node 1 and half of node 2 in x: 1 + (0.1 - 0.2) / 2.
  EXPECT_NEAR(cx[1], 1.0 + 0.5 * (0.1 - 0.2), 1e-15);
  // Point 5's two entries on node 3 add up: z = 0.5 + (-1.0).
  EXPECT_NEAR(cz[4], 0.5 - 1.0, 1e-15);
}

TEST(CouplingTransfers, LoadTransferConservesTheTotalForce) {
  TempDir dir;
  CouplingCase c;  // every load row sums to 1
  c.write_files();
  Quiet q;
  partition_coupling_files("./COUPLING/loadpieces", "./COUPLING/disppieces", c.nload, 1, q.console);
  ForceScales scales;
  // Each load point hands out its whole force because its weights sum to 1. The nodal sum must
  // then equal the plain sum times the scale; in x that is 0.3 - 0.2 + 0.1 + 0.05 = 0.25 times s.
  const double s = scales.force_scale();
  std::vector<double> full, compact;
  transfer_loads_full(c.forces, c.nload, full, c.ns, kLoadPartitionPrefix, scales, 0);
  transfer_loads_rbf(c.forces, c.nload, compact, c.ns, "./COUPLING/cmatrixc", scales);
  const std::vector<double>* comp[3] = {&c.forces.x, &c.forces.y, &c.forces.z};
  for (int d = 0; d < 3; ++d) {
    double total = 0, tf = 0, tc = 0;
    for (double v : *comp[d]) total += v;
    for (int j = 0; j < c.ns; ++j) {
      // Nodal forces are stored component by component, so y of the second of three nodes is at 1
      // * 3 + 1 = 4.
      tf += full[static_cast<std::size_t>(d * c.ns + j)];
      tc += compact[static_cast<std::size_t>(d * c.ns + j)];
    }
    EXPECT_NEAR(tf, s * total, 1e-12 * s) << d;
    EXPECT_NEAR(tc, s * total, 1e-12 * s) << d;
  }
}

TEST(CouplingTransfers, DimensionalForceOfTheFreeStreamPressureByHand) {
  // The free-stream pressure 1/gamma on a face of 0.5 grid units squared (length scale 1 m) is
  // the dimensional free-stream pressure rho R T on 0.5 m^2: 1.225 * 287 * 300 * 0.5 N.
  TempDir dir;
  fs::create_directories("COUPLING");
  testing::write_compact_matrix("./COUPLING/one", {{{1, 1.0}}});
  testing::write_rbfcouple_ctr(1);
  ForceScales scales;  // rho 1.225, gamma 1.4, R 287, T 300, L 1
  // A single load in z: area 0.5 times the pressure 1 / 1.4. The scale is 1.4 * 1.225 * 287 * 300
  // = 147661.5, so gamma cancels and 52736.25 is left.
  LoadMesh f{{0.0}, {0.0}, {0.5 / 1.4}};
  std::vector<double> F;
  transfer_loads_rbf(f, 1, F, 1, "./COUPLING/one", scales);
  EXPECT_NEAR(F[2], 52736.25, 1e-9);
  // Doubling the density doubles it.
  scales.rho *= 2;
  // F still holds the first result. The transfer must replace it; adding to it would give three
  // times the first force instead of twice.
  transfer_loads_rbf(f, 1, F, 1, "./COUPLING/one", scales);
  EXPECT_NEAR(F[2], 2 * 52736.25, 1e-9);
}

TEST(SurfaceReference, ReadsEveryPatchInOrder) {
  TempDir dir;
  testing::write_surface_data({{1, 2, 3}, {4, 5, 6, 7, 8, 9}, {10, 11, 12}});
  // The patches hold one, two and one points. Their triples come back as an x column, a y column
  // and a z column, with points numbered on across the patches.
  const std::vector<double> r = read_surface_reference(4);
  EXPECT_EQ(r, (std::vector<double>{1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12}));
  // Asking for five points when the patches hold four is an error, not a short result.
  EXPECT_THROW(read_surface_reference(5), FatalError);
}

TEST(CompactMatrix, RowCapacityField) {
  TempDir dir;
  struct Case {
    const char* line;
    int expect;
  };
  // Blanks inside the field are skipped, so " 1 2 " reads as 12, and an empty line gives 0.
  for (const Case& c : {Case{"   12 rest", 12}, Case{"12", 12}, Case{"12   ", 12}, Case{"", 0}, Case{" 1 2 ", 12}}) {
    std::string text;
    for (int l = 1; l <= 14; ++l) text += l == 3 ? "\n" : "line\n";
    dir.write("rbfcouple.ctr", text + c.line + "\n");
    EXPECT_EQ(read_row_capacity(), c.expect) << c.line;
  }
  dir.write("rbfcouple.ctr", std::string(14, '\n') + "  x1\n");
  EXPECT_THROW(read_row_capacity(), FatalError);
}

TEST(CompactMatrix, RowsBreakingTheInvariantsAreRefused) {
  TempDir dir;
  // The capacity of 2 is what makes the three entries of the first case too many.
  testing::write_rbfcouple_ctr(2);
  fs::create_directories("COUPLING");
  struct Case {
    std::vector<CompactRow> rows;
    const char* expect;
  };
  const Case cases[] = {{{{{1, 1.0}, {2, 1.0}, {3, 1.0}}}, "ROW 1 HAS 3 ENTRIES"},
                        {{{{1, 1.0}}, {{4, 1.0}}}, "ROW 2: NODE 4 OUTSIDE 1 TO 3"},
                        {{{{0, 1.0}}}, "NODE 0 OUTSIDE"}};
  for (const Case& c : cases) {
    testing::write_compact_matrix("./COUPLING/bad", c.rows);
    // One unit load per matrix row, so that the sizes agree and only the row contents can be
    // refused.
    LoadMesh f{std::vector<double>(c.rows.size(), 1.0), std::vector<double>(c.rows.size(), 1.0),
               std::vector<double>(c.rows.size(), 1.0)};
    std::vector<double> F;
    try {
      transfer_loads_rbf(f, static_cast<int>(c.rows.size()), F, 3, "./COUPLING/bad", ForceScales{});
      // Reached only when the bad matrix was accepted.
      ADD_FAILURE() << c.expect;
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

TEST(CompactMatrix, TheTwoProductsAreAdjoint) {
  CompactCouplingMatrix h;
  h.rows = 3;
  h.capacity = 2;
  h.count = {2, 0, 1};
  // Row i owns the slots from i * capacity, and count says how many are in use. Row 0 names nodes
  // 1 and 3, row 1 is empty, and row 2 names node 3 in its first slot; the zeros are unused slots.
  h.node = {1, 3, 0, 0, 3, 0};
  h.weight = {0.5, 2.0, 0, 0, -1.0, 0};
  const std::vector<double> x{1.0, -2.0, 0.25}, v{3.0, 7.0, -1.5};
  std::vector<double> hx, htv;
  interpolate_rbf_coupling_component(h, 3, x, hx);
  apply_rbf_coupling_component(h, v, 3, htv);
  EXPECT_EQ(hx[1], 0.0);
  EXPECT_EQ(htv[1], 0.0);  // node 2 is named by no row
  // For a matrix H the products must satisfy (Hx).v = x.(H'v). Here Hx is (1, 0, -0.25) and H'v is
  // (1.5, 0, 7.5), and both sums come to 3.375.
  double a = 0, b = 0;
  for (int i = 0; i < 3; ++i) {
    a += hx[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(i)];
    b += x[static_cast<std::size_t>(i)] * htv[static_cast<std::size_t>(i)];
  }
  EXPECT_NEAR(a, b, 1e-15);
}

TEST(FullTransfer, StructuralNodeCountMustMatchTheModel) {
  TempDir dir;
  CouplingCase c;
  c.write_files();
  Quiet q;
  partition_coupling_files("./COUPLING/loadpieces", "./COUPLING/disppieces", c.nload, 1, q.console);
  try {
    // Twelve zeros make four nodes of three components, while coupling.dat was written for three
    // nodes.
    transfer_displacements_full(std::vector<double>(12, 0.0), 3, 4, kDisplacementPartitionPrefix, 1.0, 0,
                                nullptr, q.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("ERROR n_struct IN coupling.dat INCOMPATIBLE"), std::string::npos);
  }
  // The message must reach the console as well as the exception.
  EXPECT_NE(q.out.str().find(" ERROR n_struct IN coupling.dat INCOMPATIBLE\n"), std::string::npos);
}

}  // namespace
}  // namespace kes::solver::aeroelastic
