#pragma once
// The unstructured result converter: the cell results of a two-dimensional unstructured-grid
// computation (griduns, coords.dat, flow.dat) are carried to the grid points by averaging over
// the edges that meet at each point, and written as the Tecplot line-segment file flowplt.plt
// and the legacy VTK file flowvtk.vtk.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/console.hpp"

namespace kes::unsconvert {

// One grid edge: its two end points and the cells on either side, all numbered from 1.
// A cell number below 1 marks a boundary side (the edge has a cell on its other side only).
struct Edge {
  std::int32_t p1 = 0;
  std::int32_t p2 = 0;
  std::int32_t c1 = 0;
  std::int32_t c2 = 0;
};
using UnstructuredEdgeTable = std::vector<Edge>;

// 0: the edge goes into the VTK file.
using EdgeFlags = std::vector<std::int32_t>;

struct PointCoordinates {
  std::vector<double> x;
  std::vector<double> y;
};

// The five quantities, one value per cell or per point. No quantity is derived from another.
struct FlowValues {
  std::vector<double> rho;
  std::vector<double> u;
  std::vector<double> v;
  std::vector<double> mach;
  std::vector<double> cp;

  void resize(std::size_t n);
};
using CellFlowValues = FlowValues;
using PointFlowValues = FlowValues;

// Everything the converter reads, checked: every point number lies in 1..points, every cell
// number is at most cells, and every edge has at least one cell in 1..cells.
struct UnstructuredInput {
  std::int32_t cells = 0;   // counts as read from griduns (may be below 1)
  std::int32_t edges = 0;
  std::int32_t points = 0;
  UnstructuredEdgeTable edge_table;
  PointCoordinates coords;
  CellFlowValues cell_values;
};

// Largest counts the VTK file's six-column count fields can hold.
inline constexpr std::int32_t kMaxVtkPoints = 999999;
inline constexpr std::int32_t kMaxVtkEdges = 333333;  // three entries per line cell
inline constexpr std::int32_t kMinVtkCount = -99999;  // a count below 1 is shown as read

// Reads and checks griduns, coords.dat and flow.dat in `folder`. Bad input is a FatalError
// naming the file, the record and the value.
UnstructuredInput read_unstructured_input(const std::filesystem::path& folder = {});

// Plain arithmetic mean, over the edge ends at each point, of each edge's two-cell mean;
// a point that no edge touches keeps 0. The table must have been checked.
PointFlowValues average_to_points(std::int32_t points, const UnstructuredEdgeTable& edges,
                                  const CellFlowValues& cells);

// Writes flowplt.plt.
void write_tecplot(const std::filesystem::path& file, const UnstructuredInput& input,
                   const PointFlowValues& values);

// The program: reads and checks every input, then writes flowplt.plt and flowvtk.vtk.
void convert_unstructured_main(const std::filesystem::path& folder = {});

// Cell-to-edge table of the edges whose flag is 0: per cell its edge count and a row of
// `boundmax` edge numbers. A cell number above the cell count is reported on the console
// ("Too many cells!") and passed over; a full row ends the run ("Exceeded boundmax").
struct CellTables {
  std::vector<std::int32_t> edge_count;  // per cell
  std::vector<std::int32_t> cell_edges;  // cells x boundmax, row by row
  std::int32_t boundmax = 0;
  std::int32_t edge(std::int32_t cell, std::int32_t slot) const {  // both from 1
    return cell_edges[static_cast<std::size_t>(cell - 1) * boundmax + (slot - 1)];
  }
};
inline constexpr std::int32_t kBoundmax = 100;
CellTables build_cell_tables(std::int32_t edge_count, const UnstructuredEdgeTable& edges,
                             std::int32_t cell_count, std::int32_t boundmax,
                             const EdgeFlags& flags, kes::Console& console);

}  // namespace kes::unsconvert
