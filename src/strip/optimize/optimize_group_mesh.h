// The group mesh that --optimize grows its strips on: admitted triangles,
// their local vertices and their adjacency across edges.

#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "strip/core/strip_types.h"

namespace stripconv {

// Numbers output vertices densely in ascending order: ascending gets each
// once. When they lie close together (the usual case) table[v - base] gets
// the number of v, -1 for one not listed; otherwise table is left empty and
// DenseNumber searches ascending.
void NumberVertices(const std::vector<int32_t>& vertices, std::vector<int32_t>& ascending, int32_t& base,
                    std::vector<int32_t>& table);
// The number NumberVertices gave vertex, or -1.
inline int32_t DenseNumber(int32_t vertex, const std::vector<int32_t>& ascending, int32_t base,
                           const std::vector<int32_t>& table) {
  if (!table.empty()) {
    const uint32_t at = static_cast<uint32_t>(vertex) - static_cast<uint32_t>(base);
    return at < table.size() ? table[at] : -1;
  }
  const auto it = std::lower_bound(ascending.begin(), ascending.end(), vertex);
  if (it == ascending.end() || *it != vertex) return -1;
  return static_cast<int32_t>(it - ascending.begin());
}

// One group's admitted triangles with their adjacency.
struct GroupMesh {
  std::vector<CornerTriangle> corners;        // model winding
  std::vector<std::array<int32_t, 3>> local;  // local vertex per corner
  std::vector<int32_t> outputOfLocal;         // ascending
  std::vector<int32_t> cornerLocal;           // local vertex per corner number
  std::vector<int32_t> edgeStart;             // 3 per triangle, plus one
  std::vector<int32_t> across;                // triangles running the other way along each edge
  std::vector<int8_t> acrossEdge;             // which of their edges that is
  // Per edge, the one triangle across it and its edge number, so that growth
  // reads a single entry on a manifold edge: kNoNeighbour or kSeveral
  // (then see across) instead of a triangle.
  struct Neighbour {
    int32_t triangle;
    int32_t edge;
  };
  static constexpr int32_t kNoNeighbour = -1;
  static constexpr int32_t kSeveral = -2;
  std::vector<Neighbour> neighbour;
  std::vector<int32_t> vertexStart;  // per local vertex, plus one
  std::vector<int32_t> vertexTriangles;
  // LocalOf's table when the group's output vertices lie close together
  // (the usual case): the local vertex of localBase + i, or -1. Empty
  // otherwise, and LocalOf searches outputOfLocal.
  int32_t localBase = 0;
  std::vector<int32_t> localOfOutput;

  int32_t TriangleCount() const { return static_cast<int32_t>(corners.size()); }
  int32_t LocalCount() const { return static_cast<int32_t>(outputOfLocal.size()); }
  int32_t LocalOf(int32_t outputVertex) const {
    return DenseNumber(outputVertex, outputOfLocal, localBase, localOfOutput);
  }
  // Edge k of t runs from corners[t][k] to corners[t][k + 1].
  int32_t EdgeOf(int32_t t, int32_t x, int32_t y) const {
    const CornerTriangle& c = corners[static_cast<std::size_t>(t)];
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t p = c[static_cast<std::size_t>(k)];
      const int32_t q = c[static_cast<std::size_t>((k + 1) % 3)];
      if ((p == x && q == y) || (p == y && q == x)) return k;
    }
    return -1;
  }
  int32_t Third(int32_t t, int32_t x, int32_t y) const {
    for (int32_t corner : corners[static_cast<std::size_t>(t)]) {
      if (corner != x && corner != y) return corner;
    }
    return -1;
  }
  int32_t LocalOfCorner(int32_t t, int32_t corner) const {
    const CornerTriangle& c = corners[static_cast<std::size_t>(t)];
    for (std::size_t k = 0; k < 3; ++k) {
      if (c[k] == corner) return local[static_cast<std::size_t>(t)][k];
    }
    return -1;
  }
};

// Builds the mesh of admitted triangles; cornerVertex maps corner numbers to
// output vertices.
GroupMesh BuildMesh(const std::vector<CornerTriangle>& admitted, const std::vector<int32_t>& cornerVertex);
// The same in two steps, for a caller that may need only the links across
// edges: LinkMesh fills corners and the links, CompleteMesh the rest.
GroupMesh LinkMesh(const std::vector<CornerTriangle>& admitted, std::size_t cornerCount);
void CompleteMesh(GroupMesh& mesh, const std::vector<int32_t>& cornerVertex);

// The fewest strips that can draw the group: StripPieces over the links
// across its edges, since a strip goes only across them.
int64_t MinimumStripCount(const GroupMesh& mesh);

}  // namespace stripconv
