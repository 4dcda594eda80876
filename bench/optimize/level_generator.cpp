// Generates rooms of boxes and prisms, each face its own uv island, over 40 textures.

#include "level_generator.h"

#include <array>
#include <cstdlib>
#include <map>
#include <vector>

namespace stripconv::bench {
namespace {

using Point = std::array<int, 3>;

// Texture ranges by part, as a level's materials would be split.
constexpr int kWallTextures = 0, kFloorTextures = 8, kCeilingTextures = 16, kPillarTextures = 24, kTrimTextures = 32;
constexpr int kTexturesPerPart = 8;

struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;  // a fixed seed: the same level every run
  int Below(int n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
  }
};

struct LevelBuilder {
  BenchMesh mesh;
  std::map<Point, int32_t> positions;
  int32_t faces = 0;

  int32_t Vertex(const Point& p) { return positions.emplace(p, static_cast<int32_t>(positions.size())).first->second; }

  // A convex polygon, counter-clockwise from outside, as a fan; its corners
  // carry texture words no other face uses.
  void Face(const std::vector<Point>& corners, int texture) {
    const int32_t first = faces++ << 4;
    for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
      const int32_t i = static_cast<int32_t>(k);
      mesh.records.push_back(BenchRecord(true, texture, false,
                                         {Vertex(corners[0]), Vertex(corners[k]), Vertex(corners[k + 1])},
                                         {first, first + i, first + i + 1}));
    }
  }

  // An axis-aligned box from lo to hi: top faces take `top`, the rest
  // `sides`. With tJunctions, a side face longer than 4 gets a corner at the
  // middle of its bottom edge, where a compiler would fix a T-junction, and
  // becomes a pentagon fanned from there.
  void Box(const Point& lo, const Point& hi, int top, int sides, bool tJunctions = false) {
    const auto at = [&](int bits) {
      return Point{bits & 1 ? hi[0] : lo[0], bits & 2 ? hi[1] : lo[1], bits & 4 ? hi[2] : lo[2]};
    };
    constexpr std::array<std::array<int, 4>, 6> kFaces{
        {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}}};
    for (std::size_t f = 0; f < kFaces.size(); ++f) {
      std::vector<Point> corners;
      for (int bits : kFaces[f]) corners.push_back(at(bits));
      if (tJunctions && f != 2 && f != 3) corners = WithBottomMiddle(corners);
      Face(corners, f == 3 ? top : sides);
    }
  }

  // The quad's corners from the middle of its bottom edge, if that edge is
  // longer than 4, else the quad.
  static std::vector<Point> WithBottomMiddle(const std::vector<Point>& quad) {
    for (std::size_t i = 0; i < 4; ++i) {
      const Point& a = quad[i];
      const Point& b = quad[(i + 1) % 4];
      if (a[1] != b[1] || a[1] > quad[(i + 2) % 4][1]) continue;
      const int length = std::abs(b[0] - a[0]) + std::abs(b[2] - a[2]);
      if (length <= 4 || length % 2 != 0) return quad;
      return {{(a[0] + b[0]) / 2, a[1], (a[2] + b[2]) / 2}, b, quad[(i + 2) % 4], quad[(i + 3) % 4], a};
    }
    return quad;
  }

  // A vertical prism on a 4-, 6- or 8-sided outline around (x, z): its caps
  // are polygons of a few triangles.
  void Prism(int x, int z, int y0, int y1, int sides, int texture, int capTexture) {
    static const std::vector<std::array<int, 2>> kSquare{{2, 0}, {0, 2}, {-2, 0}, {0, -2}};
    static const std::vector<std::array<int, 2>> kHexagon{{4, 0}, {2, 3}, {-2, 3}, {-4, 0}, {-2, -3}, {2, -3}};
    static const std::vector<std::array<int, 2>> kOctagon{{5, 2},   {2, 5},   {-2, 5}, {-5, 2},
                                                          {-5, -2}, {-2, -5}, {2, -5}, {5, -2}};
    const std::vector<std::array<int, 2>>& outline = sides == 4 ? kSquare : sides == 6 ? kHexagon : kOctagon;
    const auto at = [&](std::size_t k, int y) {
      return Point{x + outline[k % outline.size()][0], y, z + outline[k % outline.size()][1]};
    };
    std::vector<Point> bottom, top;
    for (std::size_t k = 0; k < outline.size(); ++k) {
      bottom.push_back(at(k, y0));
      top.push_back(at(outline.size() - 1 - k, y1));
      Face({at(k, y0), at(k, y1), at(k + 1, y1), at(k + 1, y0)}, texture);
    }
    Face(bottom, capTexture);
    Face(top, capTexture);
  }
};

