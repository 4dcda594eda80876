// Reads a zip's central directory and inflates its entries with zlib.

#include "zip_archive.h"

#include <zlib.h>

#include <algorithm>

#include "io/little_endian.h"

namespace stripconv::bench {
namespace {

// Reading goes in two steps over one archive held in memory. ListZip searches backwards for the
// end record, checks that the directory it points to ends before that record, and turns the
// directory's entries into ZipEntry values. ExtractZip takes one of these with the same bytes,
// uses the local header only to find where the data starts, and relies on the directory's method,
// sizes and CRC. Failures return a Status naming the archive.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr uint32_t kMostInflation = 1032;

// The end record sits in the last 22 bytes plus at most a 64 KiB comment.
bool FindEnd(const std::vector<uint8_t>& zip, std::size_t& at) {
  if (zip.size() < kEndSize) return false;
  // The min keeps the subtraction from wrapping on short files: 100 bytes give 0, while 100,000
  // give 100,000 - 65,557 = 34,443.
  const std::size_t lowest = zip.size() - std::min<std::size_t>(zip.size(), kEndSize + 0xffff);
  // p starts one past the last possible position because the test decrements it before the body
  // runs. With exactly 22 bytes it starts at 1, the body sees 0, and the loop then ends.
  for (std::size_t p = zip.size() - kEndSize + 1; p-- > lowest;) {
    if (LoadLittleEndian<uint32_t>(zip.data() + p) == kEndSignature) {
      at = p;
      return true;
    }
  }
  return false;
}

Status Inflate(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out, const std::string& path,
               const std::string& name) {
  z_stream stream{};
  // Negative window bits select raw deflate, as zip entries carry no zlib header or trailer.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return Status::Fail(path, name + ": zlib failed to start");
  stream.next_in = const_cast<Bytef*>(data);  // zlib's interface is not const; it only reads
  stream.avail_in = size;
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // All the input and the full output buffer are present, so one call has to reach the end of the
  // stream; out must already have the declared size.
  const int result = inflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  inflateEnd(&stream);
  // Both tests are needed: a stream that ends early still returns Z_STREAM_END, but with fewer
  // bytes than declared.
  if (result != Z_STREAM_END || produced != out.size()) {
    return Status::Fail(path, name + ": the deflated data is damaged or not of the declared size");
  }
  return Status::Ok();
}

}  // namespace

Status ListZip(const std::vector<uint8_t>& zip, const std::string& path, std::vector<ZipEntry>& entries) {
  entries.clear();
  std::size_t end = 0;
  if (!FindEnd(zip, end)) return Status::Fail(path, "not a zip archive: no end of central directory");
  const uint16_t count = LoadLittleEndian<uint16_t>(zip.data() + end + 10);
  const uint32_t directorySize = LoadLittleEndian<uint32_t>(zip.data() + end + 12);
  const uint32_t directoryOffset = LoadLittleEndian<uint32_t>(zip.data() + end + 16);
  // The bound is the end record's position, not the file size, so the directory cannot overlap
  // that record.
  if (!FitsWithin(directoryOffset, directorySize, end)) {
    return Status::Fail(path, "the central directory lies outside the archive");
  }
  // The cursor's limit is the directory's end, so the Has checks below measure against the
  // directory and not the whole file.
  ByteCursor cursor(zip.data(), directoryOffset + std::size_t{directorySize}, directoryOffset);
  for (uint32_t i = 0; i < count; ++i) {
    if (!cursor.Has(kDirectoryEntrySize) ||
        LoadLittleEndian<uint32_t>(zip.data() + cursor.Position()) != kDirectorySignature) {
      return Status::Fail(path, "central directory entry " + std::to_string(i) + " is damaged");
    }
    const uint8_t* p = zip.data() + cursor.Position();
    ZipEntry entry;
    entry.method = LoadLittleEndian<uint16_t>(p + 10);
    entry.crc = LoadLittleEndian<uint32_t>(p + 16);
    entry.compressedSize = LoadLittleEndian<uint32_t>(p + 20);
    entry.size = LoadLittleEndian<uint32_t>(p + 24);
    const uint16_t nameLength = LoadLittleEndian<uint16_t>(p + 28);
    // Two 16-bit lengths can add up to 131,070, hence the 32-bit sum.
    const uint32_t extras = uint32_t{LoadLittleEndian<uint16_t>(p + 30)} + LoadLittleEndian<uint16_t>(p + 32);
    entry.localOffset = LoadLittleEndian<uint32_t>(p + 42);
    cursor.Skip(kDirectoryEntrySize);
    if (!cursor.Has(uint64_t{nameLength} + extras)) {
      return Status::Fail(path, "central directory entry " + std::to_string(i) + " runs past the directory");
    }
    entry.name.assign(reinterpret_cast<const char*>(zip.data() + cursor.Position()), nameLength);
    // Extra field and comment are passed over unread. A name of 8 bytes with 24 of extras puts the
    // next entry 46 + 32 = 78 bytes after this one.
    cursor.Skip(nameLength + std::size_t{extras});
    entries.push_back(std::move(entry));
  }
  return Status::Ok();
}

Status ExtractZip(const std::vector<uint8_t>& zip, const std::string& path, const ZipEntry& entry,
                  std::vector<uint8_t>& out, uint32_t maxSize) {
  const std::string& name = entry.name;
  if (!FitsWithin(entry.localOffset, kLocalHeaderSize, zip.size()) ||
      LoadLittleEndian<uint32_t>(zip.data() + entry.localOffset) != kLocalSignature) {
    return Status::Fail(path, name + ": no local header at offset " + std::to_string(entry.localOffset));
  }
  const uint8_t* local = zip.data() + entry.localOffset;
  // The local header has its own name and extra lengths, which may differ from the directory's.
  // Offset 100 with lengths 8 and 28 puts the data at 100 + 30 + 8 + 28 = 166.
  const uint64_t dataOffset = uint64_t{entry.localOffset} + kLocalHeaderSize + LoadLittleEndian<uint16_t>(local + 26) +
                              LoadLittleEndian<uint16_t>(local + 28);
  if (dataOffset > zip.size() || !FitsWithin(static_cast<std::size_t>(dataOffset), entry.compressedSize, zip.size())) {
    return Status::Fail(path, name + ": the data runs past the end of the archive");
  }
  // Checked before out is resized, so an oversized declaration costs no memory.
  if (entry.size > maxSize) {
    return Status::Fail(path, name + ": " + std::to_string(entry.size) + " bytes, more than the " +
                                  std::to_string(maxSize) + " allowed");
  }
  const uint8_t* data = zip.data() + dataOffset;
  if (entry.method == 0) {
    if (entry.compressedSize != entry.size) return Status::Fail(path, name + ": a stored entry changes size");
    out.assign(data, data + entry.size);
  } else if (entry.method == 8) {
    // Deflate expands at most 1032 times, so no declared size allocates more.
    if (entry.size / kMostInflation > entry.compressedSize) {
      return Status::Fail(path, name + ": declares " + std::to_string(entry.size) + " bytes from " +
                                    std::to_string(entry.compressedSize) + " deflated ones");
    }
    out.assign(entry.size, 0);
    STRIPCONV_RETURN_IF_ERROR(Inflate(data, entry.compressedSize, out, path, name));
  } else {
    return Status::Fail(path, name + ": compression method " + std::to_string(entry.method) + " is not supported");
  }
  // out is already filled at this point, so its contents count only when the Status is Ok.
  if (crc32(0, out.data(), static_cast<uInt>(out.size())) != entry.crc) {
    return Status::Fail(path, name + ": the CRC does not match");
  }
  return Status::Ok();
}

}  // namespace stripconv::bench
