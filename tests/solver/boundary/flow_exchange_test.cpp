/*
 * Checks that the flow exchange fills the two ghost layers of linked faces from the cells of the
 * partner face. Each test links faces, fills the state with position-dependent values, keeps a
 * copy and compares the exchanged state with it. The copy is needed because the exchange works in
 * place.
 */
#include <gtest/gtest.h>

#include "../exchange/fixture.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "common/axis_rotation.hpp"

using kes::rotate_x_component;
using kes::rotate_y_component;
using namespace kes::solver;
using namespace kes::solver::boundary;
using kes::solver::testing::flat_size;
using kes::solver::testing::link;
using kes::solver::testing::make_blocks;

namespace {
// The value depends on both the entry and the array, so a copy from a wrong neighbouring cell or a
// wrong variable shows up: entry 0 is 0.8 in rho and 1.1 in rho_u.
void fill(FlowState& f) {
  int a = 0;
  for (FlatArray* arr : {&f.rho, &f.rho_u, &f.rho_v, &f.rho_e, &f.rho_w, &f.p}) {
    ++a;
    for (std::size_t e = 0; e < arr->size(); ++e) (*arr)[e] = 0.5 + 0.01 * double(e) + 0.3 * a;
  }
}
}  // namespace

TEST(FlowExchange, PeriodicLinkTurnsMomentumOnly) {
  BlockTable t = make_blocks({{2, 2, 3}}, false);
  link(t, 1, 5, 1, 6, 3, 4);
  t.face(1, 1).code = 1;  // far field: left alone
  FlowState f;
  f.allocate(flat_size(t) - 1);
  fill(f);
  const FlowState before = f;
  ExchangeSettings s;
  // Four sectors about axis 3 make the periodic step a quarter turn, th below.
  s.nsym = 4;
  s.rotation_axis = 3;
  exchange_flow_3d(t, 1, f, s);
  const LevelBox& b = t.level_box(1, 1);
  const double th = 6.283185307179586 / 4.0;
  for (int d = 1; d <= 2; ++d)
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 2; ++i) {
        // With three cells along k, ghost layers 4 and 5 take cells 1 and 2.
        const Index g = b.index(i, j, 3 + d), src = b.index(i, j, d);  // above face 6, from face 5 (code 3)
        EXPECT_EQ(f.rho[g], before.rho[src]);
        EXPECT_EQ(f.rho_e[g], before.rho_e[src]);
        EXPECT_EQ(f.p[g], before.p[src]);
        const double x = before.rho_u[src], y = before.rho_v[src], z = before.rho_w[src];
        EXPECT_EQ(f.rho_u[g], rotate_x_component(3, x, y, z, th));
        EXPECT_EQ(f.rho_v[g], rotate_y_component(3, x, y, z, th));
        EXPECT_EQ(f.rho_w[g], z);
      }
  // Interior and the far-field ghosts are unchanged.
  for (int k = 1; k <= 3; ++k)
    for (int j = -1; j <= 4; ++j)
      for (int i = -1; i <= 4; ++i) {
        const Index e = b.index(i, j, k);
        EXPECT_EQ(f.rho[e], before.rho[e]);
        EXPECT_EQ(f.rho_u[e], before.rho_u[e]);
      }
}

TEST(FlowExchange, TwoDimensionalLeavesYMomentumAlone) {
  BlockTable t = make_blocks({{3, 2, 1}, {3, 2, 1}}, true);
  link(t, 1, 4, 2, 3);
  FlowState f;
  f.allocate(flat_size(t) - 1);
  fill(f);
  const FlowState before = f;
  exchange_flow_2d(t, 1, f, ExchangeSettings{});
  // Compares the whole array, ghosts included, so a copy of rho_v across the link would fail here.
  EXPECT_EQ(f.rho_v, before.rho_v);
  const LevelBox &A = t.level_box(1, 1), &B = t.level_box(2, 1);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(f.rho_w[A.index(i, 3, 1)], before.rho_w[B.index(i, 1, 1)]);
    // The second ghost layer below block 2 reaches one cell deeper into block 1: j = 0 pairs with
    // j = 2, and j = -1 with j = 1.
    EXPECT_EQ(f.p[B.index(i, -1, 1)], before.p[A.index(i, 1, 1)]);
  }
}
