#pragma once

// The writer of the converter's skeleton file. Used by the import; the bytes
// it produces load with Skeleton::LoadBytes.

#include <cstdint>
#include <string>
#include <vector>

#include "skeleton/skeleton.h"

namespace stripconv {

struct SkeletonBone {
  std::string name;         // at most 31 bytes
  std::string parentName;   // "Root Node" for the top bone
  int32_t vertexBegin = 0;  // slice of the vertex table
  int32_t vertexEnd = 0;
  int16_t rotation[3] = {0, 0, 0};     // about X, Y, Z; 4096 per turn
  int32_t translation[3] = {0, 0, 0};  // from the parent, in model position units
};

struct SkeletonExport {
  std::vector<int32_t> vertexTable;  // model vertex indices, one slice per bone
  std::vector<SkeletonBone> bones;
};

std::vector<uint8_t> WriteSkeletonFile(const SkeletonExport& skeleton);

}  // namespace stripconv
