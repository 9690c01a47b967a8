#include "solver/boundary/flow_exchange.hpp"

#include <vector>

#include "solver/exchange/import.hpp"

namespace kes::solver::boundary {

namespace {

// N: the components of a vector, 2 on a two-dimensional grid, 3 otherwise.
template <int N>
void exchange_arrays_one_layer(const BlockTable& blocks, int level, std::span<FlatArray* const> arrays,
                               std::span<const std::array<int, N>> vectors, const ExchangeSettings& settings) {
  const int nvar = static_cast<int>(arrays.size());
  if (settings.interfaces.mode > 0) {
    const std::vector<const FlatArray*> pack(arrays.begin(), arrays.end());
    if constexpr (N == 2) {
      write_interface_donors_2d(blocks, level, pack, settings.interfaces);
      interpolate_interface_halos_2d(blocks, level, nvar, 1, settings.interfaces);
    } else {
      write_interface_donors_3d(blocks, level, pack, settings.interfaces);
      interpolate_interface_halos_3d(blocks, level, nvar, 1, settings.interfaces);
    }
  }
  exchange::ImportSettings s;
  s.depth = 1;
  s.interface_switch = settings.interfaces.mode;
  s.halo_record_length = nvar;
  s.nsym = settings.nsym;
  s.rotation_axis = settings.rotation_axis;
  std::vector<char> in_vector(arrays.size(), 0);
  for (const std::array<int, N>& v : vectors) {
    s.value_index.clear();
    for (int p : v) {
      s.value_index.push_back(p + 1);
      in_vector[static_cast<std::size_t>(p)] = 1;
    }
    if constexpr (N == 2)
      exchange::import_halo_vectors_2d(blocks, level, *arrays[v[0]], *arrays[v[1]], s);
    else
      exchange::import_halo_vectors_3d(blocks, level, *arrays[v[0]], *arrays[v[1]], *arrays[v[2]], s);
  }
  std::vector<FlatArray*> scalars;
  s.value_index.clear();
  for (int p = 0; p < nvar; ++p)
    if (!in_vector[static_cast<std::size_t>(p)]) {
      scalars.push_back(arrays[static_cast<std::size_t>(p)]);
      s.value_index.push_back(p + 1);
    }
  if (scalars.empty()) return;
  if constexpr (N == 2)
    exchange::import_halo_scalars_2d(blocks, level, scalars, s);
  else
    exchange::import_halo_scalars_3d(blocks, level, scalars, s);
}

}  // namespace

void exchange_flow_3d(const BlockTable& blocks, int level, FlowState& flow, const ExchangeSettings& settings) {
  constexpr int nvar = 6;
  if (settings.interfaces.mode > 0) {
    const FlatArray* pack[nvar] = {&flow.rho, &flow.rho_u, &flow.rho_v, &flow.rho_w, &flow.rho_e, &flow.p};
    write_interface_donors_3d(blocks, level, pack, settings.interfaces);
    interpolate_interface_halos_3d(blocks, level, nvar, 2, settings.interfaces);
  }
  exchange::ImportSettings s;
  s.depth = 2;
  s.interface_switch = settings.interfaces.mode;
  s.halo_record_length = nvar;
  s.nsym = settings.nsym;
  s.rotation_axis = settings.rotation_axis;
  s.value_index = {2, 3, 4};
  exchange::import_halo_vectors_3d(blocks, level, flow.rho_u, flow.rho_v, flow.rho_w, s);
  s.value_index = {1, 5, 6};
  exchange::import_halo_scalars_3d(blocks, level, {&flow.rho, &flow.rho_e, &flow.p}, s);
}

void exchange_flow_2d(const BlockTable& blocks, int level, FlowState& flow, const ExchangeSettings& settings) {
  constexpr int nvar = 5;
  if (settings.interfaces.mode > 0) {
    const FlatArray* pack[nvar] = {&flow.rho, &flow.rho_u, &flow.rho_w, &flow.rho_e, &flow.p};
    write_interface_donors_2d(blocks, level, pack, settings.interfaces);
    interpolate_interface_halos_2d(blocks, level, nvar, 2, settings.interfaces);
  }
  exchange::ImportSettings s;
  s.depth = 2;
  s.interface_switch = settings.interfaces.mode;
  s.halo_record_length = nvar;
  s.nsym = settings.nsym;
  s.rotation_axis = settings.rotation_axis;
  s.value_index = {2, 3};
  exchange::import_halo_vectors_2d(blocks, level, flow.rho_u, flow.rho_w, s);
  s.value_index = {1, 4, 5};
  exchange::import_halo_scalars_2d(blocks, level, {&flow.rho, &flow.rho_e, &flow.p}, s);
}

void exchange_arrays_one_layer_2d(const BlockTable& blocks, int level, std::span<FlatArray* const> arrays,
                                  std::span<const std::array<int, 2>> vectors, const ExchangeSettings& settings) {
  exchange_arrays_one_layer<2>(blocks, level, arrays, vectors, settings);
}

void exchange_arrays_one_layer_3d(const BlockTable& blocks, int level, std::span<FlatArray* const> arrays,
                                  std::span<const std::array<int, 3>> vectors, const ExchangeSettings& settings) {
  exchange_arrays_one_layer<3>(blocks, level, arrays, vectors, settings);
}

}  // namespace kes::solver::boundary
