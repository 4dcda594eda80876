// Reordering a run's strips against the simulated cache: small strips pulled
// forward to where their vertices are still resident, or every strip drawn
// where it misses least.

#include "strip/optimize/optimize_strip_order.h"

#include <algorithm>
#include <bit>
#include <span>
#include <utility>

#include "strip/optimize/optimize_group_mesh.h"
#include "strip/optimize/optimize_redraw.h"

namespace stripconv {

namespace {

// Strips of at most this many entries (six triangles) are moved: the greedy
// pass leaves such pieces behind when a strip strands them, and draws them
// later, often after the cache has lost their vertices.
constexpr std::size_t kSmallStripEntries = 8;

// Only runs whose strips average at most this many entries (six triangles)
// are reordered by misses: where strips are long the greedy pass has drawn
// each next to the resident vertices already, and the reordering costs
// about a third of a run. On the benchmark it moved only the levels, whose
// groups are thousands of pieces of a few triangles.
constexpr std::size_t kShortRunStripEntries = 8;

// The run's vertices numbered densely, with which of them the cache holds,
// kept up to date from each draw's loads rather than by searching the slots.
class Residency {
 public:
  Residency(const std::vector<int32_t>& vertices, const OptimizerCache& cache) {
    NumberVertices(vertices, outputs_, base_, table_);
    resident_.assign(outputs_.size(), 0);
    for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
      const int32_t vertex = cache.Resident(slot);
      occupant_[static_cast<std::size_t>(slot)] = vertex == OptimizerCache::kEmpty ? -1 : Dense(vertex);
      if (occupant_[static_cast<std::size_t>(slot)] >= 0) resident_[static_cast<std::size_t>(occupant_[slot])] = 1;
    }
  }

  int32_t Count() const { return static_cast<int32_t>(outputs_.size()); }
  // The dense number of a vertex of the run, or -1 for one of another group.
  int32_t Dense(int32_t vertex) const { return DenseNumber(vertex, outputs_, base_, table_); }
  bool Resident(int32_t dense) const { return resident_[static_cast<std::size_t>(dense)] != 0; }
  void Loaded(const std::vector<VertexLoad>& loads) {
    Loaded(loads, [](int32_t, bool) {});
  }
  // changed(dense, resident) for every vertex that leaves or enters.
  template <typename Changed>
  void Loaded(const std::vector<VertexLoad>& loads, Changed changed) {
    for (const VertexLoad& load : loads) {
      int32_t& occupant = occupant_[static_cast<std::size_t>(load.slot)];
      if (occupant >= 0) {
        resident_[static_cast<std::size_t>(occupant)] = 0;
        changed(occupant, false);
      }
      occupant = Dense(load.vertex);
      resident_[static_cast<std::size_t>(occupant)] = 1;
      changed(occupant, true);
    }
  }

