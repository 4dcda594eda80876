// One greedy pass of --optimize under each kind of parameter set, pinned:
// most sets rarely win a group's choice, so the file pins alone would miss a
// changed tie, limit or sign in the pass under them.

#include "strip/optimize/optimize_group_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "fixtures/byte_digest.h"
#include "fixtures/strip_meshes.h"
#include "strip/core/triangle_admission.h"

namespace stripconv {
namespace {

struct Group {
  std::vector<CornerTriangle> triangles;
  std::vector<int32_t> cornerVertex;
};

Group Identity(const std::vector<fixtures::Tri>& tris) {
  Group g;
  int32_t top = 0;
  for (const fixtures::Tri& t : tris) {
    g.triangles.push_back({t[0], t[1], t[2]});
    top = std::max({top, t[0] + 1, t[1] + 1, t[2] + 1});
  }
  g.cornerVertex.resize(static_cast<std::size_t>(top));
  std::iota(g.cornerVertex.begin(), g.cornerVertex.end(), 0);
  return g;
}

// A grid rolled into a tube: the last column's corners are the first
// column's vertices, so the closing edges are a seam of two corner pairs.
Group Tube(int32_t width, int32_t height) {
  Group g = Identity(fixtures::Grid(width, height));
  for (std::size_t c = 0; c < g.cornerVertex.size(); ++c) {
    const int32_t column = static_cast<int32_t>(c) % (width + 1);
    if (column == width) g.cornerVertex[c] -= width;
  }
  return g;
}

std::vector<Group> Groups() {
  std::vector<fixtures::Tri> flipped = fixtures::Grid(9, 7);
  for (std::size_t i = 0; i < flipped.size(); i += 5) std::swap(flipped[i][0], flipped[i][1]);
  return {Identity(fixtures::Grid(11, 8)), Identity(flipped), Tube(10, 6), Identity(fixtures::Soup(7, 40, 150)),
          Identity(fixtures::ClosedFan(12))};
}

// Each group run twice, the second time from the cache the first left, and
// every strip's corners and slots digested.
std::string RunDigest(const RunParams& params) {
  std::vector<uint8_t> bytes;
  for (const Group& g : Groups()) {
    const std::vector<CornerTriangle> admitted = AdmitTriangles(g.triangles);
    const GroupMesh mesh = BuildMesh(admitted, g.cornerVertex);
    const GrowTable table = BuildGrowTable(mesh);
    OptimizerCache cache;
    for (int pass = 0; pass < 2; ++pass) {
      GroupRunResult run = RunGroup(mesh, table, g.cornerVertex, cache, params);
      int64_t entries = 0, loads = 0;
      for (const OptimizedStrip& strip : run.strips) {
        fixtures::AppendColumn(bytes, strip.corners);
        fixtures::AppendColumn(bytes, strip.slots);
        entries += static_cast<int64_t>(strip.corners.size());
        loads += static_cast<int64_t>(strip.loads.size());
      }
      EXPECT_EQ(run.entries, entries);
      EXPECT_EQ(run.loads, loads);
      cache = run.cache;
    }
  }
  return fixtures::DigestText(bytes);
}

TEST(GroupRun, PinnedStripsUnderEachKindOfParameterSet) {
  struct Case {
    const char* name;
    RunParams params;
    const char* digest;
  };
  const Case cases[] = {
      {"the default", {4.0, 0.25, 1.0, 24}, "{8568, 0xcff03530a96383af}"},
      {"loads free, a strong rim bias", {0.0, 1.0, 0.0, 24}, "{8020, 0xa021375703c3bbca}"},
      {"loads free, a half rim bias, dear orphans", {0.0, 0.5, 3.0, 96}, "{7942, 0x1bf6df662d258c80}"},
      {"a third of the weight, no rim bias, few starts", {4.0 / 3, 0.0, 1.0, 12}, "{8364, 0xf64f9210f9fa339d}"},
      {"evictions charged", {4.0, 0.25, 1.0, 12, 4.0}, "{8580, 0xb28aded923ec9161}"},
      // The candidate scan stops at eight visits a start wanted.
      {"two starts", {4.0, 0.25, 1.0, 2}, "{8348, 0x6b07d15764e5bb81}"},
  };
  for (const Case& c : cases) {
    const std::string digest = RunDigest(c.params);
    EXPECT_EQ(digest, c.digest) << c.name << "; if that is meant, its entry becomes \"" << digest << "\"";
  }
}

}  // namespace
}  // namespace stripconv
