// Pulling small strips forward to where their vertices are still resident.

#include "strip/optimize_strip_order.h"

#include <algorithm>
#include <utility>

namespace stripconv {

namespace {

// Strips of at most this many entries (six triangles) are moved: the greedy
// pass leaves such pieces behind when a strip strands them, and draws them
// later, often after the cache has lost their vertices.
constexpr std::size_t kSmallStripEntries = 8;

int32_t LoadsNow(const std::vector<int32_t>& vertices, const OptimizerCache& cache) {
  int32_t loads = 0;
  for (std::size_t k = 0; k < vertices.size(); ++k) {
    if (std::find(vertices.begin(), vertices.begin() + static_cast<std::ptrdiff_t>(k), vertices[k]) !=
        vertices.begin() + static_cast<std::ptrdiff_t>(k)) {
      continue;  // drawn twice in the strip, loaded once
    }
    if (cache.Find(vertices[k]) < 0) ++loads;
  }
  return loads;
}

}  // namespace

int64_t PullSmallStripsForward(std::vector<OptimizedStrip>& strips, const std::vector<int32_t>& cornerVertex,
                               const OptimizerCache& startCache, OptimizerCache& endCache, int64_t loads) {
  const std::size_t n = strips.size();
  std::vector<std::vector<int32_t>> vertices(n);
  for (std::size_t k = 0; k < n; ++k) {
    for (int32_t corner : strips[k].corners) vertices[k].push_back(cornerVertex[static_cast<std::size_t>(corner)]);
  }
  // (vertex, strip) for every vertex of a small strip that loads, sorted so
  // that the small strips on a vertex are found by binary search.
  std::vector<std::pair<int32_t, int32_t>> smallOn;
  for (std::size_t k = 0; k < n; ++k) {
    if (strips[k].corners.size() > kSmallStripEntries || strips[k].loads.empty()) continue;
    for (int32_t v : vertices[k]) smallOn.emplace_back(v, static_cast<int32_t>(k));
  }
  if (smallOn.empty()) return loads;
  std::sort(smallOn.begin(), smallOn.end());
  smallOn.erase(std::unique(smallOn.begin(), smallOn.end()), smallOn.end());

  OptimizerCache cache = startCache;
  std::vector<OptimizedStrip> drawn;
  drawn.reserve(n);
  std::vector<char> done(n, 0);
  int64_t newLoads = 0;
  const auto draw = [&](std::size_t k) {
    OptimizedStrip strip;
    strip.corners = strips[k].corners;
    cache.Draw(vertices[k], strip.slots, strip.loads);
    newLoads += static_cast<int64_t>(strip.loads.size());
    drawn.push_back(std::move(strip));
    done[k] = 1;
  };
  for (std::size_t k = 0; k < n; ++k) {
    if (done[k]) continue;
    draw(k);
    for (int32_t v : vertices[k]) {
      auto it = std::lower_bound(smallOn.begin(), smallOn.end(), std::make_pair(v, static_cast<int32_t>(k + 1)));
      for (; it != smallOn.end() && it->first == v; ++it) {
        const std::size_t x = static_cast<std::size_t>(it->second);
        if (done[x]) continue;
        if (LoadsNow(vertices[x], cache) < static_cast<int32_t>(strips[x].loads.size())) draw(x);
      }
    }
  }
  if (newLoads >= loads) return loads;
  strips = std::move(drawn);
  endCache = cache;
  return newLoads;
}

}  // namespace stripconv
