#pragma once

// The writer of the converter's model export, with its "TXTR" chunks. Used by
// the import; the bytes it produces load with ModelFile::LoadBytes.

#include <cstdint>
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

}  // namespace stripconv
