// The phases of a greedy --optimize pass on small hand-made meshes: which
// starts it ranks first, and how far it grows a trial backward.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "fixtures/strip_meshes.h"
#include "strip/core/triangle_admission.h"
#include "strip/optimize/optimize_run_candidates.h"
#include "strip/optimize/optimize_run_commit.h"
#include "strip/optimize/optimize_run_grow_backward.h"
#include "strip/optimize/optimize_run_grow_forward.h"
#include "strip/optimize/optimize_run_residents.h"
#include "strip/optimize/optimize_run_score.h"
#include "strip/optimize/optimize_run_state.h"

namespace stripconv {
namespace {

constexpr RunParams kParams = {4.0, 0.25, 1.0, 24};

// One group whose corners are its vertices, and a cache that has drawn the
// given strips of vertices, oldest first.
struct Group {
  Group(const std::vector<fixtures::Tri>& tris, const std::vector<std::vector<int32_t>>& drawn) {
    int32_t top = 0;
    std::vector<CornerTriangle> triangles;
    for (const fixtures::Tri& t : tris) {
      triangles.push_back({t[0], t[1], t[2]});
      top = std::max({top, t[0] + 1, t[1] + 1, t[2] + 1});
    }
    cornerVertex.resize(static_cast<std::size_t>(top));
    std::iota(cornerVertex.begin(), cornerVertex.end(), 0);
    mesh = BuildMesh(AdmitTriangles(triangles), cornerVertex);
    EXPECT_EQ(mesh.TriangleCount(), static_cast<int32_t>(tris.size()));
    table = BuildGrowTable(mesh);
    for (const std::vector<int32_t>& strip : drawn) {
      std::vector<int32_t> slots;
      std::vector<VertexLoad> loads;
      cache.Draw(strip, slots, loads);
    }
  }

  // A run about to choose its first strip.
  RunState Start(const RunParams& params = kParams) {
    RunState run(mesh, table, cornerVertex, cache, params);
    MarkResident(run);
    return run;
  }

