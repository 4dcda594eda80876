#include "strip/optimize_strip_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace stripconv {
namespace {

// Strips over vertices numbered as their corners.
struct DrawnRun {
  std::vector<OptimizedStrip> strips;
  std::vector<int32_t> cornerVertex;
  int64_t loads = 0;
};

// Draws the strips in the order given from a cold cache, as a run would.
DrawnRun Drawn(const std::vector<std::vector<int32_t>>& strips, OptimizerCache& cache) {
  DrawnRun run;
  int32_t top = 0;
  for (const auto& s : strips) {
    for (int32_t c : s) top = std::max(top, c + 1);
  }
  run.cornerVertex.resize(static_cast<std::size_t>(top));
  std::iota(run.cornerVertex.begin(), run.cornerVertex.end(), 0);
  for (const auto& s : strips) {
    OptimizedStrip strip;
    strip.corners = s;
    cache.Draw(s, strip.slots, strip.loads);
    run.loads += static_cast<int64_t>(strip.loads.size());
    run.strips.push_back(std::move(strip));
  }
  return run;
}

std::vector<int32_t> Fresh(int32_t first, int32_t count) {
  std::vector<int32_t> v(static_cast<std::size_t>(count));
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(PullSmallStripsForward, DrawsALeftoverTriangleWhileItsVerticesAreResident) {
  // A leftover triangle on vertices 2 and 3 of the first strip comes after
  // two long strips of fresh vertices have pushed them out of the cache.
  const std::vector<std::vector<int32_t>> order = {{0, 1, 2, 3}, Fresh(10, 40), Fresh(50, 40), {3, 2, 200}};
  OptimizerCache cold, ranCache;
  DrawnRun run = Drawn(order, ranCache);
  ASSERT_EQ(run.strips.back().loads.size(), 3u);
  OptimizerCache endCache = ranCache;
  const int64_t loads = PullSmallStripsForward(run.strips, run.cornerVertex, cold, endCache, run.loads);
  EXPECT_EQ(loads, run.loads - 2);

  // Right after the strip it shares its vertices with, and every strip's
  // slots and loads those of drawing the new order afresh.
  OptimizerCache replay;
  const DrawnRun expected = Drawn({order[0], order[3], order[1], order[2]}, replay);
  ASSERT_EQ(run.strips.size(), expected.strips.size());
  for (std::size_t k = 0; k < run.strips.size(); ++k) {
    EXPECT_EQ(run.strips[k].corners, expected.strips[k].corners);
    EXPECT_EQ(run.strips[k].slots, expected.strips[k].slots);
    EXPECT_EQ(run.strips[k].loads.size(), expected.strips[k].loads.size());
  }
  EXPECT_EQ(loads, expected.loads);
  EXPECT_EQ(endCache.Clock(), replay.Clock());
  for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
    EXPECT_EQ(endCache.Resident(slot), replay.Resident(slot));
  }
}

TEST(PullSmallStripsForward, KeepsTheOrderWhenNothingLoadsLess) {
  // Resident throughout, or with nothing before to share: no strip moves.
  const std::vector<std::vector<std::vector<int32_t>>> cases = {
      {{0, 1, 2, 3}, Fresh(10, 20), {3, 2, 200}},
      {Fresh(10, 40), {0, 1, 2}, Fresh(50, 40), {3, 4, 5}},
      {{0, 1, 2}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    OptimizerCache cold, ranCache;
    DrawnRun run = Drawn(cases[c], ranCache);
    const std::vector<OptimizedStrip> before = run.strips;
    OptimizerCache endCache = ranCache;
    EXPECT_EQ(PullSmallStripsForward(run.strips, run.cornerVertex, cold, endCache, run.loads), run.loads);
    ASSERT_EQ(run.strips.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
      EXPECT_EQ(run.strips[k].corners, before[k].corners);
      EXPECT_EQ(run.strips[k].slots, before[k].slots);
    }
    EXPECT_EQ(endCache.Clock(), ranCache.Clock());
  }
}

}  // namespace
}  // namespace stripconv
