#pragma once

// Meshes for the strip benchmark as triangle records, welded the way the
// converter welds them: a vertex per (position, normal), a corner per
// (vertex, uv) in textured groups, a group per material.

#include <string>
#include <vector>

#include "mesh/mesh_types.h"

namespace stripconv::bench {

struct BenchMesh {
  std::string name;
  bool real = false;  // loaded from a model file rather than generated
  std::vector<TriangleRecord> records;
};

// Wavefront OBJ text: v, vt, vn, f (polygons as fans) and usemtl. Returns
// false when the file cannot be read or holds no face.
bool LoadObj(const std::string& path, BenchMesh& mesh);

BenchMesh Sphere(int segments, int rings);
BenchMesh Torus(int segments, int sides);
BenchMesh Grid(int width, int height);
// Every face of the cube an n x n grid with its own uv square, so the cube's
// edges are texture seams.
BenchMesh TexturedCube(int n);

}  // namespace stripconv::bench
