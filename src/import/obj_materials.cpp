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

bool WasRead(const std::string& path, const std::vector<std::string>& filesRead) {
  std::error_code error;
  return std::any_of(filesRead.begin(), filesRead.end(),
                     [&](const std::string& file) { return std::filesystem::equivalent(file, path, error); });
}

}  // namespace

void WarnMissingObjMaterials(const std::string& objPath, const std::vector<std::string>& filesRead,
                             std::vector<std::string>& warnings) {
  std::set<std::string> libraries, used, defined;
  ScanLines(objPath, {{"mtllib", &libraries}, {"usemtl", &used}});
  const std::filesystem::path folder = std::filesystem::path(objPath).parent_path();
  for (std::string library : libraries) {
    // Written on Windows, as the import library reads it.
    std::replace(library.begin(), library.end(), '\\', '/');
    const std::string path = (folder / library).string();
    if (!WasRead(path, filesRead)) {
      warnings.push_back("material library \"" + PrintableText(library) + "\" was not read (looked for \"" +
                         PrintableText(path) + "\"); its materials are missing");
    }
    ScanLines(path, {{"newmtl", &defined}});
  }
  for (const std::string& name : used) {
    if (defined.count(name)) continue;
    warnings.push_back("material \"" + PrintableText(name) + "\" is used but no .mtl file defines it; its faces are untextured");
  }
}

}  // namespace stripconv
