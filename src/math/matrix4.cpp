// The 4 x 4 matrix operations of the bone transforms.

#include "math/matrix4.h"

#include <cmath>
#include <cstring>

namespace stripconv {

namespace {

// One step of a float running sum: the exact product plus the sum, rounded
// once to float. Products are exact in double, so this differs from a plain
// float multiply-add only where the separate roundings would.
float Accumulate(float sum, float a, float b) { return static_cast<float>(double(a) * double(b) + double(sum)); }

}  // namespace

Matrix4& Matrix4::Assign(const Matrix4& other) {
  std::memcpy(m, other.m, sizeof m);
  return *this;
}

void Matrix4::SetIdentity() { Assign(kIdentityMatrix); }

// Overwrites the whole matrix, so a translation has to be added after the rotation is set. A
// quarter turn takes +Y to about +Z.
void Matrix4::SetRotationX(float angle) {
  SetIdentity();
  const float sn = static_cast<float>(std::sin(double(angle)));
  const float cs = static_cast<float>(std::cos(double(angle)));
  m[1][1] = cs;
  m[1][2] = -sn;
  m[2][1] = sn;
  m[2][2] = cs;
}

// The minus sign sits below the diagonal here, unlike in X and Z, because a positive turn about Y
// takes +Z towards +X.
void Matrix4::SetRotationY(float angle) {
  SetIdentity();
  const float sn = static_cast<float>(std::sin(double(angle)));
  const float cs = static_cast<float>(std::cos(double(angle)));
  m[0][0] = cs;
  m[0][2] = sn;
  m[2][0] = -sn;
  m[2][2] = cs;
}

void Matrix4::SetRotationZ(float angle) {
  SetIdentity();
  const float sn = static_cast<float>(std::sin(double(angle)));
  const float cs = static_cast<float>(std::cos(double(angle)));
  m[0][0] = cs;
  m[0][1] = -sn;
  m[1][0] = sn;
  m[1][1] = cs;
}

// With column vectors the product applies other first and this matrix second.
Matrix4 Matrix4::Multiply(const Matrix4& other) const {
  Matrix4 result;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      // Each step rounds to float, so adding the terms in another order can change the last bits
      // of the result.
      for (int k = 0; k < 4; ++k) sum = Accumulate(sum, m[i][k], other.m[k][j]);
      result.m[i][j] = sum;
    }
  }
  return result;
}

// Moves the result of the transform, after its rotation: the offset is added to the last column as
// it is and is not turned by the matrix.
void Matrix4::AddTranslation(const Vector3& t) {
  m[0][3] += t.x;
  m[1][3] += t.y;
  m[2][3] += t.z;
}

// destination must be a different matrix: in place, m[0][1] would overwrite m[1][0] before that
// element is read.
void Matrix4::TransposeInto(Matrix4& destination) const {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) destination.m[j][i] = m[i][j];
  }
}

Vector3 TransformDirection(const Matrix4& m, const Vector3& v) {
  const float in[3] = {v.x, v.y, v.z};
  float out[3];
  for (int i = 0; i < 3; ++i) {
    float sum = 0.0f;
    for (int j = 0; j < 3; ++j) sum = Accumulate(sum, m.m[i][j], in[j]);
    out[i] = sum;
  }
  return {out[0], out[1], out[2]};
}

Vector3 TransformPoint(const Matrix4& m, const Vector3& v) {
  // The rotated vector is a copy, so v may be the same object that receives the result.
  Vector3 r = TransformDirection(m, v);
  r.x += m.m[0][3];
  r.y += m.m[1][3];
  r.z += m.m[2][3];
  return r;
}

void MatrixToQuaternion(const Matrix4& matrix, float q[4]) {
  const auto& m = matrix.m;
  const float t = static_cast<float>(double(m[0][0]) + double(m[1][1]) + double(m[2][2]));
  // For a rotation the trace is 1 + 2 cos(angle), so it nears -1 at a half turn. The strict test
  // keeps w above zero and the division for g finite. The identity has t = 3, which gives r = 2, w
  // = 1 and g = 0.25.
  if (t > -1.0f) {
    const double r = std::sqrt(double(t) + 1.0);
    const float w = static_cast<float>(r * 0.5);
    const float g = static_cast<float>(1.0 / (4.0 * double(w)));
    q[0] = w;
    q[1] = static_cast<float>((double(m[2][1]) - double(m[1][2])) * double(g));
    q[2] = static_cast<float>((double(m[0][2]) - double(m[2][0])) * double(g));
    q[3] = static_cast<float>((double(m[1][0]) - double(m[0][1])) * double(g));
    return;
  }
  // A half turn (trace -1): start from the largest diagonal element; ties
  // keep the lower axis.
  int i = 0;
  if (m[1][1] > m[0][0]) i = 1;
  // Compares with the winner so far, not with m[0][0]. Starting from the largest element keeps r
  // well away from zero for a rotation, and r is a divisor below.
  if (m[2][2] > m[i][i]) i = 2;
  const int j = (i + 1) % 3;
  const int k = (j + 1) % 3;
  // A half turn about Z has the diagonal -1, -1, 1, so i = 2, j = 0, k = 1 and r = sqrt(1 + 2 + 1)
  // = 2; then f = 0.25 and xyz[2] = 1.
  const float r = static_cast<float>(std::sqrt(double(m[i][i]) - (double(m[j][j]) + double(m[k][k])) + 1.0));
  const float f = static_cast<float>(0.5 / double(r));
  float xyz[3];
  xyz[i] = static_cast<float>(0.5 * double(r));
  xyz[j] = static_cast<float>((double(m[i][j]) + double(m[j][i])) * double(f));
  xyz[k] = static_cast<float>((double(m[i][k]) + double(m[k][i])) * double(f));
  q[0] = static_cast<float>((double(m[j][k]) - double(m[k][j])) * double(f));
  q[1] = xyz[0];
  q[2] = xyz[1];
  q[3] = xyz[2];
}

// 1024 gives half of kPi. The angle is not reduced to one turn: -32768 gives -16 times kPi.
float AngleToRadians(int16_t angle) { return static_cast<float>(double(angle) / 2048.0 * double(kPi)); }

}  // namespace stripconv
