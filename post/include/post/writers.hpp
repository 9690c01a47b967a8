#pragma once
// The Tecplot file `flowfield.plt` (one ordered point zone per block) and the legacy VTK files
// `flowNNN.vtk` (one structured grid per block).
#include <filesystem>
#include <fstream>
#include <string>

#include "common/whole_file.hpp"
#include "post/derived.hpp"
#include "post/fields.hpp"

namespace kes::post {

inline constexpr const char* kTecplotFile = "flowfield.plt";

// Writes the title and variables lines (the file itself is a WholeFile of the caller).
void write_tecplot_header(std::ostream& out);

// The zone line of a block: "ZONE I=" I4 " J=" I4 " K=" I4 " F=POINT".
std::string tecplot_zone_line(int imax, int jmax, int kmax);
// One point record (3F12.6,8F10.6,F11.7,F9.2).
std::string tecplot_point_record(const double (&v)[13]);

// Writes the zone of one block, deriving Cp, M and Ent node by node into `derived`; on a
// two-dimensional grid only the first node plane, with K = 1.
void write_tecplot_zone(std::ostream& out, const BlockDims& dims, bool two_d,
                        const BlockNodes& nodes, NodeFields& nf, PostFrame& frame,
                        DerivedFields& derived);

// Writes `flowNNN.vtk` of block `block`, whole or not at all.
void write_vtk_block(int block, const BlockDims& dims, bool two_d, const BlockNodes& nodes,
                     const DerivedFields& derived,
                     const std::filesystem::path& folder = std::filesystem::path());

// kestranpost's temporary files (the grid's block list, the tag table and the outputs while they
// are written) bear hidden names of their own in the run folder: ".gridhead.temp-XXXXXX",
// ".tagfile.temp-XXXXXX", ".flowfield.plt.part-XXXXXX" and ".flowNNN.vtk.part-XXXXXX". While a
// run owns one it holds a lock on it (TemporaryFileLock, common/whole_file.hpp).
using kes::TemporaryFileLock;
// Whether `name` is one of kestranpost's temporary file names (above).
bool is_post_temporary_name(const std::string& name);

// Removes from `folder` the temporary files that an earlier kestranpost left behind when it was
// killed: files of those names that no running kestranpost holds and that are older than a few
// seconds (so that a file another run has only just created is never taken). Returns how many.
int remove_stale_temporaries(const std::filesystem::path& folder = ".");

}  // namespace kes::post
