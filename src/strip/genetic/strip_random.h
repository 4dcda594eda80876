// The strip search's fixed random sequence.

#pragma once

#include <cstddef>
#include <cstdint>

#include "math/fixed_point.h"

namespace stripconv {

// The strip search's only source of chance: a 32-bit linear congruential
// generator that starts at 1 and is never reseeded, so every run of the
// program draws the same sequence. It is spelt out here rather than taken
// from the runtime's rand, whose constants differ between platforms.
class StripRandom {
 public:
  static constexpr int32_t kDrawMax = 32767;

  StripRandom() = default;
  explicit StripRandom(uint32_t state) : state_(state) {}

  // A value from 0 to 32767.
  int32_t Draw() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int32_t>((state_ >> 16) & 32767u);
  }

  // 0 <= u <= 1, rounded to single precision.
  float Unit() { return UnitFromDraw(Draw()); }

  // 1 to n for n >= 1; n itself only for the draw 32767.
  int32_t Int(int32_t n) { return IntFromUnit(n, Unit()); }

  uint32_t State() const { return state_; }

  // Moves on as count draws would, in a few steps: a draw is an affine map
  // modulo 2^32, and so are its powers.
  void Skip(uint64_t count) {
    uint32_t multiplier = 214013u;
    uint32_t increment = 2531011u;
    for (; count != 0; count >>= 1) {
      if ((count & 1) != 0) state_ = state_ * multiplier + increment;
      increment = increment * multiplier + increment;
      multiplier *= multiplier;
    }
  }

  static float UnitFromDraw(int32_t draw) {
    return static_cast<float>(static_cast<double>(draw) / static_cast<double>(kDrawMax));
  }
  // The product is formed in double from the single-precision u; the rounding
  // of u shows in the result when (n - 1) * u lies close to an integer.
  static int32_t IntFromUnit(int32_t n, float u) {
    return 1 + TruncateToInt32(static_cast<double>(n - 1) * static_cast<double>(u));
  }

 private:
  uint32_t state_ = 1;
};

}  // namespace stripconv
