// A single-precision three-component vector.

#pragma once

namespace stripconv {

// Single-precision vector. Sums and products of two floats are formed in
// double and rounded once when stored, which for one operation equals plain
// float arithmetic; longer expressions say so where they matter.
struct Vector3 {
  float x, y, z;

  void SetZero() { x = y = z = 0.0f; }
  void Add(const Vector3& other);
  Vector3 Subtract(const Vector3& other) const;
  // Not rounded to float: callers take square roots of it.
  double Dot(const Vector3& other) const;
  Vector3 Cross(const Vector3& other) const;
  // A zero vector becomes three NaNs (1/0 times 0); callers rely on that.
  void Normalise();
  void Scale(float s);
};

Vector3 Scaled(float s, const Vector3& v);

}  // namespace stripconv
