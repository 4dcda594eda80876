// Checks that a pose file and a mesh file come from one conversion.

#include "inspect/pose_match.h"

#include <cstdint>
#include <set>
#include <vector>

namespace stripconv::inspect {

namespace {

// Rebuilds from the mesh what a matching pose file would hold and compares the two.
// CheckPoseMatchesMesh first gives every vertex an owning bone, then decodes the strips, derives
// each bone's set of normals and compares those sets and the shared list. The ownership step must
// come first and succeed, because the derivation uses a corner's owner as an index without testing
// it. The helpers describe the first mismatch they meet, and the caller adds the file names.
std::string Str(uint64_t value) { return std::to_string(value); }

std::string BoneLabel(const PoseFileContents& pose, size_t b) {
  return "bone " + Str(b) + " (\"" + PrintableBoneName(pose.bones[b].name) + "\")";
}

// The bone whose range holds each vertex; fails on a gap or an overlap.
bool OwnersOfVertices(const PoseFileContents& pose, size_t vertexCount, std::vector<int32_t>& owner,
                      std::string& error) {
  // -1 marks a vertex that no bone has claimed; the overlap test and the final scan for gaps both
  // read it.
  owner.assign(vertexCount, -1);
  for (size_t b = 0; b < pose.bones.size(); ++b) {
    const PoseFileBone& bone = pose.bones[b];
    // The end is exclusive, so it may equal the vertex count, and an empty range such as 5 to 5
    // passes. Testing here keeps the loop below within owner.
    if (bone.vertexBegin > bone.vertexEnd || bone.vertexEnd > vertexCount) {
      error = BoneLabel(pose, b) + " has the vertex range " + Str(bone.vertexBegin) + " to " + Str(bone.vertexEnd) +
              ", beyond the " + Str(vertexCount) + " vertices";
      return false;
    }
    for (size_t v = bone.vertexBegin; v < bone.vertexEnd; ++v) {
      // Ranges 0 to 4 and 3 to 6 clash at vertex 3.
      if (owner[v] >= 0) {
        error = "vertex " + Str(v) + " is in the ranges of both " + BoneLabel(pose, static_cast<size_t>(owner[v])) +
                " and " + BoneLabel(pose, b);
        return false;
      }
      owner[v] = static_cast<int32_t>(b);
    }
  }
  for (size_t v = 0; v < vertexCount; ++v) {
    if (owner[v] < 0) {
      error = "vertex " + Str(v) + " of the " + Str(vertexCount) + " vertices is in no bone's vertex range";
      return false;
    }
  }
  return true;
}

// The vertices of each bone's normals as the writer collects them: every
// corner of each smooth-group strip triangle (swaps too) that has a corner
// in the bone's range.
std::vector<std::set<uint16_t>> ImpliedNormalSets(const MeshFileContents& mesh,
                                                  const std::vector<DrawnTriangle>& strips,
                                                  const std::vector<int32_t>& owner, size_t boneCount) {
  std::vector<std::set<uint16_t>> sets(boneCount);
  for (const DrawnTriangle& t : strips) {
    if (!mesh.groups[static_cast<size_t>(t.group)].Smooth()) continue;
    // If corners 1 and 2 belong to bone 0 and corner 7 to bone 1, both bones get 1, 2 and 7. The
    // sets absorb the repeats.
    for (uint16_t corner : t.vertex) {
      std::set<uint16_t>& set = sets[static_cast<size_t>(owner[corner])];
      set.insert(t.vertex, t.vertex + 3);
    }
  }
  return sets;
}

bool CompareNormals(const PoseFileContents& pose, const std::vector<std::set<uint16_t>>& implied, size_t vertexCount,
                    std::string& error) {
  std::vector<uint32_t> uses(vertexCount, 0);
  for (size_t b = 0; b < pose.bones.size(); ++b) {
    // Both lists go into one set, so which of them holds a vertex is not compared, and a repeat
    // counts once.
    std::set<uint16_t> held;
    for (const auto* list : {&pose.normals[b].shared, &pose.normals[b].exclusive}) {
      for (const PoseFileNormal& n : *list) held.insert(n.vertex);
    }
    // The sets can differ with equal sizes, and then the message shows the same count twice.
    if (held != implied[b]) {
      error = BoneLabel(pose, b) + " has normals for " + Str(held.size()) +
              " vertices where the mesh's smooth triangles give it " + Str(implied[b].size());
      return false;
    }
    for (uint16_t v : held) {
      if (v < vertexCount) ++uses[v];
    }
  }
  std::vector<uint16_t> shared;
  if (pose.bones.size() >= 2) {
    for (size_t v = 0; v < vertexCount; ++v) {
      // A vertex that no bone holds a normal for, such as one used only by flat groups, is listed
      // like one held by two bones.
      if (uses[v] != 1) shared.push_back(static_cast<uint16_t>(v));
    }
  }
  // This compares order too: the pose file's list must rise without repeats, as the loop above
  // builds it.
  if (shared != pose.sharedVertices) {
    error = "the shared vertex list has " + Str(pose.sharedVertices.size()) + " vertices where the mesh gives " +
            Str(shared.size());
    return false;
  }
  return true;
}

}  // namespace

Status CheckPoseMatchesMesh(const PoseFileContents& pose, const std::string& poseFile, const MeshFileContents& mesh) {
  const size_t vertexCount = mesh.vertices.size();
  std::string error;
  std::vector<int32_t> owner;
  if (!OwnersOfVertices(pose, vertexCount, owner, error)) {
    return Status::Fail(poseFile, "does not belong to " + mesh.displayName + ": " + error);
  }
  std::vector<DrawnTriangle> strips;
  if (Status status = DecodeMeshTriangles(mesh, strips, DecodeOptions{true}); !status.ok()) {
    return status;
  }
  // One bone is a rigid mesh: the writer keeps no normals for it.
  std::vector<std::set<uint16_t>> implied(pose.bones.size());
  if (pose.bones.size() >= 2) implied = ImpliedNormalSets(mesh, strips, owner, pose.bones.size());
  if (!CompareNormals(pose, implied, vertexCount, error)) {
    return Status::Fail(poseFile, "does not belong to " + mesh.displayName + ": " + error);
  }
  return Status::Ok();
}

}  // namespace stripconv::inspect
