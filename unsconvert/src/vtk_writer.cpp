/*
 * Writes a 2D edge grid and its point flow values as a legacy ASCII VTK file. The edges whose flag
 * is 0 are counted first, since that count sizes the cell headers, and both range checks and the
 * file name come before the output is opened. Points, line cells, cell types and five scalar
 * blocks then follow in order, and the commit comes last.
 */
#include "unsconvert/vtk_writer.hpp"

#include <algorithm>
#include <fstream>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/whole_file.hpp"

namespace kes::unsconvert {

namespace fs = std::filesystem;

namespace {

// The count fields are I6: -99999 .. 999999.
void check_field(std::int64_t value, const char* what) {
  if (value < -99999 || value > 999999)
    fatal("flowvtk.vtk: " + std::string(what) + " " + std::to_string(value) +
          " does not fit the file's six-column count field");
}

}  // namespace

// A single level gets the bare name; otherwise the level is appended, so level 12 of 20 gives
// "flowvtk.vtk12". A minus sign counts towards the four characters.
std::string vtk_file_name(int level, int level_count) {
  if (level_count <= 1) return "flowvtk.vtk";
  const std::string number = std::to_string(level);
  if (number.size() > 4)
    fatal("VTK level number " + number + " has more than four characters");
  return "flowvtk.vtk" + number;
}

void write_unstructured_vtk(std::int32_t points, std::int32_t edges,
                            const UnstructuredEdgeTable& edge_table,
                            const PointCoordinates& coords, const EdgeFlags& flags,
                            const PointFlowValues& values, int level, int level_count,
                            const fs::path& folder) {
  // Unlike ne below, np is not limited by the array sizes, so coords and each vector in values
  // must hold at least this many entries.
  const std::size_t np = points < 1 ? 0 : static_cast<std::size_t>(points);
  const std::size_t ne = std::min({edges < 1 ? std::size_t{0} : static_cast<std::size_t>(edges),
                                   edge_table.size(), flags.size()});
  std::int64_t e = 0;
  for (std::size_t i = 0; i < ne; ++i)
    if (flags[i] == 0) ++e;
  check_field(points, "point count");
  // Each cell line holds three integers, so 3 kept edges give a list size of 9. Checking 3 * e
  // covers e too.
  check_field(3 * e, "cell list size");

  const std::string name = vtk_file_name(level, level_count);
  const fs::path file = folder / name;
  WholeFile whole(file, true);
  std::ofstream& out = whole.out();

  out << "# vtk DataFile Version 2.0\n";
  out << "mydata\n";
  out << "ASCII\n";
  out << "DATASET UNSTRUCTURED_GRID\n";
  out << "POINTS " << fmt::X(2) << fmt::I(points, 6) << fmt::X(2) << " float\n";
  for (std::size_t p = 0; p < np; ++p)
    out << (fmt::FreeLine() << coords.x[p] << coords.y[p] << " 0.0").str() << '\n';

  // The grid edges become VTK line cells; points are numbered from 0 in this file.
  out << "CELLS" << fmt::X(1) << fmt::I(e, 6) << fmt::X(1) << fmt::I(3 * e, 6) << '\n';
  // This filter must match the counting loop, or the headers would disagree with the lines
  // written. An edge joining points 5 and 9 becomes "2 4 8".
  for (std::size_t i = 0; i < ne; ++i)
    if (flags[i] == 0)
      out << (fmt::FreeLine() << "2 " << edge_table[i].p1 - 1 << edge_table[i].p2 - 1).str()
          << '\n';
  out << "CELL_TYPES" << fmt::X(1) << fmt::I(e, 6) << '\n';
  // Cell type 3 is VTK's line, given once per kept edge.
  for (std::size_t i = 0; i < ne; ++i)
    if (flags[i] == 0) out << (fmt::FreeLine() << "3").str() << '\n';

  out << "POINT_DATA" << fmt::X(2) << fmt::I(points, 6) << '\n';
  // Holds pointers, so the value vectors are not copied.
  const struct {
    const char* header;
    const std::vector<double>* data;
  } blocks[] = {{"SCALARS rho float", &values.rho}, {"SCALARS u float", &values.u},
                {"SCALARS v float", &values.v},     {"SCALARS Mach float", &values.mach},
                {"SCALARS Cp float", &values.cp}};
  for (const auto& b : blocks) {
    out << b.header << '\n' << "LOOKUP_TABLE default\n";
    for (std::size_t p = 0; p < np; ++p) out << (fmt::FreeLine() << (*b.data)[p]).str() << '\n';
  }
  whole.commit();
}

}  // namespace kes::unsconvert
