// The vector operations of the normal and pose arithmetic.

#include "math/vector3.h"

#include <cmath>

namespace stripconv {

// Component-wise arithmetic on three floats, where the only chain of calls is Normalise, which
// takes the square root of Dot and passes the inverse to Scaled.
void Vector3::Add(const Vector3& other) {
  x += other.x;
  y += other.y;
  z += other.z;
}

Vector3 Vector3::Subtract(const Vector3& other) const { return {x - other.x, y - other.y, z - other.z}; }

double Vector3::Dot(const Vector3& other) const {
  return double(x) * other.x + double(y) * other.y + double(z) * other.z;
}

// Products of two floats are exact in double, so nearly parallel vectors lose less when the
// products cancel.
Vector3 Vector3::Cross(const Vector3& o) const {
  return {static_cast<float>(double(y) * o.z - double(z) * o.y), static_cast<float>(double(z) * o.x - double(x) * o.z),
          static_cast<float>(double(x) * o.y - double(y) * o.x)};
}

void Vector3::Normalise() {
  const double length = std::sqrt(Dot(*this));
  // The inverse is rounded to float before it scales the components; dividing each by length
  // instead could change the last bits.
  const float inverse = static_cast<float>(1.0 / length);
  *this = Scaled(inverse, *this);
}

void Vector3::Scale(float s) {
  x *= s;
  y *= s;
  z *= s;
}

Vector3 Scaled(float s, const Vector3& v) { return {s * v.x, s * v.y, s * v.z}; }

}  // namespace stripconv
