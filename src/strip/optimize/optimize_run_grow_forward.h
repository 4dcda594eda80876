// Growing a trial strip forward from a start triangle.

#pragma once

#include <cstdint>

#include "strip/optimize/optimize_run_state.h"

namespace stripconv {

// Grows trial from start, its first entries the corners from rotation on,
// each step leaving by the cheaper of the free exit and the swap, and
// scores it. A trial that cannot score below cutoff stops early with score
// kNoCutoff. Takes a new run.stamp.
void GrowForward(RunState& run, int32_t start, int32_t rotation, double cutoff, Trial& trial);

}  // namespace stripconv
