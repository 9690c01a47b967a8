#pragma once
// The position of an entry in the flat per-cell arrays (level_box.hpp), and counts of entries.
#include <cstdint>

namespace kes::solver {

using Index = std::int64_t;

}  // namespace kes::solver
