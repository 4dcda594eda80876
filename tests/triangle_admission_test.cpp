// Both modes admit a group's triangles by one rule: the strip builder and
// the optimizer's admission must keep the same triangles, in order.

#include "strip/triangle_admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strip/strip_builder.h"
#include "strip/strip_optimizer.h"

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

}  // namespace
}  // namespace stripconv
