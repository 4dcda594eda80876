// Decodes image files and bytes with stb_image, after checking their size from the header.

#include "import/image_load.h"

#include <stb_image.h>

#include <climits>
#include <new>
#include <string_view>
#include <vector>

#include "io/binary_file.h"

namespace stripconv {

namespace {

// Both loaders end here. `out` is written only on success, and `error` only when the result is not
// kLoaded.
ImageLoad Decode(const uint8_t* data, size_t size, RgbaImage& out, std::string& error) {
  // stb_image takes the length as an int, so a larger size must be turned away before the casts
  // below.
  if (size > static_cast<size_t>(INT_MAX)) {
    error = "is too large to decode";
    return ImageLoad::kUnusable;
  }
  int width = 0, height = 0, channels = 0;
  // When the header can't be read, this falls through to the full decode, whose failure supplies
  // the reason.
  if (stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels) &&
      OverPixelLimit(width, height, error)) {
    return ImageLoad::kTooLarge;
  }
  // The final 4 asks for RGBA whatever the file holds; `channels` still receives the file's own
  // count.
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    // The same fault as a failed operator new: the import's memory limit.
    if (reason && std::string_view(reason) == "outofmem") throw std::bad_alloc();
    error = std::string("cannot be decoded: ") + (reason ? reason : "unknown format");
    return ImageLoad::kUnusable;
  }
  out.width = width;
  out.height = height;
  out.pixels.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  stbi_image_free(pixels);
  return ImageLoad::kLoaded;
}

}  // namespace

bool OverPixelLimit(int64_t width, int64_t height, std::string& error) {
  // The product is taken in 64 bits. 8192x8192 gives 67108864 and passes, 8193x8192 gives 67117056
  // and is refused; a zero or negative side is not counted as over.
  if (width <= 0 || height <= 0 || width * height <= kMaxImagePixels) return false;
  error = "is " + std::to_string(width) + "x" + std::to_string(height) + " pixels, over the limit of " +
          std::to_string(kMaxImagePixels) + " pixels (8192x8192)";
  return true;
}

// A failed read is reported as kUnusable, just like a failed decode, with the reader's message
// passed on unchanged.
ImageLoad LoadImageFile(const std::string& path, RgbaImage& out, std::string& error) {
  std::vector<uint8_t> bytes;
  Status status = ReadWholeFile(path, bytes);
  if (!status.ok()) {
    error = status.message;
    return ImageLoad::kUnusable;
  }
  return Decode(bytes.data(), bytes.size(), out, error);
}

ImageLoad LoadImageBytes(const uint8_t* data, size_t size, RgbaImage& out, std::string& error) {
  return Decode(data, size, out, error);
}

}  // namespace stripconv
