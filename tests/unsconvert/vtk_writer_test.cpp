// The VTK writer on its own (flags, file names, count limits), the file read back by the VTK
// library's own legacy reader, and the cell-to-edge tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/error.hpp"
#include "common/process.hpp"
#include "support/tempdir.hpp"
#include "unsconvert/unsconvert.hpp"
#include "unsconvert/vtk_writer.hpp"

namespace {

namespace fs = std::filesystem;
using kes::testing::TempDir;
using namespace kes::unsconvert;

// Splits at newlines. The newline that ends the last line adds no empty entry, so the vector's
// size is the number of lines written and each test can address a line by its index from 0.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// One cell with three boundary edges, the third carrying its cell on the second side. Only rho
// gets values; resize() has set the other four quantities to 0 for all three points.
struct Triangle {
  UnstructuredEdgeTable edges = {{1, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 0, 1}};
  PointCoordinates coords{{0, 1, 0}, {0, 0, 1}};
  PointFlowValues values;
  Triangle() {
    values.resize(3);
    values.rho = {1, 2, 3};
  }
};

// Any flag other than 0 drops the edge, here edge 2 with flag 7. The points all stay; the cell
// list shrinks to 2 lines of 3 entries each, hence "2" and "6". Fifteen lines run up to
// POINT_DATA, then each of the five quantities takes two header lines and three values, 40 lines
// in all.
TEST(VtkWriter, FlaggedEdgeIsLeftOutAndCountsDrop) {
  TempDir dir;
  Triangle t;
  write_unstructured_vtk(3, 3, t.edges, t.coords, EdgeFlags{0, 7, 0}, t.values, 1, 1);
  const auto lines = lines_of(dir.read("flowvtk.vtk"));
  EXPECT_EQ(lines[4], "POINTS        3   float");
  EXPECT_EQ(lines[8], "CELLS      2      6");
  // Position 1 means a single blank stands before the 2, the number of points in a line cell.
  EXPECT_EQ(lines[9].find("2 "), 1u);
  EXPECT_NE(lines[10].find(" 2"), std::string::npos);  // edge 3-1 becomes 2 0
  EXPECT_EQ(lines[11], "CELL_TYPES      2");
  EXPECT_EQ(lines[14], "POINT_DATA       3");
  EXPECT_EQ(lines.size(), 15u + 5u * 5u);
}

// A negative flag counts as set too. With no cells left, both section headers are still written
// with a count of 0 and nothing between them, so CELL_TYPES follows CELLS directly.
TEST(VtkWriter, EveryEdgeFlaggedGivesNoCells) {
  TempDir dir;
  Triangle t;
  write_unstructured_vtk(3, 3, t.edges, t.coords, EdgeFlags{1, 1, -1}, t.values, 1, 1);
  const auto lines = lines_of(dir.read("flowvtk.vtk"));
  EXPECT_EQ(lines[8], "CELLS      0      0");
  EXPECT_EQ(lines[9], "CELL_TYPES      0");
  EXPECT_EQ(lines[10], "POINT_DATA       3");
}

// The limit is four characters, not four digits: 9999 fits, while 10000 and -1000 both take five
// and are refused. With a level count of 1 or 0 the level number is left out, whatever it is.
TEST(VtkWriter, FileNameCarriesTheLevelOnlyWhenThereAreSeveral) {
  EXPECT_EQ(vtk_file_name(1, 1), "flowvtk.vtk");
  EXPECT_EQ(vtk_file_name(3, 0), "flowvtk.vtk");
  EXPECT_EQ(vtk_file_name(2, 3), "flowvtk.vtk2");
  EXPECT_EQ(vtk_file_name(9999, 10000), "flowvtk.vtk9999");
  EXPECT_THROW(vtk_file_name(10000, 10000), kes::FatalError);
  EXPECT_THROW(vtk_file_name(-1000, 2), kes::FatalError);

  TempDir dir;
  Triangle t;
  // The parentheses matter: EdgeFlags(3, 0) is three zeros, whereas EdgeFlags{3, 0} would be two
  // flags with the first one set. No folder is passed, so the checks below rely on the temporary
  // folder being the current one.
  write_unstructured_vtk(3, 3, t.edges, t.coords, EdgeFlags(3, 0), t.values, 2, 3);
  EXPECT_TRUE(fs::exists(dir.path() / "flowvtk.vtk2"));
  EXPECT_FALSE(fs::exists(dir.path() / "flowvtk.vtk"));
}

// Both counts sit one past the largest that fits: 1000000 points need seven digits, and so does
// the entry total of 333334 edges. The last check covers both calls, since neither may leave a
// file.
TEST(VtkWriter, CountsBeyondTheSixColumnFieldsAreRefused) {
  TempDir dir;
  Triangle t;
  EXPECT_THROW(write_unstructured_vtk(1000000, 0, t.edges, t.coords, EdgeFlags{}, t.values, 1, 1),
               kes::FatalError);
  // 333334 line cells need 1000002 entries in the cell list.
  UnstructuredEdgeTable many(333334, Edge{1, 2, 1, 0});
  EXPECT_THROW(write_unstructured_vtk(3, 333334, many, t.coords, EdgeFlags(333334, 0), t.values,
                                      1, 1),
               kes::FatalError);
  EXPECT_FALSE(fs::exists(dir.path() / "flowvtk.vtk"));
}

// Reads flowvtk.vtk with the VTK library's legacy reader and checks its counts, its cell types
// and the point scalars. Exit status 3: the vtk module cannot be imported.
constexpr const char* kCheckScript = R"PY(
import sys
try:
    import vtk
except Exception as exc:
    print("cannot import vtk (python3-vtk9): %s" % exc, file=sys.stderr)
    sys.exit(3)
name, points, cells, rho = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
reader = vtk.vtkUnstructuredGridReader()
reader.SetFileName(name)
reader.ReadAllScalarsOn()
reader.Update()
grid = reader.GetOutput()
def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)
if grid.GetNumberOfPoints() != points:
    fail("points: %d, expected %d" % (grid.GetNumberOfPoints(), points))
