// Plain types shared down the pipeline: vertex keys, triangles and material flags.

#pragma once

#include <cstdint>

namespace stripconv {

// A component that is not set: a missing normal index or colour in a vertex
// key, a missing texture marker or coordinate, a wildcard in a TripleTable key.
inline constexpr int32_t kUnset = static_cast<int32_t>(0xff000000u);

inline constexpr int32_t kMaterialSmooth = 1;
inline constexpr int32_t kMaterialTextured = 2;
inline constexpr int32_t kMaterialColoured = 4;

// The key of a face corner and of an output vertex.
struct VertexKey {
  int32_t position;  // index into the model's vertex array
  int32_t normal;    // index into the model's normal array, or kUnset
  int32_t colour;    // colour word, or kUnset

  friend bool operator==(const VertexKey&, const VertexKey&) = default;
};

// One kept face. Words 0 to 2 are the material key of the strip set.
struct TriangleRecord {
  int32_t texturedMarker;  // 1 when textured, else kUnset
  int32_t textureIndex;
  int32_t materialFlags;
  int32_t vertex[3];  // output vertex index per corner
  int32_t uv[3];      // u | v << 8 per corner, or kUnset
};

}  // namespace stripconv
