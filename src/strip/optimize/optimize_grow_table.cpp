// Packing a group mesh into the growth table.

#include "strip/optimize/optimize_grow_table.h"

namespace stripconv {

// Flattens the mesh's per-triangle arrays into one entry each, in the state of a run that has
// drawn nothing.
GrowTable BuildGrowTable(const GroupMesh& mesh) {
  const std::size_t n = static_cast<std::size_t>(mesh.TriangleCount());
  GrowTable table;
  table.triangles.resize(n);
  for (std::size_t t = 0; t < n; ++t) {
    GrowTriangle& g = table.triangles[t];
    g.corner = mesh.corners[t];
    g.local = mesh.local[t];
    for (std::size_t k = 0; k < 3; ++k) {
      const GroupMesh::Neighbour& only = mesh.neighbour[3 * t + k];
      g.across[k] = only.triangle;
      g.acrossEdge[k] = static_cast<int8_t>(only.edge);
      // Edge 2 joins corners 2 and 0, so kMod3[4] = 1 is the corner off it; kNoNeighbour and
      // kSeveral are both negative and give -1.
      g.acrossThird[k] = only.triangle < 0
                             ? -1
                             : mesh.local[static_cast<std::size_t>(only.triangle)]
                                         [static_cast<std::size_t>(kMod3[static_cast<std::size_t>(only.edge) + 2])];
    }
    g.mark = 0;
    g.seen = 0;
    // Counts entries, not edges: an edge with two triangles across adds 2.
    g.valence = mesh.edgeStart[3 * t + 3] - mesh.edgeStart[3 * t];
  }
  return table;
}

}  // namespace stripconv
