// The optimizer's group mesh: local vertices and the links across edges,
// against a literal reading of their definitions.

#include "strip/optimize/optimize_group_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "strip/core/triangle_admission.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv {
namespace {

struct Link {
  int32_t triangle, edge;
  bool operator==(const Link&) const = default;
};

// Edge k of t runs from corner k to corner k + 1; across it lie the
// triangles holding it the other way, in ascending (triangle, edge) order.
std::vector<Link> LiteralAcross(const std::vector<CornerTriangle>& t, std::size_t tri, std::size_t k) {
  std::vector<Link> links;
  const int32_t from = t[tri][k], to = t[tri][(k + 1) % 3];
  for (std::size_t u = 0; u < t.size(); ++u) {
    for (std::size_t j = 0; j < 3; ++j) {
      if (t[u][j] == to && t[u][(j + 1) % 3] == from) {
        links.push_back({static_cast<int32_t>(u), static_cast<int32_t>(j)});
      }
    }
  }
  return links;
}

void ExpectLiteralMesh(const std::vector<CornerTriangle>& triangles, const std::vector<int32_t>& cornerVertex) {
  const GroupMesh mesh = BuildMesh(triangles, cornerVertex);
  ASSERT_EQ(mesh.TriangleCount(), static_cast<int32_t>(triangles.size()));
  // Local vertices number the used output vertices in ascending order.
  std::vector<int32_t> used;
  for (const CornerTriangle& t : triangles) {
    for (int32_t c : t) used.push_back(cornerVertex[static_cast<std::size_t>(c)]);
  }
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  EXPECT_EQ(mesh.outputOfLocal, used);
  for (int32_t v = 0; v < mesh.LocalCount(); ++v) EXPECT_EQ(mesh.LocalOf(mesh.outputOfLocal[v]), v);
  for (int32_t absent : {used.front() - 1, used.back() + 1, used.back() + 100000}) EXPECT_EQ(mesh.LocalOf(absent), -1);
  for (std::size_t c = 0; c < cornerVertex.size(); ++c) {
    const bool inUse = std::any_of(triangles.begin(), triangles.end(), [c](const CornerTriangle& t) {
      return std::find(t.begin(), t.end(), static_cast<int32_t>(c)) != t.end();
    });
    EXPECT_EQ(mesh.cornerLocal[c], inUse ? mesh.LocalOf(cornerVertex[c]) : -1) << "corner " << c;
  }

  for (std::size_t t = 0; t < triangles.size(); ++t) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t slot = 3 * t + k;
      EXPECT_EQ(mesh.local[t][k], mesh.cornerLocal[static_cast<std::size_t>(triangles[t][k])]);
      std::vector<Link> built;
      for (int32_t i = mesh.edgeStart[slot]; i < mesh.edgeStart[slot + 1]; ++i) {
        built.push_back({mesh.across[static_cast<std::size_t>(i)], mesh.acrossEdge[static_cast<std::size_t>(i)]});
      }
      const std::vector<Link> expected = LiteralAcross(triangles, t, k);
      ASSERT_EQ(built, expected) << "triangle " << t << ", edge " << k;
      const GroupMesh::Neighbour& only = mesh.neighbour[slot];
      if (expected.size() == 1) {
        EXPECT_EQ(Link({only.triangle, only.edge}), expected[0]);
      } else {
        EXPECT_EQ(only.triangle, expected.empty() ? GroupMesh::kNoNeighbour : GroupMesh::kSeveral);
      }
    }
  }
  // Each local vertex lists the triangles on it, ascending, once per corner.
  for (int32_t v = 0; v < mesh.LocalCount(); ++v) {
    std::vector<int32_t> expected;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
      for (int32_t l : mesh.local[t]) {
        if (l == v) expected.push_back(static_cast<int32_t>(t));
      }
    }
    const auto begin = mesh.vertexTriangles.begin() + mesh.vertexStart[static_cast<std::size_t>(v)];
    const auto end = mesh.vertexTriangles.begin() + mesh.vertexStart[static_cast<std::size_t>(v) + 1];
    EXPECT_EQ(std::vector<int32_t>(begin, end), expected) << "local " << v;
  }
}

// Output vertices close together take LocalOf's table, spread far apart its
// search; seams put two corners on one vertex; a soup over few corners gives
// edges of many users running both ways.
TEST(GroupMesh, LinksAndLocalVerticesMatchTheirDefinitions) {
  uint32_t state = 5;
  const auto next = [&state](int32_t bound) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(bound));
  };
  struct Case {
    std::string name;
    int32_t corners, triangles, vertexStep, seamEvery;
  };
  const Case cases[] = {
      {"dense manifold-ish", 40, 60, 1, 0},   {"spread vertices", 40, 60, 100003, 0}, {"seams", 40, 60, 1, 3},
      {"spread with seams", 30, 50, 7919, 4}, {"crowded soup", 8, 120, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> cornerVertex;
    for (int32_t k = 0; k < c.corners; ++k) {
      const int32_t vertex = c.seamEvery > 0 && k % c.seamEvery == 1 ? k - 1 : k;  // a seam shares the vertex before
      cornerVertex.push_back(17 + vertex * c.vertexStep);
    }
    std::vector<CornerTriangle> raw;
    for (int32_t t = 0; t < c.triangles; ++t) raw.push_back({next(c.corners), next(c.corners), next(c.corners)});
    ExpectLiteralMesh(AdmitTriangles(raw), cornerVertex);
  }
}

}  // namespace
}  // namespace stripconv
