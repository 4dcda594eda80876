#pragma once

// A small zip reader for the benchmark's game levels: the central directory,
// and stored or deflated entries through zlib, each checked against its CRC.

#include <cstdint>
#include <string>
#include <vector>

#include "io/status.h"

namespace stripconv::bench {

struct ZipEntry {
  std::string name;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t size = 0;
  uint32_t localOffset = 0;
};

// The entries of the central directory; path names the archive in errors.
Status ListZip(const std::vector<uint8_t>& zip, const std::string& path, std::vector<ZipEntry>& entries);

// One entry's bytes, at most maxSize of them.
Status ExtractZip(const std::vector<uint8_t>& zip, const std::string& path, const ZipEntry& entry,
                  std::vector<uint8_t>& out, uint32_t maxSize = 256u << 20);

}  // namespace stripconv::bench
