#pragma once

// Image decoding for scene textures, with the pixel limit checked before decoding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "import/tim_encode.h"

namespace stripconv {

// Decoding takes a few times 4 bytes a pixel; an 8192x8192 image stays well
// inside the import's default 2 GiB.
inline constexpr int64_t kMaxImagePixels = int64_t{8192} * 8192;

enum class ImageLoad {
  kLoaded,
  kUnusable,  // missing, unreadable or undecodable: its faces go untextured
  kTooLarge,  // over kMaxImagePixels by its header, not decoded: the import is refused
};

// Decodes PNG, JPEG, TGA, BMP and the other formats stb_image reads, into
// RGBA, after checking the size in the image's header. On failure `error`
// says why ("is not a regular file", "cannot be decoded: ..."), for the
// caller to put after the image's name and a colon.
ImageLoad LoadImageFile(const std::string& path, RgbaImage& out, std::string& error);
ImageLoad LoadImageBytes(const uint8_t* data, size_t size, RgbaImage& out, std::string& error);

// The error for an image of width x height when it is over the pixel limit.
bool OverPixelLimit(int64_t width, int64_t height, std::string& error);

}  // namespace stripconv
