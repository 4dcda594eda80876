#pragma once

// Affine transforms in double precision for the importer: node and bone
// placement, the rigid part of a bone's matrix, and its X-Y-Z angles.

#include <cstdint>

namespace stripconv {

struct Vec3d {
  double x = 0, y = 0, z = 0;
};

// p' = r p + t, with r row-major.
struct Affine {
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double t[3] = {0, 0, 0};
};

Affine Multiply(const Affine& a, const Affine& b);  // a after b
Affine Inverse(const Affine& a);                    // general 3x3 inverse; identity when singular
Vec3d ApplyPoint(const Affine& a, const Vec3d& p);
Vec3d ApplyDirection(const Affine& a, const Vec3d& d);  // r d
// The inverse transpose of r, which carries normals.
Affine NormalMatrix(const Affine& a);
Vec3d Normalised(const Vec3d& v);  // zero stays zero
Vec3d Cross(const Vec3d& a, const Vec3d& b);
double Dot(const Vec3d& a, const Vec3d& b);

// The nearest rotation with the same translation: columns made orthonormal,
// scale and shear dropped, a mirror turned into a rotation.
Affine RigidPart(const Affine& a);

// Angles in radians with r = Rx(ax) Ry(ay) Rz(az) for a rotation r.
Vec3d AnglesXYZ(const Affine& rotation);
Affine FromAnglesXYZ(double ax, double ay, double az, const Vec3d& translation);

// The rotation (never a mirror) that turns the direction sign × axis ('x',
// 'y' or 'z'; anything else is +y) to +Y.
Affine UpAxisTurn(char axis, int32_t sign);

// Radians to the 16-bit angle with 4096 units per turn, to the nearest unit.
int16_t RadiansToAngle(double radians);

}  // namespace stripconv
