#pragma once
// Kept only for solver/exchange/import.cpp, which is being changed on another branch: the axis
// rotation of vector components is common/axis_rotation.hpp, and this header goes once that file
// includes it directly.
#include "common/axis_rotation.hpp"
