#include "import/image_load.h"

#include <stb_image.h>

#include <climits>
#include <vector>

#include "io/binary_file.h"

namespace stripconv {

namespace {

bool Decode(const uint8_t* data, size_t size, RgbaImage& out, std::string& error) {
  if (size > static_cast<size_t>(INT_MAX)) {
    error = "the image file is too large";
    return false;
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height,
                                          &channels, 4);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    error = std::string("cannot decode the image: ") + (reason ? reason : "unknown format");
    return false;
  }
  out.width = width;
  out.height = height;
  out.pixels.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  stbi_image_free(pixels);
  return true;
}

}  // namespace

bool LoadImageFile(const std::string& path, RgbaImage& out, std::string& error) {
  std::vector<uint8_t> bytes;
  Status status = ReadWholeFile(path, bytes);
  if (!status.ok()) {
    error = status.message;
    return false;
  }
  return Decode(bytes.data(), bytes.size(), out, error);
}

bool LoadImageBytes(const uint8_t* data, size_t size, RgbaImage& out, std::string& error) {
  return Decode(data, size, out, error);
}

}  // namespace stripconv
