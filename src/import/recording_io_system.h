#pragma once

// The import library's file access, noting every file it opens for reading,
// so that a depfile can list the .mtl, .bin and other files behind a scene.

#include <assimp/DefaultIOSystem.h>

#include <string>
#include <vector>

namespace stripconv {

class RecordingIOSystem : public Assimp::DefaultIOSystem {
 public:
  // Paths are added to filesRead as the import library wrote them, once each.
  explicit RecordingIOSystem(std::vector<std::string>& filesRead) : filesRead_(filesRead) {}

  Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;

 private:
  std::vector<std::string>& filesRead_;
};

// Adds path to files unless it is there already.
void NoteFileRead(std::vector<std::string>& files, const std::string& path);

}  // namespace stripconv
