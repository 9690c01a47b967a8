#include "solver/core/context.hpp"

namespace kes::solver {

void SolverContext::allocate_fields() {
  const Index n = sizes.nijknb;
  grid.allocate(n);
  local_time_step.assign(static_cast<std::size_t>(n + 1), 0.0);
  flow.allocate(n);
  metrics.allocate(n);
  time_levels.allocate(n);
  viscous.allocate(sizes.nvisc);
  const auto points = static_cast<std::size_t>(sizes.nloadpts > 0 ? sizes.nloadpts : 0);
  load_mesh.x.assign(points, 0.0);
  load_mesh.y.assign(points, 0.0);
  load_mesh.z.assign(points, 0.0);
  interface_tags.count.assign(static_cast<std::size_t>(sizes.nproc), 0);
  interface_tags.number.assign(static_cast<std::size_t>(sizes.nproc),
                               std::vector<int>(static_cast<std::size_t>(sizes.ntag), 0));
  interface_tags.side = interface_tags.number;
}

}  // namespace kes::solver