// One room with its corner at (x, z), sizes in units of 4 (width and depth even).
void Room(LevelBuilder& level, Random& random, int x, int z, int width, int depth, int height) {
  const int walls[2] = {kWallTextures + random.Below(kTexturesPerPart), kWallTextures + random.Below(kTexturesPerPart)};
  const int floorA = kFloorTextures + random.Below(kTexturesPerPart),
            floorB = kFloorTextures + random.Below(kTexturesPerPart);
  const int ceiling = kCeilingTextures + random.Below(kTexturesPerPart);
  const int trim = kTrimTextures + random.Below(kTexturesPerPart);
  const int w = 4 * width, d = 4 * depth, h = 4 * height;
  for (int i = 0; i < width; ++i) {
    for (int j = 0; j < depth; ++j) {
      level.Box({x + 4 * i, -1, z + 4 * j}, {x + 4 * i + 4, 0, z + 4 * j + 4}, (i + j) % 2 ? floorA : floorB, trim);
    }
  }
  for (int i = 0; i < width; i += 2) {
    level.Box({x + 4 * i, h, z}, {x + 4 * i + 8, h + 1, z + d}, trim, ceiling);
  }
  // Walls in segments of 8 with a baseboard, as brushes are usually cut.
  for (int i = 0; i < w; i += 8) {
    for (const int side : {z - 1, z + d}) {
      level.Box({x + i, 0, side}, {x + i + 8, h, side + 1}, trim, walls[i / 8 % 2], true);
      level.Box({x + i, 0, side == z - 1 ? z : side - 1}, {x + i + 8, 1, side == z - 1 ? z + 1 : side}, trim, trim);
    }
  }
  for (int j = 0; j < d; j += 8) {
    for (const int side : {x - 1, x + w})
      level.Box({side, 0, z + j}, {side + 1, h, z + j + 8}, trim, walls[j / 8 % 2], true);
  }
  const int pillars = 2 + random.Below(3);
  for (int p = 0; p < pillars; ++p) {
    const int sides = 4 + 2 * random.Below(3);
    const int pillar = kPillarTextures + random.Below(kTexturesPerPart);
    level.Prism(x + 6 + random.Below(w - 12), z + 6 + random.Below(d - 12), 0, h, sides, pillar, trim);
  }
  const int steps = 3 + random.Below(3);
  for (int s = 0; s < steps; ++s) level.Box({x + 2 + 2 * s, 0, z + 1}, {x + 4 + 2 * s, s + 1, z + 7}, floorA, trim);
}

}  // namespace

BenchMesh GeneratedRooms(int rooms) {
  LevelBuilder level;
  Random random;
  constexpr int kColumns = 4, kSpacing = 64;
  for (int r = 0; r < rooms; ++r) {
    Room(level, random, (r % kColumns) * kSpacing, (r / kColumns) * kSpacing, 2 * (2 + random.Below(3)),
         2 * (2 + random.Below(3)), 2 + random.Below(3));
  }
  level.mesh.level = true;
  level.mesh.name = "level of " + std::to_string(rooms) + " rooms";
  return std::move(level.mesh);
}

}  // namespace stripconv::bench
