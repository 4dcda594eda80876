// Growing a trial strip backward from its first triangle.

#pragma once

#include "strip/optimize/optimize_run_state.h"

namespace stripconv {

// Grows the trial at its first triangle too, so that a strip started inside
// a region does not stop short on the side it came from, and cuts the
// growth back to its cheapest length per triangle. A trial that grows
// keeps its links and is rescored; one that does not keeps its score.
// Takes new run.stamps.
void ExtendBackward(RunState& run, Trial& trial);

}  // namespace stripconv
