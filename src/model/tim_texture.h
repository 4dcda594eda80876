// The TIM textures a model export carries.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "io/status.h"

namespace stripconv {

inline constexpr uint32_t kTimIdentifier = 0x10;
inline constexpr size_t kTextureNameSize = 32;

// A read-only view of one TIM image: its geometry, where its CLUT and pixel
// data lie, and its total length. The bytes belong to whoever loaded them and
// must outlive the view.
class TimTexture {
 public:
  // Parses the image at data[0..available). Refuses non-TIM payloads and
  // headers that describe more bytes than are available; a refused view is
  // empty. The name is left as it is.
  Status Parse(const uint8_t* data, size_t available);

  // Copies at most 31 characters and a terminator; later bytes keep their value.
  void SetName(const char* name);
  const std::array<uint8_t, kTextureNameSize>& Name() const { return name_; }

  // From the first byte to the end of the pixel data.
  int32_t ByteSize() const { return byteSize_; }
  const uint8_t* Data() const { return start_; }

  uint32_t Identifier() const { return identifier_; }
  uint32_t BitsPerPixel() const { return bitsPerPixel_; }
  int16_t ImageX() const { return imageX_; }
  int16_t ImageY() const { return imageY_; }
  // In pixels; wider than 16 bits for a wide 4-bit image.
  int32_t ImageWidth() const { return imageWidth_; }
  int16_t ImageHeight() const { return imageHeight_; }
  int16_t ImageStoredWidth() const { return imageStoredWidth_; }  // in 16-bit frame-buffer units
  bool HasClut() const { return hasClut_; }
  int16_t ClutX() const { return clutX_; }
  int16_t ClutY() const { return clutY_; }
  int16_t ClutWidth() const { return clutWidth_; }
  int16_t ClutHeight() const { return clutHeight_; }
  const uint8_t* ClutData() const { return clutData_; }
  int32_t ClutDataSize() const { return clutDataSize_; }
  const uint8_t* PixelData() const { return pixelData_; }
  int32_t PixelDataSize() const { return pixelDataSize_; }

 private:
  void ClearView();

  std::array<uint8_t, kTextureNameSize> name_{};
  const uint8_t* start_ = nullptr;
  int32_t byteSize_ = 0;
  uint32_t identifier_ = 0;
  uint32_t bitsPerPixel_ = 0;
  int16_t imageX_ = 0, imageY_ = 0;
  int32_t imageWidth_ = 0;
  int16_t imageHeight_ = 0;
  int16_t imageStoredWidth_ = 0;
  bool hasClut_ = false;
  int16_t clutX_ = 0, clutY_ = 0, clutWidth_ = 0, clutHeight_ = 0;
  const uint8_t* clutData_ = nullptr;
  int32_t clutDataSize_ = 0;
  const uint8_t* pixelData_ = nullptr;
  int32_t pixelDataSize_ = 0;
};

}  // namespace stripconv
