// Decodes TIM images to RGBA pixels.

#include "model/tim_decode.h"

#include <cstring>
#include <string>
#include <utility>

namespace stripconv {

namespace {

// Expands the pixels of a parsed TIM view into 8-bit RGBA. DecodeTim refuses empty images, sizes
// the output and picks a path by pixel depth: DecodeIndexed looks colours up in the CLUT or shows
// grey levels, while DecodeDirect reads the colour from the pixel itself. CLUT entries and 16-bit
// pixels both pass through TimColour, so transparency follows one rule in both paths.
uint8_t Widen5(uint32_t channel) { return static_cast<uint8_t>((channel << 3) | (channel >> 2)); }

uint16_t LoadU16(const uint8_t* p) {
  uint16_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

void Put(uint8_t* out, const std::array<uint8_t, 4>& rgba) { std::memcpy(out, rgba.data(), 4); }

// The CLUT index of pixel x in a row of a 4- or 8-bit image.
uint32_t IndexAt(const uint8_t* row, int32_t x, uint32_t bitsPerPixel) {
  if (bitsPerPixel == 8) return row[x];
  const uint8_t pair = row[x / 2];
  return (x % 2 == 0) ? (pair & 0x0Fu) : (pair >> 4);
}

Status DecodeIndexed(const TimTexture& tim, size_t rowBytes, RgbaImage& out) {
  const uint32_t bits = tim.BitsPerPixel();
  // A CLUT with no rows counts as zero entries, so the first pixel fails the range check below
  // instead of reading colours that are not there.
  const uint32_t entries = (tim.HasClut() && tim.ClutHeight() > 0) ? static_cast<uint32_t>(tim.ClutWidth()) : 0;
  for (int32_t y = 0; y < out.height; ++y) {
    const uint8_t* row = tim.PixelData() + static_cast<size_t>(y) * rowBytes;
    for (int32_t x = 0; x < out.width; ++x) {
      const uint32_t index = IndexAt(row, x, bits);
      uint8_t* pixel = out.pixels.data() + (static_cast<size_t>(y) * out.width + x) * 4;
      if (!tim.HasClut()) {
        // Multiplying by 17 spreads 0 to 15 over the full range: index 15 gives 255 and index 1
        // gives 17.
        const uint8_t grey = static_cast<uint8_t>(bits == 4 ? index * 17 : index);
        Put(pixel, {grey, grey, grey, 255});
        continue;
      }
      if (index >= entries) {
        return Status::Fail({}, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") uses CLUT entry " +
                                    std::to_string(index) + ", beyond the " + std::to_string(entries) +
                                    " entries of the CLUT's first row");
      }
      Put(pixel, TimColour(LoadU16(tim.ClutData() + 2 * index)));
    }
  }
  return Status::Ok();
}

// Rows advance by rowBytes, not by the pixel width, because a 24-bit row can end in spare bytes: 5
// stored units are 10 bytes, which hold 3 pixels in 9 bytes.
void DecodeDirect(const TimTexture& tim, size_t rowBytes, RgbaImage& out) {
  for (int32_t y = 0; y < out.height; ++y) {
    const uint8_t* row = tim.PixelData() + static_cast<size_t>(y) * rowBytes;
    for (int32_t x = 0; x < out.width; ++x) {
      uint8_t* pixel = out.pixels.data() + (static_cast<size_t>(y) * out.width + x) * 4;
      if (tim.BitsPerPixel() == 16) {
        Put(pixel, TimColour(LoadU16(row + 2 * static_cast<size_t>(x))));
      } else {
        const uint8_t* rgb = row + 3 * static_cast<size_t>(x);
        Put(pixel, {rgb[0], rgb[1], rgb[2], 255});
      }
    }
  }
}

}  // namespace

std::array<uint8_t, 4> TimColour(uint16_t word) {
  if (word == 0) return {0, 0, 0, 0};
  // Red sits in the lowest five bits. Widening repeats a channel's top bits at the bottom, so 31
  // becomes 248 + 7 = 255 and 16 becomes 128 + 4 = 132.
  return {Widen5(word & 31u), Widen5((word >> 5) & 31u), Widen5((word >> 10) & 31u), 255};
}

Status DecodeTim(const TimTexture& tim, RgbaImage& out) {
  // The result is cleared first and filled only by the move at the end, so a failure halfway
  // through leaves the caller an empty image, not a partial one.
  out = RgbaImage{};
  const int32_t width = tim.ImageWidth();
  const int32_t height = tim.ImageHeight();
  if (tim.PixelData() == nullptr || width <= 0 || height <= 0) {
    return Status::Fail({}, "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels; there is nothing to decode");
  }
  // Every mode stores a row in the same number of 16-bit units, and the
  // pixel widths derived from them never need more bytes than a row has.
  const size_t rowBytes = static_cast<size_t>(tim.PixelDataSize()) / static_cast<size_t>(height);
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  if (tim.BitsPerPixel() <= 8) {
    STRIPCONV_RETURN_IF_ERROR(DecodeIndexed(tim, rowBytes, image));
  } else {
    DecodeDirect(tim, rowBytes, image);
  }
  out = std::move(image);
  return Status::Ok();
}

}  // namespace stripconv