 private:
  std::vector<int32_t> outputs_;  // ascending
  int32_t base_ = 0;
  std::vector<int32_t> table_;  // as NumberVertices fills it
  std::vector<char> resident_;
  int32_t occupant_[OptimizerCache::kSlotCount] = {};
};

// Loads the strip would make if drawn now; dense holds its vertices.
int32_t LoadsNow(std::span<const int32_t> dense, const Residency& residency) {
  int32_t loads = 0;
  for (std::size_t k = 0; k < dense.size(); ++k) {
    const auto first = dense.begin() + static_cast<std::ptrdiff_t>(k);
    if (std::find(dense.begin(), first, dense[k]) != first) continue;  // drawn twice, loaded once
    if (!residency.Resident(dense[k])) ++loads;
  }
  return loads;
}

bool IsSmall(const OptimizedStrip& strip) { return strip.corners.size() <= kSmallStripEntries; }

// Per dense vertex, the small strips that load and draw it, ascending.
struct SmallStripsOn {
  std::vector<int32_t> start;  // per dense vertex, plus one
  std::vector<int32_t> strips;
  std::vector<int32_t> cursor;  // per dense vertex: the strips before it are drawn
};

SmallStripsOn ListSmallStrips(const std::vector<OptimizedStrip>& strips, const std::vector<int32_t>& dense,
                              const std::vector<std::size_t>& begin, int32_t denseCount) {
  SmallStripsOn on;
  on.start.assign(static_cast<std::size_t>(denseCount) + 1, 0);
  std::vector<int32_t> lastStrip(static_cast<std::size_t>(denseCount), -1);
  const auto forEachPair = [&](auto f) {
    for (std::size_t k = 0; k < strips.size(); ++k) {
      if (!IsSmall(strips[k]) || strips[k].loads.empty()) continue;
      for (std::size_t i = begin[k]; i < begin[k + 1]; ++i) {
        const std::size_t d = static_cast<std::size_t>(dense[i]);
        if (lastStrip[d] == static_cast<int32_t>(k)) continue;
        lastStrip[d] = static_cast<int32_t>(k);
        f(d, static_cast<int32_t>(k));
      }
    }
  };
  forEachPair([&](std::size_t d, int32_t) { ++on.start[d + 1]; });
  for (std::size_t d = 0; d < lastStrip.size(); ++d) on.start[d + 1] += on.start[d];
  on.strips.resize(static_cast<std::size_t>(on.start.back()));
  on.cursor.assign(on.start.begin(), on.start.end() - 1);
  std::fill(lastStrip.begin(), lastStrip.end(), -1);
  forEachPair([&](std::size_t d, int32_t k) { on.strips[static_cast<std::size_t>(on.cursor[d]++)] = k; });
  on.cursor.assign(on.start.begin(), on.start.end() - 1);
  return on;
}

// Every strip's vertices in one array, strip k's from begin[k].
struct RunVertices {
  std::vector<int32_t> all;
  std::vector<std::size_t> begin;

  RunVertices(const std::vector<OptimizedStrip>& strips, const std::vector<int32_t>& cornerVertex)
      : begin(strips.size() + 1, 0) {
    for (std::size_t k = 0; k < strips.size(); ++k) begin[k + 1] = begin[k] + strips[k].corners.size();
    all.resize(begin.back());
    for (std::size_t k = 0; k < strips.size(); ++k) {
      for (std::size_t i = 0; i < strips[k].corners.size(); ++i) {
        all[begin[k] + i] = cornerVertex[static_cast<std::size_t>(strips[k].corners[i])];
      }
    }
  }
  std::span<const int32_t> Of(std::size_t k) const { return {all.data() + begin[k], begin[k + 1] - begin[k]}; }
};

}  // namespace

int64_t PullSmallStripsForward(std::vector<OptimizedStrip>& strips, const std::vector<int32_t>& cornerVertex,
                               const OptimizerCache& startCache, OptimizerCache& endCache, int64_t loads) {
  const std::size_t n = strips.size();
  const bool anySmall =
      std::any_of(strips.begin(), strips.end(), [](const OptimizedStrip& s) { return IsSmall(s) && !s.loads.empty(); });
  if (!anySmall) return loads;
  const RunVertices run(strips, cornerVertex);
  const std::vector<int32_t>& vertices = run.all;
  const std::vector<std::size_t>& begin = run.begin;
  Residency residency(vertices, startCache);
  std::vector<int32_t> dense(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) dense[i] = residency.Dense(vertices[i]);
  SmallStripsOn smallOn = ListSmallStrips(strips, dense, begin, residency.Count());
  const auto denseOf = [&](std::size_t k) {
    return std::span<const int32_t>(dense.data() + begin[k], begin[k + 1] - begin[k]);
  };

  OptimizerCache cache = startCache;
  std::vector<OptimizedStrip> drawn;
  drawn.reserve(n);
  std::vector<std::size_t> drawnFrom;  // the strip each drawn one was
  drawnFrom.reserve(n);
  std::vector<char> done(n, 0);
  std::vector<std::size_t> checked(n, n);  // the draw after which each was last weighed
  std::vector<int32_t> strip;              // the vertices of the one being drawn
  int64_t newLoads = 0;
  const auto draw = [&](std::size_t k) {
    OptimizedStrip& out = drawn.emplace_back();
    out.corners = std::move(strips[k].corners);
    strip.assign(run.Of(k).begin(), run.Of(k).end());
    cache.Draw(strip, out.slots, out.loads);
    residency.Loaded(out.loads);
    newLoads += static_cast<int64_t>(out.loads.size());
    drawnFrom.push_back(k);
    done[k] = 1;
  };
  for (std::size_t k = 0; k < n; ++k) {
    if (done[k]) continue;
    draw(k);
    // Every strip up to k is drawn, so each list is read from its first
    // strip not yet drawn.
    for (std::size_t i = begin[k]; i < begin[k + 1]; ++i) {
      const std::size_t d = static_cast<std::size_t>(dense[i]);
      int32_t& at = smallOn.cursor[d];
      const int32_t end = smallOn.start[d + 1];
      while (at < end && done[static_cast<std::size_t>(smallOn.strips[static_cast<std::size_t>(at)])]) ++at;
      for (int32_t j = at; j < end; ++j) {
        const std::size_t x = static_cast<std::size_t>(smallOn.strips[static_cast<std::size_t>(j)]);
        if (done[x] || checked[x] == drawn.size()) continue;
        checked[x] = drawn.size();
        if (LoadsNow(denseOf(x), residency) < static_cast<int32_t>(strips[x].loads.size())) draw(x);
      }
    }
  }
  if (newLoads >= loads) {
    for (std::size_t i = 0; i < drawn.size(); ++i) strips[drawnFrom[i]].corners = std::move(drawn[i].corners);
    return loads;
  }
  strips = std::move(drawn);
  endCache = cache;
  return newLoads;
}

