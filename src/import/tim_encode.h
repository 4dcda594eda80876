#pragma once

// Turns decoded images into TIM images: 16-bit direct colour, or 8- and 4-bit
// indices into a palette built by libimagequant.

#include <cstdint>
#include <string>
#include <vector>

namespace stripconv {

struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes a pixel, rows top to bottom
};

inline constexpr int32_t kMaxTextureSide = 256;

// A box-filtered copy whose longer side is at most maxSide, keeping the aspect
// ratio; the image itself when it already fits.
RgbaImage FitWithin(const RgbaImage& image, int32_t maxSide = kMaxTextureSide);

// The size FitWithin gives an image of width x height.
void FittedSize(int32_t width, int32_t height, int32_t maxSide, int32_t& fittedWidth, int32_t& fittedHeight);

// Where the image and its palette go in the 1024x512 frame buffer, in 16-bit units.
struct TimPlacement {
  int16_t x = 640, y = 0;
  int16_t clutX = 0, clutY = 480;
};

// The 15-bit colour word: red in bits 0-4, green 5-9, blue 10-14. Pixels with
// alpha below 128 become 0, which the renderer skips; opaque black sets bit
// 15 so that it is not skipped too.
uint16_t TimColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Frame-buffer width of the image block in 16-bit units: 4-bit images are
// padded to a multiple of 4 pixels, 8-bit ones to a multiple of 2.
int32_t TimStoredWidth(int32_t width, int32_t depth);

// depth is 4, 8 or 16. Fails only when the quantiser does.
bool EncodeTim(const RgbaImage& image, int32_t depth, const TimPlacement& place, std::vector<uint8_t>& out,
               std::string& error);

}  // namespace stripconv
