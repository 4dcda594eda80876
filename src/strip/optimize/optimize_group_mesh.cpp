// Building the group mesh: local vertices, edge neighbours, vertex fans.

#include "strip/optimize/optimize_group_mesh.h"

#include <array>

#include "strip/core/strip_pieces.h"

namespace stripconv {

namespace {

constexpr int32_t kUnusedCorner = -1;
constexpr int32_t kUsedCorner = -2;
constexpr std::array<std::size_t, 3> kNextCorner = {1, 2, 0};  // (k + 1) % 3, without the division

// Local vertices number the group's output vertices in ascending order.
void NumberLocals(GroupMesh& mesh, const std::vector<int32_t>& cornerVertex) {
  mesh.cornerLocal.assign(cornerVertex.size(), kUnusedCorner);
  std::vector<int32_t> usedVertices;  // output vertex of each used corner, once per corner
  usedVertices.reserve(cornerVertex.size());
  for (const CornerTriangle& t : mesh.corners) {
    for (const int32_t c : t) {
      int32_t& mark = mesh.cornerLocal[static_cast<std::size_t>(c)];
      if (mark == kUsedCorner) continue;
      mark = kUsedCorner;
      usedVertices.push_back(cornerVertex[static_cast<std::size_t>(c)]);
    }
  }
  NumberVertices(usedVertices, mesh.outputOfLocal, mesh.localBase, mesh.localOfOutput);
  for (std::size_t c = 0; c < cornerVertex.size(); ++c) {
    if (mesh.cornerLocal[c] == kUsedCorner) mesh.cornerLocal[c] = mesh.LocalOf(cornerVertex[c]);
  }
  mesh.local.resize(mesh.corners.size());
  for (std::size_t t = 0; t < mesh.corners.size(); ++t) {
    for (std::size_t k = 0; k < 3; ++k) {
      mesh.local[t][k] = mesh.cornerLocal[static_cast<std::size_t>(mesh.corners[t][k])];
    }
  }
}

// The neighbours across edge k of t are the triangles holding that edge
// reversed, which keeps winding, in ascending order of (triangle, edge).
void LinkEdges(GroupMesh& mesh, std::size_t cornerCount) {
  const std::size_t n = mesh.corners.size();
  // Directed edges bucketed by their first corner, each bucket in ascending
  // (triangle, edge) order; the scan reads only their ends until one matches.
  std::vector<int32_t> first(cornerCount + 1, 0);
  for (const CornerTriangle& t : mesh.corners) {
    for (const int32_t c : t) ++first[static_cast<std::size_t>(c) + 1];
  }
  for (std::size_t c = 0; c < cornerCount; ++c) first[c + 1] += first[c];
  std::vector<int32_t> outgoingTo(3 * n);
  std::vector<int32_t> outgoingSlot(3 * n);  // 3 x triangle + edge
  {
    std::vector<int32_t> fill(first.begin(), first.end() - 1);
    for (std::size_t t = 0; t < n; ++t) {
      const CornerTriangle& c = mesh.corners[t];
      for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t at = static_cast<std::size_t>(fill[static_cast<std::size_t>(c[k])]++);
        outgoingTo[at] = c[kNextCorner[k]];
        outgoingSlot[at] = static_cast<int32_t>(3 * t + k);
      }
    }
  }

  mesh.edgeStart.assign(3 * n + 1, 0);
  mesh.across.clear();
  mesh.acrossEdge.clear();
  mesh.across.reserve(3 * n);
  mesh.acrossEdge.reserve(3 * n);
  mesh.neighbour.resize(3 * n);
  for (std::size_t t = 0; t < n; ++t) {
    const CornerTriangle& c = mesh.corners[t];
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t slot = 3 * t + k;
      const int32_t from = c[kNextCorner[k]];
      const int32_t to = c[k];
      const std::size_t begin = mesh.across.size();
      const int32_t* const bucket = outgoingTo.data() + first[static_cast<std::size_t>(from)];
      const int32_t* const bucketEnd = outgoingTo.data() + first[static_cast<std::size_t>(from) + 1];
      for (const int32_t* it = bucket; it != bucketEnd; ++it) {
        if (*it != to) continue;
        const int32_t other = outgoingSlot[static_cast<std::size_t>(it - outgoingTo.data())];
        mesh.across.push_back(other / 3);
        mesh.acrossEdge.push_back(static_cast<int8_t>(other % 3));
      }
      const std::size_t kept = mesh.across.size();
      mesh.edgeStart[slot + 1] = static_cast<int32_t>(kept);
      const std::size_t count = kept - begin;
      if (count == 1) {
        mesh.neighbour[slot] = {mesh.across[begin], mesh.acrossEdge[begin]};
      } else {
        mesh.neighbour[slot] = {count == 0 ? GroupMesh::kNoNeighbour : GroupMesh::kSeveral, 0};
      }
    }
  }
}

