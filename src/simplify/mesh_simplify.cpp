// Simplification of a mesh's triangles, one part (material and bone) at a time.

#include "simplify/mesh_simplify.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>

#include "math/fixed_point.h"

namespace stripconv {

namespace {

// With several parts the count is met by the smallest error that every part
// stops at, found by halving its logarithm this many times between a
// millionth of the diagonal and the largest error allowed: to within 0.4%.
constexpr int kErrorSteps = 12;
constexpr double kSmallestError = 1e-6;

// The triangles of one material and one bone, with their own vertices: one
// per distinct corner, so that a vertex split by an attribute is two
// vertices at one position, which the simplifier keeps split.
struct Part {
  std::vector<float> xyz;
  std::vector<CornerSource> vertexSource;
  std::vector<unsigned int> indices;
  float scale = 0;
};

struct CornerKeyHash {
  size_t operator()(const std::array<int32_t, 4>& k) const {
    uint64_t h = 1469598103934665603ull;
    for (int32_t v : k) h = (h ^ static_cast<uint32_t>(v)) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

double Diagonal(const SimplifyMesh& mesh) {
  if (mesh.triangles.empty()) return 0;
  std::array<float, 3> low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (const SimplifyTriangle& t : mesh.triangles) {
    for (const SimplifyCorner& c : t.corner) {
      for (int a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], mesh.positions[c.position][a]);
        high[a] = std::max(high[a], mesh.positions[c.position][a]);
      }
    }
  }
  double sum = 0;
  for (int a = 0; a < 3; ++a) sum += static_cast<double>(high[a] - low[a]) * (high[a] - low[a]);
  return std::sqrt(sum);
}

int32_t PartOf(const SimplifyMesh& mesh, int32_t position) {
  return mesh.partOfPosition.empty() ? 0 : mesh.partOfPosition[position];
}

// A triangle across two bones, or with two corners on one position, stays as
// it is; the parts beside it then have a border there, which stays locked.
bool Movable(const SimplifyMesh& mesh, const SimplifyTriangle& t) {
  const int32_t p0 = t.corner[0].position, p1 = t.corner[1].position, p2 = t.corner[2].position;
  if (p0 == p1 || p1 == p2 || p0 == p2) return false;
  const int32_t part = PartOf(mesh, p0);
  return PartOf(mesh, p1) == part && PartOf(mesh, p2) == part;
}

struct Split {
  std::vector<Part> parts;
  std::vector<int32_t> fixed;  // triangles kept as they are
};

Split SplitIntoParts(const SimplifyMesh& mesh) {
  Split split;
  std::map<std::pair<std::array<int32_t, 3>, int32_t>, size_t> partIndex;
  std::vector<std::unordered_map<std::array<int32_t, 4>, unsigned int, CornerKeyHash>> vertexIndex;
  for (size_t i = 0; i < mesh.triangles.size(); ++i) {
    const SimplifyTriangle& t = mesh.triangles[i];
    if (!Movable(mesh, t)) {
      split.fixed.push_back(static_cast<int32_t>(i));
      continue;
    }
    const auto [found, added] =
        partIndex.try_emplace({t.material, PartOf(mesh, t.corner[0].position)}, split.parts.size());
    if (added) {
      split.parts.emplace_back();
      vertexIndex.emplace_back();
    }
    Part& part = split.parts[found->second];
    auto& vertices = vertexIndex[found->second];
    for (int32_t c = 0; c < 3; ++c) {
      const SimplifyCorner& corner = t.corner[c];
      const std::array<int32_t, 4> key{corner.position, corner.attrib[0], corner.attrib[1], corner.attrib[2]};
      const auto [vertex, isNew] = vertices.try_emplace(key, static_cast<unsigned int>(part.vertexSource.size()));
      if (isNew) {
        part.vertexSource.push_back({static_cast<int32_t>(i), c});
        const std::array<float, 3>& p = mesh.positions[corner.position];
        part.xyz.insert(part.xyz.end(), p.begin(), p.end());
      }
      part.indices.push_back(vertex->second);
    }
  }
  for (Part& part : split.parts) {
    part.scale = meshopt_simplifyScale(part.xyz.data(), part.vertexSource.size(), 3 * sizeof(float));
  }
  return split;
}

struct Round {
  std::vector<std::vector<unsigned int>> kept;  // per part
  int64_t triangles = 0;
  double error = 0;  // absolute
};

// Every part simplified to `share` of its triangles, within absolute error `limit`.
Round SimplifyParts(const Split& split, double share, double limit) {
  Round round;
  round.kept.resize(split.parts.size());
  round.triangles = static_cast<int64_t>(split.fixed.size());
  for (size_t p = 0; p < split.parts.size(); ++p) {
    const Part& part = split.parts[p];
    std::vector<unsigned int>& kept = round.kept[p];
    const size_t triangles = part.indices.size() / 3;
    const auto target = static_cast<size_t>(FloorToCount(share * static_cast<double>(triangles)));
    if (part.scale <= 0 || target >= triangles) {
      kept = part.indices;
    } else {
      const float relative = limit < 0 ? FLT_MAX : static_cast<float>(limit / part.scale);
      kept.resize(part.indices.size());
      float reached = 0;
      kept.resize(meshopt_simplify(kept.data(), part.indices.data(), part.indices.size(), part.xyz.data(),
                                   part.vertexSource.size(), 3 * sizeof(float), target * 3, relative,
                                   meshopt_SimplifyLockBorder, &reached));
      round.error = std::max(round.error, static_cast<double>(reached) * part.scale);
    }
    round.triangles += static_cast<int64_t>(kept.size() / 3);
  }
  return round;
}

// One part, or no count: each part goes to its share of the count, or as far
// as the error allows.
Round SimplifyByShare(const Split& split, int64_t target, double limit) {
  const auto fixed = static_cast<int64_t>(split.fixed.size());
  int64_t movable = 0;
  for (const Part& part : split.parts) movable += static_cast<int64_t>(part.indices.size() / 3);
  double share = 0;
  if (target >= 0 && movable > 0) {
    share = std::clamp(static_cast<double>(target - fixed) / static_cast<double>(movable), 0.0, 1.0);
  }
  return SimplifyParts(split, share, limit);
}

// Shares of the count by size would spend the error unevenly: a small part
// beside a big smooth one would be cut as hard. Every part stops at one
// error instead, the smallest that meets the count; when even the largest
// allowed does not, the error comes first.
Round SimplifyToCommonError(const Split& split, int64_t target, double limit, double diagonal) {
  double high = limit >= 0 ? limit : diagonal;
  Round best = SimplifyParts(split, 0, high);
  if (best.triangles > target) return best;
  double low = high * kSmallestError;
  for (int step = 0; step < kErrorSteps; ++step) {
    const double middle = std::sqrt(low * high);
    Round round = SimplifyParts(split, 0, middle);
    if (round.triangles <= target) {
      high = middle;
      best = std::move(round);
    } else {
      low = middle;
    }
  }
  return best;
}

SimplifiedMesh Assemble(const Split& split, const Round& round) {
  SimplifiedMesh out;
  out.triangles.reserve(static_cast<size_t>(round.triangles));
  for (size_t p = 0; p < split.parts.size(); ++p) {
    const std::vector<unsigned int>& kept = round.kept[p];
    for (size_t i = 0; i + 2 < kept.size(); i += 3) {
      const std::vector<CornerSource>& source = split.parts[p].vertexSource;
      out.triangles.push_back({source[kept[i]], source[kept[i + 1]], source[kept[i + 2]]});
    }
  }
  for (const int32_t t : split.fixed) out.triangles.push_back({CornerSource{t, 0}, {t, 1}, {t, 2}});
  return out;
}

}  // namespace

int64_t SimplifyTarget(const SimplifyOptions& options, int64_t triangles) {
  int64_t target = options.maxTriangles;
  if (options.ratio >= 0) {
    const int64_t share = FloorToCount(options.ratio * static_cast<double>(triangles));
    target = target < 0 ? share : std::min(target, share);
  }
  return target;
}

std::string SimplifyToFit(int64_t count, int64_t limit) {
  const int64_t percent =
      std::max<int64_t>(1, FloorToCount(90.0 * static_cast<double>(limit) / static_cast<double>(count)));
  char ratio[16];
  std::snprintf(ratio, sizeof ratio, "%d.%02d", static_cast<int>(percent / 100), static_cast<int>(percent % 100));
  return std::string("simplify it to fit, e.g. --simplify ") + ratio;
}

SimplifiedMesh SimplifyTriangles(const SimplifyMesh& mesh, const SimplifyOptions& options) {
  const auto before = static_cast<int64_t>(mesh.triangles.size());
  const double diagonal = Diagonal(mesh);
  const double limit = options.maxError < 0 ? -1 : options.maxError * diagonal;
  const Split split = SplitIntoParts(mesh);
  const int64_t target = SimplifyTarget(options, before);
  const Round round = split.parts.size() > 1 && target >= 0 ? SimplifyToCommonError(split, target, limit, diagonal)
                                                            : SimplifyByShare(split, target, limit);
  SimplifiedMesh out = Assemble(split, round);
  out.figures.before = before;
  out.figures.after = static_cast<int64_t>(out.triangles.size());
  out.figures.error = diagonal > 0 ? round.error / diagonal : 0;
  return out;
}

}  // namespace stripconv
