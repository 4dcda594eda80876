// An import-library file system that records every file the import opens.

#include "import/recording_io_system.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace stripconv {

namespace {

std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

RecordingIOSystem::RecordingIOSystem(std::vector<std::string>& filesRead, const std::string& scenePath)
    : filesRead_(filesRead),
      seenFolder_(Slashed(scenePath.substr(0, scenePath.find_last_of("/\\") + 1))),
      folder_(scenePath.substr(0, scenePath.find_last_of('/') + 1)) {}

std::string RecordingIOSystem::BesideScene(const char* file) const {
  if (!file || seenFolder_ == folder_) return {};
  const std::string path = Slashed(file);
  if (path.compare(0, seenFolder_.size(), seenFolder_) != 0) return {};
  const size_t rest = path.find_first_not_of('/', seenFolder_.size());
  return rest == std::string::npos ? std::string() : folder_ + path.substr(rest);
}

bool RecordingIOSystem::Exists(const char* file) const {
  if (DefaultIOSystem::Exists(file)) return true;
  const std::string beside = BesideScene(file);
  return !beside.empty() && DefaultIOSystem::Exists(beside.c_str());
}

Assimp::IOStream* RecordingIOSystem::Open(const char* file, const char* mode) {
  Assimp::IOStream* stream = DefaultIOSystem::Open(file, mode);
  std::string opened = file ? file : "";
  if (const std::string beside = BesideScene(file); !stream && !beside.empty()) {
    stream = DefaultIOSystem::Open(beside.c_str(), mode);
    opened = beside;
  }
  // Probes that find nothing are no dependency; a file opened to be written
  // is none either, nor a folder, which some readers open as a probe.
  std::error_code ignored;
  if (stream && !opened.empty() && (!mode || std::strchr(mode, 'r')) &&
      std::filesystem::is_regular_file(opened, ignored)) {
    NoteFileRead(filesRead_, opened);
  }
  return stream;
}

void NoteFileRead(std::vector<std::string>& files, const std::string& path) {
  if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
}

}  // namespace stripconv