void ListVertexTriangles(GroupMesh& mesh) {
  const std::size_t n = mesh.corners.size();
  mesh.vertexStart.assign(static_cast<std::size_t>(mesh.LocalCount()) + 1, 0);
  for (const auto& l : mesh.local) {
    for (int32_t v : l) ++mesh.vertexStart[static_cast<std::size_t>(v) + 1];
  }
  for (std::size_t v = 0; v + 1 < mesh.vertexStart.size(); ++v) mesh.vertexStart[v + 1] += mesh.vertexStart[v];
  mesh.vertexTriangles.resize(3 * n);
  std::vector<int32_t> fill(mesh.vertexStart.begin(), mesh.vertexStart.end() - 1);
  for (std::size_t t = 0; t < n; ++t) {
    for (int32_t v : mesh.local[t]) {
      // A triangle with two corners on one vertex (a seam) is listed twice;
      // the candidate marks skip the repeat.
      mesh.vertexTriangles[static_cast<std::size_t>(fill[static_cast<std::size_t>(v)]++)] = static_cast<int32_t>(t);
    }
  }
}

}  // namespace

void NumberVertices(const std::vector<int32_t>& vertices, std::vector<int32_t>& ascending, int32_t& base,
                    std::vector<int32_t>& table) {
  ascending.clear();
  table.clear();
  const auto [lowest, highest] = std::minmax_element(vertices.begin(), vertices.end());
  const int64_t range = vertices.empty() ? 0 : int64_t{*highest} - *lowest + 1;
  // A table over the range costs no more than a sort when the vertices lie
  // close together; vertices scattered over a big mesh sort instead.
  if (range > 0 && range <= 4 * static_cast<int64_t>(vertices.size()) + 1024) {
    base = *lowest;
    table.assign(static_cast<std::size_t>(range), -1);
    for (const int32_t v : vertices) table[static_cast<std::size_t>(v - base)] = 0;
    ascending.reserve(vertices.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i] < 0) continue;
      table[i] = static_cast<int32_t>(ascending.size());
      ascending.push_back(base + static_cast<int32_t>(i));
    }
  } else {
    ascending = vertices;
    std::sort(ascending.begin(), ascending.end());
    ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
  }
}

GroupMesh BuildMesh(const std::vector<CornerTriangle>& admitted, const std::vector<int32_t>& cornerVertex) {
  GroupMesh mesh = LinkMesh(admitted, cornerVertex.size());
  CompleteMesh(mesh, cornerVertex);
  return mesh;
}

GroupMesh LinkMesh(const std::vector<CornerTriangle>& admitted, std::size_t cornerCount) {
  GroupMesh mesh;
  mesh.corners = admitted;
  LinkEdges(mesh, cornerCount);
  return mesh;
}

void CompleteMesh(GroupMesh& mesh, const std::vector<int32_t>& cornerVertex) {
  NumberLocals(mesh, cornerVertex);
  ListVertexTriangles(mesh);
}

// Each link is listed from both of its triangles, so it is joined from the
// lower one only.
int64_t MinimumStripCount(const GroupMesh& mesh) {
  const int32_t n = mesh.TriangleCount();
  StripPieces pieces(n);
  for (int32_t t = 0; t < n; ++t) {
    for (int32_t i = mesh.edgeStart[3 * static_cast<std::size_t>(t)];
         i < mesh.edgeStart[3 * static_cast<std::size_t>(t) + 3]; ++i) {
      const int32_t u = mesh.across[static_cast<std::size_t>(i)];
      if (u > t) pieces.Join(t, u);
    }
  }
  return pieces.FewestStrips(kMaxStripLength);
}

}  // namespace stripconv
