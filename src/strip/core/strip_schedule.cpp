// Orders a group's strips for the vertex cache.

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "strip/core/vertex_cache.h"

namespace stripconv {

namespace {

// The unplaced strip with the fewest misses, the lowest index on ties: a
// tournament tree whose nodes hold the winning strip of their range.
class MissTree {
 public:
  explicit MissTree(std::vector<int32_t> misses) : misses_(std::move(misses)) {
    const std::size_t n = misses_.size();
    leaves_ = std::max<std::size_t>(std::bit_ceil(n), 1);
    misses_.resize(leaves_, kPlaced);
    winner_.assign(2 * leaves_, 0);
    for (std::size_t i = 0; i < leaves_; ++i) winner_[leaves_ + i] = static_cast<int32_t>(i);
    for (std::size_t node = leaves_ - 1; node >= 1; --node) Replay(node);
  }

  int32_t Best() const { return winner_[1]; }
  int32_t Misses(int32_t strip) const { return misses_[static_cast<std::size_t>(strip)]; }
  bool Placed(int32_t strip) const { return misses_[static_cast<std::size_t>(strip)] == kPlaced; }

  void Set(int32_t strip, int32_t misses) {
    misses_[static_cast<std::size_t>(strip)] = misses;
    for (std::size_t node = (leaves_ + static_cast<std::size_t>(strip)) / 2; node >= 1; node /= 2) Replay(node);
  }
  void Place(int32_t strip) { Set(strip, kPlaced); }

 private:
  static constexpr int32_t kPlaced = std::numeric_limits<int32_t>::max();

  // The left child's strips have the lower indices, so it wins ties.
  void Replay(std::size_t node) {
    const int32_t left = winner_[2 * node];
    const int32_t right = winner_[2 * node + 1];
    winner_[node] = misses_[static_cast<std::size_t>(left)] <= misses_[static_cast<std::size_t>(right)] ? left : right;
  }

  std::vector<int32_t> misses_;
  std::vector<int32_t> winner_;
  std::size_t leaves_ = 1;
};

// For each vertex of the group, the strips that use it, each once.
class StripsOfVertex {
 public:
  explicit StripsOfVertex(const std::vector<Strip>& strips) {
    std::vector<int32_t> distinct;
    for (std::size_t j = 0; j < strips.size(); ++j) {
      distinct.clear();
      for (int32_t vertex : strips[j].vertices) {
        if (std::find(distinct.begin(), distinct.end(), vertex) == distinct.end()) distinct.push_back(vertex);
      }
      for (int32_t vertex : distinct) uses_.emplace_back(vertex, static_cast<int32_t>(j));
    }
    std::sort(uses_.begin(), uses_.end());
  }

  template <typename Visit>
  void ForEach(int32_t vertex, Visit visit) const {
    auto it = std::lower_bound(uses_.begin(), uses_.end(), std::make_pair(vertex, std::numeric_limits<int32_t>::min()));
    for (; it != uses_.end() && it->first == vertex; ++it) visit(it->second);
  }

 private:
  std::vector<std::pair<int32_t, int32_t>> uses_;  // (vertex, strip), sorted
};

}  // namespace

int32_t ScheduleGroup(std::vector<Strip>& strips, std::vector<int32_t>& order, VertexCache& cache) {
  const int32_t n = static_cast<int32_t>(strips.size());
  order.assign(static_cast<std::size_t>(n), -1);
  const StripsOfVertex uses(strips);

  // Misses against the cache as the previous group left it.
  std::vector<int32_t> misses(static_cast<std::size_t>(n), 0);
  std::vector<int32_t> distinct;
  for (int32_t j = 0; j < n; ++j) {
    distinct.clear();
    for (int32_t vertex : strips[static_cast<std::size_t>(j)].vertices) {
      if (std::find(distinct.begin(), distinct.end(), vertex) != distinct.end()) continue;
      distinct.push_back(vertex);
      if (cache.FindResident(vertex) < 0) ++misses[static_cast<std::size_t>(j)];
    }
  }
  MissTree tree(std::move(misses));
  const auto adjust = [&tree](int32_t strip, int32_t delta) {
    if (!tree.Placed(strip)) tree.Set(strip, tree.Misses(strip) + delta);
  };

  int32_t loads = 0;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t choice = tree.Best();
    const int32_t best = tree.Misses(choice);
    order[static_cast<std::size_t>(p)] = choice;
    tree.Place(choice);
    Strip& strip = strips[static_cast<std::size_t>(choice)];
    // Strips that share the evicted vertex miss one more, those that share
    // the loaded one miss one less.
    DrawScheduledStrip(strip, cache, best, [&](int32_t slot, int32_t vertex) {
      if (cache.Occupied(slot)) uses.ForEach(cache.Resident(slot), [&](int32_t j) { adjust(j, +1); });
      uses.ForEach(vertex, [&](int32_t j) { adjust(j, -1); });
    });
    loads += strip.loadCount();
  }
  return loads;
}

}  // namespace stripconv
