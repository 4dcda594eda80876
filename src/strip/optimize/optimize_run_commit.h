// Drawing the chosen trial strip: the run's marks, counts and cache after it.

#pragma once

#include "strip/optimize/optimize_run_state.h"

namespace stripconv {

// Marks the trial's triangles used, draws its entries through the cache and
// appends the strip.
void Commit(RunState& run, const Trial& trial);

}  // namespace stripconv
