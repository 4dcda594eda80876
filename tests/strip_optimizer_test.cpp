#include "strip/optimize/strip_optimizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/triple_table.h"
#include "fixtures/byte_digest.h"
#include "fixtures/strip_meshes.h"
#include "strip/core/triangle_admission.h"
#include "strip/core/vertex_cache.h"
#include "strip/strip_set.h"

namespace stripconv {
namespace {

using fixtures::Tri;
constexpr int32_t U = kUnset;

// One group as the strip set hands it over: corners keyed like the strip
// set's corner table, triangles newest first.
struct GroupInput {
  std::vector<CornerTriangle> triangles;
  std::vector<int32_t> cornerVertex;
  std::vector<int32_t> cornerUv;
};

GroupInput FromRecords(const std::vector<TriangleRecord>& records) {
  const bool textured = !records.empty() && (records[0].texturedMarker & 1) != 0;
  TripleTable corners(3 * static_cast<int32_t>(records.size()));
  GroupInput in;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    CornerTriangle t{};
    for (int k = 0; k < 3; ++k) t[k] = corners.FindOrAdd({it->vertex[k], textured ? it->uv[k] : U, U});
    in.triangles.push_back(t);
  }
  for (const TripleKey& key : corners.Export()) {
    in.cornerVertex.push_back(key[0]);
    in.cornerUv.push_back(key[1]);
  }
  return in;
}

std::vector<TriangleRecord> Untextured(const std::vector<Tri>& tris) {
  std::vector<TriangleRecord> out;
  for (const Tri& t : tris) out.push_back(fixtures::MakeRecord(t));
  return out;
}

// Quad rows alternate between two uv sets, so every other row edge is a seam.
std::vector<TriangleRecord> Seamed(const std::vector<Tri>& tris, int32_t trianglesPerRow) {
  std::vector<TriangleRecord> out;
  for (size_t i = 0; i < tris.size(); ++i) {
    const int32_t base = (static_cast<int32_t>(i) / trianglesPerRow) % 2 ? 1000 : 0;
    const Tri& t = tris[i];
    out.push_back(fixtures::MakeRecord(t, 1, 0, 2, {base + t[0], base + t[1], base + t[2]}));
  }
  return out;
}

std::vector<Tri> Flipped(std::vector<Tri> tris, size_t every) {
  for (size_t i = 0; i < tris.size(); i += every) std::swap(tris[i][0], tris[i][1]);
  return tris;
}

// A closed torus of segments x sides quads.
std::vector<Tri> Torus(int32_t segments, int32_t sides) {
  std::vector<Tri> tris;
  const auto at = [&](int32_t i, int32_t j) { return (j % sides) * segments + i % segments; };
  for (int32_t j = 0; j < sides; ++j) {
    for (int32_t i = 0; i < segments; ++i) {
      tris.push_back({at(i, j), at(i, j + 1), at(i + 1, j)});
      tris.push_back({at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
    }
  }
  return tris;
}

std::vector<fixtures::DrawnTriangle> Sorted(std::vector<fixtures::DrawnTriangle> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The strip entries as (vertex, uv) corners.
void CornerColumns(const GroupInput& in, const std::vector<int32_t>& corners, std::vector<int32_t>& vertices,
                   std::vector<int32_t>& uvs) {
  vertices.clear();
  uvs.clear();
  for (int32_t c : corners) {
    vertices.push_back(in.cornerVertex[static_cast<size_t>(c)]);
    uvs.push_back(in.cornerUv[static_cast<size_t>(c)]);
  }
}

// Every admitted triangle drawn once in its winding and nothing else drawn;
// strips within the length and the cache; and the slots and loads exactly
// those of the default scheduler's cache replayed over the same strips, which
// also means no load evicts a vertex its own strip needs.
struct Replay {
  VertexCache reference{kVertexCacheSize};
  std::vector<int32_t> renderer = std::vector<int32_t>(kVertexCacheSize, -1);  // slot contents as drawn
};

void ExpectSound(const GroupInput& in, const std::vector<OptimizedStrip>& strips, Replay& replay) {
  VertexCache& reference = replay.reference;
  std::vector<int32_t>& renderer = replay.renderer;
  std::vector<CornerTriangle> drawn;
  for (size_t s = 0; s < strips.size(); ++s) {
    SCOPED_TRACE(testing::Message() << "strip " << s);
    const OptimizedStrip& strip = strips[s];
    const std::vector<int32_t>& e = strip.corners;
    ASSERT_GE(e.size(), 3u);
    ASSERT_LE(e.size(), static_cast<size_t>(kMaxStripLength));
    for (size_t j = 2; j < e.size(); ++j) {
      if (e[j] == e[j - 2]) continue;  // a swap draws nothing
      CornerTriangle t = j % 2 ? CornerTriangle{e[j - 2], e[j], e[j - 1]} : CornerTriangle{e[j - 2], e[j - 1], e[j]};
      std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
      drawn.push_back(t);
    }

    std::vector<int32_t> vertices, uvs;
    CornerColumns(in, e, vertices, uvs);
    EXPECT_LE(std::set<int32_t>(vertices.begin(), vertices.end()).size(), static_cast<size_t>(kVertexCacheSize));
    reference.Tick();
    std::vector<int32_t> slots(vertices.size(), -1);
    std::vector<VertexLoad> loads;
    for (size_t l = 0; l < vertices.size(); ++l) {
      if (reference.FindResident(vertices[l]) >= 0) slots[l] = reference.Touch(vertices[l]);
    }
    for (size_t l = 0; l < vertices.size(); ++l) {
      const bool resident = reference.FindResident(vertices[l]) >= 0;
      slots[l] = reference.Touch(vertices[l]);
      if (!resident) loads.push_back({vertices[l], slots[l]});
    }
    EXPECT_EQ(strip.slots, slots);
    ASSERT_EQ(strip.loads.size(), loads.size());
    for (size_t k = 0; k < loads.size(); ++k) {
      EXPECT_EQ(strip.loads[k].vertex, loads[k].vertex);
      EXPECT_EQ(strip.loads[k].slot, loads[k].slot);
      renderer[static_cast<size_t>(strip.loads[k].slot)] = strip.loads[k].vertex;
    }
    for (size_t l = 0; l < vertices.size(); ++l) EXPECT_EQ(renderer[static_cast<size_t>(strip.slots[l])], vertices[l]);
  }
  std::vector<CornerTriangle> admitted = AdmitTriangles(in.triangles);
  for (CornerTriangle& t : admitted) std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  std::sort(admitted.begin(), admitted.end());
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, admitted);
}

struct Mesh {
  std::string name;
  std::vector<TriangleRecord> records;
};

std::vector<Mesh> ManyMeshes() {
  std::vector<Mesh> meshes = {
      {"grid 12x12, strips cut at the length limit", Untextured(fixtures::Grid(12, 12))},
      {"long ribbon", Untextured(fixtures::Ribbon(150))},
      {"open fan", Untextured(fixtures::Fan(40))},
      {"closed fan", Untextured(fixtures::ClosedFan(9))},
      {"seam every other row", Seamed(fixtures::Grid(6, 6), 12)},
      {"inconsistent winding", Untextured(Flipped(fixtures::Grid(5, 4), 3))},
      {"large soup", Untextured(fixtures::Soup(99, 120, 400))},
      {"torus", Untextured(Torus(16, 9))},
  };
  std::vector<Tri> repeated = fixtures::Grid(3, 3);
  repeated.push_back({repeated[4][1], repeated[4][0], repeated[4][2]});  // opposite winding
  repeated.push_back({repeated[7][1], repeated[7][2], repeated[7][0]});  // same winding
  repeated.push_back({5, 5, 6});
  meshes.push_back({"repeated and degenerate faces", Untextured(repeated)});
  // Dense soups: degenerate faces, three-way edges, mixed windings.
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    meshes.push_back({"soup " + std::to_string(seed), Untextured(fixtures::Soup(seed, 10, 30))});
  }
  return meshes;
}

TEST(StripOptimizer, StripsAreSoundOverManyMeshesFromAColdAndAWarmCache) {
  // Each group alone, and as one of many groups of a large mesh, which runs
  // a single set with fewer starts.
  OptimizeOptions large;
  large.meshTriangles = 1000000;
  large.meshGroups = 10000;
  for (const OptimizeOptions& options : {OptimizeOptions{}, large}) {
    for (const Mesh& mesh : ManyMeshes()) {
      SCOPED_TRACE(mesh.name + (options.meshTriangles > 0 ? " in a large mesh" : ""));
      const GroupInput in = FromRecords(mesh.records);
      OptimizerCache cache;
      Replay replay;
      const std::vector<OptimizedStrip> cold = OptimizeGroupStrips(in.triangles, in.cornerVertex, cache, options);
      {
        SCOPED_TRACE("cold");
        ExpectSound(in, cold, replay);
      }
      // The same group again, against what the first pass left in the cache.
      const std::vector<OptimizedStrip> warm = OptimizeGroupStrips(in.triangles, in.cornerVertex, cache, options);
      SCOPED_TRACE("warm");
      ExpectSound(in, warm, replay);
      EXPECT_EQ(cache.Clock(), static_cast<int32_t>(cold.size() + warm.size()));
    }
  }
}

TEST(StripOptimizer, SameInputAndCacheGiveSameStrips) {
  const GroupInput in = FromRecords(Untextured(fixtures::Soup(5, 60, 200)));
  OptimizerCache a, b;
  const std::vector<OptimizedStrip> x = OptimizeGroupStrips(in.triangles, in.cornerVertex, a, {});
  const std::vector<OptimizedStrip> y = OptimizeGroupStrips(in.triangles, in.cornerVertex, b, {});
  ASSERT_EQ(x.size(), y.size());
  for (size_t s = 0; s < x.size(); ++s) {
    EXPECT_EQ(x[s].corners, y[s].corners);
    EXPECT_EQ(x[s].slots, y[s].slots);
    EXPECT_EQ(x[s].loads.size(), y[s].loads.size());
  }
  EXPECT_EQ(a.Clock(), b.Clock());
}

TEST(StripOptimizer, GroupWithoutDrawableTrianglesLeavesTheCacheAlone) {
  const GroupInput in = FromRecords(Untextured({{1, 1, 2}, {3, 4, 4}}));
  OptimizerCache cache;
  EXPECT_TRUE(OptimizeGroupStrips(in.triangles, in.cornerVertex, cache, {}).empty());
  EXPECT_EQ(cache.Clock(), 0);
  EXPECT_TRUE(OptimizeGroupStrips({}, {}, cache, {}).empty());
}

int64_t LoadCount(const std::vector<OptimizedStrip>& strips) {
  int64_t loads = 0;
  for (const OptimizedStrip& s : strips) loads += static_cast<int64_t>(s.loads.size());
  return loads;
}

TEST(StripOptimizer, UsesVerticesLeftInTheCacheByTheGroupBefore) {
  // Two materials on one small grid: the second group's vertices are all
  // resident when it comes.
  const GroupInput in = FromRecords(Untextured(fixtures::Grid(4, 3)));
  OptimizerCache fresh, carried;
  const int64_t alone = LoadCount(OptimizeGroupStrips(in.triangles, in.cornerVertex, fresh, {}));
  OptimizeGroupStrips(in.triangles, in.cornerVertex, carried, {});
  EXPECT_EQ(alone, 20);
  EXPECT_EQ(LoadCount(OptimizeGroupStrips(in.triangles, in.cornerVertex, carried, {})), 0);
}

// Both modes must draw the same faces: compare with the strip set's own
// strips, as (vertex, uv) triangles, on meshes with faces it drops.
TEST(StripOptimizer, DrawsTheSameTrianglesAsTheDefaultSearch) {
  std::vector<Tri> repeated = fixtures::Grid(2, 2);
  repeated.push_back({repeated[3][1], repeated[3][0], repeated[3][2]});
  repeated.push_back({2, 2, 3});
  const std::vector<std::vector<TriangleRecord>> meshes = {Untextured(repeated), Seamed(fixtures::Grid(3, 2), 6),
                                                           Untextured(fixtures::Soup(3, 8, 16)),
                                                           Untextured(fixtures::Soup(11, 6, 18))};
  for (size_t m = 0; m < meshes.size(); ++m) {
    SCOPED_TRACE(testing::Message() << "mesh " << m);
    StripSet set(static_cast<int32_t>(meshes[m].size()));
    for (const TriangleRecord& r : meshes[m]) set.AddTriangle(r);
    set.Build(kMaxStripLength);
    set.ScheduleStrips(kVertexCacheSize);
    ASSERT_EQ(set.GroupCount(), 1);
    std::vector<fixtures::DrawnTriangle> byDefault;
    for (int32_t p = 0; p < set.StripCount(0); ++p) {
      for (const auto& t : fixtures::DrawStrip(set.GetStrip(0, p).vertices, set.GetStrip(0, p).uvs)) {
        byDefault.push_back(t);
      }
    }

    const GroupInput in = FromRecords(meshes[m]);
    OptimizerCache cache;
    std::vector<fixtures::DrawnTriangle> optimized;
    for (const OptimizedStrip& s : OptimizeGroupStrips(in.triangles, in.cornerVertex, cache, {})) {
      std::vector<int32_t> vertices, uvs;
      CornerColumns(in, s.corners, vertices, uvs);
      for (const auto& t : fixtures::DrawStrip(vertices, uvs)) optimized.push_back(t);
    }
    EXPECT_EQ(Sorted(optimized), Sorted(byDefault));
  }
}

TEST(StripOptimizer, CostsLessThanTheDefaultSearch) {
  const OptimizeOptions options;
  const std::vector<std::vector<TriangleRecord>> meshes = {Untextured(fixtures::Grid(9, 7)), Untextured(Torus(12, 6))};
  for (size_t m = 0; m < meshes.size(); ++m) {
    SCOPED_TRACE(testing::Message() << "mesh " << m);
    StripSet set(static_cast<int32_t>(meshes[m].size()));
    for (const TriangleRecord& r : meshes[m]) set.AddTriangle(r);
    set.Build(kMaxStripLength);
    set.ScheduleStrips(kVertexCacheSize);
    int64_t defaultEntries = 0;
    for (int32_t p = 0; p < set.StripCount(0); ++p) defaultEntries += set.GetStrip(0, p).length();
    const double defaultCost = static_cast<double>(defaultEntries) + options.loadWeight * set.TotalLoads();

    const GroupInput in = FromRecords(meshes[m]);
    OptimizerCache cache;
    const std::vector<OptimizedStrip> strips = OptimizeGroupStrips(in.triangles, in.cornerVertex, cache, options);
    int64_t entries = 0;
    for (const OptimizedStrip& s : strips) entries += static_cast<int64_t>(s.corners.size());
    const double cost = static_cast<double>(entries) + options.loadWeight * static_cast<double>(LoadCount(strips));
    EXPECT_LT(cost, defaultCost) << "default " << defaultEntries << " entries, " << set.TotalLoads() << " loads";
  }
}

// Many small groups, the cache carried across them: a greedy pass has little
// room to recover from an early wrong turn there, while the genetic search
// does well on so few triangles.
TEST(StripOptimizer, CostsLessThanTheDefaultSearchOverManySmallGroups) {
  const std::vector<std::array<int32_t, 2>> grids = {{6, 12}, {8, 9}, {12, 12}};
  for (const auto& size : grids) {
    SCOPED_TRACE(testing::Message() << "grid " << size[0] << "x" << size[1]);
    std::vector<TriangleRecord> records;
    for (const Tri& t : fixtures::Grid(size[0], size[1])) {
      records.push_back(fixtures::MakeRecord(t, U, static_cast<int32_t>(records.size()) / 36));
    }
    double cost[2] = {0, 0};
    for (int optimize = 0; optimize < 2; ++optimize) {
      StripSearchOptions options;
      options.optimize = optimize == 1;
      StripSet set(static_cast<int32_t>(records.size()), options);
      for (const TriangleRecord& r : records) set.AddTriangle(r);
      set.Build(kMaxStripLength);
      set.ScheduleStrips(kVertexCacheSize);
      ASSERT_GT(set.GroupCount(), 1);
      int64_t entries = 0;
      for (int32_t g = 0; g < set.GroupCount(); ++g) {
        for (int32_t p = 0; p < set.StripCount(g); ++p) entries += set.GetStrip(g, p).length();
      }
      cost[optimize] = static_cast<double>(entries) + options.optimizer.loadWeight * set.TotalLoads();
    }
    EXPECT_LT(cost[1], cost[0]);
  }
}

// The effort a group gets changes at its size and its mesh's: each case sits
// on a boundary, and its pinned strips move when the boundary does. A case
// that moves must say so in its commit, as the file pins do.
TEST(StripOptimizer, PinnedStripsAtTheEffortBoundaries) {
  struct Case {
    const char* name;
    int32_t width, height;  // a grid of 2 x width x height triangles
    int64_t meshTriangles;
    const char* digest;  // of every strip's corners and slots
  };
  const Case cases[] = {
      {"256, the largest small group", 16, 8, 0, "{1104, 0x272b9b2c3b9b6e7c}"},
      {"258, the smallest medium one", 43, 3, 0, "{1092, 0x4a3307810cfc1456}"},
      {"2048, the largest medium group", 64, 16, 0, "{8798, 0x7226ad44c8ed581b}"},
      {"2050, the smallest large one", 41, 25, 0, "{8752, 0x19b43da5ccce22e7}"},
      {"in a mesh just below the large size", 16, 8, 4999, "{1104, 0x272b9b2c3b9b6e7c}"},
      {"in a mesh of the large size", 16, 8, 5000, "{1296, 0xa309426168d61151}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GroupInput in = FromRecords(Untextured(fixtures::Grid(c.width, c.height)));
    OptimizeOptions options;
    options.meshTriangles = c.meshTriangles;
    OptimizerCache cache;
    std::vector<uint8_t> bytes;
    for (const OptimizedStrip& strip : OptimizeGroupStrips(in.triangles, in.cornerVertex, cache, options)) {
      fixtures::AppendColumn(bytes, strip.corners);
      fixtures::AppendColumn(bytes, strip.slots);
    }
    EXPECT_EQ(fixtures::DigestText(bytes), c.digest)
        << "if that is meant, the entry becomes \"" << fixtures::DigestText(bytes) << "\"";
  }
}

// Brush faces as levels have them: a grid whose every face (a quad, or a
// lone triangle where the quad's other half is missing) has its own uv
// square, so a group is hundreds of pieces that share only positions. Its
// strips are pinned, alone (the search, then the joining of pieces and the
// order by cache misses) and in a large mesh (each piece stripped exactly,
// then drawn by misses).
TEST(StripOptimizer, PinnedStripsOfAGroupOfBrushFaces) {
  constexpr int32_t kSide = 24;
  std::vector<TriangleRecord> records;
  const std::vector<Tri> grid = fixtures::Grid(kSide, kSide);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const int32_t face = static_cast<int32_t>(i / 2);
    if (face % 7 == 3 && i % 2 == 1) continue;  // a lone triangle
    // A face's quads in a scattered order, as a level's faces come.
    const int32_t island = (face * 37) % (kSide * kSide);
    const Tri& t = grid[i];
    records.push_back(
        fixtures::MakeRecord(t, 1, 0, 2, {island * 4096 + t[0], island * 4096 + t[1], island * 4096 + t[2]}));
  }
  const GroupInput in = FromRecords(records);
  const struct {
    int64_t meshTriangles;
    const char* digest;
  } cases[] = {{0, "{10040, 0x51b932dd63385624}"}, {5000, "{10040, 0xf450264daed53e8e}"}};
  for (const auto& c : cases) {
    OptimizeOptions options;
    options.meshTriangles = c.meshTriangles;
    options.meshGroups = 1;
    OptimizerCache cache;
    const std::vector<OptimizedStrip> strips = OptimizeGroupStrips(in.triangles, in.cornerVertex, cache, options);
    Replay replay;
    ExpectSound(in, strips, replay);
    std::vector<uint8_t> bytes;
    for (const OptimizedStrip& strip : strips) {
      fixtures::AppendColumn(bytes, strip.corners);
      fixtures::AppendColumn(bytes, strip.slots);
    }
    EXPECT_EQ(fixtures::DigestText(bytes), c.digest)
        << "in a mesh of " << c.meshTriangles << " triangles; if that is meant, the entry becomes \""
        << fixtures::DigestText(bytes) << "\"";
  }
}

}  // namespace
}  // namespace stripconv
