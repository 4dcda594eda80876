#pragma once

// Where a mesh file's vertices lie on a picture. Everything is drawn in a
// display frame with x to the right, y up and z towards the viewer of the
// front view. A rigid mesh file holds its vertices half-turned about X (y
// points down for the renderer), so its y and z are negated back; a skinned
// mesh file holds them as the model had them. Positions stay in the file's
// units (1/16).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/mesh_records.h"

namespace stripconv::inspect {

struct Point3 {
  double x = 0, y = 0, z = 0;
};

Point3 DisplayPosition(const MeshVertex& v, bool halfTurned);
Point3 DisplayDirection(int16_t x, int16_t y, int16_t z, bool halfTurned);

// front: seen from +z; side: from +x; top: from +y, the front at the bottom;
// iso: from (+x, +y, +z).
enum class View { kFront, kSide, kTop, kIso };
std::optional<View> ParseView(const std::string& name);
const char* ViewName(View view);

// A screen point: pixels from the top-left corner, and a depth that grows
// towards the viewer.
struct ScreenPoint {
  double x = 0, y = 0, depth = 0;
};

// An orthographic projection that fits a set of points into a rectangle of
// the picture, keeping proportions, with a margin of 5% on each side.
class Projection {
 public:
  Projection(View view, const std::vector<Point3>& points, double left, double top, double width, double height);
  ScreenPoint Project(const Point3& p) const;
  // The unit vector from the scene towards the viewer.
  Point3 TowardsViewer() const { return back_; }
  // A direction given by its right, up and towards-the-viewer parts, in the scene.
  Point3 ViewDirection(const Point3& v) const {
    return {v.x * right_.x + v.y * up_.x + v.z * back_.x, v.x * right_.y + v.y * up_.y + v.z * back_.y,
            v.x * right_.z + v.y * up_.z + v.z * back_.z};
  }

 private:
  Point3 right_, up_, back_;
  double scale_ = 1, centreRight_ = 0, centreUp_ = 0, screenX_ = 0, screenY_ = 0;
};

double Dot(const Point3& a, const Point3& b);
Point3 Cross(const Point3& a, const Point3& b);
Point3 Minus(const Point3& a, const Point3& b);

}  // namespace stripconv::inspect
