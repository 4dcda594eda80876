// Affine transforms in double precision for the importer, and the X-Y-Z angles of a bone.

#include "import/rigid_transform.h"

#include <cmath>
#include <numbers>

#include "math/fixed_point.h"

namespace stripconv {

Affine Multiply(const Affine& a, const Affine& b) {
  Affine out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out.r[i][j] = a.r[i][0] * b.r[0][j] + a.r[i][1] * b.r[1][j] + a.r[i][2] * b.r[2][j];
    }
    out.t[i] = a.r[i][0] * b.t[0] + a.r[i][1] * b.t[1] + a.r[i][2] * b.t[2] + a.t[i];
  }
  return out;
}

Affine Inverse(const Affine& a) {
  const auto& m = a.r;
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  if (!std::isfinite(det) || std::fabs(det) < 1e-300) return Affine{};
  Affine out;
  out.r[0][0] = c00 / det;
  out.r[1][0] = c01 / det;
  out.r[2][0] = c02 / det;
  out.r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out.r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out.r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out.r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out.r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out.r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  for (int i = 0; i < 3; ++i) {
    out.t[i] = -(out.r[i][0] * a.t[0] + out.r[i][1] * a.t[1] + out.r[i][2] * a.t[2]);
  }
  return out;
}

Vec3d ApplyDirection(const Affine& a, const Vec3d& d) {
  return {a.r[0][0] * d.x + a.r[0][1] * d.y + a.r[0][2] * d.z, a.r[1][0] * d.x + a.r[1][1] * d.y + a.r[1][2] * d.z,
          a.r[2][0] * d.x + a.r[2][1] * d.y + a.r[2][2] * d.z};
}

Vec3d ApplyPoint(const Affine& a, const Vec3d& p) {
  const Vec3d d = ApplyDirection(a, p);
  return {d.x + a.t[0], d.y + a.t[1], d.z + a.t[2]};
}

Affine NormalMatrix(const Affine& a) {
  const Affine inverse = Inverse(a);
  Affine out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.r[i][j] = inverse.r[j][i];
  }
  return out;
}

double Dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3d Normalised(const Vec3d& v) {
  const double length = std::sqrt(Dot(v, v));
  if (!(length > 0) || !std::isfinite(length)) return {};
  return {v.x / length, v.y / length, v.z / length};
}

Affine RigidPart(const Affine& a) {
  // Gram-Schmidt on the columns, X first, so the X axis keeps its direction.
  Vec3d x{a.r[0][0], a.r[1][0], a.r[2][0]};
  Vec3d y{a.r[0][1], a.r[1][1], a.r[2][1]};
  x = Normalised(x);
  if (Dot(x, x) == 0) x = {1, 0, 0};
  y = Normalised({y.x - Dot(x, y) * x.x, y.y - Dot(x, y) * x.y, y.z - Dot(x, y) * x.z});
  if (Dot(y, y) == 0) y = Normalised(Cross({0, 0, 1}, x));
  if (Dot(y, y) == 0) y = Normalised(Cross({0, 1, 0}, x));
  const Vec3d z = Cross(x, y);  // right-handed whatever the source's determinant
  Affine out;
  const Vec3d columns[3] = {x, y, z};
  for (int j = 0; j < 3; ++j) {
    out.r[0][j] = columns[j].x;
    out.r[1][j] = columns[j].y;
    out.r[2][j] = columns[j].z;
  }
  for (int i = 0; i < 3; ++i) out.t[i] = a.t[i];
  return out;
}

// Rx Ry Rz = | cy cz            -cy sz            sy     |
//            | cx sz + sx sy cz  cx cz - sx sy sz  -sx cy |
//            | sx sz - cx sy cz  sx cz + cx sy sz  cx cy  |
Vec3d AnglesXYZ(const Affine& rotation) {
  const auto& m = rotation.r;
  const double sy = std::fmax(-1.0, std::fmin(1.0, m[0][2]));
  const double ay = std::asin(sy);
  if (std::fabs(sy) > 0.9999999) {
    // Gimbal lock: X and Z turn about the same axis; put it all on X.
    return {std::atan2(m[2][1], m[1][1]), ay, 0.0};
  }
  return {std::atan2(-m[1][2], m[2][2]), ay, std::atan2(-m[0][1], m[0][0])};
}

Affine FromAnglesXYZ(double ax, double ay, double az, const Vec3d& translation) {
  const double cx = std::cos(ax), sx = std::sin(ax);
  const double cy = std::cos(ay), sy = std::sin(ay);
  const double cz = std::cos(az), sz = std::sin(az);
  Affine out;
  out.r[0][0] = cy * cz;
  out.r[0][1] = -cy * sz;
  out.r[0][2] = sy;
  out.r[1][0] = cx * sz + sx * sy * cz;
  out.r[1][1] = cx * cz - sx * sy * sz;
  out.r[1][2] = -sx * cy;
  out.r[2][0] = sx * sz - cx * sy * cz;
  out.r[2][1] = sx * cz + cx * sy * sz;
  out.r[2][2] = cx * cy;
  out.t[0] = translation.x;
  out.t[1] = translation.y;
  out.t[2] = translation.z;
  return out;
}

int16_t RadiansToAngle(double radians) {
  const double units = radians / (2 * std::numbers::pi) * 4096.0;
  // Symmetric rounding, then wrapped into one turn: -2048 to 2047.
  const double rounded = units < 0 ? -RoundHalfUp(-units) : RoundHalfUp(units);
  return TruncateLow16(std::fmod(rounded + 2048.0 + 4096.0 * 64, 4096.0) - 2048.0);
}

Affine UpAxisTurn(char axis, int32_t sign) {
  const double s = sign < 0 ? -1.0 : 1.0;
  const double turns[3][3][3] = {
      {{0, -s, 0}, {s, 0, 0}, {0, 0, 1}},  // +x: (x, y, z) -> (-y, x, z)
      {{1, 0, 0}, {0, s, 0}, {0, 0, s}},   // -y: a half turn about X
      {{1, 0, 0}, {0, 0, s}, {0, -s, 0}},  // +z: (x, y, z) -> (x, z, -y)
  };
  Affine turn;
  const int k = axis == 'x' ? 0 : axis == 'z' ? 2 : 1;
  if (k == 1 && sign >= 0) return turn;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) turn.r[i][j] = turns[k][i][j];
  }
  return turn;
}

}  // namespace stripconv
