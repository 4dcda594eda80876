// Finds OBJ usemtl names that no mtllib file defines.

#include "import/obj_materials.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

#include "import/library_text.h"
#include "io/binary_file.h"

namespace stripconv {

namespace {

// The rest of the line after a keyword, without surrounding blanks.
std::string Argument(std::string_view line, size_t keywordLength) {
  const size_t begin = line.find_first_not_of(" \t", keywordLength);
  if (begin == std::string_view::npos) return {};
  const size_t end = line.find_last_not_of(" \t\r");
  return std::string(line.substr(begin, end + 1 - begin));
}

bool Starts(std::string_view line, const char* keyword, size_t length) {
  return line.compare(0, length, keyword) == 0 && line.size() > length && (line[length] == ' ' || line[length] == '\t');
}

// Walks the file's lines in place: an OBJ file may be large.
void ScanLines(const std::string& path, const std::vector<std::pair<const char*, std::set<std::string>*>>& keys) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes).ok()) return;  // the import library has reported what it could not read
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    begin = end + 1;
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    for (const auto& [keyword, names] : keys) {
      const size_t length = std::char_traits<char>::length(keyword);
      if (Starts(line, keyword, length)) names->insert(Argument(line, length));
    }
  }
}

// Whether path names the same file as one of files.
bool IsAmong(const std::string& path, const std::vector<std::string>& files) {
  std::error_code error;
  return std::any_of(files.begin(), files.end(),
                     [&](const std::string& file) { return std::filesystem::equivalent(file, path, error); });
}

}  // namespace

void WarnMissingObjMaterials(const std::string& objPath, const std::vector<std::string>& filesRead,
                             std::vector<std::string>& warnings) {
  std::set<std::string> libraries, used, defined;
  ScanLines(objPath, {{"mtllib", &libraries}, {"usemtl", &used}});
  const std::filesystem::path folder = std::filesystem::path(objPath).parent_path();
  std::vector<std::string> named;  // as the import library reads them, with '/' for '\\'
  for (std::string library : libraries) {
    std::replace(library.begin(), library.end(), '\\', '/');
    named.push_back((folder / library).string());
  }
  // The import library may read a library of the scene's own name when the
  // one named is not there; the materials are those of the files it read.
  std::vector<std::string> unnamed;
  for (const std::string& file : filesRead) {
    if (file == objPath) continue;
    ScanLines(file, {{"newmtl", &defined}});
    if (!IsAmong(file, named)) unnamed.push_back(file);
  }
  for (const std::string& path : named) {
    if (IsAmong(path, filesRead)) continue;
    std::string warning = "material library \"" + PrintableText(path) + "\" was not read";
    for (size_t k = 0; k < unnamed.size(); ++k) {
      warning += (k == 0 ? "; the import read \"" : ", \"") + PrintableText(unnamed[k]) + "\"";
    }
    warnings.push_back(warning + (unnamed.empty() ? "; its materials are missing" : " instead"));
  }
  for (const std::string& name : used) {
    if (defined.count(name)) continue;
    warnings.push_back("material \"" + PrintableText(name) +
                       "\" is used but no .mtl file defines it; its faces are untextured");
  }
}

}  // namespace stripconv
