// The renderer's fixed limits, which the strip builders and the mesh file share.

#pragma once

#include <cstdint>

namespace stripconv {

inline constexpr int32_t kMaxStripLength = 62;
inline constexpr int32_t kVertexCacheSize = 62;
// A group's strip count is a signed 16-bit word in the mesh file.
inline constexpr int32_t kMaxGroupStrips = 32767;

}  // namespace stripconv
