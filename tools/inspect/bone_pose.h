#pragma once

// Bone transforms rebuilt from a pose file: each bone's rotation from its
// fixed-point quaternion, its offset from its parent, chained from the root.

#include <array>
#include <cstdint>
#include <vector>

#include "inspect/view.h"
#include "skeleton/pose_file_reader.h"

namespace stripconv::inspect {

struct RigidMotion {
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Point3 t;
};

Point3 Apply(const RigidMotion& m, const Point3& p);
Point3 Rotate(const RigidMotion& m, const Point3& d);

// The rotation of a quaternion (x, y, z, w at 4096 = 1.0), normalised first
// because the stored components are rounded; a zero quaternion is no turn.
RigidMotion QuaternionRotation(const std::array<int16_t, 4>& q);

// Bone space to model space, one per bone in hierarchy order. The pose file
// must have been read successfully (parents come before their children).
std::vector<RigidMotion> BoneWorldMotions(const PoseFileContents& pose);

}  // namespace stripconv::inspect
