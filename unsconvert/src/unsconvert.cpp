/*
 * Reads a grid and its cell results, averages them onto the grid points and writes the Tecplot
 * file, then hands the same data to the VTK writer. The reader does all the checking, and the
 * averaging indexes its arrays without further tests, so it must only be given a table that passed
 * those checks. Point, cell and edge numbers stay counted from 1 in the tables and are shifted by
 * one only where an array is indexed. A separate routine turns an edge table into lists of edges
 * per cell and does its own range checks.
 */
#include "unsconvert/unsconvert.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <string>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"
#include "common/whole_file.hpp"
#include "unsconvert/vtk_writer.hpp"

namespace kes::unsconvert {

namespace fs = std::filesystem;

// assign() overwrites as well as sizes, so earlier values are lost and every entry is 0
// afterwards. The averaging relies on this for its running sums.
void FlowValues::resize(std::size_t n) {
  rho.assign(n, 0.0);
  u.assign(n, 0.0);
  v.assign(n, 0.0);
  mach.assign(n, 0.0);
  cp.assign(n, 0.0);
}

namespace {

// Room reserved up front; the arrays then grow with the records actually read, so a count that
// promises far more records than a file holds cannot claim memory the file never fills.
constexpr std::size_t kReserveLimit = 1u << 20;

// A negative count converted straight to std::size_t would become a huge number; here -5 gives 0
// entries, and loops and allocations based on it do nothing.
std::size_t entries(std::int32_t count) { return count < 1 ? 0 : static_cast<std::size_t>(count); }

// Narrowing without this check could turn an oversized count into a plausible wrong one:
// 3000000000 would wrap to -1294967296.
std::int32_t to_int32(std::int64_t value, const std::string& file, const std::string& what) {
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    fatal(file + ": " + what + " " + std::to_string(value) +
          " does not fit a 4-byte integer");
  return static_cast<std::int32_t>(value);
}

// Both ends of the range matter, because the averaging uses p - 1 as an index without looking
// again. A point count below 1 makes every end point fail here.
void check_point(std::int32_t p, std::int32_t points, std::size_t edge, const char* which) {
  if (p < 1 || p > points)
    fatal("griduns: edge " + std::to_string(edge) + ": " + which + " end point " +
          std::to_string(p) + " is outside the points 1 to " + std::to_string(points));
}

// Cell numbers below 1 are accepted on one side as boundary markers. If both sides had one, the
// averaging would find no cell to fall back on: with 0 and -1 its index would be -2, wrapped to a
// huge unsigned value.
void check_edge(const Edge& e, const UnstructuredInput& in, std::size_t number) {
  check_point(e.p1, in.points, number, "first");
  check_point(e.p2, in.points, number, "second");
  const auto above = [&](std::int32_t c, const char* which) {
    if (c > in.cells)
      fatal("griduns: edge " + std::to_string(number) + ": " + which + " cell " +
            std::to_string(c) + " is above the cell count " + std::to_string(in.cells));
  };
  above(e.c1, "first");
  above(e.c2, "second");
  if (e.c1 < 1 && e.c2 < 1)
    fatal("griduns: edge " + std::to_string(number) + ": both cell numbers (" +
          std::to_string(e.c1) + ", " + std::to_string(e.c2) +
          ") are below 1; an edge needs a cell on at least one side");
}

}  // namespace

// Fills the input structure in file order: counts, edges, coordinates, cell values. The counts are
// judged first because they set how many records each later loop reads.
UnstructuredInput read_unstructured_input(const fs::path& folder) {
  // All three inputs are opened first, so a missing one is reported before any reading.
  ListReader grid(folder / "griduns");
  ListReader coords(folder / "coords.dat");
  ListReader flow(folder / "flow.dat");

  UnstructuredInput in;
  // The order in the file is cells, edges, points.
  const auto counts = grid.ints(3);
  in.cells = to_int32(counts[0], "griduns", "cell count");
  in.edges = to_int32(counts[1], "griduns", "edge count");
  in.points = to_int32(counts[2], "griduns", "point count");
  // The VTK file carries the counts in six-column fields; refuse grids it cannot describe
  // before anything is read or written.
  if (in.points > kMaxVtkPoints)
    fatal("griduns: point count " + std::to_string(in.points) + " exceeds " +
          std::to_string(kMaxVtkPoints) + ", the most the VTK file can hold");
  // The lowest count allowed, -99999, takes exactly six characters with its sign.
  if (in.points < kMinVtkCount)
    fatal("griduns: point count " + std::to_string(in.points) +
          " does not fit the VTK file's six-column count field");
  // The point values are means over the edges that meet at each point: without edges every
  // point value would be written as 0.
  if (in.edges < 1)
    fatal("griduns: record 1: the edge count is " + std::to_string(in.edges) +
          "; without edges no cell value reaches a point (every point value would be 0);"
          " nothing written");
  // Each line cell takes three entries in the VTK cell list, so 333333 edges make 999999, the
  // largest six-digit total.
  if (in.edges > kMaxVtkEdges)
    fatal("griduns: edge count " + std::to_string(in.edges) + " exceeds " +
          std::to_string(kMaxVtkEdges) + ", the most the VTK file can hold");

  // Only a failed allocation is translated below; a FatalError from a check passes through
  // unchanged.
  try {
    const std::size_t ne = entries(in.edges), np = entries(in.points), nc = entries(in.cells);
    in.edge_table.reserve(std::min(ne, kReserveLimit));
    for (std::size_t i = 1; i <= ne; ++i) {
      // One call per edge: a record may run over several lines, and surplus values on a line are
      // not carried into the next edge.
      const auto v = grid.ints(4);
      Edge e{to_int32(v[0], "griduns", "point number"), to_int32(v[1], "griduns", "point number"),
             to_int32(v[2], "griduns", "cell number"), to_int32(v[3], "griduns", "cell number")};
      // Checked before it is stored, so the table never holds a bad edge. The loop starts at 1 to
      // give messages the edge's own number.
      check_edge(e, in, i);
      in.edge_table.push_back(e);
    }

    in.coords.x.reserve(std::min(np, kReserveLimit));
    in.coords.y.reserve(std::min(np, kReserveLimit));
    // NaN or infinite values would be averaged into their neighbours and written through.
    auto finite = [](const ListReader& file, const std::vector<double>& v, const char* what,
                     std::size_t number) {
      for (double value : v)
        if (!std::isfinite(value))
          fatal(file.name() + ": record " + std::to_string(file.record()) + " (" + what + " " +
                std::to_string(number) + "): the value " + fmt::real_text(value) +
                " is not a finite number; nothing written");
    };
    for (std::size_t i = 0; i < np; ++i) {
      const auto v = coords.reals(2);
      // Must directly follow its own read, because the message takes the record number from the
      // reader's current state.
      finite(coords, v, "point", i + 1);
      in.coords.x.push_back(v[0]);
      in.coords.y.push_back(v[1]);
    }

    CellFlowValues& c = in.cell_values;
    // The cap matters here: edges and points were already limited to 333333 and 999999, below its
    // 1048576, but the cell count has no upper limit of its own.
    for (auto* q : {&c.rho, &c.u, &c.v, &c.mach, &c.cp}) q->reserve(std::min(nc, kReserveLimit));
    for (std::size_t i = 0; i < nc; ++i) {
      const auto v = flow.reals(5);
      finite(flow, v, "cell", i + 1);
      c.rho.push_back(v[0]);
      c.u.push_back(v[1]);
      c.v.push_back(v[2]);
      c.mach.push_back(v[3]);
      c.cp.push_back(v[4]);
    }
  } catch (const std::bad_alloc&) {
    fatal("unsconvert: out of memory for a grid of " + std::to_string(in.cells) + " cells, " +
          std::to_string(in.edges) + " edges and " + std::to_string(in.points) + " points");
  }
  return in;
}

// Each edge adds its mean to both end points with equal weight, whatever its length. If a point
// meets edges with means 1, 3 and 2, it gets 6 / 3 = 2.
PointFlowValues average_to_points(std::int32_t points, const UnstructuredEdgeTable& edges,
                                  const CellFlowValues& cells) {
  PointFlowValues sum;
  sum.resize(entries(points));
  std::vector<std::int32_t> count(entries(points), 0);

  using Member = std::vector<double> FlowValues::*;
  // Pointers to members let one loop treat the five quantities alike; a quantity missing from this
  // list would stay 0 at every point.
  static constexpr Member quantities[] = {&FlowValues::rho, &FlowValues::u, &FlowValues::v,
                                          &FlowValues::mach, &FlowValues::cp};
  for (const Edge& e : edges) {
    const std::size_t p1 = e.p1 - 1, p2 = e.p2 - 1;
    // Counts edge ends, not edges, so that the divisor matches the number of means added below.
    count[p1] += 1;
    count[p2] += 1;
    // On a boundary side both means come from the single cell, so m is that cell's value.
    const std::size_t a_cell = (e.c1 >= 1 ? e.c1 : e.c2) - 1;
    // For cells -1 and 4 both indices become 3, and the mean of two equal values is the value
    // itself.
    const std::size_t b_cell = (e.c2 >= 1 ? e.c2 : e.c1) - 1;
    for (Member q : quantities) {
      const double a = (cells.*q)[a_cell];
      const double b = (cells.*q)[b_cell];
      const double m = 0.5 * (a + b);
      (sum.*q)[p1] += m;
      (sum.*q)[p2] += m;
    }
  }
  for (std::size_t p = 0; p < count.size(); ++p) {
    // Without this test a point with no edges would give 0 / 0, a NaN in the output.
    if (count[p] > 0)
      for (Member q : quantities) (sum.*q)[p] /= count[p];
  }
  return sum;
}

// The N and E counts in the zone line must equal the numbers of point and edge lines that follow,
// so both come from the same input structure.
void write_tecplot(const fs::path& file, const UnstructuredInput& in,
                   const PointFlowValues& values) {
  WholeFile whole(file, true);
  std::ofstream& out = whole.out();
  out << (fmt::FreeLine() << "variables = \"x\" \"y\" \"rho\" \"u\" \"v\" \"M\" \"cp\" ").str()
      << '\n';
  out << (fmt::FreeLine() << "ZONE t=\"1\" N=" << in.points << "E=" << in.edges).str() << '\n';
  out << (fmt::FreeLine() << "DATAPACKING=POINT,").str() << '\n';
  out << (fmt::FreeLine() << "ZONETYPE=FELINESEG").str() << '\n';
  for (std::size_t p = 0; p < entries(in.points); ++p) {
    out << (fmt::FreeLine() << in.coords.x[p] << in.coords.y[p] << values.rho[p] << values.u[p]
                            << values.v[p] << values.mach[p] << values.cp[p])
               .str()
        << '\n';
  }
  // End points are written as read, counted from 1, unlike in the VTK file.
  for (const Edge& e : in.edge_table) out << (fmt::FreeLine() << e.p1 << e.p2).str() << '\n';
  // Has to stay the last step, after all output has gone to the stream.
  whole.commit();
}

void convert_unstructured_main(const fs::path& folder) {
  // Every input is read and checked before the first output file is created, so bad input
  // leaves no half-written results behind.
  const UnstructuredInput in = read_unstructured_input(folder);
  const PointFlowValues values = average_to_points(in.points, in.edge_table, in.cell_values);
  write_tecplot(folder / "flowplt.plt", in, values);
  // All flags are 0, so every edge reaches the VTK file. Its count limits were already enforced
  // during reading, before flowplt.plt was written.
  const EdgeFlags flags(in.edge_table.size(), 0);
  write_unstructured_vtk(in.points, in.edges, in.edge_table, in.coords, flags, values, 1, 1,
                         folder);
}

CellTables build_cell_tables(std::int32_t edge_count, const UnstructuredEdgeTable& edges,
                             std::int32_t cell_count, std::int32_t boundmax,
                             const EdgeFlags& flags, kes::Console& console) {
  CellTables t;
  // A negative width is treated as 0; the first edge that belongs to a valid cell then ends the
  // run.
  t.boundmax = std::max<std::int32_t>(boundmax, 0);
  t.edge_count.assign(entries(cell_count), 0);
  t.cell_edges.assign(entries(cell_count) * static_cast<std::size_t>(t.boundmax), 0);
  // The smallest of the three sizes bounds the loop, so a count larger than either vector cannot
  // read past its end.
  const std::size_t n = std::min({entries(edge_count), edges.size(), flags.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (flags[i] != 0) continue;
    const Edge& e = edges[i];
    const std::int32_t number = static_cast<std::int32_t>(i + 1);
    if (e.c1 > cell_count || e.c2 > cell_count)
      console.line((fmt::FreeLine() << "Too many cells!" << number << cell_count << e.c1 << e.c2)
                       .str());
    // Each side is handled alone, so one bad cell number does not cost the other its entry. An
    // edge with the same cell on both sides is listed twice in that row.
    for (std::int32_t c : {e.c1, e.c2}) {
      // A cell beyond the count has no row: it was reported above and is passed over here.
      if (c < 1 || c > cell_count) continue;
      std::int32_t& k = t.edge_count[c - 1];
      // k is both the number of edges stored and the next free slot. Testing it before the write
      // keeps a full row from spilling into the next cell's: with a width of 100, cell 2 begins at
      // index 100.
      if (k == t.boundmax) fatal("Exceeded boundmax");
      t.cell_edges[static_cast<std::size_t>(c - 1) * t.boundmax + k] = number;
      ++k;
    }
  }
  return t;
}

}  // namespace kes::unsconvert
