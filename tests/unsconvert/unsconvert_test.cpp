// The converter end to end on hand-worked grids, and its refusal of bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "support/tempdir.hpp"
#include "unsconvert/unsconvert.hpp"

namespace {

namespace fs = std::filesystem;
using kes::testing::TempDir;
using namespace kes::unsconvert;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<double> numbers_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// A unit square split along its diagonal 1-3 into two triangles: cell 1 = (1,2,3),
// cell 2 = (1,3,4). Four boundary edges (one marked by a first cell of 0) and the diagonal.
void write_square(const TempDir& dir) {
  dir.write("griduns",
            "2 5 4\n"
            "1 2 1 0\n"
            "2 3 1 0\n"
            "3 4 2 0\n"
            "4 1 0 2\n"
            "1 3 1 2\n");
  dir.write("coords.dat", "0 0\n1 0\n1 1\n0 1\n");
  dir.write("flow.dat", "1 2 3 4 5\n3 6 -1 0 1\n");
}

TEST(UnsconvertSquare, PointValuesAreEdgeMeansAveragedAtThePoints) {
  TempDir dir;
  write_square(dir);
  convert_unstructured_main();

  const auto lines = lines_of(dir.read("flowplt.plt"));
  ASSERT_EQ(lines.size(), 4u + 4u + 5u);
  EXPECT_EQ(lines[0], R"( variables = "x" "y" "rho" "u" "v" "M" "cp" )");
  EXPECT_NE(lines[1].find(R"(ZONE t="1" N=)"), std::string::npos);
  EXPECT_EQ(numbers_of(lines[1].substr(lines[1].find("N=") + 2, lines[1].find("E=") - lines[1].find("N=") - 2)),
            std::vector<double>{4});
  EXPECT_EQ(numbers_of(lines[1].substr(lines[1].find("E=") + 2)), std::vector<double>{5});
  EXPECT_EQ(lines[2], " DATAPACKING=POINT,");
  EXPECT_EQ(lines[3], " ZONETYPE=FELINESEG");

  // Cell values a (cell 1) and b (cell 2): the diagonal's ends see a, b and the mean (a+b)/2,
  // so they get (a+b)/2; point 2 touches only cell 1's boundary edges, point 4 only cell 2's.
  const std::vector<std::vector<double>> expected = {
      {0, 0, 2, 4, 1, 2, 3},
      {1, 0, 1, 2, 3, 4, 5},
      {1, 1, 2, 4, 1, 2, 3},
      {0, 1, 3, 6, -1, 0, 1},
  };
  for (std::size_t p = 0; p < 4; ++p) {
    EXPECT_EQ(lines[4 + p].substr(0, 1), " ");
    EXPECT_EQ(numbers_of(lines[4 + p]), expected[p]) << "point " << p + 1;
  }
  const std::vector<std::vector<double>> edge_records = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {1, 3}};
  for (std::size_t e = 0; e < 5; ++e) EXPECT_EQ(numbers_of(lines[8 + e]), edge_records[e]);
}

