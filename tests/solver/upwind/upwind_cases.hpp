#pragma once
// The hand-built grids of the central-scheme tests, under the names the upwind tests use.
#include "cases.hpp"

namespace kes::solver::upwind::testing {

using central::testing::BlockSpec;
using central::testing::build_case;
using central::testing::Case;
using central::testing::code;
using central::testing::link;
using central::testing::Mapping;
using central::testing::Primitive;
using central::testing::Vec;

}  // namespace kes::solver::upwind::testing
