// Strips drawn again, in a new order or a new shape, into flat buffers.

#pragma once

#include <cstdint>
#include <vector>

#include "strip/optimize/optimize_cache.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv {

// The slots and loads of strips drawn one after another from a cache, kept
// in flat buffers so that a trial order that is not kept costs no strip's
// buffers; Fill hands them to the strips of one that is.
class StripRedraw {
 public:
  explicit StripRedraw(const OptimizerCache& start) : cache_(start) {}

  void Draw(const std::vector<int32_t>& vertices) {
    cache_.Draw(vertices, stripSlots_, stripLoads_);
    slots_.insert(slots_.end(), stripSlots_.begin(), stripSlots_.end());
    loads_.insert(loads_.end(), stripLoads_.begin(), stripLoads_.end());
    slotsEnd_.push_back(slots_.size());
    loadsEnd_.push_back(loads_.size());
  }
  const std::vector<VertexLoad>& LastLoads() const { return stripLoads_; }
  int64_t Loads() const { return static_cast<int64_t>(loads_.size()); }
  const OptimizerCache& Cache() const { return cache_; }

  // Gives the strip drawn i-th its slots and loads.
  void Fill(std::size_t i, OptimizedStrip& strip) const {
    const std::size_t slotsFrom = i == 0 ? 0 : slotsEnd_[i - 1];
    const std::size_t loadsFrom = i == 0 ? 0 : loadsEnd_[i - 1];
    strip.slots.assign(slots_.begin() + static_cast<std::ptrdiff_t>(slotsFrom),
                       slots_.begin() + static_cast<std::ptrdiff_t>(slotsEnd_[i]));
    strip.loads.assign(loads_.begin() + static_cast<std::ptrdiff_t>(loadsFrom),
                       loads_.begin() + static_cast<std::ptrdiff_t>(loadsEnd_[i]));
  }

 private:
  OptimizerCache cache_;
  std::vector<int32_t> slots_, stripSlots_;
  std::vector<VertexLoad> loads_, stripLoads_;
  std::vector<std::size_t> slotsEnd_, loadsEnd_;
};

}  // namespace stripconv
