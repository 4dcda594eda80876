// Vertex positions and normals for display, as stored or posed.

#include "inspect/vertex_frame.h"

#include <cmath>

#include "inspect/bone_pose.h"

namespace stripconv::inspect {

namespace {

// The writer's face normal, (P0 - P1) x (P2 - P1) at unit length, at 4096.
Point3 FaceNormalOf(const Point3& p0, const Point3& p1, const Point3& p2) {
  // With p0 = (1, 0, 0), p1 at the origin and p2 = (0, 1, 0) the cross product is (0, 0, 1), so
  // the result is (0, 0, 4096). Swapping p0 and p2 flips the sign.
  const Point3 n = Cross(Minus(p0, p1), Minus(p2, p1));
  const double length = std::sqrt(Dot(n, n));
  // Coincident or collinear corners have no normal and give zero; written negated, the test also
  // sends a NaN length here, ahead of the divisions.
  if (!(length > 0)) return {};
  return {4096 * n.x / length, 4096 * n.y / length, 4096 * n.z / length};
}

}  // namespace

VertexFrame StoredFrame(const MeshFileContents& mesh, bool halfTurned) {
  VertexFrame frame;
  frame.positions.reserve(mesh.vertices.size());
  frame.normals.reserve(mesh.vertices.size());
  for (const MeshVertex& v : mesh.vertices) {
    frame.positions.push_back(DisplayPosition(v, halfTurned));
    frame.normals.push_back(DisplayDirection(v.nx, v.ny, v.nz, halfTurned));
  }
  frame.faceNormals.reserve(mesh.faceNormals.size());
  for (const FaceNormal& f : mesh.faceNormals) {
    frame.faceNormals.push_back(DisplayDirection(f.nx, f.ny, f.nz, halfTurned));
  }
  return frame;
}

VertexFrame PosedFrame(const MeshFileContents& mesh, const PoseFileContents& pose,
                       const std::vector<DrawnTriangle>& drawn, bool halfTurned) {
  VertexFrame frame = StoredFrame(mesh, halfTurned);
  const std::vector<RigidMotion> world = BoneWorldMotions(pose);
  for (size_t b = 0; b < pose.bones.size(); ++b) {
    // The range is half open and its end is cut to the vertex count. Vertices outside every bone's
    // range keep their stored place.
    const size_t end = std::min<size_t>(pose.bones[b].vertexEnd, mesh.vertices.size());
    for (size_t v = pose.bones[b].vertexBegin; v < end; ++v) {
      frame.positions[v] = Apply(world[b], frame.positions[v]);
      // Normals turn without the translation, which would bend a direction.
      frame.normals[v] = Rotate(world[b], frame.normals[v]);
    }
  }
  for (const DrawnTriangle& t : drawn) {
    // A triangle without a valid face normal record is skipped. Records that no drawn triangle
    // names keep their stored value, and the last triangle wins a shared one.
    if (t.faceNormal < 0 || static_cast<size_t>(t.faceNormal) >= frame.faceNormals.size()) continue;
    frame.faceNormals[static_cast<size_t>(t.faceNormal)] =
        FaceNormalOf(frame.positions[t.vertex[0]], frame.positions[t.vertex[1]], frame.positions[t.vertex[2]]);
  }
  return frame;
}

}  // namespace stripconv::inspect
