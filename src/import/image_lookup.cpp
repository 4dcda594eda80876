// Looks up a material's image file beside the scene.

#include "import/image_lookup.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "import/file_extension.h"
#include "import/library_text.h"

namespace stripconv {

namespace {

namespace fs = std::filesystem;

// What the image decoder reads, in the order other extensions are tried.
constexpr std::array<const char*, 7> kImageExtensions = {".png", ".tga", ".jpg", ".jpeg", ".bmp", ".gif", ".psd"};

bool IsImageExtension(const std::string& lowerExtension) {
  return std::find(kImageExtensions.begin(), kImageExtensions.end(), lowerExtension) != kImageExtensions.end();
}

// The path without an image extension: "skin.tga" and "skin" both name "skin".
fs::path WithoutImageExtension(const fs::path& path) {
  return IsImageExtension(LowerExtension(path.string())) ? fs::path(path).replace_extension() : path;
}

void AddOnce(std::vector<fs::path>& paths, const fs::path& path) {
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
}

// The entry of folder whose name is one of names (lower case) ignoring case;
// the earlier name wins, then the smaller entry name, so the choice does not
// depend on the order the folder lists its entries in.
fs::path FindAnyCase(const fs::path& folder, const std::vector<std::string>& names) {
  std::error_code error;
  fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, error);
  size_t bestRank = names.size();
  std::string best;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    const size_t rank = static_cast<size_t>(std::find(names.begin(), names.end(), LowerCase(name)) - names.begin());
    if (rank < bestRank || (rank == bestRank && rank < names.size() && name < best)) bestRank = rank, best = name;
  }
  return best.empty() ? fs::path() : folder / best;
}

// The candidates of steps one and two for one spelling of the texture path.
void AddWrittenPaths(const fs::path& folder, const std::string& written, std::vector<fs::path>& asWritten,
                     std::vector<fs::path>& otherExtensions) {
  std::string slashed = written;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed != written) AddOnce(asWritten, folder / written);  // a Unix name that holds a backslash
  const fs::path given(slashed);
  if (given.is_absolute()) AddOnce(asWritten, given);
  AddOnce(asWritten, folder / given.relative_path());
  for (size_t k = 0, count = asWritten.size(); k < count; ++k) {
    const fs::path stem = WithoutImageExtension(asWritten[k]);
    for (const char* extension : kImageExtensions) {
      fs::path other = stem;
      other += extension;
      if (other != asWritten[k]) AddOnce(otherExtensions, other);
    }
  }
}

std::string Quoted(const fs::path& path) { return "\"" + PrintableText(path.string()) + "\""; }

}  // namespace

std::string PercentDecoded(const std::string& uri) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    const int value = uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0
                          ? hex(uri[i + 1]) * 16 + hex(uri[i + 2])
                          : 0;
    if (value > 0) {  // a zero byte would cut the path short
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

ImageLookup FindImageFile(const std::string& scenePath, const std::string& texturePath) {
  const fs::path folder = fs::path(scenePath).parent_path();
  std::vector<std::string> spellings;
  if (HasExtension(scenePath, ".gltf") || HasExtension(scenePath, ".glb")) {
    spellings.push_back(PercentDecoded(texturePath));
  }
  if (spellings.empty() || spellings[0] != texturePath) spellings.push_back(texturePath);

  std::vector<fs::path> candidates, otherExtensions;
  std::vector<std::string> anyCase;
  fs::path fileName;
  for (const std::string& spelling : spellings) {
    AddWrittenPaths(folder, spelling, candidates, otherExtensions);
    std::string slashed = spelling;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const fs::path name = fs::path(slashed).filename();
    if (name.empty()) continue;
    if (fileName.empty()) fileName = name;
    anyCase.push_back(LowerCase(name.string()));
    for (const char* extension : kImageExtensions) {
      anyCase.push_back(LowerCase(WithoutImageExtension(name).string()) + extension);
    }
  }
  ImageLookup lookup;
  std::string others;
  for (const fs::path& c : candidates) {
    if (c != folder / fileName) others += (others.empty() ? "" : ", ") + Quoted(c);
  }
  lookup.looked = "looked ";
  if (!others.empty()) lookup.looked += "for " + others + (fileName.empty() ? "" : " and ");
  if (!fileName.empty()) {
    lookup.looked +=
        "in " + Quoted(folder.empty() ? fs::path(".") : folder) + " for " + Quoted(fileName) + " in any case";
  }
  lookup.looked += others.empty() ? ", with any image extension" : ", each with any image extension";
  candidates.insert(candidates.end(), otherExtensions.begin(), otherExtensions.end());
  std::error_code ignored;
  const auto isRegular = [&](const fs::path& c) { return fs::is_regular_file(c, ignored); };
  // The folder is listed only when nothing else is found: it may be large.
  if (std::none_of(candidates.begin(), candidates.end(), isRegular)) {
    if (const fs::path match = FindAnyCase(folder, anyCase); !match.empty()) AddOnce(candidates, match);
  }
  const auto regular = std::find_if(candidates.begin(), candidates.end(), isRegular);
  const auto present =
      std::find_if(candidates.begin(), candidates.end(), [&](const fs::path& c) { return fs::exists(c, ignored); });
  if (regular != candidates.end()) {
    lookup.found = regular->string();
  } else if (present != candidates.end()) {
    lookup.found = present->string();
  }
  return lookup;
}

}  // namespace stripconv
