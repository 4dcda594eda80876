#pragma once

// Meshes for the strip benchmark as triangle records, welded the way the
// converter welds them: model files go through the scene import and the mesh
// builder; generated meshes weld a vertex per (position, normal).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/mesh_types.h"
#include "io/status.h"

namespace stripconv::bench {

struct BenchMesh {
  std::string name;
  bool real = false;   // loaded from a model file rather than generated
  bool level = false;  // game level geometry, counted in a total of its own
  std::vector<TriangleRecord> records;
  std::vector<uint8_t> model;  // the imported model export, for real meshes
};

// One triangle of a generated mesh: uvs are texture words, unused unless textured.
TriangleRecord BenchRecord(bool textured, int32_t material, bool smooth, const std::array<int32_t, 3>& vertices,
                           const std::array<int32_t, 3>& uvs);

// Any format the scene import reads: imports it and welds its faces exactly
// as the converter does (the records of a prepared mesh builder).
Status ImportMesh(const std::string& path, BenchMesh& mesh);

// The real meshes of glmark2-data and assimp-testmodels that the benchmark
// runs on when given none.
std::vector<std::string> DefaultModelPaths();

BenchMesh Sphere(int segments, int rings);
BenchMesh Torus(int segments, int sides);
BenchMesh Grid(int width, int height);
// The mesh's triangles cut, in order, into groups of the given size.
BenchMesh InGroups(BenchMesh mesh, int trianglesPerGroup);
// Every face of the cube an n x n grid with its own uv square, so the cube's
// edges are texture seams.
BenchMesh TexturedCube(int n);
// Triangles on random vertices, hardly any of them adjacent: the worst case
// for the optimizer's time.
BenchMesh RandomTriangles(int triangles, int vertices);

}  // namespace stripconv::bench
