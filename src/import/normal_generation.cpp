// Smooth corner normals with a crease angle for meshes that bring none.

#include "import/normal_generation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <unordered_map>

#include "import/exact_key_hash.h"

namespace stripconv {

namespace {

// Past this many faces around one position the pairwise comparison would
// cost too much; such corners keep their own face's normal.
constexpr size_t kMaxFan = 512;

Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The face's angle at corner c, which weighs its normal so that the result
// does not depend on how a surface was split into triangles.
double CornerAngle(const std::vector<Vec3d>& positions, const std::array<uint32_t, 3>& face, size_t c) {
  const Vec3d& p = positions[face[c]];
  const Vec3d a = Normalised(Sub(positions[face[(c + 1) % 3]], p));
  const Vec3d b = Normalised(Sub(positions[face[(c + 2) % 3]], p));
  return std::acos(std::clamp(Dot(a, b), -1.0, 1.0));
}

}  // namespace

std::vector<std::array<Vec3d, 3>> SmoothCornerNormals(const std::vector<Vec3d>& positions,
                                                      const std::vector<std::array<uint32_t, 3>>& faces,
                                                      double creaseDegrees) {
  std::vector<Vec3d> unit(faces.size());
  std::vector<double> angle(faces.size() * 3);
  for (size_t f = 0; f < faces.size(); ++f) {
    const Vec3d& p0 = positions[faces[f][0]];
    unit[f] = Normalised(Cross(Sub(positions[faces[f][1]], p0), Sub(positions[faces[f][2]], p0)));
    for (size_t c = 0; c < 3; ++c) angle[f * 3 + c] = CornerAngle(positions, faces[f], c);
  }
  // The corners at each position, by exact value, as face * 3 + corner.
  std::unordered_map<std::tuple<double, double, double>, std::vector<size_t>, ExactKeyHash> fans;
  fans.reserve(positions.size());
  for (size_t k = 0; k < faces.size() * 3; ++k) {
    const Vec3d& p = positions[faces[k / 3][k % 3]];
    fans[{p.x, p.y, p.z}].push_back(k);
  }
  const double creaseCosine = std::cos(creaseDegrees * std::numbers::pi / 180.0);
  std::vector<std::array<Vec3d, 3>> normals(faces.size());
  // Each fan's normals and weights side by side, so that its pairwise sums
  // read neighbouring memory rather than a random face each.
  std::vector<Vec3d> fanUnit;
  std::vector<double> fanAngle;
  for (const auto& [position, fan] : fans) {
    fanUnit.clear();
    fanAngle.clear();
    for (size_t k : fan) {
      fanUnit.push_back(unit[k / 3]);
      fanAngle.push_back(angle[k]);
    }
    for (size_t i = 0; i < fan.size(); ++i) {
      const size_t k = fan[i];
      const Vec3d& own = fanUnit[i];
      Vec3d sum = own;
      if (fan.size() <= kMaxFan) {
        sum = {};
        for (size_t j = 0; j < fan.size(); ++j) {
          const Vec3d& u = fanUnit[j];
          if (fan[j] / 3 != k / 3 && Dot(u, own) < creaseCosine) continue;
          const double w = fanAngle[j];
          sum = {sum.x + u.x * w, sum.y + u.y * w, sum.z + u.z * w};
        }
      }
      const Vec3d n = Normalised(sum);
      normals[k / 3][k % 3] = Dot(n, n) > 0 ? n : own;
    }
  }
  return normals;
}

void SmoothMissingNormals(std::vector<SourceVertex>& vertices, std::vector<SourceFace>& faces, double creaseDegrees) {
  auto bare = [&vertices](uint32_t v) { return Dot(vertices[v].normal, vertices[v].normal) == 0; };
  std::vector<size_t> chosen;
  std::vector<std::array<uint32_t, 3>> corners;
  for (size_t f = 0; f < faces.size(); ++f) {
    const uint32_t* c = faces[f].corner;
    if (bare(c[0]) && bare(c[1]) && bare(c[2])) {
      chosen.push_back(f);
      corners.push_back({c[0], c[1], c[2]});
    }
  }
  if (chosen.empty()) return;
  std::vector<Vec3d> positions(vertices.size());
  for (size_t v = 0; v < vertices.size(); ++v) positions[v] = vertices[v].position;
  const std::vector<std::array<Vec3d, 3>> normals = SmoothCornerNormals(positions, corners, creaseDegrees);
  std::unordered_map<std::tuple<uint32_t, double, double, double>, uint32_t, ExactKeyHash> copies;
  copies.reserve(3 * chosen.size());
  for (size_t k = 0; k < chosen.size(); ++k) {
    for (size_t c = 0; c < 3; ++c) {
      uint32_t& corner = faces[chosen[k]].corner[c];
      const Vec3d& n = normals[k][c];
      const auto [at, added] = copies.try_emplace({corner, n.x, n.y, n.z}, static_cast<uint32_t>(vertices.size()));
      if (added) {
        SourceVertex copy = vertices[corner];
        copy.normal = n;
        vertices.push_back(copy);
      }
      corner = at->second;
    }
  }
}

}  // namespace stripconv
