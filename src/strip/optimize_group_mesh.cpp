// Building the group mesh: local vertices, edge neighbours, vertex fans.

#include "strip/optimize_group_mesh.h"

#include <tuple>

namespace stripconv {

// Numbers the output vertices the triangles use, then builds two flat lists indexed by start
// offsets: the triangles across each edge and the triangles around each vertex. Edges are matched
// by corner number but fans by output vertex, so triangles can share a fan without being linked
// across an edge. Each corner number must be a valid index into cornerVertex.
GroupMesh BuildMesh(const std::vector<CornerTriangle>& admitted, const std::vector<int32_t>& cornerVertex) {
  GroupMesh mesh;
  mesh.corners = admitted;
  const std::size_t n = admitted.size();
  for (const CornerTriangle& t : admitted) {
    for (int32_t c : t) mesh.outputOfLocal.push_back(cornerVertex[static_cast<std::size_t>(c)]);
  }
  std::sort(mesh.outputOfLocal.begin(), mesh.outputOfLocal.end());
  mesh.outputOfLocal.erase(std::unique(mesh.outputOfLocal.begin(), mesh.outputOfLocal.end()),
                           mesh.outputOfLocal.end());
  mesh.local.resize(n);
  // Sized for all corners, not just this group's; a corner that no admitted triangle uses keeps
  // -1.
  mesh.cornerLocal.assign(cornerVertex.size(), -1);
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t corner = static_cast<std::size_t>(admitted[t][k]);
      mesh.local[t][k] = mesh.LocalOf(cornerVertex[corner]);
      mesh.cornerLocal[corner] = mesh.local[t][k];
    }
  }

  // Directed edges sorted by (from, to, triangle): the neighbours across edge
  // k of t are the triangles holding that edge reversed, which keeps winding.
  std::vector<std::tuple<int32_t, int32_t, int32_t>> directed;
  directed.reserve(3 * n);
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t k = 0; k < 3; ++k) {
      directed.emplace_back(admitted[t][k], admitted[t][(k + 1) % 3], static_cast<int32_t>(3 * t + k));
    }
  }
  std::sort(directed.begin(), directed.end());
  mesh.edgeStart.assign(3 * n + 1, 0);
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t k = 0; k < 3; ++k) {
      const int32_t from = admitted[t][(k + 1) % 3];
      const int32_t to = admitted[t][k];
      // The third field is 3 * triangle + edge, never negative, so 0 finds the first holder of the
      // reversed edge. A stored 7 decodes to triangle 2, edge 1.
      auto it = std::lower_bound(directed.begin(), directed.end(), std::make_tuple(from, to, 0));
      for (; it != directed.end() && std::get<0>(*it) == from && std::get<1>(*it) == to; ++it) {
        mesh.across.push_back(std::get<2>(*it) / 3);
        mesh.acrossEdge.push_back(static_cast<int8_t>(std::get<2>(*it) % 3));
      }
      // Slots are visited in ascending order, so the running size of across ends this slot and
      // starts the next; an edge with no neighbour gets an empty range.
      mesh.edgeStart[3 * t + k + 1] = static_cast<int32_t>(mesh.across.size());
    }
  }
  mesh.neighbour.resize(3 * n);
  for (std::size_t slot = 0; slot < 3 * n; ++slot) {
    const int32_t count = mesh.edgeStart[slot + 1] - mesh.edgeStart[slot];
    const std::size_t first = static_cast<std::size_t>(mesh.edgeStart[slot]);
    if (count == 1) {
      mesh.neighbour[slot] = {mesh.across[first], mesh.acrossEdge[first]};
    } else {
      // Only a sole neighbour is stored directly; where several triangles hold the reversed edge,
      // they are found through edgeStart and across.
      mesh.neighbour[slot] = {count == 0 ? GroupMesh::kNoNeighbour : GroupMesh::kSeveral, 0};
    }
  }

  // Counts go one place up, so the running sum leaves each fan's start: fans of 2 and 3 triangles
  // give 0, 2, 5.
  mesh.vertexStart.assign(static_cast<std::size_t>(mesh.LocalCount()) + 1, 0);
  for (const auto& l : mesh.local) {
    for (int32_t v : l) ++mesh.vertexStart[static_cast<std::size_t>(v) + 1];
  }
  for (std::size_t v = 0; v + 1 < mesh.vertexStart.size(); ++v) mesh.vertexStart[v + 1] += mesh.vertexStart[v];
  mesh.vertexTriangles.resize(3 * n);
  // The write positions are a copy, because advancing vertexStart itself would lose the starts.
  std::vector<int32_t> fill(mesh.vertexStart.begin(), mesh.vertexStart.end() - 1);
  for (std::size_t t = 0; t < n; ++t) {
    for (int32_t v : mesh.local[t]) {
      // A triangle with two corners on one vertex (a seam) is listed twice;
      // the candidate marks skip the repeat.
      mesh.vertexTriangles[static_cast<std::size_t>(fill[static_cast<std::size_t>(v)]++)] = static_cast<int32_t>(t);
    }
  }
  return mesh;
}

// Merges triangles linked through across into components with union-find, then adds up the strips
// each component needs by its triangle count alone.
int64_t MinimumStripCount(const GroupMesh& mesh) {
  const int32_t n = mesh.TriangleCount();
  std::vector<int32_t> parent(static_cast<std::size_t>(n));
  for (int32_t t = 0; t < n; ++t) parent[static_cast<std::size_t>(t)] = t;
  const auto root = [&parent](int32_t t) {
    while (parent[static_cast<std::size_t>(t)] != t) {
      parent[static_cast<std::size_t>(t)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(t)])];
      t = parent[static_cast<std::size_t>(t)];
    }
    return t;
  };
  for (int32_t t = 0; t < n; ++t) {
    for (int32_t i = mesh.edgeStart[3 * static_cast<std::size_t>(t)];
         i < mesh.edgeStart[3 * static_cast<std::size_t>(t) + 3]; ++i) {
      const int32_t a = root(t);
      const int32_t b = root(mesh.across[static_cast<std::size_t>(i)]);
      // The lower index becomes the root, so parents never exceed their children and no cycle can
      // form.
      if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
  }
  std::vector<int32_t> size(static_cast<std::size_t>(n), 0);
  for (int32_t t = 0; t < n; ++t) ++size[static_cast<std::size_t>(root(t))];
  const int64_t perStrip = kMaxStripLength - 2;
  int64_t strips = 0;
  // Rounds up per component; entries that are not roots hold 0 and add nothing. With perStrip at
  // 10, 21 triangles would give 30 / 10 = 3.
  for (int32_t count : size) strips += (count + perStrip - 1) / perStrip;
  return strips;
}

}  // namespace stripconv
