#pragma once

// What an imported scene says about its skeleton before it is converted:
// files that hold only a skeleton are refused, and a scene whose format can
// carry bones but brought none gets a warning.

#include <string>
#include <vector>

#include "io/status.h"

struct aiScene;

namespace stripconv {

// The import library stands a skeleton-only file (such as BVH motion) in with
// a mesh of its own making, which is not a model.
Status RefuseSkeletonOnly(const aiScene& scene, const std::string& path);

// Warns when a scene with no bones is in a format made for skinned meshes, or
// has motion in a format that can carry a skeleton.
void WarnWithoutBones(const aiScene& scene, const std::string& path, std::vector<std::string>& warnings);

}  // namespace stripconv
