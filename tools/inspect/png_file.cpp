// Encodes PNG images through libpng, in memory.

#include "inspect/png_file.h"

#include <png.h>

#include <cstring>

#include "io/binary_file.h"

namespace stripconv::inspect {

// Checks that the pixel buffer fits the stated size, then has libpng encode it in two passes, one
// to learn the size and one to fill the buffer. WritePng hands the result to a file writer and
// returns what closing it reports. A picture that cannot be encoded returns before the writer is
// created.
Status EncodePng(const std::string& path, int32_t width, int32_t height, int32_t channels,
                 const std::vector<uint8_t>& pixels, std::vector<uint8_t>& encoded) {
  // Each factor is widened before multiplying, so the product is not formed in int32_t. A 4 x 2
  // RGB picture needs exactly 24 bytes.
  if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels)) {
    return Status::Fail(path, "no picture to write");
  }
  // The simplified API reports errors through the image structure instead
  // of jumping out of the caller.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only stores the size needed. The row stride of 0 stands for tightly
  // packed rows.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    return Status::Fail(path, "cannot encode the picture: " + message);
  }
  encoded.resize(size);
  if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    return Status::Fail(path, "cannot encode the picture: " + message);
  }
  // The second pass sets size to the bytes it wrote.
  encoded.resize(size);
  png_image_free(&image);
  return Status::Ok();
}

Status WritePng(const std::string& path, int32_t width, int32_t height, int32_t channels,
                const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> encoded;
  if (Status status = EncodePng(path, width, height, channels, pixels, encoded); !status.ok()) {
    return status;
  }
  BinaryFileWriter writer(path);
  writer.Write(encoded.data(), encoded.size());
  return writer.Close();
}

}  // namespace stripconv::inspect
