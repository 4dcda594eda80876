#pragma once

// Fields of untrusted files are copied out with memcpy, never read through a
// cast pointer, and their bounds are checked against what remains.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace stripconv {

static_assert(std::endian::native == std::endian::little, "file formats are little-endian");

template <typename T>
T LoadLittleEndian(const uint8_t* bytes) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
void StoreLittleEndian(uint8_t* bytes, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(bytes, &value, sizeof value);
}

// Whether length bytes at offset lie inside size bytes, without overflow.
inline bool FitsWithin(size_t offset, uint64_t length, size_t size) {
  return offset <= size && length <= size - offset;
}

// Reads little-endian fields in order from data[position, end); callers ask
// Has before reading.
class ByteCursor {
 public:
  ByteCursor(const uint8_t* data, size_t end, size_t position = 0) : data_(data), end_(end), position_(position) {}

  bool Has(uint64_t bytes) const { return FitsWithin(position_, bytes, end_); }
  template <typename T>
  T Next() {
    const T value = LoadLittleEndian<T>(data_ + position_);
    position_ += sizeof value;
    return value;
  }
  void Skip(size_t bytes) { position_ += bytes; }
  size_t Position() const { return position_; }
  size_t Remaining() const { return end_ - position_; }

 private:
  const uint8_t* data_;
  size_t end_;
  size_t position_;
};

}  // namespace stripconv
