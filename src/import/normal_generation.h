#pragma once

// Smooth corner normals for meshes that come without any: each corner takes
// the normals of the faces around its position that lie within the crease
// angle of its own face, weighted by each face's angle there.

#include <array>
#include <cstdint>
#include <vector>

#include "import/rigid_transform.h"
#include "import/source_geometry.h"

namespace stripconv {

// Corners at the same position share normals whatever their other
// attributes (uv seams stay smooth). Faces are wound counter-clockwise seen
// from the front. Returns three unit normals per face, in corner order.
std::vector<std::array<Vec3d, 3>> SmoothCornerNormals(const std::vector<Vec3d>& positions,
                                                      const std::vector<std::array<uint32_t, 3>>& faces,
                                                      double creaseDegrees);

// Gives the faces none of whose corners has a normal smooth ones; each
// generated normal gives its corner a copy of the vertex.
void SmoothMissingNormals(std::vector<SourceVertex>& vertices, std::vector<SourceFace>& faces, double creaseDegrees);

}  // namespace stripconv
