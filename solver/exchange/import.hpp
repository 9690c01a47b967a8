#pragma once
// Ghost-cell import between blocks: fills the ghost layers of every block face of the process
// that is linked to another block face (face codes 2, 3, 4) or lies on a non-matching interface
// (|code| > 99), for one multigrid level and a set of flat arrays.
//
// Linked faces take the interior layers of the neighbour face named in the block table; vectors
// sent from a face with code 3 are turned by +2pi/NSYM about the rotation axis, from code 4 by
// -2pi/NSYM (only the sending face's code counts). Interface faces take their values from the
// halo staging files ./INTERFACE/halosol.{n,p}CCC.BBBB.L that the interface interpolation has just
// written, when the interface switch is positive. Every other face is left alone, and so are the
// halo's edge and corner cells (the import writes only a face's own tangential range).
//
// Every call takes all values (interior layers and halo files) as they were on entry, as if it
// gathered them all before writing any ghost cell, so the result does not depend on the block
// order and a block linked to itself (the cut of an O-mesh, a periodic block) receives the values
// its cells held on entry. A block thinner than the depth packs its own ghost layer beyond its far
// face, as it was on entry. Calls whose links all have true interior layers on both sides copy
// each ghost value straight from its source cell (nothing they read is written); calls with
// interface faces or thin blocks gather first.
//
// The block table must be consistent: links recorded on both sides, matching face sizes, linked
// blocks in the process's block list. The import checks this and stops with a message naming
// the faces instead of copying values that nothing wrote.
#include <initializer_list>
#include <span>
#include <vector>

#include "solver/core/blocks.hpp"
#include "solver/core/flat_array.hpp"

namespace kes::solver::exchange {

struct ImportSettings {
  int depth = 2;  // ghost layers filled at each face: 1 or 2
  // Interface faces: read from the halo files only when positive (the run's InterfaceMode for
  // the exchanges, 0 for arrays that have no halo files).
  int interface_switch = 0;
  int halo_record_length = 0;    // values in each halo record
  std::vector<int> value_index;  // per column: 1-based position of its value in a halo record
  // Vector members only: periodic sectors and rotation axis code (0 none, 1 x, 2 y, 3 z).
  int nsym = 1;
  int rotation_axis = 1;
};

// Scalar arrays: codes 3 and 4 copy exactly like code 2.
void import_halo_scalars_3d(const BlockTable& blocks, int level, std::span<FlatArray* const> arrays,
                            const ImportSettings& settings);
void import_halo_scalars_3d(const BlockTable& blocks, int level,
                            std::initializer_list<FlatArray*> arrays, const ImportSettings& settings);

// The three Cartesian components of one vector field.
void import_halo_vectors_3d(const BlockTable& blocks, int level, FlatArray& x, FlatArray& y,
                            FlatArray& z, const ImportSettings& settings);

// Two-dimensional grids (faces 1 to 4, the one cell plane of each box).
void import_halo_scalars_2d(const BlockTable& blocks, int level, std::span<FlatArray* const> arrays,
                            const ImportSettings& settings);
void import_halo_scalars_2d(const BlockTable& blocks, int level,
                            std::initializer_list<FlatArray*> arrays, const ImportSettings& settings);

// The two in-plane components (x, z) of one vector field of a two-dimensional grid. A grid in
// the x-z plane can only be turned about y: periodic links with another rotation axis stop the
// run with a message.
void import_halo_vectors_2d(const BlockTable& blocks, int level, FlatArray& x, FlatArray& z,
                            const ImportSettings& settings);

// One vector field and a set of scalar arrays, as import_halo_vectors_3d (or _2d) followed by
// import_halo_scalars_3d (_2d) with their own settings fill them, in one pass where it can.
void import_halo_vector_and_scalars_3d(const BlockTable& blocks, int level, FlatArray& x,
                                       FlatArray& y, FlatArray& z,
                                       std::span<FlatArray* const> scalars,
                                       const ImportSettings& vector_settings,
                                       const ImportSettings& scalar_settings);
void import_halo_vector_and_scalars_2d(const BlockTable& blocks, int level, FlatArray& x,
                                       FlatArray& z, std::span<FlatArray* const> scalars,
                                       const ImportSettings& vector_settings,
                                       const ImportSettings& scalar_settings);

// Checks the links of the process's blocks on levels 1..nlevels: neighbours in the process,
// links recorded on both sides, matching face sizes; and, for two-dimensional grids with
// periodic links, the rotation axis. FatalError naming the faces on the first fault.
void check_block_links(const BlockTable& blocks, int nlevels, int nfaces, int rotation_axis);

}  // namespace kes::solver::exchange
