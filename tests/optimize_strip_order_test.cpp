#include "strip/optimize/optimize_strip_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "strip/genetic/strip_random.h"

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

// Strips of up to eight entries move; a ninth entry keeps a strip in place.
TEST(PullSmallStripsForward, MovesStripsOfAtMostEightEntries) {
  for (const int32_t entries : {8, 9}) {
    SCOPED_TRACE(entries);
    std::vector<int32_t> leftover = Fresh(0, entries - 1);
    leftover.push_back(300);
    const std::vector<std::vector<int32_t>> order = {Fresh(0, 10), Fresh(100, 40), Fresh(150, 40), leftover};
    OptimizerCache cold, ranCache;
    DrawnRun run = Drawn(order, ranCache);
    ASSERT_EQ(run.strips.back().loads.size(), static_cast<std::size_t>(entries));
    OptimizerCache endCache = ranCache;
    const int64_t loads = PullSmallStripsForward(run.strips, run.cornerVertex, cold, endCache, run.loads);
    EXPECT_EQ(loads, entries == 8 ? run.loads - 7 : run.loads);
    EXPECT_EQ(run.strips[1].corners, entries == 8 ? leftover : order[1]);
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

// The pull written plainly: residency read from the cache itself, and every
// later strip scanned for the vertex. Returns the order of strips kept.
std::vector<std::size_t> PlainPull(const DrawnRun& run, const OptimizerCache& start, int64_t& loads) {
  const std::size_t n = run.strips.size();
  const auto& strips = run.strips;
  const auto small = [&](std::size_t x) { return strips[x].corners.size() <= 8 && !strips[x].loads.empty(); };
  OptimizerCache cache = start;
  std::vector<std::size_t> order;
  std::vector<char> done(n, 0);
  std::vector<std::size_t> checked(n, n);
  int64_t total = 0;
  const auto draw = [&](std::size_t k) {
    std::vector<int32_t> slots;
    std::vector<VertexLoad> drawnLoads;
    cache.Draw(strips[k].corners, slots, drawnLoads);
    total += static_cast<int64_t>(drawnLoads.size());
    order.push_back(k);
    done[k] = 1;
  };
  for (std::size_t k = 0; k < n; ++k) {
    if (done[k]) continue;
    draw(k);
    for (int32_t v : strips[k].corners) {
      for (std::size_t x = k + 1; x < n; ++x) {
        const std::vector<int32_t>& c = strips[x].corners;
        if (!small(x) || done[x] || std::find(c.begin(), c.end(), v) == c.end() || checked[x] == order.size()) continue;
        checked[x] = order.size();
        std::vector<int32_t> distinct = c;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        const auto missing =
            std::count_if(distinct.begin(), distinct.end(), [&](int32_t u) { return cache.Find(u) < 0; });
        if (missing < static_cast<std::ptrdiff_t>(strips[x].loads.size())) draw(x);
      }
    }
  }
  if (total >= loads) {
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
    return order;
  }
  loads = total;
  return order;
}

// 20 to 59 strips of 3 to longest entries over 120 vertices, more than the
// cache holds: many evictions, strips sharing vertices. The same for a seed.
std::vector<std::vector<int32_t>> RandomRun(uint32_t seed, int32_t longest) {
  StripRandom random(seed);
  const auto draw = [&random](int32_t below) { return random.Draw() % below; };
  std::vector<std::vector<int32_t>> order(static_cast<std::size_t>(20 + draw(40)));
  for (auto& strip : order) {
    strip.resize(static_cast<std::size_t>(3 + draw(longest - 2)));
    for (int32_t& v : strip) v = draw(120);
  }
  return order;
}

using PlainOrder = std::vector<std::size_t> (*)(const DrawnRun&, const OptimizerCache&, int64_t&);
using OrderPass = int64_t (*)(std::vector<OptimizedStrip>&, const std::vector<int32_t>&, const OptimizerCache&,
                              OptimizerCache&, int64_t);

// A pass against its plain form over random runs of strips of 3 to longest
// entries: the same order and loads, and the slots and final cache of
// drawing that order afresh. Counts the runs it improved.
void ExpectAgreementOverRandomRuns(uint32_t seeds, int32_t longest, PlainOrder plain, OrderPass pass,
                                   int32_t& changed) {
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(seed);
    const std::vector<std::vector<int32_t>> order = RandomRun(seed, longest);
    OptimizerCache cold, ranCache;
    DrawnRun run = Drawn(order, ranCache);
    int64_t expectedLoads = run.loads;
    const std::vector<std::size_t> expected = plain(run, cold, expectedLoads);
    OptimizerCache endCache = ranCache;
    const int64_t loads = pass(run.strips, run.cornerVertex, cold, endCache, run.loads);
    ASSERT_EQ(loads, expectedLoads);
    ASSERT_EQ(run.strips.size(), expected.size());
    OptimizerCache replay;
    std::vector<std::vector<int32_t>> reordered;
    for (std::size_t k : expected) reordered.push_back(order[k]);
    const DrawnRun again = Drawn(reordered, replay);
    for (std::size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(run.strips[k].corners, order[expected[k]]) << k;
      ASSERT_EQ(run.strips[k].slots, again.strips[k].slots) << k;
    }
    for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
      ASSERT_EQ(endCache.Resident(slot), replay.Resident(slot));
    }
    changed += loads < run.loads ? 1 : 0;
  }
}

