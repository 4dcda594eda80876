// Bone transforms from a pose file's quaternions and translations.

#include "inspect/bone_pose.h"

#include <cmath>

namespace stripconv::inspect {

namespace {

// The result applies inner first and then outer: the rotations multiply as outer * inner, and
// inner's offset is carried through the whole of outer. Swapping the arguments gives a different
// motion.
RigidMotion Compose(const RigidMotion& outer, const RigidMotion& inner) {
  RigidMotion m;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      m.r[i][j] = outer.r[i][0] * inner.r[0][j] + outer.r[i][1] * inner.r[1][j] + outer.r[i][2] * inner.r[2][j];
    }
  }
  m.t = Apply(outer, inner.t);
  return m;
}

}  // namespace

// Leaves the translation out, as directions such as normals need; points go through Apply.
Point3 Rotate(const RigidMotion& m, const Point3& d) {
  return {m.r[0][0] * d.x + m.r[0][1] * d.y + m.r[0][2] * d.z, m.r[1][0] * d.x + m.r[1][1] * d.y + m.r[1][2] * d.z,
          m.r[2][0] * d.x + m.r[2][1] * d.y + m.r[2][2] * d.z};
}

Point3 Apply(const RigidMotion& m, const Point3& p) {
  const Point3 turned = Rotate(m, p);
  return {turned.x + m.t.x, turned.y + m.t.y, turned.z + m.t.z};
}

RigidMotion QuaternionRotation(const std::array<int16_t, 4>& q) {
  double x = q[0], y = q[1], z = q[2], w = q[3];
  const double length = std::sqrt(x * x + y * y + z * z + w * w);
  RigidMotion m;
  // The identity that m starts with is returned for a zero quaternion, which avoids dividing by
  // zero.
  if (!(length > 0)) return m;
  x /= length;
  y /= length;
  z /= length;
  w /= length;
  // After the division the 4096 scale is gone. For (0, 0, 2896, 2896), z and w are both about
  // 0.7071, so r[0][0] is 0, r[0][1] is -1 and r[1][0] is 1: a quarter turn that takes x to y.
  m.r[0][0] = 1 - 2 * (y * y + z * z);
  m.r[0][1] = 2 * (x * y - z * w);
  m.r[0][2] = 2 * (x * z + y * w);
  m.r[1][0] = 2 * (x * y + z * w);
  m.r[1][1] = 1 - 2 * (x * x + z * z);
  m.r[1][2] = 2 * (y * z - x * w);
  m.r[2][0] = 2 * (x * z - y * w);
  m.r[2][1] = 2 * (y * z + x * w);
  m.r[2][2] = 1 - 2 * (x * x + y * y);
  return m;
}

std::vector<RigidMotion> BoneWorldMotions(const PoseFileContents& pose) {
  const size_t count = pose.bones.size();
  std::vector<RigidMotion> world(count);
  // At first each motion is relative to the bone's parent; the second loop turns it into model
  // space.
  for (size_t b = 0; b < count; ++b) {
    const PoseFileBone& bone = pose.bones[b];
    world[b] = QuaternionRotation(bone.quaternion);
    world[b].t = {static_cast<double>(bone.translation[0]), static_cast<double>(bone.translation[1]),
                  static_cast<double>(bone.translation[2])};
  }
  // Hierarchy order puts every parent before its children, so one pass down
  // the child links finishes each parent before it is used.
  for (size_t b = 0; b < count; ++b) {
    // Index 0 ends a chain of siblings, which works because the root is no bone's child.
    for (uint16_t c = pose.bones[b].firstChild; c != 0 && c < count; c = pose.bones[c].nextSibling) {
      world[c] = Compose(world[b], world[c]);
    }
  }
  return world;
}

}  // namespace stripconv::inspect
