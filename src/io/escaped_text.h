#pragma once

// Text from files and the command line (names, library messages) made safe to
// print on one line, or to write as a JSON string.

#include <cstddef>
#include <string>
#include <string_view>

namespace stripconv {

inline constexpr size_t kMaxLibraryText = 200;

// Control bytes, DEL, C1 controls and bytes that are not UTF-8 become \xNN;
// the text is cut at about maxBytes on a character boundary, with "..." after.
std::string PrintableText(std::string_view text, size_t maxBytes = kMaxLibraryText);

// The same, never cut: for names and messages, which must stay whole.
std::string PrintableName(std::string_view text);

// A quoted JSON string. Well-formed UTF-8 is kept as it is; control
// characters (C0, DEL, C1) and U+2028/U+2029 are written as \uXXXX; a byte
// that is not part of well-formed UTF-8 is written as the lone surrogate
// \udcXX, XX being the byte, so that no name is lost or mistaken for another.
std::string JsonString(std::string_view text);

}  // namespace stripconv
