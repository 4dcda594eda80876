// A single-precision 4 x 4 matrix for bone transforms.

#pragma once

#include <cstdint>

#include "math/vector3.h"

namespace stripconv {

// Row-major 4x4 matrix used with column vectors (v' = M v): the translation
// is the last column, and the bottom row stays 0, 0, 0, 1.
struct Matrix4 {
  float m[4][4];

  Matrix4() = default;  // elements unassigned, like a plain array
  // Copies 16 floats in storage order.
  constexpr explicit Matrix4(const float (&table)[16]) : m{} {
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = table[i];
  }

  Matrix4& Assign(const Matrix4& other);
  void SetIdentity();
  void SetRotationX(float angle);
  void SetRotationY(float angle);
  void SetRotationZ(float angle);
  // this * other; the result is a fresh matrix, so operands may alias.
  Matrix4 Multiply(const Matrix4& other) const;
  void AddTranslation(const Vector3& t);
  void TransposeInto(Matrix4& destination) const;
};

inline constexpr float kIdentityTable[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Constant-initialised, so it is ready before any other static initialiser.
inline constexpr Matrix4 kIdentityMatrix{kIdentityTable};

// The float nearest pi (0x40490FDB); angle conversions and the rigid half
// turn use exactly this value.
inline constexpr float kPi = 3.14159274f;

// m * (v, 1) and m * (v, 0), first three rows; the bottom row is not read.
Vector3 TransformPoint(const Matrix4& m, const Vector3& v);
Vector3 TransformDirection(const Matrix4& m, const Vector3& v);

// The quaternion of the upper-left 3x3 rotation, written as w, x, y, z.
void MatrixToQuaternion(const Matrix4& m, float q[4]);

// A 16-bit angle with 4096 units per turn, in radians.
float AngleToRadians(int16_t angle);

}  // namespace stripconv
