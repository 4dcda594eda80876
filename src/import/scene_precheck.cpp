// Checks a scene file before the import library sees it (kind of file, PLY header).

#include "import/scene_precheck.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace stripconv {

namespace {

constexpr size_t kChunk = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool EndsToken(char c) { return IsBlank(c) || c == '\n' || c == '\r'; }

// Whether some line's first word is end_header. The library reads the header
// line by line until that word and keeps reading at the end of the file.
bool HasEndHeaderLine(std::ifstream& in) {
  static constexpr char kWord[] = "end_header";
  constexpr size_t kLength = sizeof kWord - 1;
  std::string line;  // the first word of the current line, up to the word's length
  bool lineStart = true, skipping = false;
  std::vector<char> chunk(kChunk);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    for (size_t i = 0; i < got; ++i) {
      const char c = chunk[i];
      if (c == '\n' || c == '\r') {
        if (line == kWord) return true;
        line.clear();
        lineStart = true;
        skipping = false;
        continue;
      }
      if (skipping || (lineStart && IsBlank(c))) continue;
      lineStart = false;
      if (line.size() == kLength) {
        if (line == kWord && EndsToken(c)) return true;
        line.clear();  // a longer word
        skipping = true;
        continue;
      }
      line += c;
      if (std::strncmp(line.data(), kWord, line.size()) != 0) skipping = true;
    }
  }
  return line == kWord;
}

}  // namespace

Status CheckSceneBeforeImport(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Status::Ok();
  if (S_ISDIR(info.st_mode)) return Status::Fail(path, "is a directory, not a file");
  if (!S_ISREG(info.st_mode)) return Status::Fail(path, "is not a regular file");
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  if (!in.read(magic, sizeof magic) || std::memcmp(magic, "ply", 3) != 0 || !EndsToken(magic[3])) {
    return Status::Ok();
  }
  if (!HasEndHeaderLine(in)) return Status::Fail(path, "its PLY header has no end_header line");
  return Status::Ok();
}

}  // namespace stripconv
