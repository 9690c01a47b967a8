/*
 * Fills the ghost layers of linked and interface faces for a list of cell arrays. The exported
 * functions choose the arrays, the vectors among them and the depth, and hand these to
 * exchange_arrays. With an interface mode set, import_arrays first writes the donors and
 * interpolates the halos, then imports vectors and scalars into the ghost cells. If a direction
 * set is given, turn_direction_set runs last, because it rearranges values that the import has
 * just stored in the first ghost layer.
 */
#include "solver/boundary/flow_exchange.hpp"

#include <memory_resource>
#include <vector>

#include "solver/core/stack_arena.hpp"
#include "solver/exchange/faces.hpp"
#include "solver/exchange/import.hpp"

namespace kes::solver::boundary {

namespace {

// The first ghost layer of every imported link whose neighbour face lies across another grid
// direction than its own: the entry of the face's direction in a direction set takes the one that
// the import brought from the neighbour's direction across the shared face.
void turn_direction_set(const BlockTable& blocks, int level, std::span<FlatArray* const> set) {
  // One array per grid direction and two faces per direction: two arrays give 4 faces, three give
  // 6.
  const int nfaces = static_cast<int>(set.size()) * 2;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    for (int f = 1; f <= nfaces; ++f) {
      const FaceLink& link = blocks.face(b, f);
      if (!is_imported_link(link, nfaces)) continue;
      const exchange::FaceFrame fr = exchange::face_frame(f);
      const int across = exchange::face_frame(link.neighbour_face).normal;
      // With equal directions the entry already holds the right value, as the import fills array
      // by array. Otherwise, for an own face of direction 0 and a neighbour face of direction 1,
      // the wanted value arrived in set[1] and is copied to set[0].
      if (across == fr.normal) continue;
      const int n = box.cells(fr.normal), n1 = box.cells(fr.t1);
      // On a two-dimensional grid the face has a single row along direction 2, whatever the box
      // gives for it.
      const int n2 = fr.t2 == 2 && nfaces == 4 ? 1 : box.cells(fr.t2);
      double* to = set[static_cast<std::size_t>(fr.normal)]->data();
      const double* from = set[static_cast<std::size_t>(across)]->data();
      for (int t2 = 1; t2 <= n2; ++t2)
        for (int t1 = 1; t1 <= n1; ++t1) {
          // Source and target are the same ghost cell in two arrays, so the order of the cells
          // does not matter.
          const auto g = exchange::face_cell(fr, exchange::ghost_layer(fr, n, 1), t1, t2);
          const Index e = box.index(g[0], g[1], g[2]);
          to[e] = from[e];
        }
    }
  }
}

// N: the components of a vector, 2 on a two-dimensional grid, 3 otherwise. `depth` ghost layers.
template <int N>
void import_arrays(const BlockTable& blocks, int level, int depth, std::span<FlatArray* const> arrays,
                   std::span<const std::array<int, N>> vectors, const ExchangeSettings& settings,
                   int direction_set) {
  const int nvar = static_cast<int>(arrays.size());
  // The order is fixed: donors first, then the interpolation that needs them, and both before the
  // import that takes values from the halo records.
  if (settings.interfaces.mode > 0) {
    const std::vector<const FlatArray*> pack(arrays.begin(), arrays.end());
    if constexpr (N == 2) {
      write_interface_donors_2d(blocks, level, pack, settings.interfaces, direction_set);
      interpolate_interface_halos_2d(blocks, level, nvar, depth, settings.interfaces);
    } else {
      write_interface_donors_3d(blocks, level, pack, settings.interfaces, direction_set);
      interpolate_interface_halos_3d(blocks, level, nvar, depth, settings.interfaces);
    }
  }
  exchange::ImportSettings s;
  s.depth = depth;
  s.interface_switch = settings.interfaces.mode;
  // The record length stays the full number of arrays even though each import below takes only
  // part of a record; value_index selects which part.
  s.halo_record_length = nvar;
  s.nsym = settings.nsym;
  s.rotation_axis = settings.rotation_axis;
  // Declared before the two vectors that draw on it, so that it is destroyed after them.
  StackArena<512> arena;
  std::pmr::vector<char> in_vector(arrays.size(), 0, arena.resource());
  for (const std::array<int, N>& v : vectors)
    for (int p : v) in_vector[static_cast<std::size_t>(p)] = 1;
  // Copied once the common settings are in place but before any value_index is set, so vectors and
  // scalars keep separate position lists.
  exchange::ImportSettings scalar_settings = s;
  std::pmr::vector<FlatArray*> scalars(arena.resource());
  scalars.reserve(arrays.size());
  for (int p = 0; p < nvar; ++p)
    if (!in_vector[static_cast<std::size_t>(p)]) {
      scalars.push_back(arrays[static_cast<std::size_t>(p)]);
      // Record positions count from 1, array positions from 0. For the 3D flow variables the
      // scalars get 1, 5, 6 and the momentum gets 2, 3, 4.
      scalar_settings.value_index.push_back(p + 1);
    }
  auto vector_positions = [&](const std::array<int, N>& v) {
    // The same settings serve one vector after another, so the positions of the previous one must
    // go first.
    s.value_index.clear();
    for (int p : v) s.value_index.push_back(p + 1);
  };
  // A single vector goes with the scalars, in one import.
  if (vectors.size() == 1 && !scalars.empty()) {
    const std::array<int, N>& v = vectors[0];
    vector_positions(v);
    if constexpr (N == 2)
      exchange::import_halo_vector_and_scalars_2d(blocks, level, *arrays[v[0]], *arrays[v[1]],
                                                  scalars, s, scalar_settings);
    else
      exchange::import_halo_vector_and_scalars_3d(blocks, level, *arrays[v[0]], *arrays[v[1]],
                                                  *arrays[v[2]], scalars, s, scalar_settings);
    return;
  }
  // Else the vectors one by one, then the scalars together.
  for (const std::array<int, N>& v : vectors) {
    vector_positions(v);
    if constexpr (N == 2)
      exchange::import_halo_vectors_2d(blocks, level, *arrays[v[0]], *arrays[v[1]], s);
    else
      exchange::import_halo_vectors_3d(blocks, level, *arrays[v[0]], *arrays[v[1]],
                                       *arrays[v[2]], s);
  }
  // Arrays that are all components of vectors leave nothing to import here.
  if (scalars.empty()) return;
  if constexpr (N == 2)
    exchange::import_halo_scalars_2d(blocks, level, scalars, scalar_settings);
  else
    exchange::import_halo_scalars_3d(blocks, level, scalars, scalar_settings);
}

// When direction_set is not negative, `arrays` must hold at least N arrays from that position on.
template <int N>
void exchange_arrays(const BlockTable& blocks, int level, int depth, std::span<FlatArray* const> arrays,
                     std::span<const std::array<int, N>> vectors, const ExchangeSettings& settings,
                     int direction_set = -1) {
  import_arrays<N>(blocks, level, depth, arrays, vectors, settings, direction_set);
  if (direction_set >= 0)
    turn_direction_set(blocks, level, arrays.subspan(static_cast<std::size_t>(direction_set), N));
}

}  // namespace

