#pragma once

// A path's extension in lower case, as the import library matches formats.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace stripconv {

// The file name's extension, lower case with the dot; empty without one.
inline std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

inline bool HasExtension(const std::string& path, const char* lowerExtension) {
  return LowerExtension(path) == lowerExtension;
}

}  // namespace stripconv
