// The unused triangles of a greedy run by valence, for its starts of last resort.

#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

namespace stripconv {

// The unused triangles, fewest free neighbours first, then lowest number.
// The small valences that nearly every triangle has are bit sets, kept
// exact; the others are min-heaps whose entries go stale as triangles are
// used or lose neighbours, dropped as they come to the top.
class OpenTriangles {
 public:
  static constexpr int32_t kBitValences = 4;  // a manifold triangle has at most 3 neighbours

  explicit OpenTriangles(const std::vector<int32_t>& valences) {
    const std::size_t words = (valences.size() + 63) / 64;
    for (auto& bits : bits_) bits.assign(words, 0);
    firstWord_.fill(words);
    for (std::size_t t = 0; t < valences.size(); ++t) Add(static_cast<int32_t>(t), valences[t]);
  }

  void Add(int32_t t, int32_t valence) {
    if (valence >= kBitValences) {
      const std::size_t v = static_cast<std::size_t>(valence);
      if (v >= heaps_.size()) heaps_.resize(v + 1);
      heaps_[v].push_back(t);
      std::push_heap(heaps_[v].begin(), heaps_[v].end(), std::greater<>());
      return;
    }
    const std::size_t v = static_cast<std::size_t>(valence);
    const std::size_t word = static_cast<std::size_t>(t) / 64;
    bits_[v][word] |= uint64_t{1} << (t % 64);
    firstWord_[v] = std::min(firstWord_[v], word);
  }
  void Remove(int32_t t, int32_t valence) {
    if (valence >= kBitValences) return;  // stale in its heap
    bits_[static_cast<std::size_t>(valence)][static_cast<std::size_t>(t) / 64] &= ~(uint64_t{1} << (t % 64));
  }
  void Move(int32_t t, int32_t from, int32_t to) {
    Remove(t, from);
    Add(t, to);
  }

  // Appends up to wanted triangles, lowest first; current(t, valence) tells
  // whether a heap entry still holds.
  template <typename Current>
  void Lowest(std::size_t wanted, std::vector<int32_t>& out, Current current) {
    for (std::size_t v = 0; v < static_cast<std::size_t>(kBitValences) && out.size() < wanted; ++v) {
      std::vector<uint64_t>& bits = bits_[v];
      while (firstWord_[v] < bits.size() && bits[firstWord_[v]] == 0) ++firstWord_[v];
      for (std::size_t word = firstWord_[v]; word < bits.size() && out.size() < wanted; ++word) {
        for (uint64_t w = bits[word]; w != 0 && out.size() < wanted; w &= w - 1) {
          out.push_back(static_cast<int32_t>(64 * word) + std::countr_zero(w));
        }
      }
    }
    for (std::size_t v = kBitValences; v < heaps_.size() && out.size() < wanted; ++v) {
      std::vector<int32_t>& heap = heaps_[v];
      const std::size_t first = out.size();
      while (!heap.empty() && out.size() < wanted) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        const int32_t t = heap.back();
        heap.pop_back();
        if (current(t, static_cast<int32_t>(v))) out.push_back(t);
      }
      for (std::size_t i = first; i < out.size(); ++i) {
        heap.push_back(out[i]);
        std::push_heap(heap.begin(), heap.end(), std::greater<>());
      }
    }
  }

 private:
  std::array<std::vector<uint64_t>, kBitValences> bits_;
  std::array<std::size_t, kBitValences> firstWord_;  // the words before it are empty
  std::vector<std::vector<int32_t>> heaps_;          // by valence, from kBitValences
};

}  // namespace stripconv
