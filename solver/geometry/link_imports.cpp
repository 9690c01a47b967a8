/*
 * Each function fixes the import settings once and returns a callable that holds its own copy of
 * them but only a reference to the block table.
 */
#include "solver/geometry/link_imports.hpp"

#include "solver/exchange/import.hpp"

namespace kes::solver::geometry {

CentreImport centre_import(const BlockTable& blocks, int nsym, int rotation_axis) {
  exchange::ImportSettings s;
  s.depth = 2;
  s.interface_switch = 0;
  s.halo_record_length = blocks.two_d ? 2 : 3;
  s.value_index.assign(blocks.two_d ? 2 : 3, 0);
  s.nsym = nsym;
  s.rotation_axis = rotation_axis;
  // The dimension is read again on each call, while the record length was chosen at binding, so
  // two_d must not change in between.
  return [&blocks, s](NodeCoordinates& c, int level) {
    if (blocks.two_d)
      exchange::import_halo_vectors_2d(blocks, level, c.x, c.z, s);
    else
      exchange::import_halo_vectors_3d(blocks, level, c.x, c.y, c.z, s);
  };
}

VolumeImport volume_import(const BlockTable& blocks) {
  exchange::ImportSettings s;
  s.depth = 1;
  s.interface_switch = 0;
  s.halo_record_length = 1;
  s.value_index.assign(1, 0);
  return [&blocks, s](FlatArray& v) {
    if (blocks.two_d)
      exchange::import_halo_scalars_2d(blocks, 1, {&v}, s);
    else
      exchange::import_halo_scalars_3d(blocks, 1, {&v}, s);
  };
}

}  // namespace kes::solver::geometry