  std::vector<int32_t> cornerVertex;
  GroupMesh mesh;
  GrowTable table;
  OptimizerCache cache;
};

std::vector<int32_t> Span(int32_t first, int32_t last) {
  std::vector<int32_t> v(static_cast<std::size_t>(last - first + 1));
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(RunCandidates, RankByResidentCornersThenRecencyThenValenceThenNumber) {
  // Triangles 0, 1 and 4 stand alone; 2 and 3 share the edge 7-8.
  const std::vector<fixtures::Tri> tris = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {8, 7, 9}, {10, 11, 12}};
  struct Case {
    const char* name;
    std::vector<std::vector<int32_t>> drawn;
    int32_t candidates;
    std::vector<int32_t> starts;
  };
  const Case cases[] = {
      {"most resident corners first", {{0, 1, 2, 3, 4}}, 24, {0, 1}},
      {"then the most recently used", {{0, 1, 2}, {3, 4, 5}}, 24, {1, 0}},
      {"then the fewest free neighbours", {{6, 7, 8, 9, 10, 11, 12}}, 24, {4, 2, 3}},
      {"then the lowest number", {{3, 4, 5, 0, 1, 2}}, 24, {0, 1}},
      {"no more than asked for", {{6, 7, 8, 9, 10, 11, 12}}, 2, {4, 2}},
      {"none resident: the fewest free neighbours, lowest first", {}, 24, {0, 1, 4, 2, 3}},
      {"none resident, no more than asked for", {}, 4, {0, 1, 4, 2}},
      {"only another group's vertices resident", {{100, 101}}, 3, {0, 1, 4}},
  };
  for (const Case& c : cases) {
    Group group(tris, c.drawn);
    RunParams params = kParams;
    params.candidates = c.candidates;
    RunState run = group.Start(params);
    std::vector<RankedStart> ranked;
    std::vector<int32_t> starts;
    GatherCandidates(run, ranked, starts);
    EXPECT_EQ(starts, c.starts) << c.name;
  }
}

TEST(RunCandidates, ADrawnTriangleIsNoLongerAStart) {
  // Once triangle 0 is drawn its vertices are resident, yet the only start
  // left is triangle 1, on none of them.
  Group group({{0, 1, 2}, {3, 4, 5}}, {});
  RunState run = group.Start();
  std::vector<RankedStart> ranked;
  std::vector<int32_t> starts;
  GatherCandidates(run, ranked, starts);
  ASSERT_EQ(starts, (std::vector<int32_t>{0, 1}));
  Trial trial;
  GrowForward(run, 0, 0, kNoCutoff, trial);
  ASSERT_EQ(trial.triangleCount, 1);
  Commit(run, trial);
  MarkResident(run);
  GatherCandidates(run, ranked, starts);
  EXPECT_EQ(starts, (std::vector<int32_t>{1}));
}

TEST(RunCandidates, AUsedTriangleLeftInTheOpenHeapsIsNoStart) {
  // Four triangles across one edge of triangle 0 give it four neighbours,
  // more than the exact bit sets keep: its entry is left in a heap once used.
  Group group({{0, 1, 2}, {1, 0, 3}, {1, 0, 4}, {1, 0, 5}, {1, 0, 6}}, {});
  RunState run = group.Start();
  ASSERT_GE(run.State(0).valence, OpenTriangles::kBitValences);
  std::vector<RankedStart> ranked;
  std::vector<int32_t> starts;
  GatherCandidates(run, ranked, starts);
  ASSERT_EQ(starts, (std::vector<int32_t>{1, 2, 3, 4, 0}));
  run.State(0).mark = kUsed;
  GatherCandidates(run, ranked, starts);
  EXPECT_EQ(starts, (std::vector<int32_t>{1, 2, 3, 4}));
}

// The drawn triangles of a trial, as the strip's entries draw them.
std::vector<fixtures::DrawnTriangle> Drawn(const Trial& trial) {
  const std::vector<int32_t> entries(trial.entries.begin(), trial.entries.begin() + trial.entryCount);
  std::vector<fixtures::DrawnTriangle> drawn = fixtures::DrawStrip(entries, std::vector<int32_t>(entries.size(), 0));
  std::sort(drawn.begin(), drawn.end());
  return drawn;
}

std::vector<fixtures::DrawnTriangle> Expected(const std::vector<fixtures::Tri>& tris, const Trial& trial) {
  std::vector<fixtures::DrawnTriangle> drawn;
  for (int32_t i = 0; i < trial.triangleCount; ++i) {
    const fixtures::Tri& t = tris[static_cast<std::size_t>(trial.triangles[static_cast<std::size_t>(i)])];
    drawn.push_back(fixtures::Canonical({t[0], 0}, {t[1], 0}, {t[2], 0}));
  }
  std::sort(drawn.begin(), drawn.end());
  return drawn;
}

TEST(RunGrowBackward, ARowStartedInTheMiddleGrowsBackToItsCheapestLength) {
  // Ribbon triangle j has the vertices j, j + 1 and j + 2.
  struct Case {
    const char* name;
    int32_t length;  // of the ribbon
    int32_t start;   // grown forward to the ribbon's end
    std::vector<int32_t> resident;
    int32_t first;  // the strip's first triangle after backward growth
  };
  const Case cases[] = {
      {"back to the row's start", 20, 8, {}, 0},
      // Triangles 5 and 4 bring resident vertices, 3 and those before it
      // loads: 4 is the cheapest stop. (A ribbon grown back by one triangle
      // pays for a swap until the next one.)
      {"cut back where a triangle more costs more than the average", 12, 6, Span(4, 13), 4},
      {"stopped at 62 entries", 110, 100, {}, 50},
  };
  for (const Case& c : cases) {
    const std::vector<fixtures::Tri> tris = fixtures::Ribbon(c.length);
    Group group(
        tris, c.resident.empty() ? std::vector<std::vector<int32_t>>{} : std::vector<std::vector<int32_t>>{c.resident});
    RunState run = group.Start();
    Trial trial;
    int32_t rotation = 0;
    for (; rotation < 3; ++rotation) {
      GrowForward(run, c.start, rotation, kNoCutoff, trial);
      if (trial.triangleCount > 1 && trial.triangles[1] == c.start + 1) break;
    }
    ASSERT_LT(rotation, 3) << c.name;
    ASSERT_EQ(trial.triangleCount, c.length - c.start) << c.name;
    ExtendBackward(run, trial);
    const int32_t count = c.length - c.first;
    ASSERT_EQ(trial.triangleCount, count) << c.name;
    EXPECT_EQ(trial.entryCount, count + 2) << c.name;
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(trial.triangles[static_cast<std::size_t>(i)], c.first + i) << c.name;
    EXPECT_EQ(Drawn(trial), Expected(tris, trial)) << c.name;
    int32_t loads = 0;
    for (int32_t i = 0; i < trial.entryCount; ++i) {
      const int32_t v = trial.entries[static_cast<std::size_t>(i)];
      if (std::find(c.resident.begin(), c.resident.end(), v) == c.resident.end()) ++loads;
    }
    EXPECT_EQ(trial.loads, loads) << c.name;
    // The rescore counts the orphans too, here none: the strip runs to the ribbon's end.
    EXPECT_DOUBLE_EQ(trial.score, (trial.entryCount + kParams.weight * loads) / count) << c.name;
  }
}

TEST(RunGrowBackward, TheFirstTriangleBeforeAStartPrefersNoLoadThenFewerFreeNeighbours) {
  // A 4 x 4 grid, vertex (x, y) numbered 5y + x; triangles 2(4y + x) and
  // 2(4y + x) + 1 fill square (x, y).
  const std::vector<fixtures::Tri> tris = fixtures::Grid(4, 4);
  struct Case {
    const char* name;
    int32_t start;  // a trial of this triangle alone
    std::vector<int32_t> resident;
    int32_t before;  // the triangle drawn just before it
  };
  const Case cases[] = {
      // Triangles 3, 9 and 11 around 10 each have three neighbours; only 9's new vertex, 10, is resident.
      {"the one without a load", 10, {6, 7, 10, 11}, 9},
      // Of 2, 4 and 10 around 3, 2 (new vertex 1) and 10 (new vertex 11) are free of loads; 2 has two neighbours.
      {"then the one with fewer free neighbours", 3, {1, 2, 6, 7, 11}, 2},
  };
  for (const Case& c : cases) {
    Group group(tris, {c.resident});
    RunState run = group.Start();
    Trial trial;
    const fixtures::Tri& t = tris[static_cast<std::size_t>(c.start)];
    std::copy(t.begin(), t.end(), trial.entries.begin());
    trial.entryCount = 3;
    trial.triangles[0] = c.start;
    trial.triangleCount = 1;
    ++run.stamp;
    for (int32_t v : t) trial.loads += run.TakeVertex(v);
    trial.score = ScoreTrial(run, trial);
    ExtendBackward(run, trial);
    ASSERT_GE(trial.triangleCount, 2) << c.name;
    EXPECT_EQ(trial.triangles[static_cast<std::size_t>(trial.triangleCount - 1)], c.start) << c.name;
    EXPECT_EQ(trial.triangles[static_cast<std::size_t>(trial.triangleCount - 2)], c.before) << c.name;
    EXPECT_EQ(Drawn(trial), Expected(tris, trial)) << c.name;
  }
}

}  // namespace
}  // namespace stripconv
