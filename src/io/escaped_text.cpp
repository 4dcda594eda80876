// Escapes text for one-line messages and for JSON strings.

#include "io/escaped_text.h"

#include <cstdint>
#include <cstdio>

namespace stripconv {

namespace {

// Turns arbitrary bytes into text that fits a one-line message or a JSON string. Both forms step
// through the input by UTF-8 sequence and differ on bytes that form none: PrintableText writes
// them as hex escapes, JsonString as lone surrogates.
constexpr char kHex[] = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence of two bytes or more at
// text[i], with its code point, or 0 when there is none.
size_t Utf8Sequence(std::string_view text, size_t i, uint32_t& point) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07u;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read.
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    point = point << 6 | (byte(i + k) & 0x3Fu);
  }
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes must reach.
  if (point < smallest[length] || point > 0x10FFFF) return 0;
  if (point >= 0xD800 && point <= 0xDFFF) return 0;  // surrogates
  return length;
}

std::string CodeUnit(uint32_t unit) {
  // Room for six characters and the terminator, so unit must not exceed 0xFFFF.
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(unit));
  return text;
}

}  // namespace

std::string PrintableText(std::string_view text, size_t maxBytes) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    std::string_view piece;
    char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    size_t used = 1;
    uint32_t point = 0;
    if (c >= 0x20 && c < 0x7F) {
      piece = text.substr(i, 1);
    } else if (const size_t length = c >= 0x80 ? Utf8Sequence(text, i, point) : 0; length > 0 && point >= 0xA0) {
      piece = text.substr(i, length);  // below U+00A0 are the C1 controls
      used = length;
    } else {
      piece = std::string_view(escaped, sizeof escaped);
    }
    // Whole pieces are counted, so no sequence or escape is cut in half. The dots come on top of
    // maxBytes.
    if (out.size() + piece.size() > maxBytes) return out + "...";
    out += piece;
    i += used;
  }
  return out;
}

std::string PrintableName(std::string_view text) { return PrintableText(text, std::string::npos); }

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    uint32_t point = c;
    const size_t length = c >= 0x80 ? Utf8Sequence(text, i, point) : 1;
    if (length == 0) {
      out += CodeUnit(0xDC00u | c);
      i += 1;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (point < 0x20 || (point >= 0x7F && point < 0xA0) || point == 0x2028 || point == 0x2029) {
      // Covers control characters and the two Unicode line separators, which could otherwise break
      // the line.
      out += CodeUnit(point);
    } else {
      out += text.substr(i, length);
    }
    i += length;
  }
  return out + "\"";
}

}  // namespace stripconv