namespace {

// The strips that share a resident vertex, by (misses, strip): a bucket per
// miss count, each a bit set over the strips with a word of summary per 64
// words, so that a strip moves between buckets and the least is found in a
// few steps, where a heap would take a push per change.
class MissQueue {
 public:
  explicit MissQueue(std::size_t strips)
      : words_((strips + 63) / 64),
        summaries_((words_ + 63) / 64),
        bits_(kBuckets * words_, 0),
        summary_(kBuckets * summaries_, 0),
        count_(kBuckets, 0) {}

  void Insert(int32_t misses, std::size_t strip) {
    const std::size_t b = static_cast<std::size_t>(misses);
    const std::size_t w = strip / 64;
    bits_[b * words_ + w] |= uint64_t{1} << (strip % 64);
    summary_[b * summaries_ + w / 64] |= uint64_t{1} << (w % 64);
    ++count_[b];
    lowest_ = std::min(lowest_, b);
  }

  void Erase(int32_t misses, std::size_t strip) {
    const std::size_t b = static_cast<std::size_t>(misses);
    const std::size_t w = strip / 64;
    uint64_t& word = bits_[b * words_ + w];
    word &= ~(uint64_t{1} << (strip % 64));
    if (word == 0) summary_[b * summaries_ + w / 64] &= ~(uint64_t{1} << (w % 64));
    --count_[b];
  }

  // The strip of fewest misses, the earliest on ties; false when none.
  bool Least(std::size_t& strip) {
    while (lowest_ < kBuckets && count_[lowest_] == 0) ++lowest_;
    if (lowest_ == kBuckets) return false;
    const uint64_t* summary = &summary_[lowest_ * summaries_];
    std::size_t s = 0;
    while (summary[s] == 0) ++s;
    const std::size_t w = 64 * s + static_cast<std::size_t>(std::countr_zero(summary[s]));
    strip = 64 * w + static_cast<std::size_t>(std::countr_zero(bits_[lowest_ * words_ + w]));
    return true;
  }

