#pragma once

// Where each vertex of a mesh file is shown: in the display frame of view.h,
// either as stored or, for a skinned mesh, posed by its bones. Positions are
// in the file's units (1/16), normals at 4096 = 1.0 (zero when the file has
// none).

#include <vector>

#include "inspect/view.h"
#include "mesh/mesh_file_reader.h"
#include "skeleton/pose_file_reader.h"

namespace stripconv::inspect {

struct VertexFrame {
  std::vector<Point3> positions;    // one per mesh vertex
  std::vector<Point3> normals;      // one per mesh vertex
  std::vector<Point3> faceNormals;  // one per face normal record of the file
};

// The vertices as the file holds them; a rigid file's half turn is undone.
VertexFrame StoredFrame(const MeshFileContents& mesh, bool halfTurned);

// Each vertex moved by the world transform of the bone whose range holds it,
// rebuilt from the pose file's quaternions and translations down the
// hierarchy. A mesh file of one bone is rigid and holds its vertices
// half-turned (halfTurned), so the turn is undone before the bone's
// transform applies. The file's face normals were taken from the unposed
// positions, so the face normal of each drawn triangle is taken again from
// its posed corners. The pose must have passed CheckPoseMatchesMesh.
VertexFrame PosedFrame(const MeshFileContents& mesh, const PoseFileContents& pose,
                       const std::vector<DrawnTriangle>& drawn, bool halfTurned);

// Whether a pose file makes the mesh skinned: only then are its vertices in
// bone space (and not half-turned).
inline bool PoseIsSkinned(const PoseFileContents* pose) { return pose != nullptr && pose->bones.size() >= 2; }

}  // namespace stripconv::inspect
