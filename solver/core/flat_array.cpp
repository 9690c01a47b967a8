/*
 * Ors the bit patterns of the entries together, so -0.0 counts as non-zero and an empty range as
 * zero.
 */
#include "solver/core/flat_array.hpp"

#include <bit>
#include <cstdint>

#include "solver/core/row_kernel.hpp"

namespace kes::solver {

KES_ROW_KERNEL
bool zero_bits(const double* __restrict a, std::size_t n) {
  std::uint64_t bits = 0;
  for (std::size_t e = 0; e < n; ++e) bits |= std::bit_cast<std::uint64_t>(a[e]);
  return bits == 0;
}

}  // namespace kes::solver
