#pragma once

// Which file names the scene import takes, asked of the import library at
// run time, and what to say about the names it does not take.

#include <string>
#include <vector>

namespace stripconv {

struct SceneFormat {
  std::string name;                     // "Collada"
  std::vector<std::string> extensions;  // lower case with the dot: ".dae", ".zae"
};

// The converter's own files (model exports, skeleton files, its outputs),
// which are never handed to the import library.
bool IsNativeExtension(const std::string& path);

// What this build's import library reads, by format name.
std::vector<SceneFormat> ReadableSceneFormats();

// Why a file that is not a model export cannot be imported either: the
// import library was built without the reader for its extension, or has
// none. Empty for the converter's own extensions and readable ones.
std::string WhyNotImportable(const std::string& path);

}  // namespace stripconv
