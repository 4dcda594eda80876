// A hash for tuple keys of exact integer and floating-point values.

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

namespace stripconv {

// For unordered maps keyed by exact values, where an ordered map would cost
// a tree walk per lookup on scenes of millions of corners. Keys that compare
// equal hash alike: 0.0 and -0.0 are folded together.
struct ExactKeyHash {
  template <typename... T>
  std::size_t operator()(const std::tuple<T...>& key) const {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    std::apply([&h](const T&... part) { ((h = Mix(h, Bits(part))), ...); }, key);
    return static_cast<std::size_t>(h);
  }

 private:
  template <typename V>
  static uint64_t Bits(V value) {
    if constexpr (std::is_floating_point_v<V>) {
      return std::bit_cast<uint64_t>(static_cast<double>(value == 0 ? 0 : value));
    } else {
      return static_cast<uint64_t>(value);
    }
  }
  static uint64_t Mix(uint64_t h, uint64_t word) {
    h ^= word + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 29);
  }
};

}  // namespace stripconv
