#pragma once

// Imports glTF, FBX, OBJ, Collada and the other formats the Open Asset Import
// Library reads, and writes them as a model export (with its TIM textures)
// and, when the scene has bones, a skeleton file. The mapping is described
// in src/import/README.md.

#include <cstdint>
#include <string>
#include <vector>

#include "io/status.h"

namespace stripconv {

struct ImportOptions {
  float scale = 0;            // 0: automatic
  char up = 0;                // 0: as the input declares; 'x', 'y' or 'z'
  int upSign = 1;             // +1 or -1: which way along `up` the scene's up points
  int textureDepth = 16;      // 4, 8 or 16
  int textureSize = 256;      // the longest side of an image after scaling: a power of two, 8 to 256
  double creaseDegrees = 60;  // generated normals stay smooth across edges up to this angle
  bool flat = false;          // meshes without normals stay flat
  bool verbose = false;
  bool simplifyAfter = false;  // the converter simplifies: a scene without bones may have more positions
  // Limits of the import child (ImportSceneIsolated); ImportScene ignores them.
  uint64_t memoryLimitMib = 2048;  // its address space; 0: none
  int32_t timeoutSeconds = 120;    // whole seconds; 0: none
};

struct ImportResult {
  std::vector<uint8_t> model;
  std::vector<uint8_t> skeleton;  // empty when the scene has no bones
  std::vector<std::string> warnings;
  float scale = 0;              // the scale used, chosen or given
  uint64_t collapsedFaces = 0;  // left out: they collapse to a line or a point at that scale
  // Every file the import read, once each in the order first read: the scene,
  // the files it refers to (.mtl, .bin, ...) and the images.
  std::vector<std::string> filesRead;
};

// By extension, as the import library reads it; never the converter's own
// ".model" input or other raw binaries.
bool IsImportable(const std::string& path);

Status ImportScene(const std::string& path, const ImportOptions& options, ImportResult& result);

}  // namespace stripconv
