// The literal strip scheduler, the reference for ScheduleGroup.

#include "strip/reference/strip_reference_scheduler.h"

#include <algorithm>

namespace stripconv {

// Keeps first-seen order and drops repeats, so a vertex that a strip names twice counts as one
// possible miss: 5, 6, 7, 6 gives 5, 6, 7.
static void DistinctVertices(const Strip& strip, std::vector<int32_t>& scratch) {
  scratch.clear();
  for (int32_t vertex : strip.vertices) {
    if (std::find(scratch.begin(), scratch.end(), vertex) == scratch.end()) scratch.push_back(vertex);
  }
}

// Greedy: each round takes the unplaced strip with the fewest misses. The strips stay where they
// are; order[p] is the index of the strip drawn p-th.
int32_t ReferenceScheduleGroup(std::vector<Strip>& strips, std::vector<int32_t>& order, VertexCache& cache) {
  const int32_t n = static_cast<int32_t>(strips.size());
  order.assign(static_cast<std::size_t>(n), -1);
  std::vector<uint8_t> placed(static_cast<std::size_t>(n), 0);
  std::vector<int32_t> scratch;
  int32_t loads = 0;

  for (int32_t p = 0; p < n; ++p) {
    int32_t best = 65535;
    int32_t choice = -1;
    for (int32_t j = 0; j < n; ++j) {
      if (placed[static_cast<std::size_t>(j)]) continue;
      DistinctVertices(strips[static_cast<std::size_t>(j)], scratch);
      // Starts from all distinct vertices and takes off the resident ones: three vertices with one
      // resident leave 2 misses.
      int32_t misses = static_cast<int32_t>(scratch.size());
      for (int32_t vertex : scratch) {
        if (cache.FindResident(vertex) >= 0) --misses;
      }
      // The strict compare settles ties for the lowest index.
      if (misses < best) {
        best = misses;
        choice = j;
      }
    }
    order[static_cast<std::size_t>(p)] = choice;
    placed[static_cast<std::size_t>(choice)] = 1;
    Strip& strip = strips[static_cast<std::size_t>(choice)];
    DrawScheduledStrip(strip, cache, best, [](int32_t, int32_t) {});
    loads += strip.loadCount();
  }
  return loads;
}

}  // namespace stripconv
