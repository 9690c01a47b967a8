#pragma once
// Node values as the mean of the eight cells that meet at each node.
#include "post/fields.hpp"

namespace kes::post {

void average_cells_to_nodes(const BlockArray& cell, const BlockDims& dims, BlockArray& node);

}  // namespace kes::post