TEST(UnsconvertSquare, VtkFileHoldsEveryEdgeAsALineCell) {
  TempDir dir;
  write_square(dir);
  convert_unstructured_main();
  const auto lines = lines_of(dir.read("flowvtk.vtk"));
  ASSERT_EQ(lines.size(), 5u + 4u + 1u + 5u + 1u + 5u + 1u + 5u * (2u + 4u));
  EXPECT_EQ(lines[0], "# vtk DataFile Version 2.0");
  EXPECT_EQ(lines[1], "mydata");
  EXPECT_EQ(lines[2], "ASCII");
  EXPECT_EQ(lines[3], "DATASET UNSTRUCTURED_GRID");
  EXPECT_EQ(lines[4], "POINTS        4   float");
  EXPECT_EQ(numbers_of(lines[5]), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(lines[5].substr(lines[5].size() - 4), " 0.0");
  EXPECT_EQ(lines[9], "CELLS      5     15");
  // Points are numbered from 0 in the VTK file.
  EXPECT_EQ(numbers_of(lines[10]), (std::vector<double>{2, 0, 1}));
  EXPECT_EQ(numbers_of(lines[14]), (std::vector<double>{2, 0, 2}));
  EXPECT_EQ(lines[15], "CELL_TYPES      5");
  for (int i = 16; i < 21; ++i) EXPECT_EQ(numbers_of(lines[i]), std::vector<double>{3});
  EXPECT_EQ(lines[21], "POINT_DATA       4");
  const char* headers[] = {"SCALARS rho float", "SCALARS u float", "SCALARS v float",
                           "SCALARS Mach float", "SCALARS Cp float"};
  const double cp[] = {3, 5, 3, 1};
  for (int q = 0; q < 5; ++q) {
    EXPECT_EQ(lines[22 + 6 * q], headers[q]);
    EXPECT_EQ(lines[23 + 6 * q], "LOOKUP_TABLE default");
  }
  for (int p = 0; p < 4; ++p) EXPECT_EQ(numbers_of(lines[22 + 24 + 2 + p]), std::vector<double>{cp[p]});
}

// Four triangles about the centre of a unit square, with a negative boundary marker, an extra
// point that no edge touches, an extra cell that no edge names, a record split over two lines
// and records carrying more values than their reads need.
void write_fan(const TempDir& dir) {
  dir.write("griduns",
            "5 8 6 extra words\n"
            "1 2 1 0\n"
            "2 3 2 0\n"
            "3 4 3 0\n"
            "4 1 -1 4\n"
            "1 5\n 4 1\n"
            "2 5 1 2 99\n"
            "3 5 2 3\n"
            "4 5 3 4\n"
            "junk after the last edge\n");
  dir.write("coords.dat", "0 0\n1 0\n1 1\n0 1\n0.5 0.5\n7 7\n");
  // Cell k carries rho k, u 2k, v -k, M k/2, cp k-1; cell 5 is named by no edge.
  dir.write("flow.dat",
            "1 2 -1 0.5 0\n2 4 -2 1 1\n3 6 -3 1.5 2\n4 8 -4 2 3 9 9\n100 100 100 100 100\n");
}

TEST(UnsconvertFan, SmallMeshGivesHandWorkedPointValues) {
  TempDir dir;
  write_fan(dir);
  convert_unstructured_main();
  const auto lines = lines_of(dir.read("flowplt.plt"));
  ASSERT_EQ(lines.size(), 4u + 6u + 8u);
  // Edge means of rho: boundary 1, 2, 3, 4; spokes 2.5, 1.5, 2.5, 3.5.
  const double rho[] = {7.5 / 3, 4.5 / 3, 7.5 / 3, 10.5 / 3, 10.0 / 4};
  const double xy[][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}};
  for (int p = 0; p < 5; ++p) {
    const double r = rho[p];
    EXPECT_EQ(numbers_of(lines[4 + p]),
              (std::vector<double>{xy[p][0], xy[p][1], r, 2 * r, -r, 0.5 * r, r - 1}))
        << "point " << p + 1;
  }
  EXPECT_EQ(numbers_of(lines[9]), (std::vector<double>{7, 7, 0, 0, 0, 0, 0}));
  EXPECT_EQ(numbers_of(lines[4 + 6 + 4]), (std::vector<double>{1, 5}));

  const auto vtk = lines_of(dir.read("flowvtk.vtk"));
  EXPECT_EQ(vtk[4], "POINTS        6   float");
  EXPECT_EQ(vtk[11], "CELLS      8     24");
  EXPECT_EQ(vtk[20], "CELL_TYPES      8");
  EXPECT_EQ(vtk[29], "POINT_DATA       6");
}

TEST(AverageToPoints, EdgeFromAPointToItselfCountsTwice) {
  CellFlowValues cells;
  cells.resize(2);
  cells.rho = {2, 4};
  cells.cp = {-1, -3};
  // Edge 1 loops at point 1 with mean 3; edge 2 joins points 1 and 2 on cell 1's boundary.
  const UnstructuredEdgeTable edges = {{1, 1, 1, 2}, {1, 2, 0, 1}};
  const PointFlowValues p = average_to_points(2, edges, cells);
  EXPECT_EQ(p.rho[0], (3.0 + 3.0 + 2.0) / 3);
  EXPECT_EQ(p.rho[1], 2.0);
  EXPECT_EQ(p.cp[0], (-2.0 - 2.0 - 1.0) / 3);
  EXPECT_EQ(p.cp[1], -1.0);
  EXPECT_EQ(p.u[0], 0.0);
}

// Bad input of every kind ends the run with a message naming the file, before flowplt.plt
// exists, and leaves no output behind.
struct BadInput {
  const char* name;
  const char* griduns;
  const char* coords;
  const char* flow;
  const char* message_part;
};

class UnsconvertBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(UnsconvertBadInput, IsRefusedBeforeAnyOutputIsWritten) {
  const BadInput& c = GetParam();
  TempDir dir;
  if (c.griduns) dir.write("griduns", c.griduns);
  if (c.coords) dir.write("coords.dat", c.coords);
  if (c.flow) dir.write("flow.dat", c.flow);
  try {
    convert_unstructured_main();
    FAIL() << "no error for " << c.name;
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
        << c.name << ": " << e.what();
  }
  EXPECT_FALSE(fs::exists(dir.path() / "flowplt.plt")) << c.name;
  EXPECT_FALSE(fs::exists(dir.path() / "flowvtk.vtk")) << c.name;
}

