#include "solver/boundary/flow_exchange.hpp"

#include "solver/exchange/import.hpp"

namespace kes::solver::boundary {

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

}  // namespace kes::solver::boundary
