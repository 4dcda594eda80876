// An import-library file system that records every file the import opens.

#include "import/recording_io_system.h"

#include <algorithm>
#include <cstring>

namespace stripconv {

Assimp::IOStream* RecordingIOSystem::Open(const char* file, const char* mode) {
  Assimp::IOStream* stream = DefaultIOSystem::Open(file, mode);
  // Probes that find nothing are no dependency; a file opened to be written is none either.
  if (stream && file && (!mode || std::strchr(mode, 'r'))) NoteFileRead(filesRead_, file);
  return stream;
}

void NoteFileRead(std::vector<std::string>& files, const std::string& path) {
  if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
}

}  // namespace stripconv
