#include "import/obj_materials.h"

#include <filesystem>
#include <set>
#include <sstream>

#include "io/binary_file.h"

namespace stripconv {

namespace {

// The rest of the line after a keyword, without surrounding blanks.
std::string Argument(const std::string& line, size_t keywordLength) {
  const size_t begin = line.find_first_not_of(" \t", keywordLength);
  if (begin == std::string::npos) return {};
  const size_t end = line.find_last_not_of(" \t\r");
  return line.substr(begin, end + 1 - begin);
}

bool Starts(const std::string& line, const char* keyword, size_t length) {
  return line.compare(0, length, keyword) == 0 && line.size() > length && (line[length] == ' ' || line[length] == '\t');
}

void ScanLines(const std::string& path, const std::vector<std::pair<const char*, std::set<std::string>*>>& keys) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes).ok()) return;  // the import library has reported what it could not read
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    line.erase(0, start);
    for (const auto& [keyword, names] : keys) {
      const size_t length = std::char_traits<char>::length(keyword);
      if (Starts(line, keyword, length)) names->insert(Argument(line, length));
    }
  }
}

}  // namespace

void WarnUndefinedObjMaterials(const std::string& objPath, std::vector<std::string>& warnings) {
  std::set<std::string> libraries, used, defined;
  ScanLines(objPath, {{"mtllib", &libraries}, {"usemtl", &used}});
  const std::filesystem::path folder = std::filesystem::path(objPath).parent_path();
  for (const std::string& library : libraries) ScanLines((folder / library).string(), {{"newmtl", &defined}});
  for (const std::string& name : used) {
    if (defined.count(name)) continue;
    warnings.push_back("material \"" + name + "\" is used but no .mtl file defines it; its faces are untextured");
  }
}

}  // namespace stripconv
