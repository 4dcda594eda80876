#pragma once

// The import library's file access, noting every file it opens for reading,
// so that a depfile can list the .mtl, .bin and other files behind a scene.

#include <assimp/DefaultIOSystem.h>

#include <string>
#include <vector>

namespace stripconv {

class RecordingIOSystem : public Assimp::DefaultIOSystem {
 public:
  // Paths are added to filesRead as they were opened, once each.
  RecordingIOSystem(std::vector<std::string>& filesRead, const std::string& scenePath);

  bool Exists(const char* file) const override;
  Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;

 private:
  // The import library takes a backslash in the scene's file name for a
  // folder separator, and so looks for the scene's other files in a folder
  // that is not there; those are looked for beside the scene as well.
  std::string BesideScene(const char* file) const;

  std::vector<std::string>& filesRead_;
  std::string seenFolder_;  // the scene's folder as the import library sees it
  std::string folder_;      // and as it is, each ending in '/' or empty
};

// Adds path to files unless it is there already.
void NoteFileRead(std::vector<std::string>& files, const std::string& path);

}  // namespace stripconv
