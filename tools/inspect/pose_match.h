#pragma once

// Whether a pose file belongs to a mesh file. Neither file names the other,
// so this checks what the two must agree on when one run wrote both.

#include <string>

#include "io/status.h"
#include "mesh/mesh_file_reader.h"
#include "skeleton/pose_file_reader.h"

namespace stripconv::inspect {

// Every mesh vertex lies in exactly one bone's vertex range, and the pose
// file's normals are those the mesh implies: with two or more bones, each
// bone holds a normal for every vertex of the smooth-group triangles that
// touch its range (and for no other), and the shared list holds every vertex
// not held by exactly one bone; a single bone holds none. poseFile names the
// pose file in the failure.
Status CheckPoseMatchesMesh(const PoseFileContents& pose, const std::string& poseFile, const MeshFileContents& mesh);

}  // namespace stripconv::inspect
