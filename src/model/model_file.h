// The loaded model export and its fixed-point arrays.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/status.h"
#include "model/tim_texture.h"

namespace stripconv {

inline constexpr uint32_t kFaceTextured = 0x01;
inline constexpr uint32_t kFaceSmooth = 0x02;
inline constexpr uint32_t kFaceColoured = 0x04;
inline constexpr uint32_t kFaceSkip = 0x20;

inline constexpr int32_t kMaxTextures = 100;
inline constexpr uint32_t kTextureChunkTag = 0x52545854;  // "TXTR"
inline constexpr char kTextureName[] = "Bollocks";

inline constexpr size_t kModelHeaderOffset = 12;
inline constexpr size_t kModelHeaderEnd = 40;
inline constexpr size_t kModelVertexSize = 8;
inline constexpr size_t kModelFaceSize = 56;
inline constexpr size_t kTextureChunkHeaderSize = 12;

// A vertex position or a normal, in fixed point.
struct ModelVertex {
  int16_t x, y, z;
};

struct ModelFace {
  uint32_t flags;
  uint32_t textureIndex;
  uint32_t position[3];
  uint32_t normal[3];  // meaningful only with kFaceSmooth
  uint16_t u[3];       // u and v meaningful only with kFaceTextured
  uint16_t v[3];
  uint32_t colour[3];  // meaningful only with kFaceColoured
};

// Array offsets count from the header's first byte, file byte 12.
struct ModelHeader {
  uint32_t vertexOffset, vertexCount;
  uint32_t normalOffset, normalCount;
  uint32_t faceOffset, faceCount;
  uint32_t coordinateShift;
};

// The loaded model export: its arrays and its texture chunks. Loading checks
// every array, index and chunk against the file, so later stages can index
// the arrays without checks of their own.
class ModelFile {
 public:
  ModelFile() = default;
  // The textures point into the owned buffer: copies would dangle, moves do not.
  ModelFile(const ModelFile&) = delete;
  ModelFile& operator=(const ModelFile&) = delete;
  ModelFile(ModelFile&&) = default;
  ModelFile& operator=(ModelFile&&) = default;

  Status LoadFile(const std::string& path);
  // A refused file leaves the model empty.
  Status LoadBytes(std::vector<uint8_t> bytes, std::string displayName);

  bool IsLoaded() const { return loaded_; }
  const std::string& DisplayName() const { return displayName_; }
  const ModelHeader& Header() const { return header_; }
  std::vector<ModelVertex>& Vertices() { return vertices_; }
  const std::vector<ModelVertex>& Vertices() const { return vertices_; }
  std::vector<ModelVertex>& Normals() { return normals_; }
  const std::vector<ModelVertex>& Normals() const { return normals_; }
  const std::vector<ModelFace>& Faces() const { return faces_; }
  // For simplification, which rewrites faces and marks the rest skipped.
  std::vector<ModelFace>& Faces() { return faces_; }
  // The whole file as loaded, with the face array as Faces() now holds it.
  std::vector<uint8_t> BytesWithFaces() const;
  // The header word as stored, all 32 bits.
  int32_t CoordinateShift() const { return static_cast<int32_t>(header_.coordinateShift); }

  // Rescales positions to positionShift fractional bits and normals to unit
  // length with normalShift fractional bits, in place. Refuses, changing
  // nothing, when a vertex of a kept face would not fit 16 bits.
  Status Quantise(int32_t positionShift, int32_t normalShift);

  int32_t TextureCount() const { return static_cast<int32_t>(textures_.size()); }
  const TimTexture& Texture(int32_t index) const;

 private:
  void Clear();
  Status Fail(std::string message) const;
  Status ReadHeader();
  Status ReadArrays();
  Status CheckFaceIndices() const;
  Status ReadTextureChain();
  std::vector<uint8_t> UsedVertices() const;

  std::string displayName_;
  bool loaded_ = false;
  std::vector<uint8_t> image_;  // the whole file; the textures are views into it
  ModelHeader header_{};
  std::vector<ModelVertex> vertices_;
  std::vector<ModelVertex> normals_;
  std::vector<ModelFace> faces_;
  std::vector<TimTexture> textures_;
};

}  // namespace stripconv