if grid.GetNumberOfCells() != cells:
    fail("cells: %d, expected %d" % (grid.GetNumberOfCells(), cells))
for c in range(cells):
    if grid.GetCellType(c) != vtk.VTK_LINE:
        fail("cell %d is of type %d" % (c, grid.GetCellType(c)))
data = grid.GetPointData()
for array in ("rho", "u", "v", "Mach", "Cp"):
    a = data.GetArray(array)
    if a is None or a.GetNumberOfTuples() != points:
        fail("point array %s missing or of the wrong length" % array)
expected = [float(x) for x in rho.split(",")]
got = [data.GetArray("rho").GetValue(i) for i in range(points)]
if any(abs(g - e) > 1e-6 for g, e in zip(got, expected)):
    fail("rho %s, expected %s" % (got, expected))
if grid.GetPoint(points - 1)[2] != 0.0:
    fail("third coordinate is not 0")
sys.exit(0)
)PY";

// Runs the whole converter on the fan mesh and lets an independent reader judge the result, which
// catches layout errors that line-by-line comparisons would share with the writer.
TEST(VtkWriter, FileOpensWithTheVtkLibrarysOwnReader) {
  const fs::path python = "/usr/bin/python3";
  ASSERT_TRUE(kes::is_executable(python)) << python << " is missing";
  TempDir dir;
  dir.write("griduns",
            "4 8 5\n1 2 1 0\n2 3 2 0\n3 4 3 0\n4 1 -1 4\n1 5 4 1\n2 5 1 2\n3 5 2 3\n4 5 3 4\n");
  dir.write("coords.dat", "0 0\n1 0\n1 1\n0 1\n0.5 0.5\n");
  dir.write("flow.dat", "1 2 -1 0.5 0\n2 4 -2 1 1\n3 6 -3 1.5 2\n4 8 -4 2 3\n");
  convert_unstructured_main();
  const fs::path script = dir.write("check_vtk.py", kCheckScript);
  // The arguments are the file, the point and cell counts and the expected rho at each point.
  // Point 1, for example, meets edges with means 1, 4 and 2.5, which gives 7.5 / 3 = 2.5.
  const auto result = kes::run_program(
      {python.string(), script.string(), "flowvtk.vtk", "5", "8", "2.5,1.5,2.5,3.5,2.5"});
  // Checked before the general status so that a missing Python module is not mistaken for a faulty
  // file.
  ASSERT_NE(result.exit_status, 3)
      << "the vtk module cannot be imported by /usr/bin/python3; install python3-vtk9";
  EXPECT_EQ(result.exit_status, 0) << "VTK's legacy reader disagrees with flowvtk.vtk";
}

