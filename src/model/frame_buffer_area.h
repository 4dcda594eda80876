// Which TIM images share frame-buffer units with another image or CLUT.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/tim_texture.h"

namespace stripconv {

// A rectangle of the 1024x512 frame buffer, in 16-bit units.
struct FrameBufferRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Where one TIM image's pixels and CLUT lie; the CLUT is empty without one.
struct TextureArea {
  FrameBufferRect image;
  FrameBufferRect clut;
};

// A TIM image's area from its blocks' headers; clutWidth 0 without CLUT.
TextureArea TimArea(int32_t x, int32_t y, int32_t storedWidth, int32_t height, int32_t clutX, int32_t clutY,
                    int32_t clutWidth, int32_t clutHeight);

TextureArea TimArea(const TimTexture& texture);

bool RectsOverlap(const FrameBufferRect& a, const FrameBufferRect& b);

// For each texture: whether its image or its CLUT shares a unit with another
// texture's image or CLUT, or its image with its own CLUT.
std::vector<bool> OverlappingTextures(const std::vector<TextureArea>& textures);

}  // namespace stripconv