void exchange_flow_3d(const BlockTable& blocks, int level, FlowState& flow, const ExchangeSettings& settings) {
  FlatArray* const arrays[] = {&flow.rho, &flow.rho_u, &flow.rho_v, &flow.rho_w, &flow.rho_e, &flow.p};
  // Positions in the list above, which must change together with its order.
  constexpr std::array<int, 3> momentum[] = {{1, 2, 3}};
  exchange_arrays<3>(blocks, level, 2, arrays, momentum, settings);
}

void exchange_flow_2d(const BlockTable& blocks, int level, FlowState& flow, const ExchangeSettings& settings) {
  // Without the y-momentum, rho_w moves up to position 2, so the vector is {1, 2} and the scalars
  // are 0, 3 and 4.
  FlatArray* const arrays[] = {&flow.rho, &flow.rho_u, &flow.rho_w, &flow.rho_e, &flow.p};
  constexpr std::array<int, 2> momentum[] = {{1, 2}};
  exchange_arrays<2>(blocks, level, 2, arrays, momentum, settings);
}

void exchange_arrays_one_layer_2d(const BlockTable& blocks, int level, std::span<FlatArray* const> arrays,
                                  std::span<const std::array<int, 2>> vectors, const ExchangeSettings& settings,
                                  int direction_set) {
  exchange_arrays<2>(blocks, level, 1, arrays, vectors, settings, direction_set);
}

void exchange_arrays_one_layer_3d(const BlockTable& blocks, int level, std::span<FlatArray* const> arrays,
                                  std::span<const std::array<int, 3>> vectors, const ExchangeSettings& settings,
                                  int direction_set) {
  exchange_arrays<3>(blocks, level, 1, arrays, vectors, settings, direction_set);
}

}  // namespace kes::solver::boundary
