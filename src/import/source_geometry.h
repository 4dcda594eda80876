#pragma once

// The scene's triangles as the importer gathers them, before scaling and
// quantisation: plain corners and faces that the mapping steps share.

#include <cstdint>

#include "import/rigid_transform.h"

namespace stripconv {

inline constexpr int32_t kNoSourceBone = -1;

struct SourceVertex {
  Vec3d position;  // model space, unscaled
  Vec3d normal;    // model space, unit; zero when absent
  int32_t bone = kNoSourceBone;
  bool hasUv = false;
  double u = 0, v = 0;
  bool hasColour = false;
  uint32_t colour = 0;
};

struct SourceFace {
  uint32_t corner[3];  // into the vertices, in the input's winding
  uint32_t material;
};

}  // namespace stripconv
