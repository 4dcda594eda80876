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

// Whether length bytes at offset lie inside size bytes, without overflow.
inline bool FitsWithin(size_t offset, uint64_t length, size_t size) {
  return offset <= size && length <= size - offset;
}

}  // namespace stripconv
