/*
 * Checks how TimTexture reads a TIM image: the sizes, positions and data pointers it reports after
 * Parse, and the headers and truncated inputs it refuses. The images are built by BuildTim from a
 * TimImage description, so that the expected offsets can be worked out from the block layout. That
 * layout is an 8-byte file header, an optional CLUT block and the image block, each block with a
 * 12-byte header. The pointers a texture returns lead into the parsed bytes, which therefore have
 * to outlive it.
 */
#include "model/tim_texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::BuildTim;
using fixtures::Bytes;
using fixtures::FourBitTim;
using fixtures::TimImage;

TEST(TimTexture, GeometryOfEachPixelMode) {
  struct Case {
    const char* label;
    TimImage image;
    uint32_t bitsPerPixel;
    int32_t widthInPixels;
    int32_t clutDataSize;
    size_t pixelOffset;
    int32_t pixelDataSize;
    int32_t byteSize;
  };
  // Eight stored units of four pixels each make a row of 32 pixels.
  const TimImage clut4 = FourBitTim(8, 16);
  TimImage plain8;
  plain8.mode = 1;
  plain8.storedWidth = 16;
  plain8.height = 16;
  TimImage direct16;
  direct16.mode = 2;
  direct16.storedWidth = 10;
  direct16.height = 10;
  // bit2 and bit2Only set the extra flag with and without a mode beside it. The first must read
  // just like plain8; the second, with mode bits 0, as 4-bit, where 10 units make 40 pixels.
  TimImage bit2 = plain8;  // mode field 5: bit 2 is not part of the pixel mode
  bit2.mode = 1;
  bit2.extraFlags = 4;
  TimImage bit2Only = direct16;
  bit2Only.mode = 0;
  bit2Only.extraFlags = 4;
  // 5 * 2 / 3 gives 3 pixels, while dividing first would give 5 / 3 * 2 = 2.
  TimImage direct24;  // width x 2 / 3, multiplied first
  direct24.mode = 3;
  direct24.storedWidth = 5;
  direct24.height = 2;
  // After the image come bits per pixel, width in pixels, CLUT bytes, pixel offset, pixel bytes
  // and total bytes. For the first row the offset is 8 + 12 + 32 + 12 = 64, the pixels take 8
  // units * 2 bytes * 16 rows = 256, and the total is 320.
  const Case cases[] = {
      {"4-bit with CLUT", clut4, 4, 32, 32, 64, 256, 320},
      {"8-bit without CLUT", plain8, 8, 32, 0, 20, 512, 532},
      {"16-bit", direct16, 16, 10, 0, 20, 200, 220},
      {"flag bit 2 with mode 1", bit2, 8, 32, 0, 20, 512, 532},
      {"flag bit 2 alone reads as 4-bit", bit2Only, 4, 40, 0, 20, 200, 220},
      {"24-bit", direct24, 24, 3, 0, 20, 20, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes bytes = BuildTim(c.image);
    TimTexture tim;
    ASSERT_TRUE(tim.Parse(bytes.data(), bytes.size()).ok());
    EXPECT_EQ(tim.Identifier(), 16u);
    EXPECT_EQ(tim.BitsPerPixel(), c.bitsPerPixel);
    EXPECT_EQ(tim.ImageX(), c.image.x);
    EXPECT_EQ(tim.ImageY(), c.image.y);
    EXPECT_EQ(tim.ImageWidth(), c.widthInPixels);
    EXPECT_EQ(tim.ImageHeight(), c.image.height);
    EXPECT_EQ(tim.HasClut(), c.image.clut);
    EXPECT_EQ(tim.ClutDataSize(), c.clutDataSize);
    // CLUT data follows the file header and the CLUT block's header, 8 + 12 bytes in. Without a
    // CLUT the pointer is null, not the address of the pixels.
    EXPECT_EQ(tim.ClutData(), c.image.clut ? bytes.data() + 20 : nullptr);
    // Compares addresses, not contents: the texture points into the caller's bytes and makes no
    // copy.
    EXPECT_EQ(tim.Data(), bytes.data());
    EXPECT_EQ(tim.PixelData(), bytes.data() + c.pixelOffset);
    EXPECT_EQ(tim.PixelDataSize(), c.pixelDataSize);
    EXPECT_EQ(tim.ByteSize(), c.byteSize);
  }
}

// Position and size differ in all four fields, so reading one field in place of another shows up.
// The CLUT's 256 * 1 entries of two bytes give the 512 that also moves the pixel data along.
TEST(TimTexture, ClutBlockPosition) {
  TimImage image;
  image.mode = 1;
  image.clut = true;
  image.clutX = 16;
  image.clutY = 481;
  image.clutWidth = 256;
  image.clutHeight = 1;
  const Bytes bytes = BuildTim(image);
  TimTexture tim;
  ASSERT_TRUE(tim.Parse(bytes.data(), bytes.size()).ok());
  EXPECT_EQ(tim.ClutX(), 16);
  EXPECT_EQ(tim.ClutY(), 481);
  EXPECT_EQ(tim.ClutWidth(), 256);
  EXPECT_EQ(tim.ClutHeight(), 1);
  EXPECT_EQ(tim.ClutDataSize(), 512);
  EXPECT_EQ(tim.PixelData(), bytes.data() + 8 + 12 + 512 + 12);
}

// The parse must stay inside the bytes it is given, whatever the headers claim.
TEST(TimTexture, EveryShortenedImageIsRefused) {
  // A CLUT is included so that the cuts fall in every part: file header, CLUT header, CLUT data,
  // image header and pixels. The whole image is 8 + 12 + 32 + 12 + 12 = 76 bytes.
  TimImage image;
  image.mode = 0;
  image.clut = true;
  image.clutWidth = 16;
  image.storedWidth = 2;
  image.height = 3;
  const Bytes full = BuildTim(image);
  for (size_t size = 0; size < full.size(); ++size) {
    // A copy of just this size, rather than a shorter length over the full buffer, lets a memory
    // checker notice a read past the end.
    const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    TimTexture tim;
    const Status status = tim.Parse(prefix.data(), prefix.size());
    EXPECT_FALSE(status.ok()) << "size " << size;
    // A refused parse must not leave sizes or pointers from the headers it had already read.
    EXPECT_EQ(tim.ByteSize(), 0);
    EXPECT_EQ(tim.Data(), nullptr);
  }
  // The full length has to pass, or the loop above would also be satisfied by a parser that
  // refuses everything.
  TimTexture tim;
  EXPECT_TRUE(tim.Parse(full.data(), full.size()).ok());
  EXPECT_EQ(tim.ByteSize(), static_cast<int32_t>(full.size()));
}

TEST(TimTexture, RefusesMalformedHeaders) {
  struct Case {
    const char* label;
    size_t patchOffset;
    int16_t patchValue;  // written at patchOffset; unused with identifier cases
    uint32_t identifier;
    const char* message;
  };
  // 16-bit image with CLUT: CLUT header at 8, image header at 20 + 8.
  TimImage image;
  // Four CLUT entries take 8 bytes, which puts the image header at 28. In either block header the
  // width is at offset 8 and the height at 10, so the patches go to 16 for the CLUT width and 38
  // for the image height.
  image.clut = true;
  image.clutWidth = 4;
  // The sizes in the last two messages follow from the patched fields: 4 units * 5 rows * 2 bytes
  // = 40, and 100 entries * 1 row * 2 bytes = 200.
  const Case cases[] = {
      {"not a TIM image", 0, 0, 7, "not a TIM image (identifier 7, expected 16)"},
      {"negative CLUT width", 16, -4, 16, "CLUT size -4 x 1 is negative"},
      {"negative image height", 28 + 10, -1, 16, "image size 4 x -1 is negative"},
      {"image data beyond the bytes", 28 + 10, 5, 16, "image data needs 40 bytes"},
      {"CLUT data beyond the bytes", 16, 100, 16, "CLUT data needs 200 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes bytes = BuildTim(image);
    std::memcpy(bytes.data(), &c.identifier, 4);
    // Offset 0 means no patch, since those bytes hold the identifier, which has just been written
    // for every case.
    if (c.patchOffset != 0) std::memcpy(bytes.data() + c.patchOffset, &c.patchValue, 2);
    TimTexture tim;
    const Status status = tim.Parse(bytes.data(), bytes.size());
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
  }
}

TEST(TimTexture, NameIsZeroPaddedAndCappedAt31Characters) {
  TimTexture tim;
  tim.SetName("Bollocks");
  // Comparing all 32 bytes also checks the padding after the name.
  std::array<uint8_t, 32> expected{};
  std::memcpy(expected.data(), "Bollocks", 8);
  EXPECT_EQ(tim.Name(), expected);

  // Of the 40 characters 31 are kept, so that the last byte stays zero and ends the string.
  const std::string longName(40, 'n');
  tim.SetName(longName.c_str());
  for (size_t i = 0; i < 31; ++i) EXPECT_EQ(tim.Name()[i], 'n');
  EXPECT_EQ(tim.Name()[31], 0);

  // A failed parse keeps the name.
  const uint8_t junk[4] = {1, 2, 3, 4};
  EXPECT_FALSE(tim.Parse(junk, sizeof junk).ok());
  EXPECT_EQ(tim.Name()[0], 'n');
}

}  // namespace
}  // namespace stripconv
