#include "import/normal_generation.h"

#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace stripconv {

namespace {

// Past this many faces around one position the pairwise comparison would
// cost too much; such corners keep their own face's normal.
constexpr size_t kMaxFan = 512;

Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

std::vector<std::array<Vec3d, 3>> SmoothCornerNormals(const std::vector<Vec3d>& positions,
                                                      const std::vector<std::array<uint32_t, 3>>& faces,
                                                      double creaseDegrees) {
  // Area-weighted (unnormalised) and unit face normals.
  std::vector<Vec3d> weighted(faces.size()), unit(faces.size());
  for (size_t f = 0; f < faces.size(); ++f) {
    const Vec3d& p0 = positions[faces[f][0]];
    weighted[f] = Cross(Sub(positions[faces[f][1]], p0), Sub(positions[faces[f][2]], p0));
    unit[f] = Normalised(weighted[f]);
  }
  // The faces around each position, by exact value.
  std::map<std::tuple<double, double, double>, std::vector<uint32_t>> fans;
  std::vector<std::vector<uint32_t>*> cornerFan(faces.size() * 3);
  for (size_t f = 0; f < faces.size(); ++f) {
    for (int c = 0; c < 3; ++c) {
      const Vec3d& p = positions[faces[f][static_cast<size_t>(c)]];
      std::vector<uint32_t>& fan = fans[{p.x, p.y, p.z}];
      fan.push_back(static_cast<uint32_t>(f));
      cornerFan[f * 3 + static_cast<size_t>(c)] = &fan;
    }
  }
  const double creaseCosine = std::cos(creaseDegrees * std::numbers::pi / 180.0);
  std::vector<std::array<Vec3d, 3>> normals(faces.size());
  for (size_t f = 0; f < faces.size(); ++f) {
    for (size_t c = 0; c < 3; ++c) {
      const std::vector<uint32_t>& fan = *cornerFan[f * 3 + c];
      Vec3d sum = unit[f];
      if (fan.size() <= kMaxFan) {
        sum = {};
        for (uint32_t g : fan) {
          if (g != f && Dot(unit[g], unit[f]) < creaseCosine) continue;
          sum = {sum.x + weighted[g].x, sum.y + weighted[g].y, sum.z + weighted[g].z};
        }
      }
      const Vec3d n = Normalised(sum);
      normals[f][c] = Dot(n, n) > 0 ? n : unit[f];
    }
  }
  return normals;
}

}  // namespace stripconv
