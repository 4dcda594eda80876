// The joining of a run's strips at their ends: the entries of a chain, joins within
// the strip length, and joins undone where they cost more.

#include "strip/optimize/optimize_strip_join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "fixtures/strip_meshes.h"

namespace stripconv {
namespace {

using Chain = std::vector<CornerTriangle>;

template <typename Tris>
Chain ChainOf(const Tris& tris, std::size_t from, std::size_t to) {
  return Chain(tris.begin() + static_cast<std::ptrdiff_t>(from), tris.begin() + static_cast<std::ptrdiff_t>(to));
}

Chain Turned(Chain chain) {
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::vector<int32_t> EntriesOf(const Chain& chain) {
  std::vector<int32_t> entries;
  ChainStripEntries(chain, entries);
  return entries;
}

// Each triangle rotated to its smallest corner, which keeps its winding.
std::vector<CornerTriangle> Canonical(std::vector<CornerTriangle> tris) {
  for (CornerTriangle& t : tris) std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  std::sort(tris.begin(), tris.end());
  return tris;
}

// A run of the chains' strips drawn in order from a cold cache; corner c
// is vertex cornerVertex[c].
GroupRunResult Drawn(const std::vector<Chain>& chains, const std::vector<int32_t>& cornerVertex) {
  GroupRunResult run;
  std::vector<int32_t> vertices;
  for (const Chain& chain : chains) {
    OptimizedStrip strip;
    strip.corners = EntriesOf(chain);
    vertices.clear();
    for (int32_t c : strip.corners) vertices.push_back(cornerVertex[static_cast<std::size_t>(c)]);
    run.cache.Draw(vertices, strip.slots, strip.loads);
    run.entries += static_cast<int64_t>(strip.corners.size());
    run.loads += static_cast<int64_t>(strip.loads.size());
    run.strips.push_back(std::move(strip));
  }
  return run;
}

std::vector<int32_t> Identity(int32_t count) {
  std::vector<int32_t> v(static_cast<std::size_t>(count));
  std::iota(v.begin(), v.end(), 0);
  return v;
}

// The strips draw exactly the triangles given, each once in its winding,
// within the strip length, and carry the slots, loads and cache of drawing
// them afresh in their order.
void ExpectSoundRun(const GroupRunResult& run, const std::vector<CornerTriangle>& triangles,
                    const std::vector<int32_t>& cornerVertex) {
  std::vector<CornerTriangle> drawn;
  OptimizerCache cache;
  int64_t entries = 0, loads = 0;
  for (const OptimizedStrip& strip : run.strips) {
    EXPECT_LE(strip.corners.size(), static_cast<std::size_t>(kMaxStripLength));
    const std::vector<CornerTriangle> t = StripTriangles(strip.corners);
    drawn.insert(drawn.end(), t.begin(), t.end());
    std::vector<int32_t> vertices, slots;
    std::vector<VertexLoad> fresh;
    for (int32_t c : strip.corners) vertices.push_back(cornerVertex[static_cast<std::size_t>(c)]);
    cache.Draw(vertices, slots, fresh);
    EXPECT_EQ(strip.slots, slots);
    EXPECT_EQ(strip.loads.size(), fresh.size());
    entries += static_cast<int64_t>(strip.corners.size());
    loads += static_cast<int64_t>(fresh.size());
  }
  EXPECT_EQ(Canonical(drawn), Canonical(triangles));
  EXPECT_EQ(run.entries, entries);
  EXPECT_EQ(run.loads, loads);
  EXPECT_EQ(run.cache.Clock(), cache.Clock());
  for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot)
    EXPECT_EQ(run.cache.Resident(slot), cache.Resident(slot));
}

// Each triangle rotated to its smallest corner, in order.
Chain Rotated(Chain chain) {
  for (CornerTriangle& t : chain) std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  return chain;
}

// Grid(3, 2) from its first triangle along the first row, then back along
// the second: the turn at the row's end goes round a vertex, a swap at each
// of its three triangles.
Chain GridTurn() {
  const std::vector<fixtures::Tri> g = fixtures::Grid(3, 2);
  return {g[0], g[1], g[2], g[3], g[4], g[5], g[10], g[9], g[8], g[7], g[6]};
}

// Drawing a chain: its triangles back in order and winding, one entry per
// triangle after the first two, and a swap only where the edge left by
// lacks the newest entry.
TEST(ChainStripEntries, DrawsTheChainInOrderWithTheFewestSwaps) {
  struct Case {
    const char* name;
    Chain chain;
    std::size_t entries;
  };
  const Case cases[] = {
      {"one triangle", ChainOf(fixtures::Ribbon(1), 0, 1), 3},
      {"ribbon", ChainOf(fixtures::Ribbon(9), 0, 9), 11},
      {"ribbon turned round", Turned(ChainOf(fixtures::Ribbon(8), 0, 8)), 10},
      {"fan", ChainOf(fixtures::Fan(5), 0, 5), 9},
      {"turning into the next row", GridTurn(), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int32_t> entries = EntriesOf(c.chain);
    EXPECT_EQ(entries.size(), c.entries);
    EXPECT_EQ(Rotated(StripTriangles(entries)), Rotated(c.chain));
  }
}

// Strips whose ends meet become one, turned round as needed, through a
// lone triangle between them, or across a turn that costs a swap; a join
// that saves nothing, a uv seam (the same vertices, other corners) and the
// strip length keep them apart. Each case's run also holds ten lone
// triangles far off, as a level's run would, so that its strips are short
// on average; a run of long strips is left alone.
TEST(JoinStripEnds, JoinsStripsWhoseEndsMeetWithinTheLength) {
  const std::vector<fixtures::Tri> ribbon = fixtures::Ribbon(61);
  const std::vector<fixtures::Tri> fan = fixtures::Fan(6);
  // The second half of the ribbon on corners of their own over the same vertices.
  std::vector<fixtures::Tri> seamed = ribbon;
  std::vector<int32_t> seamedVertex = Identity(200);
  for (std::size_t t = 4; t < 8; ++t) {
    for (int32_t& c : seamed[t]) c += 100;
  }
  for (std::size_t c = 100; c < 200; ++c) seamedVertex[c] = static_cast<int32_t>(c - 100);
  struct Case {
    const char* name;
    std::vector<Chain> strips;
    std::vector<int32_t> cornerVertex;
    std::size_t strips_after;
    int64_t entries_after;
  };
  const Case cases[] = {
      {"end to start", {ChainOf(ribbon, 0, 4), ChainOf(ribbon, 4, 8)}, Identity(200), 1, 10},
      {"start to start", {Turned(ChainOf(ribbon, 0, 4)), ChainOf(ribbon, 4, 8)}, Identity(200), 1, 10},
      {"end to end", {ChainOf(ribbon, 0, 4), Turned(ChainOf(ribbon, 4, 8))}, Identity(200), 1, 10},
      {"later strip first", {ChainOf(ribbon, 4, 8), ChainOf(ribbon, 0, 4)}, Identity(200), 1, 10},
      {"a lone bridge triangle",
       {ChainOf(ribbon, 0, 6), Turned(ChainOf(ribbon, 7, 12)), ChainOf(ribbon, 6, 7)},
       Identity(200),
       1,
       14},
      {"a fan drawn the shorter way round", {Turned(ChainOf(fan, 1, 3)), ChainOf(fan, 0, 1)}, Identity(200), 1, 5},
      {"a fan's lone end triangle, after a swap", {ChainOf(fan, 0, 1), ChainOf(fan, 1, 4)}, Identity(200), 1, 7},
      {"fan halves, no cheaper as one", {ChainOf(fan, 0, 3), ChainOf(fan, 3, 6)}, Identity(200), 2, 10},
      {"a uv seam between them", {ChainOf(seamed, 0, 4), ChainOf(seamed, 4, 8)}, seamedVertex, 2, 12},
      {"62 entries exactly", {ChainOf(ribbon, 0, 30), ChainOf(ribbon, 30, 60)}, Identity(200), 1, 62},
      {"63 entries", {ChainOf(ribbon, 0, 30), ChainOf(ribbon, 30, 61)}, Identity(200), 2, 65},
  };
  constexpr int32_t kLoneTriangles = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Chain> strips = c.strips;
    std::vector<int32_t> cornerVertex = c.cornerVertex;
    for (int32_t k = 0; k < kLoneTriangles; ++k) {
      const int32_t first = static_cast<int32_t>(cornerVertex.size());
      strips.push_back({{first, first + 1, first + 2}});
      for (int32_t i = 0; i < 3; ++i) cornerVertex.push_back(first + i);
    }
    GroupRunResult run = Drawn(strips, cornerVertex);
    std::vector<CornerTriangle> triangles;
    for (const Chain& chain : strips) triangles.insert(triangles.end(), chain.begin(), chain.end());
    JoinStripEnds(run, cornerVertex, OptimizerCache{}, 4.0);
    EXPECT_EQ(run.strips.size(), c.strips_after + kLoneTriangles);
    EXPECT_EQ(run.entries, c.entries_after + 3 * kLoneTriangles);
    ExpectSoundRun(run, triangles, cornerVertex);
  }
  // Two halves of a ribbon alone: strips of 20 entries on average join,
  // of 21 do not.
  for (const std::size_t half : {18, 19}) {
    SCOPED_TRACE(half);
    GroupRunResult run = Drawn({ChainOf(ribbon, 0, half), ChainOf(ribbon, half, 2 * half)}, Identity(200));
    JoinStripEnds(run, Identity(200), OptimizerCache{}, 4.0);
    EXPECT_EQ(run.strips.size(), half == 18 ? 1u : 2u);
  }
}

// The joined strip is drawn where the earlier of the two was, and a strip
// between them keeps its place after it.
TEST(JoinStripEnds, DrawsTheJoinedStripInTheEarlierPlace) {
  const std::vector<fixtures::Tri> ribbon = fixtures::Ribbon(8);
  const std::vector<fixtures::Tri> apart = {{50, 51, 52}};
  const std::vector<Chain> strips = {ChainOf(ribbon, 0, 4), ChainOf(apart, 0, 1), ChainOf(ribbon, 4, 8)};
  GroupRunResult run = Drawn(strips, Identity(60));
  JoinStripEnds(run, Identity(60), OptimizerCache{}, 4.0);
  ASSERT_EQ(run.strips.size(), 2u);
  EXPECT_EQ(StripTriangles(run.strips[0].corners).size(), 8u);
  EXPECT_EQ(run.strips[1].corners, (std::vector<int32_t>{50, 51, 52}));
}

// A join is kept only where it costs less. Drawn early, the second half of
// a ribbon would lose its vertices to a long strip before a strip on the
// same vertices (across a uv seam) comes: its loads again outweigh the
// entries saved, unless loads cost nothing.
TEST(JoinStripEnds, KeepsTheRunWhereTheJoinCostsMore) {
  const std::vector<fixtures::Tri> ribbon = fixtures::Ribbon(8);
  std::vector<fixtures::Tri> filler = fixtures::Ribbon(58);
  std::vector<fixtures::Tri> seamed = ribbon;
  std::vector<int32_t> cornerVertex = Identity(400);
  for (fixtures::Tri& t : filler) {
    for (int32_t& c : t) c += 100;
  }
  for (fixtures::Tri& t : seamed) {
    for (int32_t& c : t) c += 300;
  }
  for (std::size_t c = 300; c < 400; ++c) cornerVertex[c] = static_cast<int32_t>(c - 300);
  const std::vector<Chain> strips = {ChainOf(ribbon, 0, 4), ChainOf(filler, 0, 58), ChainOf(ribbon, 4, 8),
                                     ChainOf(seamed, 4, 8)};
  const GroupRunResult before = Drawn(strips, cornerVertex);
  for (const double weight : {4.0, 0.0}) {
    SCOPED_TRACE(weight);
    GroupRunResult run = before;
    JoinStripEnds(run, cornerVertex, OptimizerCache{}, weight);
    if (weight > 0) {
      ASSERT_EQ(run.strips.size(), before.strips.size());
      for (std::size_t k = 0; k < run.strips.size(); ++k) EXPECT_EQ(run.strips[k].corners, before.strips[k].corners);
      EXPECT_EQ(run.loads, before.loads);
    } else {
      EXPECT_EQ(run.strips.size(), 3u);
      EXPECT_GT(run.loads, before.loads);
    }
  }
}

}  // namespace
}  // namespace stripconv
