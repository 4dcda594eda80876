#pragma once

// Turns a TIM image's pixels into 8-bit RGBA, for previews and exports.

#include <array>
#include <cstdint>
#include <vector>

#include "io/status.h"
#include "model/tim_texture.h"

namespace stripconv {

// Rows top to bottom, 4 bytes per pixel (r, g, b, a).
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;

  const uint8_t* At(int32_t x, int32_t y) const {
    return pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  }
};

// A 15-bit BGR colour with 5-bit channels widened to 8 bits. The word 0x0000
// is the transparent colour (alpha 0); every other word is opaque, whatever
// its semi-transparency bit says, since that bit only selects a blend mode.
std::array<uint8_t, 4> TimColour(uint16_t word);

// Decodes 4- and 8-bit images through the first row of their CLUT (4-bit:
// low nibble first), 16-bit images as 15-bit colours and 24-bit images as
// r, g, b bytes. A 4- or 8-bit image without a CLUT of its own shows its
// indices as grey levels. Fails, with a message that names no file, for an
// empty image or an index beyond the CLUT row.
Status DecodeTim(const TimTexture& tim, RgbaImage& out);

}  // namespace stripconv
