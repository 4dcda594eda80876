#pragma once

// A path's extension in lower case, as the import library matches formats.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace stripconv {

// ASCII letters only, as the import library compares names.
inline std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The file name's extension, lower case with the dot; empty without one.
inline std::string LowerExtension(const std::string& path) {
  return LowerCase(std::filesystem::path(path).extension().string());
}

inline bool HasExtension(const std::string& path, const char* lowerExtension) {
  return LowerExtension(path) == lowerExtension;
}

}  // namespace stripconv
