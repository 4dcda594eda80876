// The score of a trial strip: entries and weighted loads per triangle, with
// the charges for the triangles and vertices it would strand.

#pragma once

#include <cstdint>

#include "strip/optimize/optimize_run_state.h"

namespace stripconv {

// Reads the trial's marks under run.stamp. A score at or above cutoff
// before the charges is returned without them.
double ScoreTrial(RunState& run, const Trial& trial, double cutoff = kNoCutoff);

// Free triangles whose every free neighbour is in the trial strip; 0 when
// orphans cost nothing.
int32_t CountOrphans(RunState& run, const Trial& trial);

// Vertices with one or two unused triangles left that the trial's loads
// would evict: each is likely to be loaded again for very little. Needs
// OrderEvictions.
int32_t CountEvictedNearlyDone(RunState& run, const Trial& trial);

}  // namespace stripconv
