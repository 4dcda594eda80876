// Encodes RGBA images as 16-, 8- or 4-bit TIM images.

#include "import/tim_encode.h"

#include <libimagequant.h>

#include <algorithm>
#include <memory>

#include "math/fixed_point.h"

namespace stripconv {

namespace {

// Builds a TIM file in memory, low byte first: identifier, flags, then blocks that each start with
// a 12-byte header. At depth 16 every pixel goes straight through TimColour into one block. At 4
// or 8, libimagequant first reduces the image to a palette, which is written as its own block
// ahead of the packed indices. EncodeTim does not scale, so an image that may be too large has to
// go through FitWithin beforehand.
constexpr uint32_t kTimIdentifier = 0x10;
constexpr uint32_t kTimHasClut = 0x08;

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v));
  PutU16(out, static_cast<uint16_t>(v >> 16));
}

// The length counts the header itself, and width is in 16-bit units, not pixels. A 64x32 image at
// depth 4 is 16 units wide, which gives 12 + 16 * 32 * 2 = 1036.
void PutBlockHeader(std::vector<uint8_t>& out, int16_t x, int16_t y, int32_t width, int32_t height) {
  PutU32(out, static_cast<uint32_t>(12 + int64_t{width} * height * 2));
  PutU16(out, static_cast<uint16_t>(x));
  PutU16(out, static_cast<uint16_t>(y));
  PutU16(out, static_cast<uint16_t>(width));
  PutU16(out, static_cast<uint16_t>(height));
}

// The block header is computed from width and height, so pixels must hold exactly width * height *
// 4 bytes for the length to match what is written here.
void EncodeDirect(const RgbaImage& image, std::vector<uint8_t>& out) {
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    const uint8_t* p = &image.pixels[i];
    PutU16(out, TimColour(p[0], p[1], p[2], p[3]));
  }
}

struct LiqDeleter {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// Palette indices of every pixel, row by row, and the palette as TIM colours.
bool Quantise(const RgbaImage& image, int32_t colours, std::vector<uint8_t>& indices, std::vector<uint16_t>& palette,
              std::string& error) {
  // The handles are released in reverse order of declaration: result, then image, then attributes.
  std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), colours) != LIQ_OK) {
    error = "cannot set up the colour quantiser";
    return false;
  }
  // libimagequant keeps a pointer to the pixels rather than a copy, so image must stay alive and
  // unchanged until input is destroyed. The final 0 selects the library's default gamma.
  std::unique_ptr<liq_image, LiqDeleter> input(
      liq_image_create_rgba(attr.get(), image.pixels.data(), image.width, image.height, 0));
  liq_result* raw = nullptr;
  if (!input || liq_image_quantize(input.get(), attr.get(), &raw) != LIQ_OK) {
    error = "the colour quantiser refused the image";
    return false;
  }
  std::unique_ptr<liq_result, LiqDeleter> result(raw);
  indices.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
  if (liq_write_remapped_image(result.get(), input.get(), indices.data(), indices.size()) != LIQ_OK) {
    error = "the colour quantiser could not remap the image";
    return false;
  }
  // Fetched after the remap, because remapping may still refine the palette.
  const liq_palette* found = liq_get_palette(result.get());
  // The palette block declares all 16 or 256 entries, so the unused ones stay as 0. Five colours
  // found at depth 4 leave eleven zeros.
  palette.assign(static_cast<size_t>(colours), 0);
  for (unsigned i = 0; i < found->count && i < palette.size(); ++i) {
    const liq_color c = found->entries[i];
    palette[i] = TimColour(c.r, c.g, c.b, c.a);
  }
  return true;
}

}  // namespace

uint16_t TimColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a < 128) return 0;
  // Each channel loses its low three bits, so (7, 7, 7) also gives 0. That is why the finished
  // word is tested for black, not the input.
  const uint16_t word = static_cast<uint16_t>((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10));
  return word == 0 ? 0x8000 : word;
}

// Rounds up so that a partly filled unit is kept: 5 pixels take 2 units at depth 4 and 3 units at
// depth 8.
int32_t TimStoredWidth(int32_t width, int32_t depth) {
  if (depth == 4) return (width + 3) / 4;
  if (depth == 8) return (width + 1) / 2;
  return width;
}

