// The fixed-size records of the mesh file, shared by its writer and its readers.

#pragma once

#include <cstdint>

namespace stripconv {

// The records of the mesh file, little-endian, written byte for byte.

struct MeshVertex {  // 16 bytes
  int16_t x, y, z;
  int16_t colourHigh;
  int16_t nx, ny, nz;
  int16_t colourLow;
};
static_assert(sizeof(MeshVertex) == 16);

struct FaceNormal {  // 8 bytes
  int16_t nx, ny, nz;
  int16_t reserved;
};
static_assert(sizeof(FaceNormal) == 8);

struct GroupRecord {  // 16 bytes
  int16_t materialFlags;
  int16_t textureIndexLow;
  int32_t textureIndex;
  int16_t stripCount;
  int16_t reserved;
  int32_t stripOffset;
};
static_assert(sizeof(GroupRecord) == 16);

struct MeshFileHeader {  // 32 bytes
  int32_t vertexCount;
  int32_t vertexOffset;
  int32_t faceNormalCount;
  int32_t faceNormalOffset;
  int32_t groupCount;
  int32_t groupOffset;
  int32_t textureCount;
  int32_t textureTableOffset;
};
static_assert(sizeof(MeshFileHeader) == 32);

}  // namespace stripconv
