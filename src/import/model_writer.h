#pragma once

// Writers for the two input formats of the converter: the model export with
// its "TXTR" chunks, and the skeleton file. Used by the importer; the bytes
// they produce load with ModelFile::LoadBytes and Skeleton::LoadBytes.

#include <cstdint>
#include <string>
#include <vector>

#include "model/model_file.h"

namespace stripconv {

struct ModelExport {
  uint32_t coordinateShift = 4;
  std::vector<ModelVertex> vertices;  // fixed point, coordinateShift fractional bits
  std::vector<ModelVertex> normals;   // 4096 = 1.0
  std::vector<ModelFace> faces;
  std::vector<std::vector<uint8_t>> textures;  // TIM images, one chunk each
};

// The arrays lie back to back behind the header, then the texture chunks.
std::vector<uint8_t> WriteModelExport(const ModelExport& model);

struct SkeletonBone {
  std::string name;        // at most 31 bytes
  std::string parentName;  // "Root Node" for the top bone
  int32_t vertexBegin = 0;  // slice of the vertex table
  int32_t vertexEnd = 0;
  int16_t rotation[3] = {0, 0, 0};  // about X, Y, Z; 4096 per turn
  int32_t translation[3] = {0, 0, 0};  // from the parent, in model position units
};

struct SkeletonExport {
  std::vector<int32_t> vertexTable;  // model vertex indices, one slice per bone
  std::vector<SkeletonBone> bones;
};

inline constexpr char kRootParentName[] = "Root Node";

std::vector<uint8_t> WriteSkeletonFile(const SkeletonExport& skeleton);

}  // namespace stripconv
