#pragma once

// Finds the image file a scene's material names: texture paths are often
// written on another machine, with the other slash, another extension or
// another case than the file beside the model.

#include <string>
#include <vector>

namespace stripconv {

struct ImageLookup {
  std::string found;   // empty when nothing of that name is there
  std::string looked;  // where it looked, for the warning when nothing is found
};

// Tries, in order: the path as written (an absolute one as it is, then
// relative to the scene's folder); the same with each other image extension;
// and the file name alone in the scene's folder, in any case. glTF paths are
// URIs, percent-decoded first. Backslashes separate folders. A regular file
// wins over anything else; a folder or a FIFO is found too, so that it is
// reported as such rather than as missing.
ImageLookup FindImageFile(const std::string& scenePath, const std::string& texturePath);

// The glTF URI with its %XX escapes decoded; a malformed escape, or one of a
// zero byte, is kept as it is.
std::string PercentDecoded(const std::string& uri);

}  // namespace stripconv
