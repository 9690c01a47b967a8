#include "solver/exchange/faces.hpp"

namespace kes::solver::exchange {

namespace {

// kLinkTerms[F - 1][F' - 1] = the neighbour cell's (i', j', k') in the code of link_term().
constexpr int kLinkTerms[6][6][3] = {
    // receiving face 1: ghost (1 - d, j, k)
    {{+4, -2, +3}, {-4, +2, +3}, {+2, +4, +3}, {-2, -4, +3}, {+3, +2, +4}, {-3, +2, -4}},
    // receiving face 2: ghost (NI + d, j, k)
    {{+4, +2, +3}, {-4, -2, +3}, {-2, +4, +3}, {+2, -4, +3}, {-3, +2, +4}, {+3, +2, -4}},
    // receiving face 3: ghost (i, 1 - d, k)
    {{+4, +1, +3}, {-4, -1, +3}, {-1, +4, +3}, {+1, -4, +3}, {-1, -3, +4}, {+1, -3, -4}},
    // receiving face 4: ghost (i, NJ + d, k)
    {{+4, -1, +3}, {-4, +1, +3}, {+1, +4, +3}, {-1, -4, +3}, {+1, -3, +4}, {-1, -3, -4}},
    // receiving face 5: ghost (i, j, 1 - d)
    {{+4, +2, +1}, {-4, +2, -1}, {-1, +4, -2}, {+1, -4, -2}, {-1, +2, +4}, {+1, +2, -4}},
    // receiving face 6: ghost (i, j, NK + d)
    {{+4, +2, -1}, {-4, +2, +1}, {+1, +4, -2}, {-1, -4, -2}, {+1, +2, +4}, {-1, +2, -4}},
};

}  // namespace

int link_term(int face, int neighbour_face, int neighbour_axis) {
  return kLinkTerms[face - 1][neighbour_face - 1][neighbour_axis];
}

std::array<int, 3> link_source_cell(int face, int neighbour_face, const std::array<int, 3>& ghost,
                                    int d, const std::array<int, 3>& neighbour_counts) {
  std::array<int, 3> c{};
  for (int a = 0; a < 3; ++a) {
    const int term = kLinkTerms[face - 1][neighbour_face - 1][a];
    const int src = term < 0 ? -term : term;
    const int value = src == 4 ? d : ghost[src - 1];
    c[a] = term < 0 ? neighbour_counts[a] + 1 - value : value;
  }
  return c;
}

}  // namespace kes::solver::exchange
