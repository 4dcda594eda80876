// Parses the TIM texture chunks of a model export.

#include "model/tim_texture.h"

#include <string>

#include "io/little_endian.h"

namespace stripconv {

namespace {

// Turns the raw bytes of a TIM image into a view that points back into them, copying no pixel or
// CLUT data. Parse clears the old view, then one cursor runs through the header, the optional CLUT
// block and the image block, each checked against the bytes that remain. The order matters, since
// each step starts where the previous one left the cursor. The view's fields are filled in only
// once every check has passed.
constexpr uint32_t kFlagPixelMode = 0x3;
constexpr uint32_t kFlagClut = 0x8;
// Four bytes of stored length and four 16-bit values: x, y, width and height.
constexpr size_t kBlockHeaderSize = 12;

struct Block {
  int16_t x, y, width, height;
  int32_t dataSize;
};

Status CutShort(const char* what, uint64_t needed, size_t remaining) {
  return Status::Fail({}, std::string("TIM image: ") + what + " needs " + std::to_string(needed) + " bytes, but only " +
                              std::to_string(remaining) + " remain");
}

// Reads a block header and checks that its width x height x 2 data bytes are present.
Status ReadBlock(ByteCursor& cursor, const char* name, Block& block) {
  if (!cursor.Has(kBlockHeaderSize)) {
    return CutShort((std::string(name) + " block header").c_str(), kBlockHeaderSize, cursor.Remaining());
  }
  cursor.Skip(4);  // the stored block length is not trusted; the size follows from the geometry
  block.x = cursor.Next<int16_t>();
  block.y = cursor.Next<int16_t>();
  block.width = cursor.Next<int16_t>();
  block.height = cursor.Next<int16_t>();
  // This has to come before the size is computed: two negative sides would multiply to a plausible
  // positive size.
  if (block.width < 0 || block.height < 0) {
    return Status::Fail({}, std::string("TIM image: ") + name + " size " + std::to_string(block.width) + " x " +
                                std::to_string(block.height) + " is negative");
  }
  // At most 32767 x 32767 x 2, which fits int32.
  const int64_t dataSize = int64_t{block.width} * block.height * 2;
  // Only checks for the data and leaves the cursor at its first byte, so the caller can take the
  // address before skipping it.
  if (!cursor.Has(static_cast<uint64_t>(dataSize))) {
    return CutShort((std::string(name) + " data").c_str(), static_cast<uint64_t>(dataSize), cursor.Remaining());
  }
  block.dataSize = static_cast<int32_t>(dataSize);
  return Status::Ok();
}

// The stored width counts 16-bit units, whatever the depth. A width of 5 is 20 pixels at 4 bits,
// 10 at 8 bits and 3 at 24 bits, where the division drops the leftover byte. The result is 32-bit
// because 32767 units at 4 bits make 131068 pixels.
int32_t WidthInPixels(int16_t storedWidth, uint32_t bitsPerPixel) {
  const int32_t units = storedWidth;
  switch (bitsPerPixel) {
    case 4: return units * 4;
    case 8: return units * 2;
    case 24: return units * 2 / 3;
    default: return units;
  }
}

Status ReadHeader(ByteCursor& cursor, uint32_t& identifier, uint32_t& flags) {
  if (!cursor.Has(4)) return CutShort("identifier", 4, cursor.Remaining());
  identifier = cursor.Next<uint32_t>();
  if (identifier != kTimIdentifier) {
    return Status::Fail({}, "payload is not a TIM image (identifier " + std::to_string(identifier) + ", expected 16)");
  }
  if (!cursor.Has(4)) return CutShort("flags", 4, cursor.Remaining());
  flags = cursor.Next<uint32_t>();
  return Status::Ok();
}

// The optional CLUT block and the image block after the header.
struct Blocks {
  Block clut{};
  const uint8_t* clutData = nullptr;
  Block image{};
  size_t byteSize = 0;  // of the whole image, header to the end of the pixel data
};

// On success the cursor stands at the start of the pixel data, not past it; Parse relies on that
// for pixelData_.
Status ReadBlocks(const uint8_t* data, ByteCursor& cursor, bool hasClut, Blocks& blocks) {
  if (hasClut) {
    STRIPCONV_RETURN_IF_ERROR(ReadBlock(cursor, "CLUT", blocks.clut));
    blocks.clutData = data + cursor.Position();
    cursor.Skip(static_cast<size_t>(blocks.clut.dataSize));
  }
  STRIPCONV_RETURN_IF_ERROR(ReadBlock(cursor, "image", blocks.image));
  // Both data sizes are checked against what remains, so this stays within available.
  blocks.byteSize = cursor.Position() + static_cast<size_t>(blocks.image.dataSize);
  // Each block's size fits int32 alone, but a large CLUT and a large image together may not, and
  // byteSize_ is an int32.
  if (blocks.byteSize > static_cast<size_t>(INT32_MAX)) {
    return Status::Fail({}, "TIM image is larger than 2 GiB");
  }
  return Status::Ok();
}

}  // namespace

// Resets every field by assigning a fresh object, so the name has to be saved and put back around
// it.
void TimTexture::ClearView() {
  const std::array<uint8_t, kTextureNameSize> name = name_;
  *this = TimTexture();
  name_ = name;
}

Status TimTexture::Parse(const uint8_t* data, size_t available) {
  ClearView();
  // Null data is treated as zero bytes long, so it fails at the identifier check and is never
  // read.
  ByteCursor cursor(data, data == nullptr ? 0 : available);
  uint32_t identifier = 0, flags = 0;
  STRIPCONV_RETURN_IF_ERROR(ReadHeader(cursor, identifier, flags));
  const uint32_t pixelMode = flags & kFlagPixelMode;
  // Modes 0, 1, 2 and 3 give 4, 8, 16 and 24 bits.
  const uint32_t bitsPerPixel = pixelMode == 0 ? 4 : pixelMode * 8;
  const bool hasClut = (flags & kFlagClut) != 0;
  Blocks blocks;
  STRIPCONV_RETURN_IF_ERROR(ReadBlocks(data, cursor, hasClut, blocks));

  start_ = data;
  byteSize_ = static_cast<int32_t>(blocks.byteSize);
  identifier_ = identifier;
  bitsPerPixel_ = bitsPerPixel;
  imageX_ = blocks.image.x;
  imageY_ = blocks.image.y;
  imageWidth_ = WidthInPixels(blocks.image.width, bitsPerPixel);
  imageHeight_ = blocks.image.height;
  imageStoredWidth_ = blocks.image.width;
  hasClut_ = hasClut;
  // Without a CLUT these fields keep the zeros and null that ClearView gave them.
  if (hasClut) {
    clutX_ = blocks.clut.x;
    clutY_ = blocks.clut.y;
    clutWidth_ = blocks.clut.width;
    clutHeight_ = blocks.clut.height;
    clutData_ = blocks.clutData;
    clutDataSize_ = blocks.clut.dataSize;
  }
  pixelData_ = data + cursor.Position();
  pixelDataSize_ = blocks.image.dataSize;
  return Status::Ok();
}

// The name must not be null, as its first byte is read at once. With 32 or more characters the
// loop stops at 31, leaving the last slot for the terminator.
void TimTexture::SetName(const char* name) {
  size_t length = 0;
  while (length < kTextureNameSize - 1 && name[length] != 0) {
    name_[length] = static_cast<uint8_t>(name[length]);
    ++length;
  }
  name_[length] = 0;
}

}  // namespace stripconv
