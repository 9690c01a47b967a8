/*
 * Checks the error path of the 2D and 3D convective flux dispatch, which must throw instead of
 * picking a flux.
 */
#include "solver/residual/convective.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"

namespace {

using kes::SchemeKey;

// Unknown keys, and upwind keys without the upwind settings, end the run.
TEST(ConvectiveDispatch, RefusesUnknownSchemesAndUpwindCallsWithoutSettings) {
  using namespace kes::solver;
  BlockTable blocks;
  FlowState flow;
  CellMetrics metrics;
  ConservedArrays balance;
  central::CentralFluxWorkspace ws;
  for (SchemeKey key : {SchemeKey::VAN, SchemeKey::ROE, SchemeKey::None}) {
    // The {} argument stands for the missing upwind settings, so a known upwind key such as ROE is
    // refused as well.
    EXPECT_THROW(residual::convective_flux_2d(key, blocks, 1, 1, flow, metrics, {}, balance, ws),
                 kes::FatalError);
    EXPECT_THROW(residual::convective_flux_3d(key, blocks, 1, 1, flow, metrics, {}, balance, ws),
                 kes::FatalError);
  }
}

}  // namespace
