#pragma once

// A strict reader for pose files: the bone records, each bone's normals in
// bone space, and the list of vertices that more than one bone touches.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/status.h"

namespace stripconv {

struct PoseFileBone {
  std::string name;  // up to its terminating zero
  std::array<int16_t, 4> rotation{};
  std::array<int16_t, 4> quaternion{};  // x, y, z, w at 4096 = 1.0
  std::array<int16_t, 3> translation{};
  uint16_t vertexBegin = 0;
  uint16_t vertexEnd = 0;    // one past the last vertex
  uint16_t firstChild = 0;   // 0: none
  uint16_t nextSibling = 0;  // 0: none
};

struct PoseFileNormal {
  int16_t nx = 0, ny = 0, nz = 0;
  uint16_t vertex = 0;
};

struct PoseFileBoneNormals {
  size_t offset = 0;
  std::vector<PoseFileNormal> shared;     // scaled by 2048
  std::vector<PoseFileNormal> exclusive;  // scaled by 4096
};

struct PoseFileContents {
  int32_t boneCount = 0;
  int32_t modelShift = 0;
  std::vector<PoseFileBone> bones;           // hierarchy order: the root first
  std::vector<PoseFileBoneNormals> normals;  // one per bone
  size_t sharedListOffset = 0;
  std::vector<uint16_t> sharedVertices;  // ascending
  size_t fileSize = 0;
};

// On failure out is left empty.
Status ReadPoseFile(const uint8_t* data, size_t size, const std::string& displayName, PoseFileContents& out);
Status ReadPoseFile(const std::string& path, PoseFileContents& out);

// The name with quotes, backslashes and unprintable bytes written as \xNN.
std::string PrintableBoneName(const std::string& name);

// Each bone's depth below the root, from the links (valid after a successful read).
std::vector<int32_t> PoseBoneDepths(const PoseFileContents& pose);

}  // namespace stripconv
