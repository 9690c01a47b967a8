#pragma once
// `kestranpost`: from `kestran.conf`, the grid and one solution dump to `flowfield.plt` and one
// `flowNNN.vtk` per block.
#include "common/console.hpp"

namespace kes::post {

// The whole program, run in the current folder. Bad input ends it with a kes::FatalError.
void postprocess_main(Console& console);

}  // namespace kes::post
