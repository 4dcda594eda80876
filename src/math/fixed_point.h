#pragma once

// Every conversion from a floating-point value to an integer goes through this
// header. A plain C++ cast of NaN or of an out-of-range value is undefined
// behaviour, and the output files depend on the exact truncation rules.

#include <cmath>
#include <cstdint>
#include <limits>

namespace stripconv {

// trunc(v) toward zero; NaN and infinities give 0.
inline double TruncateFinite(double v) { return std::isfinite(v) ? std::trunc(v) : 0.0; }

// Truncates toward zero and saturates to the int32 range; non-finite gives 0.
inline int32_t TruncateToInt32(double v) {
  // Inside the range the conversion truncates by itself, and a NaN fails
  // both tests. The strip search's draws take this path a million times.
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
  if (!std::isfinite(v)) return 0;
  return v < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
}

// Rounds down and saturates to [0, 2^62]; non-finite gives 0. For counts.
inline int64_t FloorToCount(double v) {
  if (!(v > 0)) return 0;
  return v < 4611686018427387904.0 ? static_cast<int64_t>(std::floor(v)) : int64_t{1} << 62;
}

// Truncates toward zero and keeps the low 16 bits of the integer, as the file
// formats store it; non-finite gives 0. Exact for every finite double.
inline int16_t TruncateLow16(double v) {
  const double low = std::fmod(TruncateFinite(v), 65536.0);  // exact, |low| < 65536
  const int32_t bits = static_cast<int32_t>(low) & 0xFFFF;
  return static_cast<int16_t>(static_cast<uint16_t>(bits));
}

// Adds 0.5 in double precision, then truncates: negative values move toward
// zero (-4.5 gives -4, -6.25 gives -5).
inline double RoundHalfUp(double v) { return TruncateFinite(v + 0.5); }
inline int16_t RoundLow16(double v) { return TruncateLow16(v + 0.5); }

// Whether a value, after truncation toward zero, fits an int16 field unwrapped.
inline bool FitsInt16(double v) {
  const double t = TruncateFinite(v);
  return std::isfinite(v) && t >= -32768.0 && t <= 32767.0;
}

}  // namespace stripconv
