// Splits benchmark meshes into corner groups and runs meshoptimizer on them.

#include "bench_groups.h"

#include <meshoptimizer.h>

#include <numeric>

#include "base/triple_table.h"
#include "strip/core/triangle_admission.h"

namespace stripconv::bench {

// Sorts triangle records into groups by marker, texture and material flags, and renumbers each
// group's vertices as corners, so that a vertex with two uvs in a textured group becomes two
// corners. The corner triangles are admitted once here, and both the island count and the
// meshoptimizer strips work from that admitted list. A corner number indexes cornerVertex, which
// leads back to the output vertex.
std::vector<CornerGroup> MakeGroups(const std::vector<TriangleRecord>& records) {
  const int32_t n = static_cast<int32_t>(records.size());
  TripleTable keys(n);
  std::vector<std::vector<int32_t>> members;
  for (int32_t i = 0; i < n; ++i) {
    const TriangleRecord& r = records[static_cast<std::size_t>(i)];
    const int32_t g = keys.FindOrAdd({r.texturedMarker, r.textureIndex, r.materialFlags});
    if (g >= static_cast<int32_t>(members.size())) members.resize(static_cast<std::size_t>(g) + 1);
    members[static_cast<std::size_t>(g)].push_back(i);
  }
  std::vector<CornerGroup> groups(members.size());
  for (std::size_t g = 0; g < members.size(); ++g) {
    const bool textured = (keys.Entry(static_cast<int32_t>(g))[0] & 1) != 0;
    TripleTable corners(3 * n);
    for (auto it = members[g].rbegin(); it != members[g].rend(); ++it) {
      const TriangleRecord& r = records[static_cast<std::size_t>(*it)];
      CornerTriangle t{};
      for (int k = 0; k < 3; ++k)
        t[static_cast<std::size_t>(k)] = corners.FindOrAdd({r.vertex[k], textured ? r.uv[k] : kUnset, kUnset});
      groups[g].triangles.push_back(t);
    }
    // The first word of a corner's key is its vertex. The export has to run in corner number
    // order, since cornerVertex is indexed by corner.
    for (const TripleKey& key : corners.Export()) groups[g].cornerVertex.push_back(key[0]);
    groups[g].admitted = AdmitTriangles(groups[g].triangles);
  }
  return groups;
}

// Union-find over corners: triangles {0,1,2}, {2,3,4} and {5,6,7} end under two roots, so the
// result is 2. Corners that no admitted triangle uses stay their own root and are not counted,
// because the second pass visits admitted triangles alone.
int32_t CountIslands(const CornerGroup& group) {
  std::vector<std::size_t> parent(group.cornerVertex.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto root = [&parent](int32_t corner) {
    std::size_t c = static_cast<std::size_t>(corner);
    while (parent[c] != c) c = parent[c] = parent[parent[c]];  // path halving
    return c;
  };
  for (const CornerTriangle& t : group.admitted) {
    for (std::size_t k = 1; k < 3; ++k) parent[root(t[k])] = root(t[0]);
  }
  std::vector<bool> counted(parent.size());
  int32_t islands = 0;
  for (const CornerTriangle& t : group.admitted) {
    const std::size_t r = root(t[0]);
    if (!counted[r]) ++islands;
    counted[r] = true;
  }
  return islands;
}

std::vector<std::vector<unsigned int>> MeshoptStrips(const std::vector<CornerGroup>& groups, bool stripOrder) {
  std::vector<std::vector<unsigned int>> out(groups.size());
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const CornerGroup& g = groups[k];
    // A group without admitted triangles keeps an empty buffer in its place, so results and groups
    // share the same index.
    if (g.admitted.empty()) continue;
    std::vector<unsigned int> indices;
    indices.reserve(3 * g.admitted.size());
    for (const CornerTriangle& t : g.admitted) {
      for (int32_t c : t) indices.push_back(static_cast<unsigned int>(c));
    }
    const std::size_t cornerCount = g.cornerVertex.size();
    std::vector<unsigned int> ordered(indices.size());
    if (stripOrder) {
      meshopt_optimizeVertexCacheStrip(ordered.data(), indices.data(), indices.size(), cornerCount);
    } else {
      meshopt_optimizeVertexCache(ordered.data(), indices.data(), indices.size(), cornerCount);
    }
    // Stripify needs room for its worst case, and the count it returns then trims the buffer. The
    // nonzero restart index makes it part strips with restarts instead of degenerate triangles.
    out[k].resize(meshopt_stripifyBound(indices.size()));
    out[k].resize(meshopt_stripify(out[k].data(), ordered.data(), ordered.size(), cornerCount, kRestart));
  }
  return out;
}

}  // namespace stripconv::bench