// The 4-triangle fan: cells 1..4 each have one boundary edge and two spokes.
const UnstructuredEdgeTable kFan = {{1, 2, 1, 0}, {2, 3, 2, 0}, {3, 4, 3, 0}, {4, 1, -1, 4},
                                    {1, 5, 4, 1}, {2, 5, 1, 2}, {3, 5, 2, 3}, {4, 5, 3, 4}};

// Edge 4 has -1 on its first side and so enters only the row of cell 4. The slot past a cell's
// last edge reads 0, the fill value of the table.
TEST(BuildCellTables, ListsEachCellsEdgesInEdgeOrder) {
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in);
  const CellTables t = build_cell_tables(8, kFan, 4, kBoundmax, EdgeFlags(8, 0), console);
  EXPECT_EQ(t.edge_count, (std::vector<std::int32_t>{3, 3, 3, 3}));
  const std::int32_t rows[4][3] = {{1, 5, 6}, {2, 6, 7}, {3, 7, 8}, {4, 5, 8}};
  for (int c = 1; c <= 4; ++c)
    for (int s = 1; s <= 3; ++s) EXPECT_EQ(t.edge(c, s), rows[c - 1][s - 1]) << c << "," << s;
  EXPECT_EQ(t.edge(1, 4), 0);
  EXPECT_TRUE(out.str().empty());
}

// Edge 5 lies between cells 4 and 1, so each of them loses one entry. The rows close up without
// renumbering: cell 4 now holds 4 and 8, and edge 8 moves from slot 3 to slot 2.
TEST(BuildCellTables, FlaggedEdgesArePassedOver) {
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in);
  EdgeFlags flags(8, 0);
  flags[4] = 1;  // edge 5
  const CellTables t = build_cell_tables(8, kFan, 4, kBoundmax, flags, console);
  EXPECT_EQ(t.edge_count, (std::vector<std::int32_t>{2, 3, 3, 2}));
  EXPECT_EQ(t.edge(4, 2), 8);
}

// Cell 9 does not exist when the count is 1. The run goes on, and the valid side of that same edge
// is still entered for cell 1.
TEST(BuildCellTables, CellBeyondTheCountIsReportedAndHasNoRow) {
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in);
  const UnstructuredEdgeTable edges = {{1, 2, 1, 9}, {2, 3, 1, 0}};
  const CellTables t = build_cell_tables(2, edges, 1, kBoundmax, EdgeFlags(2, 0), console);
  EXPECT_NE(out.str().find("Too many cells!"), std::string::npos);
  EXPECT_EQ(t.edge_count, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(t.edge(1, 1), 1);
  EXPECT_EQ(t.edge(1, 2), 2);
}

// With room for two edges per cell, cell 1 is full after edges 1 and 5, and edge 6 triggers the
// error.
TEST(BuildCellTables, FullRowEndsTheRun) {
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in);
  try {
    build_cell_tables(8, kFan, 4, 2, EdgeFlags(8, 0), console);
    FAIL();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("Exceeded boundmax"), std::string::npos);
  }
}

}  // namespace
