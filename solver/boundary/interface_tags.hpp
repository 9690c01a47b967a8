#pragma once
// Non-matching interfaces: the tags file ./INTERFACE/cloudtag.dat written by the outside interface
// builder, the interface tasks of each process, and the set-up checks of the interface layout.
//
// Tags file (free-form integers): NTAG NLEVEL; one record per interface: its code (the number
// that names its files), its negative and positive entry counts; then for every level and every
// interface the negative-side entry records followed by the positive-side ones, four integers
// each: (unused, block, face, donor records of the face on that level).
#include <string>
#include <vector>

#include "solver/core/blocks.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::boundary {

inline const char* const kTagsFileName = "./INTERFACE/cloudtag.dat";

struct TagEntry {
  int block = 0;
  int face = 0;
  std::vector<int> donor_count;  // per level (index level - 1)
};

struct TagInterface {
  int code = 0;  // as listed: the interface number, signed as the outside builder wrote it
  std::vector<TagEntry> negative, positive;
  int number() const { return code < 0 ? -code : code; }
};

struct TagsFile {
  int nlevel = 0;
  std::vector<TagInterface> interfaces;  // in file order: position k at index k - 1
};

// Reads the whole tags file. Missing file, short file, non-integer or negative counts: FatalError
// naming the file. Block and face of an entry are those of the last level's records.
TagsFile read_tags_file(const std::string& name = kTagsFileName);

// Deals the interfaces of the tags file out over `nproc` processes as interface tasks:
// tags.count[p] tasks for process p (from 0); task t has the interface's position in the file
// (tags.number[p][t], 1-based) and the side flag (tags.side[p][t]: 2 both sides, -1 negative
// only, 1 positive only). With interface_mode <= 0 the file is not opened and every count is 0.
void read_interface_tags(int nproc, int interface_mode, InterfaceTags& tags);

// Set-up checks of a run with non-matching interfaces (interface_mode 1 or 2) on levels
// 1..nlevels, against the block table; each fault stops the run with a message:
//  - an entry naming a block or face outside the grid, or a face whose face code is not the
//    entry's signed interface number;
//  - two faces of one block on the same side of one interface (their staging files would share
//    one name);
//  - local mode: an interface code that is not positive (it goes into file names unchanged),
//    and two interface faces of one block that share face cells (faces meeting at an edge, or
//    opposite faces of a block one cell thick): their per-cell donor files would overwrite
//    each other;
//  - a donor depth below 1 or above the cell count across an interface face on some level;
//  - global mode: a donor record count that is not donor depth x face cells;
//  - more levels than the tags file describes.
void check_interface_layout(const BlockTable& blocks, int nlevels, int interface_mode, int ndepth,
                            const TagsFile& tags);

// The start-up's one call: refuses an interface mode other than 0, 1 or 2, deals the tasks
// (read_interface_tags) and, with interfaces, checks the layout (check_interface_layout).
void setup_interfaces(const BlockTable& blocks, int nlevels, int nproc, int interface_mode, int ndepth,
                      InterfaceTags& tags);

}  // namespace kes::solver::boundary