// Random runs over a pool of vertices larger than the cache, with strips of
// 3 to 12 entries: many small ones, many evictions, strips sharing vertices.
TEST(PullSmallStripsForward, AgreesWithAPlainPullOverRandomRuns) {
  int32_t changed = 0;
  ExpectAgreementOverRandomRuns(300, 12, PlainPull, PullSmallStripsForward, changed);
  EXPECT_GT(changed, 30) << "runs the pull improved";
}

// count strips of size fresh vertices each, numbered on from first.
std::vector<std::vector<int32_t>> FreshStrips(int32_t first, int32_t count, int32_t size) {
  std::vector<std::vector<int32_t>> strips;
  for (int32_t k = 0; k < count; ++k) strips.push_back(Fresh(first + k * size, size));
  return strips;
}

// A leftover strip on two vertices of the first comes after ten strips of
// fresh vertices that push them out of the cache: drawn right after the
// first it loads two fewer. A run whose strips average more than eight
// entries, the greedy pass's own order, is left alone.
TEST(OrderStripsByMisses, DrawsNextTheStripThatMissesLeastInRunsOfShortStrips) {
  for (const int32_t size : {8, 9}) {
    SCOPED_TRACE(size);
    std::vector<std::vector<int32_t>> order = {Fresh(0, size)};
    const std::vector<std::vector<int32_t>> fresh = FreshStrips(100, 10, size);
    order.insert(order.end(), fresh.begin(), fresh.end());
    std::vector<int32_t> leftover = {1, 0};
    for (int32_t v : Fresh(300, size - 2)) leftover.push_back(v);
    order.push_back(leftover);
    OptimizerCache cold, ranCache;
    DrawnRun run = Drawn(order, ranCache);
    ASSERT_EQ(run.strips.back().loads.size(), static_cast<std::size_t>(size));
    OptimizerCache endCache = ranCache;
    const int64_t loads = OrderStripsByMisses(run.strips, run.cornerVertex, cold, endCache, run.loads);
    std::vector<std::vector<int32_t>> expected = order;
    if (size == 8) {
      expected = {order[0], leftover};
      expected.insert(expected.end(), fresh.begin(), fresh.end());
    }
    OptimizerCache replay;
    const DrawnRun again = Drawn(expected, replay);
    EXPECT_EQ(loads, size == 8 ? run.loads - 2 : run.loads);
    EXPECT_EQ(loads, again.loads);
    ASSERT_EQ(run.strips.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(run.strips[k].corners, expected[k]);
      EXPECT_EQ(run.strips[k].slots, again.strips[k].slots);
    }
    EXPECT_EQ(endCache.Clock(), replay.Clock());
  }
}

// The reordering written plainly: every strip left weighed at every step
// against the cache itself. Returns the order kept and sets loads.
std::vector<std::size_t> PlainOrderByMisses(const DrawnRun& run, const OptimizerCache& start, int64_t& loads) {
  const std::size_t n = run.strips.size();
  OptimizerCache cache = start;
  std::vector<std::size_t> order;
  std::vector<char> done(n, 0);
  int64_t total = 0;
  while (order.size() < n) {
    std::size_t pick = n;
    std::ptrdiff_t fewest = 0;
    for (std::size_t x = 0; x < n; ++x) {
      if (done[x]) continue;
      std::vector<int32_t> distinct = run.strips[x].corners;
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      const auto missing =
          std::count_if(distinct.begin(), distinct.end(), [&](int32_t u) { return cache.Find(u) < 0; });
      if (missing == static_cast<std::ptrdiff_t>(distinct.size())) continue;
      if (pick == n || missing < fewest) {
        pick = x;
        fewest = missing;
      }
    }
    if (pick == n) pick = static_cast<std::size_t>(std::find(done.begin(), done.end(), 0) - done.begin());
    std::vector<int32_t> slots;
    std::vector<VertexLoad> drawnLoads;
    cache.Draw(run.strips[pick].corners, slots, drawnLoads);
    total += static_cast<int64_t>(drawnLoads.size());
    order.push_back(pick);
    done[pick] = 1;
  }
  if (total >= loads) {
    std::iota(order.begin(), order.end(), 0);
    return order;
  }
  loads = total;
  return order;
}

// Random runs of short strips over a pool of vertices larger than the
// cache, as in the pull's test.
TEST(OrderStripsByMisses, AgreesWithAPlainReorderingOverRandomRuns) {
  int32_t changed = 0;
  ExpectAgreementOverRandomRuns(200, 9, PlainOrderByMisses, OrderStripsByMisses, changed);
  EXPECT_GT(changed, 30) << "runs the reordering improved";
}

}  // namespace
}  // namespace stripconv
