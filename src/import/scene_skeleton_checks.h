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

// Warns when the file's format can carry a skeleton and the scene has no bones.
void WarnWithoutBones(const aiScene& scene, const std::string& path, std::vector<std::string>& warnings);

}  // namespace stripconv
