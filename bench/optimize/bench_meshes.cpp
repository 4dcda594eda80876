// Loads the benchmark's meshes: generated grids, spheres and tori, and real scenes through the import.

#include "bench_meshes.h"

#include <array>
#include <map>
#include <utility>

#include "import/scene_import.h"
#include "mesh/mesh_builder.h"
#include "model/model_file.h"
#include "skeleton/skeleton_source.h"

namespace stripconv::bench {

// Produces triangle records for the strip benchmark, either by importing a model file and taking
// the records of a prepared mesh builder, or by computing vertex numbers directly. Spheres, tori
// and grids share one lattice walk and differ only in the function that maps a lattice point to a
// vertex; the cube and the random mesh make their own triangles. Generated triangles take their
// record layout from one helper, which leaves the uvs unset when the triangle is untextured. No
// positions are stored for generated meshes, since vertex numbers alone carry the adjacency.
TriangleRecord BenchRecord(bool textured, int32_t material, bool smooth, const std::array<int32_t, 3>& vertices,
                           const std::array<int32_t, 3>& uvs) {
  TriangleRecord record{};
  record.texturedMarker = textured ? 1 : kUnset;
  record.textureIndex = material;
  record.materialFlags = (smooth ? kMaterialSmooth : 0) | (textured ? kMaterialTextured : 0);
  for (int k = 0; k < 3; ++k) {
    record.vertex[k] = vertices[static_cast<std::size_t>(k)];
    record.uv[k] = textured ? uvs[static_cast<std::size_t>(k)] : kUnset;
  }
  return record;
}

// The mesh is left untouched until the builder has prepared, but a model without faces fails after
// the name, model and records were already replaced. An imported skeleton is ignored: the builder
// is given an empty one.
Status ImportMesh(const std::string& path, BenchMesh& mesh) {
  ImportResult imported;
  Status status = ImportScene(path, ImportOptions{}, imported);
  if (!status.ok()) return status;
  ModelFile model;
  status = model.LoadBytes(imported.model, path);
  if (!status.ok()) return status;
  EmptySkeleton skeleton;
  StripSearchOptions options;
  options.optimize = true;  // only the welded faces are wanted here, and quickly
  MeshBuilder builder(model, skeleton, options);
  status = builder.Prepare();
  if (!status.ok()) return status;
  const std::size_t slash = path.find_last_of('/');
  mesh.name = slash == std::string::npos ? path : path.substr(slash + 1);
  mesh.real = true;
  mesh.records = builder.Triangles();
  mesh.model = std::move(imported.model);
  if (mesh.records.empty()) return Status::Fail(path, "no faces");
  return Status::Ok();
}

std::vector<std::string> DefaultModelPaths() {
  const std::string glmark = "/usr/share/glmark2/models/";
  const std::string assimp = "/usr/share/assimp/models/";
  return {assimp + "OBJ/spider.obj",
          assimp + "OBJ/WusonOBJ.obj",
          assimp + "Collada/duck.dae",
          assimp + "Collada/teapots.DAE",
          assimp + "Collada/earthCylindrical.DAE",
          assimp + "MS3D/jeep1.ms3d",
          assimp + "X/BCN_Epileptic.X",
          glmark + "asteroid-low.3ds",
          glmark + "horse.3ds",
          glmark + "cat.3ds",
          glmark + "asteroid-high.3ds",
          glmark + "bunny.obj",
          assimp + "IQM/mrfixit.iqm",
          assimp + "MD2/sydney.md2",
          assimp + "MD2/faerie.md2",
          assimp + "Q3D/E-AT-AT.q3o",
          assimp + "COB/dwarf.cob",
          assimp + "COB/spider_4_3.cob",
          assimp + "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
          assimp + "SMD/holy_grailref.smd",
          assimp + "Ogre/TheThing/Mesh.mesh.xml",
          assimp + "OBJ/regr01.obj",
          assimp + "ASE/MotionCaptureROM.ase",
          assimp + "X/fromtruespace_bin32.x",
          assimp + "MDL/MDL3 (3DGS A4)/minigun.MDL",
          assimp + "BLEND/Suzanne_248.blend",
          assimp + "FBX/animation_with_skeleton.fbx",
          assimp + "X3D/ComputerKeyboard.x3d"};
}

// A closed surface over a (segments x rings) lattice of positions; at(i, j)
// gives the output vertex, which may repeat at the poles.
template <typename At>
static void Lattice(BenchMesh& mesh, int segments, int rings, At at) {
  // The mapping is called with i up to segments and j up to rings, both inclusive, so it must
  // either wrap there or have vertices for the far edge.
  for (int j = 0; j < rings; ++j) {
    for (int i = 0; i < segments; ++i) {
      const int32_t a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
      // Both triangles of a cell share the diagonal b-c and run along it in opposite directions,
      // which keeps the winding consistent. Where a lattice row collapses to one vertex, the
      // triangle with a repeated corner is dropped and the other one stays.
      if (a != b && b != c && a != c) mesh.records.push_back(BenchRecord(false, 0, true, {a, c, b}, {}));
      if (b != c && c != d && b != d) mesh.records.push_back(BenchRecord(false, 0, true, {b, c, d}, {}));
    }
  }
}

// One vertex per pole and a ring of `segments` vertices for each row between. Sphere(4, 3) has
// pole 0, rows 1-4 and 5-8 and pole 9; the pole rows give 4 triangles each and the middle row 8,
// 16 in all.
BenchMesh Sphere(int segments, int rings) {
  BenchMesh mesh;
  mesh.name = "sphere " + std::to_string(segments) + "x" + std::to_string(rings);
  Lattice(mesh, segments, rings, [segments, rings](int i, int j) {
    if (j == 0) return 0;
    if (j == rings) return 1 + (rings - 1) * segments;
    return 1 + (j - 1) * segments + i % segments;
  });
  return mesh;
}

// Both directions wrap by modulo, so there are no border edges: Torus(8, 4) has 32 vertices and 64
// triangles.
BenchMesh Torus(int segments, int sides) {
  BenchMesh mesh;
  mesh.name = "torus " + std::to_string(segments) + "x" + std::to_string(sides);
  Lattice(mesh, segments, sides, [segments, sides](int i, int j) { return (j % sides) * segments + i % segments; });
  return mesh;
}

// Nothing wraps, so the border stays open and a row has width + 1 vertices. Grid(2, 1) numbers
// them 0-2 and 3-5, and its first cell gives {0,3,1} and {1,3,4}.
BenchMesh Grid(int width, int height) {
  BenchMesh mesh;
  mesh.name = "grid " + std::to_string(width) + "x" + std::to_string(height);
  Lattice(mesh, width, height, [width](int i, int j) { return j * (width + 1) + i; });
  return mesh;
}

// The group number goes into the texture index, which is part of the key MakeGroups sorts by, and
// replaces the index that was there. Ten triangles in groups of 4 get 0,0,0,0,1,1,1,1,2,2, so the
// last group may be short. The group size must be positive.
BenchMesh InGroups(BenchMesh mesh, int trianglesPerGroup) {
  mesh.name += " in groups of " + std::to_string(trianglesPerGroup);
  for (std::size_t i = 0; i < mesh.records.size(); ++i) {
    mesh.records[i].textureIndex = static_cast<int32_t>(i / static_cast<std::size_t>(trianglesPerGroup));
  }
  return mesh;
}

BenchMesh TexturedCube(int n) {
  BenchMesh mesh;
  mesh.name = "textured cube " + std::to_string(n) + "x" + std::to_string(n);
  // Positions on the cube's surface, welded across faces; uv per face lattice point.
  std::map<std::array<int, 3>, int32_t> positions;
  const auto position = [&positions](std::array<int, 3> p) {
    // A new position takes the next free number, while a known one returns the number it already
    // has.
    return positions.emplace(p, static_cast<int32_t>(positions.size())).first->second;
  };
  for (int face = 0; face < 6; ++face) {
    const int axis = face / 2;
    const int side = (face % 2) ? n : 0;
    const auto point = [&](int i, int j) {
      std::array<int, 3> p{};
      p[static_cast<std::size_t>(axis)] = side;
      // Swapping i and j on every second face mirrors it, so that opposite faces wind the same way
      // when seen from outside.
      p[static_cast<std::size_t>((axis + 1) % 3)] = (face % 2) ? i : j;
      p[static_cast<std::size_t>((axis + 2) % 3)] = (face % 2) ? j : i;
      return position(p);
    };
    // One byte each for i and j, then the face: i = 3, j = 1 on face 2 gives 131331. Both run up
    // to n, so n must stay below 256 for the words to remain distinct.
    const auto uv = [face](int i, int j) { return i | (j << 8) | (face << 16); };
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        mesh.records.push_back(BenchRecord(true, 0, false, {point(i, j), point(i, j + 1), point(i + 1, j)},
                                           {uv(i, j), uv(i, j + 1), uv(i + 1, j)}));
        mesh.records.push_back(BenchRecord(true, 0, false, {point(i + 1, j), point(i, j + 1), point(i + 1, j + 1)},
                                           {uv(i + 1, j), uv(i, j + 1), uv(i + 1, j + 1)}));
      }
    }
  }
  return mesh;
}

BenchMesh RandomTriangles(int triangles, int vertices) {
  BenchMesh mesh;
  mesh.name = "random " + std::to_string(triangles) + " over " + std::to_string(vertices);
  uint64_t state = 0x2545F4914F6CDD1Dull;  // a fixed seed: the same mesh every run
  const auto next = [&state, vertices] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits are used because the low bits of such a generator repeat after short periods;
    // the 31 bits left also fit an int32_t.
    return static_cast<int32_t>((state >> 33) % static_cast<uint64_t>(vertices));
  };
  // Triangles with a repeated vertex are drawn again, so fewer than three vertices would never end
  // the loop.
  while (static_cast<int>(mesh.records.size()) < triangles) {
    const int32_t a = next(), b = next(), c = next();
    if (a != b && b != c && a != c) mesh.records.push_back(BenchRecord(false, 0, true, {a, b, c}, {}));
  }
  return mesh;
}

}  // namespace stripconv::bench
