#pragma once

// Text that comes from the import library or from a scene file (error
// strings, material names, texture paths) made fit for a one-line message.

#include <cstddef>
#include <string>
#include <string_view>

namespace stripconv {

inline constexpr size_t kMaxLibraryText = 200;

// Control bytes, DEL, C1 controls and bytes that are not UTF-8 become \xNN;
// the text is cut at about maxBytes on a character boundary, with "..." after.
std::string PrintableText(std::string_view text, size_t maxBytes = kMaxLibraryText);

}  // namespace stripconv
