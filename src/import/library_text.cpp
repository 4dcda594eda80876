// Makes text from the import library printable: control bytes escaped, one short line.

#include "import/library_text.h"

#include <cstdint>

namespace stripconv {

namespace {

// The length of the well-formed UTF-8 sequence at text[i] for a code point
// from U+00A0 up (below that are the C1 controls), or 0.
size_t PrintableSequence(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  size_t length = 0;
  uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    point = point << 6 | (byte(i + k) & 0x3Fu);
  }
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < smallest[length] || point < 0xA0 || point > 0x10FFFF) return 0;
  if (point >= 0xD800 && point <= 0xDFFF) return 0;  // surrogates
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text, size_t maxBytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    std::string_view piece;
    char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    size_t used = 1;
    if (c >= 0x20 && c < 0x7F) {
      piece = text.substr(i, 1);
    } else if (const size_t length = c >= 0x80 ? PrintableSequence(text, i) : 0; length > 0) {
      piece = text.substr(i, length);
      used = length;
    } else {
      piece = std::string_view(escaped, sizeof escaped);
    }
    if (out.size() + piece.size() > maxBytes) return out + "...";
    out += piece;
    i += used;
  }
  return out;
}

}  // namespace stripconv
