// --optimize's last passes over a run: its strips reordered against the simulated cache.

#pragma once

#include <cstdint>
#include <vector>

#include "strip/optimize/optimize_cache.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv {

// Draws a run's strips again from startCache, pulling each small strip
// forward to the first point, after a strip that shares a vertex with it,
// where it loads fewer vertices than it did in its own place. Keeps the new
// order, with its slots, loads and final cache, only if it loads fewer in
// all; returns the loads of the order kept.
int64_t PullSmallStripsForward(std::vector<OptimizedStrip>& strips, const std::vector<int32_t>& cornerVertex,
                               const OptimizerCache& startCache, OptimizerCache& endCache, int64_t loads);

// Draws a run's strips again from startCache, each time choosing as the
// next strip the one that shares a resident vertex and would load the
// fewest vertices now (the earliest on ties), or the earliest left when
// none shares one. Keeps the new order, with its slots, loads and final
// cache, only if it loads fewer in all; returns the loads of the order
// kept.
int64_t OrderStripsByMisses(std::vector<OptimizedStrip>& strips, const std::vector<int32_t>& cornerVertex,
                            const OptimizerCache& startCache, OptimizerCache& endCache, int64_t loads);

// Draws strips that carry corners only, from cache, in the order by misses
// as above, and advances the cache past them; returns their loads.
int64_t DrawStripsByMisses(std::vector<OptimizedStrip>& strips, const std::vector<int32_t>& cornerVertex,
                           OptimizerCache& cache);

}  // namespace stripconv
