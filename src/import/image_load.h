#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "import/tim_encode.h"

namespace stripconv {

// Decodes PNG, JPEG, TGA, BMP and the other formats stb_image reads, into
// RGBA. On failure the message says why, without a file name.
bool LoadImageFile(const std::string& path, RgbaImage& out, std::string& error);
bool LoadImageBytes(const uint8_t* data, size_t size, RgbaImage& out, std::string& error);

}  // namespace stripconv
