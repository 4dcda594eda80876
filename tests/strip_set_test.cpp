#include "strip/strip_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "fixtures/strip_meshes.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv {
namespace {

using fixtures::Tri;
constexpr int32_t U = kUnset;

// The records must stay in place until Build returns.
struct BuiltSet {
  explicit BuiltSet(std::vector<TriangleRecord> input) : records(std::move(input)) {
    set = std::make_unique<StripSet>(static_cast<int32_t>(records.size()));
    for (const TriangleRecord& r : records) set->AddTriangle(r);
    set->Build(kMaxStripLength);
    set->ScheduleStrips(kVertexCacheSize);
  }
  std::vector<TriangleRecord> records;
  std::unique_ptr<StripSet> set;
};

std::vector<TriangleRecord> Untextured(const std::vector<Tri>& tris, int32_t flags = 0) {
  std::vector<TriangleRecord> out;
  for (const Tri& t : tris) out.push_back(fixtures::MakeRecord(t, U, 0, flags));
  return out;
}

TEST(StripSet, EmptySetHasNoGroups) {
  StripSet set(0);
  set.Build(kMaxStripLength);
  set.ScheduleStrips(kVertexCacheSize);
  EXPECT_EQ(set.GroupCount(), 0);
  EXPECT_EQ(set.TotalLoads(), 0);
}

TEST(StripSet, GroupsByMergedKeyInOrderOfFirstAppearance) {
  std::vector<TriangleRecord> records = {
      fixtures::MakeRecord({0, 1, 2}, U, 0, 1),
      fixtures::MakeRecord({3, 4, 5}, 1, 3, 2),
      fixtures::MakeRecord({6, 7, 8}, 1, U, 2),  // joins the group above
      fixtures::MakeRecord({9, 10, 11}, U, U, 4),
      fixtures::MakeRecord({12, 13, 14}, 1, 6, 4),  // fills in the key above
      fixtures::MakeRecord({15, 16, 17}, U, 0, 1),
  };
  BuiltSet built(records);
  const StripSet& set = *built.set;
  ASSERT_EQ(set.GroupCount(), 3);
  EXPECT_EQ(set.GroupKey(0), (TripleKey{U, 0, 1}));
  EXPECT_EQ(set.GroupKey(1), (TripleKey{1, 3, 2}));
  EXPECT_EQ(set.GroupKey(2), (TripleKey{1, 6, 4}));
  EXPECT_EQ(set.StripCount(0), 2);
  EXPECT_EQ(set.StripCount(1), 2);
  EXPECT_EQ(set.StripCount(2), 2);
}

// The progress line's share: groups weigh by their triangles, so a group of
// one triangle ahead of one of three ends a quarter of the way.
TEST(StripSet, ProgressSharesGrowByEachGroupsTriangles) {
  std::vector<TriangleRecord> records = Untextured({{0, 1, 2}});
  for (const TriangleRecord& r : Untextured({{3, 4, 5}, {4, 5, 6}, {5, 6, 7}}, 1)) records.push_back(r);
  StripSearchOptions options;
  std::vector<StripProgress> seen;
  options.progress = [&seen](const StripProgress& p) { seen.push_back(p); };
  StripSet set(static_cast<int32_t>(records.size()), options);
  for (const TriangleRecord& r : records) set.AddTriangle(r);
  set.Build(kMaxStripLength);
  ASSERT_FALSE(seen.empty());
  double last = 0;
  for (const StripProgress& p : seen) {
    EXPECT_EQ(p.groupCount, 2);
    EXPECT_GE(p.share, last);
    last = p.share;
    if (p.group == 0 && p.generation == p.generationCount) {
      EXPECT_DOUBLE_EQ(p.share, 0.25);
    }
  }
  EXPECT_EQ(seen.back().group, 1);
  EXPECT_DOUBLE_EQ(seen.back().share, 1.0);
}

TEST(StripSet, SingleTriangleKeepsItsCornerOrderAndIsLoadedFirst) {
  BuiltSet built(Untextured({{7, 3, 5}}));
  const StripSet& set = *built.set;
  ASSERT_EQ(set.StripCount(0), 1);
  const Strip& strip = set.GetStrip(0, 0);
  EXPECT_EQ(strip.vertices, (std::vector<int32_t>{7, 3, 5}));
  EXPECT_EQ(strip.uvs, (std::vector<int32_t>{U, U, U}));
  EXPECT_EQ(strip.slots, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(strip.loadCount(), 3);
  EXPECT_EQ(set.TotalLoads(), 3);
}

TEST(StripSet, GroupOfDegenerateTrianglesHasNoStripsAndLoadsNothing) {
  std::vector<TriangleRecord> records = Untextured({{1, 1, 2}, {3, 4, 4}}, 0);
  records.push_back(fixtures::MakeRecord({5, 6, 7}, U, 0, 1));
  BuiltSet built(records);
  const StripSet& set = *built.set;
  ASSERT_EQ(set.GroupCount(), 2);
  EXPECT_EQ(set.StripCount(0), 0);
  ASSERT_EQ(set.StripCount(1), 1);
  // The cache was still empty when the second group came.
  EXPECT_EQ(set.GetStrip(1, 0).slots, (std::vector<int32_t>{0, 1, 2}));
}

TEST(StripSet, TexturedCornersCarryTheirUvAndSeamsSplitStrips) {
  struct Case {
    const char* name;
    Tri secondUvs;
    int32_t strips;
  };
  // (0, 1, 2) and (2, 1, 3) share vertices 1 and 2.
  for (const Case& c : {Case{"same uvs", {102, 101, 103}, 1}, Case{"seam at vertex 2", {202, 101, 103}, 2}}) {
    SCOPED_TRACE(c.name);
    BuiltSet built({fixtures::MakeRecord({0, 1, 2}, 1, 0, 2, {100, 101, 102}),
                    fixtures::MakeRecord({2, 1, 3}, 1, 0, 2, c.secondUvs)});
    const StripSet& set = *built.set;
    ASSERT_EQ(set.StripCount(0), c.strips);
    std::set<fixtures::Corner> corners;
    for (const TriangleRecord& r : built.records) {
      for (int k = 0; k < 3; ++k) corners.insert({r.vertex[k], r.uv[k]});
    }
    for (int32_t p = 0; p < set.StripCount(0); ++p) {
      const Strip& strip = set.GetStrip(0, p);
      for (int32_t l = 0; l < strip.length(); ++l) {
        EXPECT_TRUE(corners.count({strip.vertices[l], strip.uvs[l]})) << "entry " << l;
      }
    }
  }
}

// The triangles that should reach the strips of one group: records met newest
// first, without those with two equal corners or the same corners as one met
// before.
std::vector<fixtures::DrawnTriangle> ExpectedTriangles(const std::vector<TriangleRecord>& records,
                                                       const TripleKey& key) {
  const bool textured = (key[0] & 1) != 0;
  std::vector<fixtures::DrawnTriangle> out;
  std::set<std::array<fixtures::Corner, 3>> seen;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (TripleKey{it->texturedMarker, it->textureIndex, it->materialFlags} != key) continue;
    std::array<fixtures::Corner, 3> c;
    for (int k = 0; k < 3; ++k) c[k] = {it->vertex[k], textured ? it->uv[k] : U};
    if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
    std::array<fixtures::Corner, 3> sorted = c;
    std::sort(sorted.begin(), sorted.end());
    if (!seen.insert(sorted).second) continue;
    out.push_back(fixtures::Canonical(c[0], c[1], c[2]));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every admitted triangle drawn once in its model winding, every strip within
// the cache, and the slots naming the right vertices once the loads are made.
void ExpectSoundStrips(const BuiltSet& built) {
  const StripSet& set = *built.set;
  std::vector<int32_t> cache(kVertexCacheSize, -1);
  int32_t loads = 0;
  for (int32_t g = 0; g < set.GroupCount(); ++g) {
    SCOPED_TRACE(testing::Message() << "group " << g);
    std::vector<fixtures::DrawnTriangle> drawn;
    std::set<const Strip*> visited;
    for (int32_t p = 0; p < set.StripCount(g); ++p) {
      const Strip& strip = set.GetStrip(g, p);
      EXPECT_TRUE(visited.insert(&strip).second);
      EXPECT_GE(strip.length(), 3);
      EXPECT_LE(strip.length(), kMaxStripLength);
      const std::set<int32_t> distinct(strip.vertices.begin(), strip.vertices.end());
      EXPECT_LE(static_cast<int32_t>(distinct.size()), kVertexCacheSize);
      for (const auto& t : fixtures::DrawStrip(strip.vertices, strip.uvs)) drawn.push_back(t);

      for (const VertexLoad& load : strip.loads) cache[static_cast<size_t>(load.slot)] = load.vertex;
      loads += strip.loadCount();
      ASSERT_EQ(strip.slots.size(), strip.vertices.size());
      for (int32_t l = 0; l < strip.length(); ++l) {
        EXPECT_EQ(cache[static_cast<size_t>(strip.slots[l])], strip.vertices[l]);
      }
    }
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, ExpectedTriangles(built.records, set.GroupKey(g)));
  }
  EXPECT_EQ(loads, set.TotalLoads());
}

std::vector<TriangleRecord> WithSeam(const std::vector<Tri>& tris) {
  // Faces of the first half map their corners to one uv, the rest to another.
  std::vector<TriangleRecord> out;
  for (size_t i = 0; i < tris.size(); ++i) {
    const int32_t base = i < tris.size() / 2 ? 0 : 1000;
    const Tri& t = tris[i];
    out.push_back(fixtures::MakeRecord(t, 1, 2, 2, {base + t[0], base + t[1], base + t[2]}));
  }
  return out;
}

std::vector<Tri> Flipped(std::vector<Tri> tris, size_t every) {
  for (size_t i = 0; i < tris.size(); i += every) std::swap(tris[i][0], tris[i][1]);
  return tris;
}

TEST(StripSet, StripsDrawEachAdmittedTriangleOnceOverManyMeshes) {
  std::vector<std::vector<TriangleRecord>> meshes = {
      Untextured(fixtures::Grid(3, 3)), WithSeam(fixtures::Grid(4, 2)),
      Untextured(fixtures::Fan(10)),    Untextured(fixtures::ClosedFan(7)),
      Untextured(fixtures::Ribbon(80)), Untextured(Flipped(fixtures::Grid(3, 2), 3)),
  };
  // A grid with a repeated face in the opposite winding.
  std::vector<Tri> repeated = fixtures::Grid(2, 2);
  repeated.push_back({repeated[3][1], repeated[3][0], repeated[3][2]});
  meshes.push_back(Untextured(repeated));
  for (uint32_t seed = 1; seed <= 6; ++seed) meshes.push_back(Untextured(fixtures::Soup(seed, 8, 14)));
  // Two materials in one set, and a second set of groups after them.
  std::vector<TriangleRecord> mixed = Untextured(fixtures::Soup(7, 9, 12), 0);
  for (const TriangleRecord& r : Untextured(fixtures::Soup(8, 9, 12), 1)) mixed.push_back(r);
  for (const TriangleRecord& r : WithSeam(fixtures::Grid(2, 2))) mixed.push_back(r);
  meshes.push_back(mixed);

  for (size_t m = 0; m < meshes.size(); ++m) {
    SCOPED_TRACE(testing::Message() << "mesh " << m);
    BuiltSet built(meshes[m]);
    ExpectSoundStrips(built);
  }
}

// What limits are checked against before the search: the drawn count is
// exact, and no mode finds fewer strips than the bound. Without shared edges
// the genetic search's strips meet it exactly, and a ribbon's strips do in
// either mode.
TEST(StripSet, BoundsKnownBeforeTheSearchHoldForTheStripsFound) {
  const std::vector<Tri> disjoint = fixtures::EdgeDisjoint(9);
  std::vector<Tri> padded = fixtures::Grid(3, 2);
  padded.push_back(padded[0]);
  padded.push_back({4, 4, 5});
  std::vector<std::vector<TriangleRecord>> meshes = {
      Untextured(fixtures::Ribbon(200)),     Untextured(disjoint), Untextured(padded), WithSeam(fixtures::Grid(6, 3)),
      Untextured(fixtures::Soup(5, 12, 90)),
  };
  std::vector<TriangleRecord> mixed = Untextured(fixtures::Soup(9, 20, 60), 0);
  for (const TriangleRecord& r : Untextured(disjoint, 1)) mixed.push_back(r);
  meshes.push_back(mixed);
  // One triangle more than two strips of the longest length draw.
  meshes.push_back(Untextured(fixtures::Ribbon(2 * (kMaxStripLength - 2) + 1)));
  for (const bool optimize : {false, true}) {
    for (size_t m = 0; m < meshes.size(); ++m) {
      SCOPED_TRACE(testing::Message() << "mesh " << m << (optimize ? ", optimized" : ""));
      StripSearchOptions options;
      options.optimize = optimize;
      StripSet set(static_cast<int32_t>(meshes[m].size()), options);
      for (const TriangleRecord& r : meshes[m]) set.AddTriangle(r);
      const std::vector<StripBound> bounds = set.BoundStrips(kMaxStripLength);
      set.Build(kMaxStripLength);
      set.ScheduleStrips(kVertexCacheSize);
      ASSERT_EQ(static_cast<int32_t>(bounds.size()), set.GroupCount());
      for (int32_t g = 0; g < set.GroupCount(); ++g) {
        EXPECT_EQ(bounds[g].drawnTriangles, static_cast<int32_t>(ExpectedTriangles(meshes[m], set.GroupKey(g)).size()));
        EXPECT_LE(bounds[g].fewestStrips, set.StripCount(g));
        if ((m == 1 && !optimize) || m == 0 || m == 6) {  // and a ribbon's, in either mode
          EXPECT_EQ(bounds[g].fewestStrips, set.StripCount(g));
        }
      }
    }
  }
  EXPECT_EQ(StripSet(0).BoundStrips(kMaxStripLength).size(), 0u);
}

TEST(StripSet, SameInputGivesSameStrips) {
  std::vector<TriangleRecord> records = Untextured(fixtures::Grid(3, 2));
  for (const TriangleRecord& r : Untextured(fixtures::Soup(3, 8, 10), 1)) records.push_back(r);
  const BuiltSet a(records), b(records);
  ASSERT_EQ(a.set->GroupCount(), b.set->GroupCount());
  for (int32_t g = 0; g < a.set->GroupCount(); ++g) {
    ASSERT_EQ(a.set->StripCount(g), b.set->StripCount(g));
    for (int32_t p = 0; p < a.set->StripCount(g); ++p) {
      const Strip& x = a.set->GetStrip(g, p);
      const Strip& y = b.set->GetStrip(g, p);
      EXPECT_EQ(x.vertices, y.vertices);
      EXPECT_EQ(x.slots, y.slots);
      EXPECT_EQ(x.loads.size(), y.loads.size());
    }
  }
}

// The optimizer spends less per triangle in a large mesh, and shares that
// effort out by the mesh's groups: the set must hand on its own totals, for
// each set made from the same options. The soup's size sits where one group
// more in the mesh, or no totals at all, gives it other strips; it is dense
// enough to be one piece, not many tiny ones stripped without the search.
TEST(StripSet, OptimizerGetsTheMeshTotalsOfEachBuild) {
  std::vector<TriangleRecord> records = Untextured(fixtures::Grid(60, 48), 0);
  const size_t large = records.size();
  for (Tri t : fixtures::Soup(2, 40, 620)) {
    for (int32_t& v : t) v += 10000;
    records.push_back(fixtures::MakeRecord(t, U, 0, 1));
  }
  // Both groups in order, as the set numbers their corners (newest first); the soup's strips.
  const auto optimizeDirectly = [&](int64_t meshTriangles, int32_t meshGroups) {
    OptimizeOptions options;
    options.meshTriangles = meshTriangles;
    options.meshGroups = meshGroups;
    OptimizerCache cache;
    std::vector<std::vector<int32_t>> strips;
    for (const auto& [from, to] : {std::pair{size_t{0}, large}, std::pair{large, records.size()}}) {
      TripleTable corners(3 * static_cast<int32_t>(to - from));
      std::vector<CornerTriangle> triangles;
      for (size_t r = to; r-- > from;) {
        const TriangleRecord& record = records[r];
        triangles.push_back({corners.FindOrAdd({record.vertex[0], U, U}), corners.FindOrAdd({record.vertex[1], U, U}),
                             corners.FindOrAdd({record.vertex[2], U, U})});
      }
      std::vector<int32_t> cornerVertex;
      for (const TripleKey& key : corners.Export()) cornerVertex.push_back(key[0]);
      strips.clear();
      for (const OptimizedStrip& strip : OptimizeGroupStrips(triangles, cornerVertex, cache, options)) {
        std::vector<int32_t> vertices;
        for (const int32_t c : strip.corners) vertices.push_back(cornerVertex[static_cast<size_t>(c)]);
        strips.push_back(vertices);
      }
    }
    return strips;
  };
  const int64_t total = static_cast<int64_t>(records.size());
  const std::vector<std::vector<int32_t>> expected = optimizeDirectly(total, 2);
  ASSERT_NE(optimizeDirectly(total, 3), expected);
  ASSERT_NE(optimizeDirectly(0, 1), expected);

  StripSearchOptions options;
  options.optimize = true;
  for (int run = 0; run < 2; ++run) {  // the same options again
    SCOPED_TRACE(run);
    StripSet set(static_cast<int32_t>(records.size()), options);
    for (const TriangleRecord& r : records) set.AddTriangle(r);
    set.Build(kMaxStripLength);
    set.ScheduleStrips(kVertexCacheSize);
    ASSERT_EQ(set.GroupCount(), 2);
    std::vector<std::vector<int32_t>> strips;
    for (int32_t p = 0; p < set.StripCount(1); ++p) strips.push_back(set.GetStrip(1, p).vertices);
    EXPECT_EQ(strips, expected);
  }
}

}  // namespace
}  // namespace stripconv
