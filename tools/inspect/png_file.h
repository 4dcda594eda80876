// PNG encoding for the inspector's pictures and textures.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/status.h"

namespace stripconv::inspect {

// Encodes 8-bit pixels, rows top to bottom, with 3 (RGB) or 4 (RGBA)
// channels; path only names the picture in a failure.
Status EncodePng(const std::string& path, int32_t width, int32_t height, int32_t channels,
                 const std::vector<uint8_t>& pixels, std::vector<uint8_t>& encoded);

// Encodes the pixels and puts the file on disk in one go.
Status WritePng(const std::string& path, int32_t width, int32_t height, int32_t channels,
                const std::vector<uint8_t>& pixels);

}  // namespace stripconv::inspect