 private:
  static constexpr std::size_t kBuckets = static_cast<std::size_t>(kMaxStripLength) + 1;
  std::size_t words_, summaries_;
  std::vector<uint64_t> bits_, summary_;
  std::vector<int32_t> count_;
  std::size_t lowest_ = kBuckets;
};

// The strips' order by misses, drawn.
struct MissOrder {
  std::vector<std::size_t> order;
  StripRedraw redraw;
};

MissOrder DrawByMisses(const std::vector<OptimizedStrip>& strips, const std::vector<int32_t>& cornerVertex,
                       const OptimizerCache& startCache) {
  const std::size_t n = strips.size();
  const RunVertices run(strips, cornerVertex);
  Residency residency(run.all, startCache);
  // Each strip's distinct vertices, and the strips on each dense vertex in
  // ascending order, counted then filled.
  std::vector<int32_t> distinct(n, 0), resident(n, 0);
  std::vector<int32_t> stripVertices;  // each strip's distinct ones, strip after strip
  stripVertices.reserve(run.all.size());
  std::vector<int32_t> lastStrip(static_cast<std::size_t>(residency.Count()), -1);
  std::vector<std::size_t> onStart(static_cast<std::size_t>(residency.Count()) + 1, 0);
  for (std::size_t k = 0; k < n; ++k) {
    for (int32_t v : run.Of(k)) {
      const int32_t d = residency.Dense(v);
      int32_t& last = lastStrip[static_cast<std::size_t>(d)];
      if (last == static_cast<int32_t>(k)) continue;
      last = static_cast<int32_t>(k);
      stripVertices.push_back(d);
      ++onStart[static_cast<std::size_t>(d) + 1];
      ++distinct[k];
      if (residency.Resident(d)) ++resident[k];
    }
  }
  for (std::size_t d = 1; d < onStart.size(); ++d) onStart[d] += onStart[d - 1];
  std::vector<int32_t> on(stripVertices.size());
  {
    std::vector<std::size_t> fill(onStart.begin(), onStart.end() - 1);
    std::size_t i = 0;
    for (std::size_t k = 0; k < n; ++k) {
      for (int32_t c = 0; c < distinct[k]; ++c, ++i) {
        on[fill[static_cast<std::size_t>(stripVertices[i])]++] = static_cast<int32_t>(k);
      }
    }
  }
  // The strips not yet drawn that share a resident vertex, at their misses.
  MissQueue next(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (resident[k] > 0) next.Insert(distinct[k] - resident[k], k);
  }
  std::vector<char> done(n, 0);
  const auto changed = [&](int32_t d, bool in) {
    const std::size_t at = static_cast<std::size_t>(d);
    for (std::size_t i = onStart[at]; i < onStart[at + 1]; ++i) {
      const std::size_t k = static_cast<std::size_t>(on[i]);
      if (!done[k] && resident[k] > 0) next.Erase(distinct[k] - resident[k], k);
      resident[k] += in ? 1 : -1;
      if (!done[k] && resident[k] > 0) next.Insert(distinct[k] - resident[k], k);
    }
  };
  StripRedraw redraw(startCache);
  std::vector<int32_t> strip;  // the vertices of the one being drawn
  std::vector<std::size_t> order;
  order.reserve(n);
  std::size_t first = 0;  // no strip before it is left
  while (order.size() < n) {
    std::size_t k = n;
    if (!next.Least(k)) {
      while (done[first]) ++first;
      k = first;
    } else {
      next.Erase(distinct[k] - resident[k], k);
    }
    strip.assign(run.Of(k).begin(), run.Of(k).end());
    redraw.Draw(strip);
    done[k] = 1;
    residency.Loaded(redraw.LastLoads(), changed);
    order.push_back(k);
  }
  return {std::move(order), std::move(redraw)};
}

int64_t Keep(MissOrder& drawn, std::vector<OptimizedStrip>& strips, OptimizerCache& endCache) {
  std::vector<OptimizedStrip> ordered(strips.size());
  for (std::size_t i = 0; i < strips.size(); ++i) {
    ordered[i] = std::move(strips[drawn.order[i]]);
    drawn.redraw.Fill(i, ordered[i]);
  }
  strips = std::move(ordered);
  endCache = drawn.redraw.Cache();
  return drawn.redraw.Loads();
}

}  // namespace

int64_t OrderStripsByMisses(std::vector<OptimizedStrip>& strips, const std::vector<int32_t>& cornerVertex,
                            const OptimizerCache& startCache, OptimizerCache& endCache, int64_t loads) {
  std::size_t entries = 0;
  for (const OptimizedStrip& strip : strips) entries += strip.corners.size();
  if (entries > kShortRunStripEntries * strips.size()) return loads;
  MissOrder drawn = DrawByMisses(strips, cornerVertex, startCache);
  if (drawn.redraw.Loads() >= loads) return loads;
  return Keep(drawn, strips, endCache);
}

int64_t DrawStripsByMisses(std::vector<OptimizedStrip>& strips, const std::vector<int32_t>& cornerVertex,
                           OptimizerCache& cache) {
  MissOrder drawn = DrawByMisses(strips, cornerVertex, cache);
  return Keep(drawn, strips, cache);
}

}  // namespace stripconv
