// The scene formats this build's import library reads, and what to say about others.

#include "import/scene_formats.h"

#include <assimp/importerdesc.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <array>
#include <sstream>

#include "import/file_extension.h"

namespace stripconv {

namespace {

// Readers of the import library that its builds may leave out (Debian's does).
struct OptionalReader {
  // Lower case with the dot, because WhyNotImportable compares it exactly with the lowered
  // extension of the path.
  const char* extension;
  const char* format;
};
constexpr std::array<OptionalReader, 3> kOptionalReaders = {
    {{".m3d", "Model 3D"}, {".a3d", "Model 3D"}, {".c4d", "Cinema 4D"}}};

// Cuts the first match of each suffix in turn and keeps any text after it: "X Importer (Y)"
// becomes "X (Y)". The search is case-sensitive, hence both spellings of "importer".
std::string FormatName(std::string name) {
  for (const char* suffix : {" Importer", " Reader", " importer"}) {
    const size_t at = name.find(suffix);
    if (at != std::string::npos) name.erase(at, std::string(suffix).size());
  }
  return name;
}

}  // namespace

bool IsNativeExtension(const std::string& path) {
  static const std::array<const char*, 7> kNative = {"", ".model", ".bin", ".skeleton", ".dsm", ".dbp", ".tim"};
  const std::string extension = LowerExtension(path);
  return std::find(kNative.begin(), kNative.end(), extension) != kNative.end();
}

std::vector<SceneFormat> ReadableSceneFormats() {
  Assimp::Importer importer;
  std::vector<SceneFormat> formats;
  for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
    const aiImporterDesc* info = importer.GetImporterInfo(i);
    // A null extension list must be skipped here, since building the string stream from it below
    // would be undefined.
    if (!info || !info->mFileExtensions) continue;
    SceneFormat format{FormatName(info->mName ? info->mName : "?"), {}};
    std::istringstream words(info->mFileExtensions);
    // The library separates extensions with spaces, so "dae zae" gives ".dae" and ".zae".
    for (std::string word; words >> word;) format.extensions.push_back("." + LowerCase(word));
    if (!format.extensions.empty()) formats.push_back(std::move(format));
  }
  // Comparing lowered names keeps a name that starts in lower case from sorting after all the
  // capitalised ones.
  std::sort(formats.begin(), formats.end(),
            [](const SceneFormat& a, const SceneFormat& b) { return LowerCase(a.name) < LowerCase(b.name); });
  return formats;
}

std::string WhyNotImportable(const std::string& path) {
  if (IsNativeExtension(path)) return {};
  const std::string extension = LowerExtension(path);
  // This asks the linked library first, so a build that does have an optional reader returns here
  // and the table below only words the refusal.
  if (Assimp::Importer().IsExtensionSupported(extension.c_str())) return {};
  for (const OptionalReader& reader : kOptionalReaders) {
    if (extension == reader.extension) {
      return "is not a model export, and this build of the import library has no reader for " + extension + " files (" +
             reader.format + "; stripconv --formats lists what it reads)";
    }
  }
  return "is not a model export, and no importer reads " + extension + " files (stripconv --formats lists them)";
}

}  // namespace stripconv
