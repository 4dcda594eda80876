// Finds TIM images whose frame-buffer areas overlap.

#include "model/frame_buffer_area.h"

namespace stripconv {

TextureArea TimArea(int32_t x, int32_t y, int32_t storedWidth, int32_t height, int32_t clutX, int32_t clutY,
                    int32_t clutWidth, int32_t clutHeight) {
  return {{x, y, storedWidth, height}, {clutX, clutY, clutWidth, clutHeight}};
}

// Without a CLUT the width passed is 0, which RectsOverlap treats as empty, so the CLUT position
// and height then have no effect.
TextureArea TimArea(const TimTexture& texture) {
  return TimArea(texture.ImageX(), texture.ImageY(), texture.ImageStoredWidth(), texture.ImageHeight(), texture.ClutX(),
                 texture.ClutY(), texture.HasClut() ? texture.ClutWidth() : 0, texture.ClutHeight());
}

// Right and bottom edges are exclusive: a rectangle at x 0 of width 64 does not overlap one at x
// 64, as 64 < 64 fails. The sums are formed in 64 bits so that they cannot overflow.
bool RectsOverlap(const FrameBufferRect& a, const FrameBufferRect& b) {
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return false;
  return int64_t{a.x} < int64_t{b.x} + b.width && int64_t{b.x} < int64_t{a.x} + a.width &&
         int64_t{a.y} < int64_t{b.y} + b.height && int64_t{b.y} < int64_t{a.y} + a.height;
}

std::vector<bool> OverlappingTextures(const std::vector<TextureArea>& textures) {
  // At most 100 textures a model: pairs are few.
  std::vector<bool> overlaps(textures.size(), false);
  for (size_t i = 0; i < textures.size(); ++i) {
    const TextureArea& a = textures[i];
    if (RectsOverlap(a.image, a.clut)) overlaps[i] = true;
    // Starting at i + 1 visits each pair once, which is why a hit marks both textures.
    for (size_t j = i + 1; j < textures.size(); ++j) {
      const TextureArea& b = textures[j];
      if (RectsOverlap(a.image, b.image) || RectsOverlap(a.image, b.clut) || RectsOverlap(a.clut, b.image) ||
          RectsOverlap(a.clut, b.clut)) {
        overlaps[i] = overlaps[j] = true;
      }
    }
  }
  return overlaps;
}

}  // namespace stripconv