constexpr const char* kCoords = "0 0\n1 0\n1 1\n";
constexpr const char* kFlow = "1 1 1 1 1\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsconvertBadInput,
    ::testing::Values(
        BadInput{"missing_griduns", nullptr, kCoords, kFlow, "griduns"},
        BadInput{"missing_coords", "1 1 3\n1 2 1 0\n", nullptr, kFlow, "coords.dat"},
        BadInput{"missing_flow", "1 1 3\n1 2 1 0\n", kCoords, nullptr, "flow.dat"},
        BadInput{"point_zero", "1 1 3\n0 2 1 0\n", kCoords, kFlow, "first end point 0"},
        BadInput{"point_above_count", "1 1 3\n1 4 1 0\n", kCoords, kFlow, "second end point 4"},
        BadInput{"cell_above_count", "1 1 3\n1 2 1 2\n", kCoords, kFlow, "second cell 2"},
        BadInput{"first_cell_above_count", "1 1 3\n1 2 5 1\n", kCoords, kFlow, "first cell 5"},
        BadInput{"no_cell_on_either_side", "1 1 3\n1 2 0 -1\n", kCoords, kFlow, "both cell numbers"},
        BadInput{"griduns_short", "1 2 3\n1 2 1 0\n", kCoords, kFlow, "griduns"},
        BadInput{"griduns_not_a_number", "1 1 3\n1 x 1 0\n", kCoords, kFlow, "griduns"},
        BadInput{"count_beyond_4_bytes", "1 1 3000000000\n", kCoords, kFlow, "griduns"},
        BadInput{"coords_short", "1 1 3\n1 2 1 0\n", "0 0\n1 0\n", kFlow, "coords.dat"},
        BadInput{"coords_not_a_number", "1 1 3\n1 2 1 0\n", "0 0\n1 zero\n1 1\n", kFlow, "coords.dat"},
        BadInput{"flow_short", "2 1 3\n1 2 1 2\n", kCoords, kFlow, "flow.dat"},
        BadInput{"too_many_points_for_vtk", "1 0 1000000\n", kCoords, kFlow, "point count 1000000"},
        BadInput{"too_many_edges_for_vtk", "1 333334 3\n", kCoords, kFlow, "edge count 333334"},
        BadInput{"point_count_too_negative_for_vtk", "1 0 -100000\n", kCoords, kFlow,
                 "point count -100000"},
        // Point values are edge means: without edges every one would be written as 0.
        BadInput{"no_edges", "1 0 2\n", "1 2\n3 4\n", "5 5 5 5 5\n", "griduns: record 1: the edge count is 0"},
        BadInput{"negative_edge_count", "0 -2 0\n", "", "", "griduns: record 1: the edge count is -2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Unsconvert, LargestCountsTheVtkFieldsHoldAreAccepted) {
  // 999999 points and 333333 edges fit; only the refusal of the next counts is tested above,
  // so check here that the limits themselves pass the count check (the file then runs short).
  TempDir dir;
  dir.write("griduns", "1 1 999999\n1 2 1 0\n");
  dir.write("coords.dat", "0 0\n");
  dir.write("flow.dat", kFlow);
  try {
    convert_unstructured_main();
    FAIL();
  } catch (const kes::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("coords.dat"), std::string::npos) << e.what();
  }
}

// Binary data or a NUL byte where a number belongs: the message names the file and the record,
// and survives being printed as a C string (a NUL inside it would end it before the file name).
struct BinaryInput {
  const char* name;
  std::string griduns, coords, flow;
  const char* message_part;
};

class UnsconvertBinaryInput : public ::testing::TestWithParam<BinaryInput> {};

TEST_P(UnsconvertBinaryInput, IsRefusedNamingTheFileAndTheRecord) {
  const BinaryInput& c = GetParam();
  TempDir dir;
  dir.write("griduns", c.griduns);
  dir.write("coords.dat", c.coords);
  dir.write("flow.dat", c.flow);
  try {
    convert_unstructured_main();
    FAIL() << "no error for " << c.name;
  } catch (const kes::FatalError& e) {
    const std::string shown = e.what();  // as main() prints it
    EXPECT_NE(shown.find(c.message_part), std::string::npos) << c.name << ": " << shown;
    EXPECT_NE(shown.find("BINARY DATA"), std::string::npos) << c.name << ": " << shown;
    EXPECT_EQ(shown.find('\0'), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "flowplt.plt")) << c.name;
}

const std::string kNul(1, '\0');
const std::string kBinary = std::string("\x7f" "ELF\x02\x01\x01") + kNul + kNul + "\x03\xff\xfe";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsconvertBinaryInput,
    ::testing::Values(
        BinaryInput{"nul_in_griduns", "1 1 3\n1 " + kNul + "2 1 0\n", kCoords, kFlow, "griduns, RECORD 2"},
        BinaryInput{"binary_griduns", kBinary + "\n", kCoords, kFlow, "griduns, RECORD 1"},
        BinaryInput{"nul_in_coords", "1 1 3\n1 2 1 0\n", "0 0\n1 0" + kNul + "\n1 1\n", kFlow,
                    "coords.dat, RECORD 2"},
        BinaryInput{"binary_flow", "1 1 3\n1 2 1 0\n", kCoords, kBinary + "\n", "flow.dat, RECORD 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
