#pragma once
// Two blocks of a started-up run joined across i by a conforming non-matching interface whose
// files inject the facing cells, for runs compared with the same blocks joined by a plain link.
#include <array>

#include "../boundary/injection.hpp"
#include "run_fixture.hpp"
#include "solver/boundary/interface_tags.hpp"

namespace kes::solver::testing {

// Writes the interface files of interface 101 between the i-max face of block 1 and the i-min
// face of block 2 (see join_blocks_across_i) on two levels, and sets the run up to interpolate
// through them in interface `mode` (1 global, 2 local).
inline void set_up_conforming_interface(SolverContext& ctx, int mode) {
  using injection::Donor;
  // Ghost cell (N + d) of block 1 takes cell d of block 2 and the other way round.
  const auto donor = [&](int level, int b, int, const std::array<int, 3>& g, int d) {
    std::array<int, 3> c = g;
    c[0] = b == 1 ? d : ctx.blocks.level_box(1, level).ni + 1 - d;
    return Donor{b == 1 ? 2 : 1, b == 1 ? IMin : IMax, c};
  };
  injection::write_injection(ctx.blocks, 2, 2, 1, {{101, {{1, IMax}}, {{2, IMin}}}}, donor);
  ctx.sizes.interface_mode = mode;
  ctx.interface.point_depth = 2;
  ctx.interface.local_stack_count = 1;
  boundary::setup_interfaces(ctx.blocks, 2, 1, mode, 2, ctx.interface_tags);
}

}  // namespace kes::solver::testing
