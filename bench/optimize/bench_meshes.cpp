#include "bench_meshes.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace stripconv::bench {
namespace {

// Welds (position, normal) pairs into output vertices in order of first use.
class Welder {
 public:
  int32_t Vertex(int32_t position, int32_t normal) {
    const auto key = std::make_pair(position, normal);
    const auto found = index_.find(key);
    if (found != index_.end()) return found->second;
    const int32_t v = static_cast<int32_t>(index_.size());
    index_.emplace(key, v);
    return v;
  }

 private:
  std::map<std::pair<int32_t, int32_t>, int32_t> index_;
};

TriangleRecord Record(bool textured, int32_t material, bool smooth, const std::array<int32_t, 3>& vertices,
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

// "p", "p/t", "p//n" or "p/t/n", 1-based or negative from the end; -1 when absent.
std::array<int32_t, 3> ParseCorner(const std::string& token, const std::array<int32_t, 3>& counts) {
  std::array<int32_t, 3> out = {-1, -1, -1};
  std::size_t at = 0;
  for (int field = 0; field < 3 && at <= token.size(); ++field) {
    const std::size_t slash = token.find('/', at);
    const std::string part = token.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!part.empty()) {
      const long value = std::strtol(part.c_str(), nullptr, 10);
      const long index = value < 0 ? counts[static_cast<std::size_t>(field)] + value : value - 1;
      out[static_cast<std::size_t>(field)] = static_cast<int32_t>(index);
    }
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return out;
}

}  // namespace

bool LoadObj(const std::string& path, BenchMesh& mesh) {
  std::ifstream in(path);
  if (!in) return false;
  std::array<int32_t, 3> counts = {0, 0, 0};  // v, vt, vn
  std::map<std::string, int32_t> materials;
  int32_t material = 0;
  Welder welder;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "v") ++counts[0];
    if (tag == "vt") ++counts[1];
    if (tag == "vn") ++counts[2];
    if (tag == "usemtl") {
      std::string name;
      words >> name;
      material = materials.emplace(name, static_cast<int32_t>(materials.size())).first->second;
    }
    if (tag != "f") continue;
    std::vector<std::array<int32_t, 3>> corners;
    std::string token;
    while (words >> token) corners.push_back(ParseCorner(token, counts));
    for (std::size_t k = 2; k < corners.size(); ++k) {
      const std::array<int32_t, 3>* fan[3] = {&corners[0], &corners[k - 1], &corners[k]};
      bool textured = true;
      bool smooth = true;
      bool valid = true;
      std::array<int32_t, 3> vertices{};
      std::array<int32_t, 3> uvs{};
      for (int c = 0; c < 3; ++c) {
        const std::array<int32_t, 3>& corner = *fan[c];
        if (corner[0] < 0 || corner[0] >= counts[0]) valid = false;
        textured = textured && corner[1] >= 0;
        smooth = smooth && corner[2] >= 0;
      }
      if (!valid) continue;
      for (int c = 0; c < 3; ++c) {
        const std::array<int32_t, 3>& corner = *fan[c];
        vertices[static_cast<std::size_t>(c)] = welder.Vertex(corner[0], smooth ? corner[2] : -1);
        uvs[static_cast<std::size_t>(c)] = corner[1];
      }
      mesh.records.push_back(Record(textured, material, smooth, vertices, uvs));
    }
  }
  const std::size_t slash = path.find_last_of('/');
  mesh.name = slash == std::string::npos ? path : path.substr(slash + 1);
  mesh.real = true;
  return !mesh.records.empty();
}

// A closed surface over a (segments x rings) lattice of positions; at(i, j)
// gives the output vertex, which may repeat at the poles.
template <typename At>
static void Lattice(BenchMesh& mesh, int segments, int rings, At at) {
  for (int j = 0; j < rings; ++j) {
    for (int i = 0; i < segments; ++i) {
      const int32_t a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
      if (a != b && b != c && a != c) mesh.records.push_back(Record(false, 0, true, {a, c, b}, {}));
      if (b != c && c != d && b != d) mesh.records.push_back(Record(false, 0, true, {b, c, d}, {}));
    }
  }
}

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

BenchMesh Torus(int segments, int sides) {
  BenchMesh mesh;
  mesh.name = "torus " + std::to_string(segments) + "x" + std::to_string(sides);
  Lattice(mesh, segments, sides, [segments, sides](int i, int j) { return (j % sides) * segments + i % segments; });
  return mesh;
}

BenchMesh Grid(int width, int height) {
  BenchMesh mesh;
  mesh.name = "grid " + std::to_string(width) + "x" + std::to_string(height);
  Lattice(mesh, width, height, [width](int i, int j) { return j * (width + 1) + i; });
  return mesh;
}

BenchMesh TexturedCube(int n) {
  BenchMesh mesh;
  mesh.name = "textured cube " + std::to_string(n) + "x" + std::to_string(n);
  // Positions on the cube's surface, welded across faces; uv per face lattice point.
  std::map<std::array<int, 3>, int32_t> positions;
  const auto position = [&positions](std::array<int, 3> p) {
    return positions.emplace(p, static_cast<int32_t>(positions.size())).first->second;
  };
  for (int face = 0; face < 6; ++face) {
    const int axis = face / 2;
    const int side = (face % 2) ? n : 0;
    const auto point = [&](int i, int j) {
      std::array<int, 3> p{};
      p[static_cast<std::size_t>(axis)] = side;
      p[static_cast<std::size_t>((axis + 1) % 3)] = (face % 2) ? i : j;
      p[static_cast<std::size_t>((axis + 2) % 3)] = (face % 2) ? j : i;
      return position(p);
    };
    const auto uv = [face](int i, int j) { return i | (j << 8) | (face << 16); };
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        mesh.records.push_back(
            Record(true, 0, false, {point(i, j), point(i, j + 1), point(i + 1, j)}, {uv(i, j), uv(i, j + 1), uv(i + 1, j)}));
        mesh.records.push_back(Record(true, 0, false, {point(i + 1, j), point(i, j + 1), point(i + 1, j + 1)},
                                      {uv(i + 1, j), uv(i, j + 1), uv(i + 1, j + 1)}));
      }
    }
  }
  return mesh;
}

}  // namespace stripconv::bench
