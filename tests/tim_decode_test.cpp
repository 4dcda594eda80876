/*
 * Checks the colours that DecodeTim produces for each pixel mode, and the messages it gives for
 * images that parse but cannot be shown. Each case starts as a Geometry description, which Tim
 * turns into file bytes with chosen CLUT words and pixel bytes. Those bytes go through
 * TimTexture::Parse and then DecodeTim, in that order, since the decoder works on a parsed
 * texture. The expected results are written out by hand as RGBA pixels or message parts.
 */
#include "model/tim_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::TimImage;
using Rgba = std::array<uint8_t, 4>;

// Colour words hold five bits per channel: red in bits 0 to 4, green in 5 to 9, blue in 10 to 14.
// Bit 15 is clear in all three.
constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;

// A TIM (with a CLUT when clutWidth is set) whose CLUT and pixel bytes are
// replaced by the given ones.
Bytes Tim(TimImage image, const std::vector<uint16_t>& clut, const std::vector<uint8_t>& pixels) {
  // The CLUT flag follows from the width, so a case cannot ask for CLUT words without a CLUT block
  // to hold them.
  image.clut = image.clutWidth > 0;
  Bytes bytes = fixtures::BuildTim(image);
  // Eight bytes of file header and twelve of block header come before the first data. That block
  // is the CLUT if there is one, otherwise the image, so without a CLUT this is already the pixel
  // offset.
  size_t at = 8 + 12;
  for (uint16_t word : clut) {
    bytes[at++] = static_cast<uint8_t>(word);
    bytes[at++] = static_cast<uint8_t>(word >> 8);
  }
  // Skips the whole CLUT and the image block's header, however many words were given. A 16 x 1
  // CLUT puts the pixels at 20 + 32 + 12 = 64.
  if (image.clut) at = 8 + 12 + static_cast<size_t>(image.clutWidth * image.clutHeight * 2) + 12;
  // The given pixels must fill the image data exactly; a mismatch means that the case's geometry
  // and bytes disagree.
  EXPECT_EQ(bytes.size() - at, pixels.size());
  for (uint8_t b : pixels) bytes[at++] = b;
  return bytes;
}

// Splits each word low byte first, as TIM data stores it: 0x7C00 becomes 0x00, 0x7C.
std::vector<uint8_t> Words(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}

// storedWidth counts 16-bit units, not pixels: one unit holds four 4-bit or two 8-bit pixels, and
// three units hold two 24-bit pixels. A clutWidth of 0 means no CLUT.
TimImage Geometry(uint32_t mode, int16_t storedWidth, int16_t height, int16_t clutWidth = 0, int16_t clutHeight = 1) {
  TimImage image;
  image.mode = mode;
  image.storedWidth = storedWidth;
  image.height = height;
  image.clutWidth = clutWidth;
  image.clutHeight = clutHeight;
  return image;
}

TEST(InspectTimDecode, EachPixelModeGivesTheExpectedColours) {
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  const Rgba clear{0, 0, 0, 0};
  struct Case {
    const char* label;
    Bytes tim;
    int32_t width, height;
    std::vector<Rgba> pixels;  // row by row
  };
  // Second CLUT row differs, to show that only the first is used.
  std::vector<uint16_t> twoRows(16, kBlue);
  // With a CLUT 8 entries wide, these 16 words make two rows. Entries 5 and 7 of the first are red
  // and green; the second is blue throughout.
  twoRows[5] = kRed;
  twoRows[7] = kGreen;
  // Five-bit channels widen to eight by repeating their top bits: red 16 gives 128 + 4 = 132 and
  // green 1 gives 8. In the 4-bit case, bytes 0x21, 0x43 read as indices 1, 2, 3, 4. Without a
  // CLUT a 4-bit value v becomes grey 17 * v, so 15 gives 255 and 1 gives 17.
  const Case cases[] = {
      {"16-bit: channels widened, 0x0000 transparent, the top bit keeps black opaque",
       Tim(Geometry(2, 2, 2), {}, Words({kRed, 0x0000, 0x8000, 0x0010 | (0x01 << 5)})),
       2,
       2,
       {red, clear, {0, 0, 0, 255}, {132, 8, 0, 255}}},
      {"4-bit: low nibble first, through the CLUT",
       Tim(Geometry(0, 1, 1, 16), {0x1111, kRed, kGreen, kBlue, 0x0000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x21, 0x43}),
       4,
       1,
       {red, green, blue, clear}},
      {"8-bit: the first CLUT row", Tim(Geometry(1, 1, 1, 8, 2), twoRows, {5, 7}), 2, 1, {red, green}},
      {"4-bit without a CLUT: grey levels",
       Tim(Geometry(0, 1, 1), {}, {0xF0, 0x01}),
       4,
       1,
       {{0, 0, 0, 255}, {255, 255, 255, 255}, {17, 17, 17, 255}, {0, 0, 0, 255}}},
      {"24-bit: r, g, b bytes", Tim(Geometry(3, 3, 1), {}, {1, 2, 3, 4, 5, 6}), 2, 1, {{1, 2, 3, 255}, {4, 5, 6, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TimTexture tim;
    ASSERT_TRUE(tim.Parse(c.tim.data(), c.tim.size()).ok());
    RgbaImage image;
    const Status status = DecodeTim(tim, image);
    ASSERT_TRUE(status.ok()) << status.message;
    // The size is asserted before the pixels are compared, because the loops read the image by the
    // expected width and height.
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        const uint8_t* p = image.At(x, y);
        EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), c.pixels[static_cast<size_t>(y * c.width + x)])
            << "pixel " << x << ", " << y;
      }
    }
  }
}

// Each of these images passes Parse, so the refusal has to come from DecodeTim. In the first case
// pixel 0 uses the valid entry 1, and the message must name pixel (1, 0) with its entry 9.
TEST(InspectTimDecode, RefusesWhatItCannotShow) {
  struct Case {
    const char* label;
    Bytes tim;
    std::string message;
  };
  const Case cases[] = {
      {"index beyond the CLUT row", Tim(Geometry(1, 1, 1, 4), {kRed, kRed, kRed, kRed}, {1, 9}),
       "pixel (1, 0) uses CLUT entry 9, beyond the 4 entries of the CLUT's first row"},
      {"a CLUT without rows", Tim(Geometry(0, 1, 1, 16, 0), {}, {0, 0}), "uses CLUT entry 0"},
      {"no pixels", Tim(Geometry(2, 0, 4), {}, {}), "the image is 0 x 4 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TimTexture tim;
    ASSERT_TRUE(tim.Parse(c.tim.data(), c.tim.size()).ok());
    RgbaImage image;
    const Status status = DecodeTim(tim, image);
    EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
    // A refused image is left without pixels, even where earlier pixels could be decoded.
    EXPECT_TRUE(image.pixels.empty());
  }
}

}  // namespace
}  // namespace stripconv
