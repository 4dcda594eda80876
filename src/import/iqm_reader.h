#pragma once

// A bounded reader of the parts of an IQM file (Inter-Quake Model, version 2)
// that the import library leaves out: the joints and the blend arrays, with
// the positions and mesh ranges that tie them to the imported meshes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/status.h"

namespace stripconv {

struct IqmJoint {
  std::string name;
  int32_t parent = -1;  // a joint index before or after this one; -1 for a root
  float translate[3] = {0, 0, 0};
  float rotate[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
  float scale[3] = {1, 1, 1};      // applied first: out = rotate(in * scale) + translate
};

struct IqmMeshRange {
  uint32_t firstVertex = 0;
  uint32_t vertexCount = 0;
};

inline constexpr int kIqmInfluences = 4;

struct IqmSkeleton {
  std::vector<IqmJoint> joints;
  std::vector<IqmMeshRange> meshes;
  std::vector<float> positions;  // x, y, z per vertex, in the file's axes
  // kIqmInfluences per vertex; both empty when the file has no blend arrays.
  std::vector<uint32_t> blendIndex;
  std::vector<float> blendWeight;
};

// Whether the bytes start like an IQM file.
bool LooksLikeIqm(const uint8_t* data, size_t size);

// Reads and checks the joints (parents in range, no cycles), the meshes'
// vertex ranges, the positions and the blend arrays (indices below the joint
// count). Any inconsistency fails with a message naming the part.
Status ReadIqmSkeleton(const uint8_t* data, size_t size, const std::string& path, IqmSkeleton& out);

}  // namespace stripconv
