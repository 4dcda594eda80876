// A greedy pass's view of the cached vertices: which are resident, in what
// order they were used, and which slots loads take next.

#pragma once

#include "strip/optimize/optimize_run_state.h"

namespace stripconv {

// Marks the vertices of residentOrder resident, with their last use.
void MarkResident(RunState& run);

// After a strip is drawn: the slots it touched hold its vertices, used
// last, ahead of the others in their old order; the marks follow, so that
// MarkResident is needed only at the start.
void UpdateResidents(RunState& run, const OptimizedStrip& strip);

// The slots in the order loads take them: least recently used first, the
// lowest slot on ties; each with its local vertex, or -1 for an empty slot
// or a vertex of another group.
void OrderEvictions(RunState& run);

}  // namespace stripconv
