#pragma once
// Hand-built block tables for the multigrid kernels: the exchange tests' tables (boxes of every
// level back to back) with every face a far-field face, and the flat size of their arrays.
#include <array>
#include <vector>

#include "../exchange/fixture.hpp"

namespace kes::solver::testing {

inline BlockTable far_field_blocks(const std::vector<std::array<int, 3>>& dims, int nmesh,
                                   bool two_d, Index* nijknb = nullptr) {
  BlockTable t = make_blocks(dims, two_d, nmesh);
  for (int b = 1; b <= t.nblock; ++b)
    for (int f = 1; f <= 6; ++f) t.face(b, f).code = 1;
  if (nijknb) *nijknb = flat_size(t) - 1;
  return t;
}

}  // namespace kes::solver::testing
