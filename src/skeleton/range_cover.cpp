// Finds the first range that holds a value, in logarithmic time.

#include "skeleton/range_cover.h"

#include <algorithm>
#include <numeric>

namespace stripconv {

namespace {

// The first segment at or after s that no earlier range has claimed.
size_t NextFree(std::vector<size_t>& next, size_t s) {
  size_t root = s;
  while (next[root] != root) root = next[root];
  while (next[s] != root) {
    const size_t up = next[s];
    next[s] = root;
    s = up;
  }
  return root;
}

size_t PointIndex(const std::vector<int32_t>& points, int32_t value) {
  return static_cast<size_t>(std::lower_bound(points.begin(), points.end(), value) - points.begin());
}

}  // namespace

void FirstCoveringRange::Build(const std::vector<Range>& ranges) {
  points_.clear();
  for (const Range& r : ranges) {
    if (r.begin >= r.end) continue;
    points_.push_back(r.begin);
    points_.push_back(r.end);
  }
  std::sort(points_.begin(), points_.end());
  points_.erase(std::unique(points_.begin(), points_.end()), points_.end());

  const size_t segments = points_.empty() ? 0 : points_.size() - 1;
  owner_.assign(segments, -1);
  // next[s] leads to the first unclaimed segment at or after s; the extra
  // slot at the end stands for "none left".
  std::vector<size_t> next(segments + 1);
  std::iota(next.begin(), next.end(), size_t{0});
  for (size_t i = 0; i < ranges.size(); ++i) {
    const Range& r = ranges[i];
    if (r.begin >= r.end) continue;
    const size_t last = PointIndex(points_, r.end);
    for (size_t s = NextFree(next, PointIndex(points_, r.begin)); s < last; s = NextFree(next, s)) {
      owner_[s] = static_cast<int32_t>(i);
      next[s] = s + 1;
    }
  }
}

int32_t FirstCoveringRange::Find(int32_t x) const {
  const auto after = std::upper_bound(points_.begin(), points_.end(), x);
  if (after == points_.begin() || after == points_.end()) return -1;
  return owner_[static_cast<size_t>(after - points_.begin()) - 1];
}

}  // namespace stripconv
