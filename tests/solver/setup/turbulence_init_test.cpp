// The turbulence initial values: a new Spalart-Allmaras run sets the free stream on the finest
// interior cells; a restart (whose dumps hold no turbulence arrays) sets it everywhere; other
// methods start from zero.
#include <gtest/gtest.h>

#include "solver/core/layout.hpp"
#include "solver/setup/initial_state.hpp"

namespace {

using namespace kes;
using namespace kes::solver;

struct Table {
  BlockTable blocks;
  ViscousArrays v;
};

Table two_level_table() {
  Table t;
  BlockTable& b = t.blocks;
  b.nblock = 1;
  b.nmesh = 2;
  b.two_d = true;
  b.faces.resize(1);
  b.levels.resize(1);
  b.block_order = {1};
  b.levels[0] = level_slots(9, 5, 1, true);
  t.v.allocate(assign_box_offsets(b));
  for (FlatArray* a : {&t.v.nu_tilde, &t.v.rho_nu_tilde, &t.v.eddy_viscosity})
    std::fill(a->begin(), a->end(), -1.0);
  return t;
}

TEST(TurbulenceInitialValues, NewRunRestartAndOtherMethods) {
  ControlSettings s;
  s.method = MethodKey::TURB;
  s.turbulence_model = TurbulenceModelKey::SPAALL;
  {  // a new run: the finest interior cells only
    Table t = two_level_table();
    setup::init_turbulence(s, t.blocks, t.v);
    const LevelBox& fine = t.blocks.level_box(1, 1);
    EXPECT_EQ(t.v.nu_tilde[fine.index(3, 2, 1)], 3.0);
    EXPECT_EQ(t.v.rho_nu_tilde[fine.index(3, 2, 1)], 3.0);
    EXPECT_EQ(t.v.eddy_viscosity[fine.index(3, 2, 1)], 0.21043825715555026);
    EXPECT_EQ(t.v.rho_nu_tilde[fine.index(0, 2, 1)], -1.0);
    EXPECT_EQ(t.v.rho_nu_tilde[t.blocks.level_box(1, 2).index(1, 1, 1)], -1.0);
  }
  {  // a restart: every entry, ghosts and coarse levels included
    Table t = two_level_table();
    setup::init_turbulence(s, t.blocks, t.v, true);
    for (std::size_t n = 0; n < t.v.rho_nu_tilde.size(); ++n) {
      ASSERT_EQ(t.v.nu_tilde[n], 3.0);
      ASSERT_EQ(t.v.rho_nu_tilde[n], 3.0);
      ASSERT_EQ(t.v.eddy_viscosity[n], 0.21043825715555026);
    }
  }
  {  // laminar: zero everywhere
    Table t = two_level_table();
    s.method = MethodKey::LAMR;
    setup::init_turbulence(s, t.blocks, t.v);
    for (double q : t.v.rho_nu_tilde) ASSERT_EQ(q, 0.0);
  }
}

}  // namespace