void FittedSize(int32_t width, int32_t height, int32_t maxSide, int32_t& fittedWidth, int32_t& fittedHeight) {
  const int32_t longer = std::max(width, height);
  fittedWidth = width;
  fittedHeight = height;
  if (longer <= maxSide) return;
  // The product is taken in 64 bits and the quotient rounds down. For 1024x3 and a maxSide of 256
  // the height comes to 3 * 256 / 1024 = 0, which is raised to 1.
  fittedWidth = std::max<int32_t>(1, static_cast<int32_t>(int64_t{width} * maxSide / longer));
  fittedHeight = std::max<int32_t>(1, static_cast<int32_t>(int64_t{height} * maxSide / longer));
}

RgbaImage FitWithin(const RgbaImage& image, int32_t maxSide) {
  if (std::max(image.width, image.height) <= maxSide) return image;
  RgbaImage out;
  FittedSize(image.width, image.height, maxSide, out.width, out.height);
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
  // Each output pixel averages the source pixels its box covers, in integers.
  for (int32_t y = 0; y < out.height; ++y) {
    const int64_t y0 = int64_t{y} * image.height / out.height;
    // One box ends where the next begins, so no source row is skipped or counted twice: 5 rows
    // into 2 give 0-1 and 2-4. At least one row is taken, which keeps count above zero.
    const int64_t y1 = std::max(y0 + 1, int64_t{y + 1} * image.height / out.height);
    for (int32_t x = 0; x < out.width; ++x) {
      const int64_t x0 = int64_t{x} * image.width / out.width;
      const int64_t x1 = std::max(x0 + 1, int64_t{x + 1} * image.width / out.width);
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int64_t sy = y0; sy < y1; ++sy) {
        for (int64_t sx = x0; sx < x1; ++sx) {
          const size_t at = static_cast<size_t>((sy * image.width + sx) * 4);
          for (int c = 0; c < 4; ++c) sum[c] += image.pixels[at + static_cast<size_t>(c)];
        }
      }
      const uint64_t count = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)) * 4;
      for (int c = 0; c < 4; ++c) {
        // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
        out.pixels[at + static_cast<size_t>(c)] = static_cast<uint8_t>((sum[c] + count / 2) / count);
      }
    }
  }
  return out;
}

// When this returns false, out already holds the identifier, so its contents must not be used.
bool EncodeTim(const RgbaImage& image, int32_t depth, const TimPlacement& place, std::vector<uint8_t>& out,
               std::string& error) {
  out.clear();
  PutU32(out, kTimIdentifier);
  if (depth == 16) {
    PutU32(out, 2);
    PutBlockHeader(out, place.x, place.y, image.width, image.height);
    EncodeDirect(image, out);
    return true;
  }
  const int32_t colours = depth == 4 ? 16 : 256;
  std::vector<uint8_t> indices;
  std::vector<uint16_t> palette;
  if (!Quantise(image, colours, indices, palette, error)) return false;
  PutU32(out, (depth == 4 ? 0u : 1u) | kTimHasClut);
  // The palette is stored as an image one row high, with one 16-bit unit per colour.
  PutBlockHeader(out, place.clutX, place.clutY, colours, 1);
  for (uint16_t c : palette) PutU16(out, c);
  const int32_t stored = TimStoredWidth(image.width, depth);
  PutBlockHeader(out, place.x, place.y, stored, image.height);
  const int32_t perWord = depth == 4 ? 4 : 2;
  // A row 5 pixels wide at depth 4 is stored as 8, and pixels 5 to 7 take index 0.
  const int32_t paddedWidth = stored * perWord;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < paddedWidth; x += perWord) {
      uint16_t word = 0;
      for (int32_t k = 0; k < perWord; ++k) {
        const int32_t px = x + k;
        const uint16_t index =
            px < image.width
                ? indices[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(px)]
                : 0;
        // At depth 4 the indices 1, 2, 3, 4 become 0x4321.
        word = static_cast<uint16_t>(word | (index << (k * depth)));  // first pixel lowest
      }
      PutU16(out, word);
    }
  }
  return true;
}

}  // namespace stripconv
