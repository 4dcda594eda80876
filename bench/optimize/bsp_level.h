#pragma once

// The drawn triangles of a game level in the "IBSP" version 46 layout: the
// texture names, vertices and the faces of types 1 (polygon) and 3 (mesh),
// whose triangles index the face's vertices through the mesh vertex list.
// Patches (type 2) and billboards (type 4) are left out.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/status.h"

namespace stripconv::bench {

struct BspVertex {
  std::array<float, 3> position{};
  std::array<float, 2> uv{};  // in repeats of the texture, v down the image
  std::array<float, 3> normal{};
};

struct BspTriangle {
  int32_t texture = 0;
  int32_t face = 0;
  std::array<int32_t, 3> vertex{};  // into BspLevel::vertices
};

struct BspLevel {
  std::vector<std::string> textures;
  std::vector<BspVertex> vertices;
  std::vector<BspTriangle> triangles;
  int32_t skippedFaces = 0;  // patches, billboards and faces of textures drawn as nothing
};

// Every lump, count and index is checked against the bytes; name is the
// file's name in errors.
Status ParseBsp(const std::vector<uint8_t>& bytes, const std::string& name, BspLevel& level);

}  // namespace stripconv::bench
