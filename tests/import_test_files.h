#pragma once

// Small input files for the import tests, written as text (OBJ, MTL, glTF)
// or as an uncompressed TGA image.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace stripconv::import_test {

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Rgba {
  uint8_t r, g, b, a;
};

// A 32-bit TGA with its first row at the top.
inline void WriteTga(const std::string& path, int width, int height, const std::vector<Rgba>& pixels) {
  std::vector<uint8_t> out(18, 0);
  out[2] = 2;  // uncompressed true colour
  out[12] = static_cast<uint8_t>(width);
  out[13] = static_cast<uint8_t>(width >> 8);
  out[14] = static_cast<uint8_t>(height);
  out[15] = static_cast<uint8_t>(height >> 8);
  out[16] = 32;
  out[17] = 0x28;  // 8 alpha bits, top-left origin
  for (const Rgba& p : pixels) out.insert(out.end(), {p.b, p.g, p.r, p.a});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace stripconv::import_test
