// Places a mesh file's vertices on a picture for each named view.

#include "inspect/view.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stripconv::inspect {

namespace {

// Turns points in the display frame into pixels and a depth. Each view is a set of three axes; the
// Projection constructor measures the given points along two of them, then fixes one centre and
// one scale that Project applies to every later point. Points to be compared on one picture
// therefore have to go through the same Projection.
struct Basis {
  Point3 right, up, back;
};

// The axes are unit length, mutually perpendicular and right-handed, so right x up = back: for the
// side view (0, 0, -1) x (0, 1, 0) = (1, 0, 0). An edit that breaks this would distort or mirror
// the picture.
Basis BasisOf(View view) {
  const double r2 = 1.0 / std::sqrt(2.0), r3 = 1.0 / std::sqrt(3.0), r6 = 1.0 / std::sqrt(6.0);
  switch (view) {
    case View::kSide: return {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    case View::kTop: return {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    case View::kIso: return {{r2, 0, -r2}, {-r6, 2 * r6, -r6}, {r3, r3, r3}};
    case View::kFront: break;
  }
  return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

}  // namespace

double Dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Point3 Cross(const Point3& a, const Point3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Point3 Minus(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Point3 DisplayPosition(const MeshVertex& v, bool halfTurned) { return DisplayDirection(v.x, v.y, v.z, halfTurned); }

Point3 DisplayDirection(int16_t x, int16_t y, int16_t z, bool halfTurned) {
  // The product is taken in double, so negating the int16_t minimum -32768 gives 32768 without
  // overflow.
  const double sign = halfTurned ? -1.0 : 1.0;
  // Adding 0.0 turns a negated zero into a plain one, which prints as 0.
  return {static_cast<double>(x), sign * y + 0.0, sign * z + 0.0};
}

// Matches the exact, case-sensitive text from ViewName, so a new view has to join this list as
// well as that switch.
std::optional<View> ParseView(const std::string& name) {
  for (View view : {View::kFront, View::kSide, View::kTop, View::kIso}) {
    if (name == ViewName(view)) return view;
  }
  return std::nullopt;
}

const char* ViewName(View view) {
  switch (view) {
    case View::kSide: return "side";
    case View::kTop: return "top";
    case View::kIso: return "iso";
    case View::kFront: break;
  }
  return "front";
}

Projection::Projection(View view, const std::vector<Point3>& points, double left, double top, double width,
                       double height) {
  const Basis basis = BasisOf(view);
  right_ = basis.right;
  up_ = basis.up;
  back_ = basis.back;
  screenX_ = left + width / 2;
  screenY_ = top + height / 2;
  // With no points the centre stays at 0 and the scale at 1.
  if (points.empty()) return;
  double minR = Dot(points[0], right_), maxR = minR;
  double minU = Dot(points[0], up_), maxU = minU;
  for (const Point3& p : points) {
    minR = std::min(minR, Dot(p, right_));
    maxR = std::max(maxR, Dot(p, right_));
    minU = std::min(minU, Dot(p, up_));
    maxU = std::max(maxU, Dot(p, up_));
  }
  centreRight_ = (minR + maxR) / 2;
  centreUp_ = (minU + maxU) / 2;
  // A point or a line along one axis has no extent to fit; keep unit scale there.
  const double spanRight = maxR - minR, spanUp = maxU - minU;
  double scale = std::numeric_limits<double>::infinity();
  // The smaller scale wins so that both extents fit: a 100 by 100 set in a 200 by 100 rectangle
  // gets min(1.8, 0.9) = 0.9.
  if (spanRight > 0) scale = std::min(scale, 0.9 * width / spanRight);
  if (spanUp > 0) scale = std::min(scale, 0.9 * height / spanUp);
  scale_ = std::isfinite(scale) ? scale : 1.0;
}

ScreenPoint Projection::Project(const Point3& p) const {
  // Pixel rows grow downwards, hence the minus on y. Depth is neither scaled nor centred.
  return {screenX_ + scale_ * (Dot(p, right_) - centreRight_), screenY_ - scale_ * (Dot(p, up_) - centreUp_),
          Dot(p, back_)};
}

}  // namespace stripconv::inspect
