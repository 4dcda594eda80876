// Both modes admit a group's triangles by one rule: the strip builder and
// the optimizer's admission must keep the same triangles, in order.

#include "strip/core/triangle_admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/strip_meshes.h"

#include "strip/genetic/strip_builder.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv {
namespace {

struct AdmissionCase {
  std::string name;
  std::vector<CornerTriangle> triangles;
  std::vector<int32_t> admitted;  // indices into triangles
  int32_t degenerate;
  int32_t duplicate;
  int32_t isolated;
};

std::vector<AdmissionCase> AdmissionCases() {
  return {
      {"degenerate in each corner pair", {{1, 1, 2}, {1, 2, 2}, {2, 1, 2}, {0, 1, 2}}, {3}, 3, 0, 0},
      {"repeat in the same winding and rotated", {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {2, 0, 1}}, {0}, 0, 3, 0},
      {"repeat in the opposite winding", {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}}, {0}, 0, 2, 0},
      {"a third user of an edge stands apart", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 5}}, {0, 1, 2, 3}, 0, 0, 2},
      // An isolated triangle joins no corner set, so its repeat is admitted
      // too; a repeat of a connected one is not, even after an isolated one.
      {"repeats of an isolated triangle stay",
       {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {4, 1, 0}, {3, 0, 1}},
       {0, 1, 2, 3},
       0,
       1,
       2},
      // The third edge (z, x) is the one with two users already.
      {"a third user of the closing edge stands apart", {{0, 1, 2}, {1, 0, 3}, {1, 4, 0}}, {0, 1, 2}, 0, 0, 1},
      {"a third user of the middle edge stands apart", {{0, 1, 2}, {1, 0, 3}, {4, 0, 1}}, {0, 1, 2}, 0, 0, 1},
      {"two users running the same way still join", {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}}, {0, 1, 2}, 0, 0, 1},
      {"a fan around a corner", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}, {0, 2, 1}}, {0, 1, 2, 3}, 0, 1, 0},
      {"empty", {}, {}, 0, 0, 0},
  };
}

TEST(TriangleAdmission, BuilderAndOptimizerAdmitTheSameTriangles) {
  for (const AdmissionCase& c : AdmissionCases()) {
    SCOPED_TRACE(c.name);
    std::vector<CornerTriangle> expected;
    for (int32_t i : c.admitted) expected.push_back(c.triangles[static_cast<std::size_t>(i)]);

    EXPECT_EQ(AdmitTriangles(c.triangles), expected);

    StripBuilder builder(static_cast<int32_t>(c.triangles.size()));
    for (const CornerTriangle& t : c.triangles) builder.AddTriangle(t[0], t[1], t[2]);
    std::vector<CornerTriangle> built;
    for (int32_t t = 0; t < builder.TriangleRecordCount(); ++t) {
      const auto& corners = builder.Triangle(t).corners;
      built.push_back({corners[0], corners[1], corners[2]});
    }
    EXPECT_EQ(built, expected);
    EXPECT_EQ(builder.AcceptedCount(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(builder.DegenerateCount(), c.degenerate);
    EXPECT_EQ(builder.DuplicateCount(), c.duplicate);
    EXPECT_EQ(builder.IsolatedCount(), c.isolated);
  }
}

// The rule written plainly over ordered maps: each unordered corner pair of a
// connected triangle is an edge, numbered as first made, with the third
// corners of its users.
class PlainAdmission {
 public:
  TriangleVerdict Admit(int32_t x, int32_t y, int32_t z) {
    if (x == y || y == z || z == x) return TriangleVerdict::kDegenerate;
    std::array<int32_t, 3> sorted = {x, y, z};
    std::sort(sorted.begin(), sorted.end());
    if (connected_.count(sorted) != 0) return TriangleVerdict::kDuplicate;
    const std::array<std::array<int32_t, 3>, 3> sides = {{{x, y, z}, {y, z, x}, {z, x, y}}};
    for (const auto& side : sides) {
      const auto it = edges_.find(Key(side[0], side[1]));
      if (it != edges_.end() && it->second.users == 2) return TriangleVerdict::kIsolated;
    }
    connected_.insert(sorted);
    for (const auto& side : sides) {
      const auto [it, added] = edges_.try_emplace(Key(side[0], side[1]), Edge{next_, 0});
      if (added) ++next_;
      ++it->second.users;
    }
    return TriangleVerdict::kConnected;
  }
  int32_t FindEdge(int32_t p, int32_t q) const {
    const auto it = edges_.find(Key(p, q));
    return it == edges_.end() ? TriangleAdmission::kNoEdge : it->second.number;
  }

 private:
  struct Edge {
    int32_t number;
    int32_t users;
  };
  static std::pair<int32_t, int32_t> Key(int32_t p, int32_t q) { return std::minmax(p, q); }
  std::map<std::pair<int32_t, int32_t>, Edge> edges_;
  std::set<std::array<int32_t, 3>> connected_;
  int32_t next_ = 0;
};

// Dense soups put many users on each edge and, over thousands of edges, many
// pairs into one probe chain of the hash table as it grows.
TEST(TriangleAdmission, VerdictsAndEdgeNumbersAgreeWithAPlainMapOverSoups) {
  struct Soup {
    uint32_t seed;
    int32_t vertices, triangles;
  };
  for (const Soup& soup : {Soup{1, 7, 30}, Soup{2, 12, 200}, Soup{3, 400, 6000}}) {
    SCOPED_TRACE(testing::Message() << "soup " << soup.seed);
    std::vector<fixtures::Tri> tris = fixtures::Soup(soup.seed, soup.vertices, soup.triangles);
    // Repeats in both windings and degenerate faces, spread through.
    for (std::size_t i = 0; i + 7 < tris.size(); i += 7) {
      tris.push_back({tris[i][1], tris[i][0], tris[i][2]});
      tris.push_back({tris[i + 1][2], tris[i + 1][0], tris[i + 1][1]});
      tris.push_back({tris[i][0], tris[i][1], tris[i][0]});
    }
    TriangleAdmission admission(8);  // small, so that the table grows many times
    PlainAdmission plain;
    for (const fixtures::Tri& t : tris) {
      ASSERT_EQ(admission.Admit(t[0], t[1], t[2]), plain.Admit(t[0], t[1], t[2])) << t[0] << " " << t[1] << " " << t[2];
    }
    for (int32_t p = 0; p < soup.vertices; ++p) {
      for (int32_t q = 0; q < soup.vertices; q += p % 5 + 1) {
        ASSERT_EQ(admission.FindEdge(p, q), plain.FindEdge(p, q)) << p << " " << q;
      }
    }
  }
}

}  // namespace
}  // namespace stripconv
