#pragma once

// Each material's diffuse image as one TIM image, in material order.

#include <cstdint>
#include <string>
#include <vector>

#include "import/tim_encode.h"
#include "io/status.h"

struct aiScene;

namespace stripconv {

struct MaterialTexture {
  bool textured = false;  // the material's diffuse image was found and decoded
  int32_t width = 0;      // in texels, after any scaling down
  int32_t height = 0;
  uint32_t slot = 0;      // its TIM image among the used materials' images
  bool coloured = false;  // its faces without an image take `colour` (r | g << 8 | b << 16)
  uint32_t colour = 0;
};

struct SceneTextures {
  std::vector<MaterialTexture> materials;  // one per scene material
  std::vector<std::vector<uint8_t>> tims;  // empty when no material is textured
  std::vector<std::string> imageFiles;     // the image files read, decoded or not
};

inline constexpr int32_t kMaxModelTextures = 100;
inline constexpr int32_t kMinTextureSize = 8;  // --texture-size: a power of two up to kMaxTextureSide

inline bool IsTextureSize(int32_t side) {
  return side >= kMinTextureSize && side <= kMaxTextureSide && (side & (side - 1)) == 0;
}

// Each used material whose diffuse image decodes gets a TIM image, in material
// order, and its slot becomes its faces' texture index; a material without an
// image gets none, and its diffuse colour, unless white, colours its faces.
// Materials that no face uses get none. Images are scaled down to maxSide.
Status BuildSceneTextures(const aiScene& scene, const std::string& modelPath, int32_t depth, int32_t maxSide,
                          const std::vector<bool>& used, SceneTextures& out, std::vector<std::string>& warnings);

}  // namespace stripconv
