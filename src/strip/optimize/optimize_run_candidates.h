// The start triangles that a greedy pass tries for its next strip.

#pragma once

#include <cstdint>
#include <vector>

#include "strip/optimize/optimize_run_state.h"

namespace stripconv {

// A candidate start's rank as two words that compare in order: most
// resident corners, most recently used, fewest free neighbours, lowest
// number. None of the four is negative.
struct RankedStart {
  uint64_t high, low;
  static RankedStart Of(int32_t resident, int32_t recency, int32_t valence, int32_t t) {
    return {(static_cast<uint64_t>(3 - resident) << 32) |
                static_cast<uint32_t>(std::numeric_limits<int32_t>::max() - recency),
            (static_cast<uint64_t>(static_cast<uint32_t>(valence)) << 32) | static_cast<uint32_t>(t)};
  }
  int32_t T() const { return static_cast<int32_t>(low & 0xffffffffu); }
  bool operator<(const RankedStart& other) const { return high != other.high ? high < other.high : low < other.low; }
};

// Candidate starts ranked per strip; beyond this many per start wanted the
// scan stops, which only a mesh with very many triangles per vertex reaches.
inline constexpr int32_t kVisitsPerCandidate = 8;

// Writes to out up to params.candidates unused triangles on resident
// vertices, best RankedStart first; or, with none, the unused triangles with
// the fewest free neighbours, lowest first. ranked is scratch.
void GatherCandidates(RunState& run, std::vector<RankedStart>& ranked, std::vector<int32_t>& out);

}  // namespace stripconv
