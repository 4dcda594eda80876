/*
 * Feeds small triangle lists to StripBuilder and checks which triangles it accepts, how it records
 * their shared edges and how it splits those edges into interior and boundary. Input order matters
 * throughout, since triangle indices, the third user of an edge and the order of the lists all
 * follow from it. The tests add all their triangles first, then call SplitEdges before reading the
 * interior and boundary results.
 */
#include "strip/genetic/strip_builder.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures/strip_meshes.h"

namespace stripconv {
namespace {

using fixtures::Tri;

StripBuilder BuilderOf(const std::vector<Tri>& tris) {
  StripBuilder builder(static_cast<int32_t>(tris.size()));
  for (const Tri& t : tris) builder.AddTriangle(t[0], t[1], t[2]);
  return builder;
}

TEST(StripBuilder, AdmitsOrRejectsTriangles) {
  struct Case {
    const char* name;
    std::vector<Tri> tris;
    // Isolated triangles are counted within accepted, so 3 accepted with 1 isolated leaves 2
    // connected; degenerate and duplicate ones are left out of it.
    int32_t accepted, degenerate, duplicate, isolated;
  };
  const Case cases[] = {
      {"repeated corner", {{0, 0, 1}, {2, 3, 3}, {4, 5, 4}}, 0, 3, 0, 0},
      {"same order", {{0, 1, 2}, {0, 1, 2}}, 1, 0, 1, 0},
      {"rotated", {{0, 1, 2}, {1, 2, 0}}, 1, 0, 1, 0},
      {"opposite winding", {{0, 1, 2}, {1, 0, 2}}, 1, 0, 1, 0},
      {"opposite winding rotated", {{0, 1, 2}, {2, 1, 0}}, 1, 0, 1, 0},
      {"neighbours", {{0, 1, 2}, {2, 1, 3}}, 2, 0, 0, 0},
      {"third user of an edge", {{0, 1, 2}, {2, 1, 3}, {1, 2, 4}}, 3, 0, 0, 1},
      // Only connected triangles are searched for duplicates.
      {"repeat of an isolated one", {{0, 1, 2}, {2, 1, 3}, {1, 2, 4}, {1, 2, 4}}, 4, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StripBuilder builder = BuilderOf(c.tris);
    EXPECT_EQ(builder.AcceptedCount(), c.accepted);
    EXPECT_EQ(builder.DegenerateCount(), c.degenerate);
    EXPECT_EQ(builder.DuplicateCount(), c.duplicate);
    EXPECT_EQ(builder.IsolatedCount(), c.isolated);
    EXPECT_EQ(static_cast<int32_t>(builder.Triangles().size() + builder.IsolatedTriangles().size()), c.accepted);
  }
}

TEST(StripBuilder, SharedEdgeLinksBothTrianglesAndStaysInterior) {
  StripBuilder builder = BuilderOf({{0, 1, 2}, {2, 1, 3}, {1, 2, 4}});
  const int32_t e = builder.FindEdge(2, 1);
  ASSERT_NE(e, kNoEdge);
  EXPECT_EQ(builder.FindEdge(1, 2), e);
  EXPECT_EQ(builder.Edge(e).useCount, 2);
  // Triangle 0 runs from 1 to 2 and triangle 1 from 2 to 1, so each takes its own side of the one
  // record.
  EXPECT_EQ(builder.Edge(e).forward, 0);
  EXPECT_EQ(builder.Edge(e).reverse, 1);
  EXPECT_EQ(builder.Triangle(1).triangleEdges[0], e);
  // The isolated third user created no edges.
  EXPECT_EQ(builder.FindEdge(2, 4), kNoEdge);
  EXPECT_EQ(builder.EdgeRecordCount(), 5);

  builder.SplitEdges();
  EXPECT_EQ(builder.Edges(), std::vector<int32_t>{e});
  // Of the five edges 0-1, 1-2, 2-0, 1-3 and 3-2, only 1-2 has a triangle on both sides.
  EXPECT_EQ(builder.BoundaryCount(), 4);
  EXPECT_EQ(builder.EdgeCount(), 5);
}

TEST(StripBuilder, ListsAreNewestFirst) {
  // Fan edges 0-2, 0-3 and 0-4 are shared; they were created in that order.
  StripBuilder builder = BuilderOf(fixtures::Fan(4));
  EXPECT_EQ(builder.Triangles(), (std::vector<int32_t>{3, 2, 1, 0}));
  builder.SplitEdges();
  const std::vector<int32_t> expected = {builder.FindEdge(0, 4), builder.FindEdge(0, 3), builder.FindEdge(0, 2)};
  EXPECT_EQ(builder.Edges(), expected);
  EXPECT_EQ(builder.InteriorCount(), 3);
  // Four outer edges, 1-2 to 4-5, plus the two end spokes 0-1 and 0-5.
  EXPECT_EQ(builder.BoundaryCount(), 6);
}

TEST(StripBuilder, EdgeSharedInTheSameDirectionIsBoundary) {
  // Both triangles run from 1 to 2: no strip can cross between them.
  StripBuilder builder = BuilderOf({{0, 1, 2}, {1, 2, 3}});
  const int32_t e = builder.FindEdge(1, 2);
  EXPECT_EQ(builder.Edge(e).useCount, 2);
  // The later triangle holds the forward side, so a use count of 2 alone does not make an edge
  // interior.
  EXPECT_EQ(builder.Edge(e).forward, 1);
  EXPECT_EQ(builder.Edge(e).reverse, kNoTriangle);
  builder.SplitEdges();
  EXPECT_EQ(builder.InteriorCount(), 0);
  EXPECT_EQ(builder.BoundaryCount(), 5);
}

}  // namespace
}  // namespace stripconv
