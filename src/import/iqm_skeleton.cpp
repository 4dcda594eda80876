// Attaches an IQM file's joints and weights to the imported scene as its bones.

#include "import/iqm_skeleton.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "io/binary_file.h"

namespace stripconv {

namespace {

using PositionKey = std::tuple<float, float, float>;

// Scene names hold at most 1023 bytes; the skeleton file keeps 31 anyway.
constexpr size_t kMaxNameBytes = 255;

// The import library may hand IQM positions over as stored, or turned from
// Z up to Y up; the axes that match every vertex are taken.
struct AxisChange {
  aiMatrix4x4 matrix;
  PositionKey (*apply)(const float* p);
};

const AxisChange kAxisChanges[] = {
    {aiMatrix4x4(),
     [](const float* p) {
       return PositionKey{p[0], p[1], p[2]};
     }},
    {aiMatrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1),
     [](const float* p) {
       return PositionKey{p[0], p[2], -p[1]};
     }},
};

aiMatrix4x4 JointLocal(const IqmJoint& joint) {
  aiQuaternion q(joint.rotate[3], joint.rotate[0], joint.rotate[1], joint.rotate[2]);
  const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  q = length > 0 ? aiQuaternion(q.w / length, q.x / length, q.y / length, q.z / length) : aiQuaternion();
  // The library's composing constructor scales after rotating; the file
  // scales first, which differs when the scale is not the same on all axes.
  aiMatrix4x4 scale;
  aiMatrix4x4::Scaling(aiVector3D(joint.scale[0], joint.scale[1], joint.scale[2]), scale);
  return aiMatrix4x4(aiVector3D(1, 1, 1), q, aiVector3D(joint.translate[0], joint.translate[1], joint.translate[2])) *
         scale;
}

// World placements in any joint order: each joint's chain of parents is
// resolved once (the reader has ruled out cycles).
std::vector<aiMatrix4x4> JointWorlds(const std::vector<IqmJoint>& joints, const aiMatrix4x4& axes) {
  std::vector<aiMatrix4x4> world(joints.size());
  std::vector<uint8_t> done(joints.size(), 0);
  std::vector<size_t> chain;
  for (size_t start = 0; start < joints.size(); ++start) {
    chain.clear();
    for (int32_t j = static_cast<int32_t>(start); j >= 0 && !done[static_cast<size_t>(j)];
         j = joints[static_cast<size_t>(j)].parent) {
      chain.push_back(static_cast<size_t>(j));
    }
    for (size_t k = chain.size(); k-- > 0;) {
      const size_t j = chain[k];
      const int32_t parent = joints[j].parent;
      world[j] = (parent < 0 ? axes : world[static_cast<size_t>(parent)]) * JointLocal(joints[j]);
      done[j] = 1;
    }
  }
  return world;
}

// For each imported vertex of each mesh, the IQM vertex at the same place in
// the same IQM mesh; false when the meshes or a vertex do not match.
bool MatchVertices(const IqmSkeleton& iqm, const aiScene& scene, const AxisChange& axes,
                   std::vector<std::vector<uint32_t>>& match) {
  if (scene.mNumMeshes != iqm.meshes.size()) return false;
  match.assign(scene.mNumMeshes, {});
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const IqmMeshRange& range = iqm.meshes[m];
    std::map<PositionKey, uint32_t> byPosition;
    for (uint32_t v = range.firstVertex; v < range.firstVertex + range.vertexCount; ++v) {
      byPosition.emplace(axes.apply(&iqm.positions[size_t{v} * 3]), v);
    }
    const aiMesh& mesh = *scene.mMeshes[m];
    match[m].resize(mesh.mNumVertices);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D& p = mesh.mVertices[v];
      const auto found = byPosition.find({p.x, p.y, p.z});
      if (found == byPosition.end()) return false;
      match[m][v] = found->second;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> UniqueNodeNames(const IqmSkeleton& iqm, const aiScene& scene) {
  std::set<std::string> taken;
  std::map<std::string, int> nextSuffix;
  std::vector<const aiNode*> stack{scene.mRootNode};
  while (!stack.empty()) {
    const aiNode* node = stack.back();
    stack.pop_back();
    taken.insert(node->mName.C_Str());
    for (unsigned c = 0; c < node->mNumChildren; ++c) stack.push_back(node->mChildren[c]);
  }
  std::vector<std::string> names;
  for (size_t j = 0; j < iqm.joints.size(); ++j) {
    std::string name = iqm.joints[j].name.empty() ? "joint " + std::to_string(j) : iqm.joints[j].name;
    name.resize(std::min<size_t>(name.size(), kMaxNameBytes));
    if (taken.count(name)) {
      // The first free suffix only grows as names are taken, so each base
      // resumes where it last stopped instead of counting from 2 again.
      const std::string base = name;
      int& next = nextSuffix.try_emplace(base, 2).first->second;
      do {
        name = base + "~" + std::to_string(next++);
      } while (taken.count(name));
    }
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

namespace {

// The nodes are held by owning pointers until a parent has taken them, so
// that an allocation failing halfway leaks none and frees none twice.
void AddJointNodes(const IqmSkeleton& iqm, const std::vector<std::string>& names, const aiMatrix4x4& axes,
                   aiNode& root) {
  std::vector<std::unique_ptr<aiNode>> nodes(iqm.joints.size());
  std::vector<aiNode*> joint(nodes.size());
  for (size_t j = 0; j < nodes.size(); ++j) {
    nodes[j] = std::make_unique<aiNode>(names[j]);
    nodes[j]->mTransformation = JointLocal(iqm.joints[j]);
    joint[j] = nodes[j].get();
  }
  std::vector<std::vector<size_t>> children(nodes.size());
  std::vector<size_t> roots;
  for (size_t j = 0; j < nodes.size(); ++j) {
    const int32_t parent = iqm.joints[j].parent;
    if (parent < 0) {
      joint[j]->mTransformation = axes * joint[j]->mTransformation;
      roots.push_back(j);
    } else {
      children[static_cast<size_t>(parent)].push_back(j);
    }
  }
  const auto adopt = [&nodes, &joint](aiNode& parent, const std::vector<size_t>& list) {
    if (list.empty()) return;
    std::vector<aiNode*> adopted;
    for (size_t j : list) adopted.push_back(joint[j]);
    parent.addChildren(static_cast<unsigned>(adopted.size()), adopted.data());
    for (size_t j : list) (void)nodes[j].release();  // the parent frees them now
  };
  for (size_t j = 0; j < nodes.size(); ++j) adopt(*joint[j], children[j]);
  adopt(root, roots);
}

void AddMeshBones(const IqmSkeleton& iqm, const std::vector<std::string>& names, const std::vector<aiMatrix4x4>& world,
                  const std::vector<uint32_t>& match, aiMesh& mesh) {
  std::map<uint32_t, std::vector<aiVertexWeight>> weights;  // by joint
  for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
    const size_t at = size_t{match[v]} * kIqmInfluences;
    for (int k = 0; k < kIqmInfluences; ++k) {
      const float w = iqm.blendWeight[at + static_cast<size_t>(k)];
      if (w > 0) weights[iqm.blendIndex[at + static_cast<size_t>(k)]].emplace_back(v, w);
    }
  }
  if (weights.empty()) return;
  std::vector<std::unique_ptr<aiBone>> bones;
  for (const auto& [joint, list] : weights) {
    auto bone = std::make_unique<aiBone>();
    bone->mName = aiString(names[joint]);
    bone->mOffsetMatrix = aiMatrix4x4(world[joint]).Inverse();
    auto copy = std::make_unique<aiVertexWeight[]>(list.size());
    std::copy(list.begin(), list.end(), copy.get());
    bone->mWeights = copy.release();  // the bone frees them
    bone->mNumWeights = static_cast<unsigned>(list.size());
    bones.push_back(std::move(bone));
  }
  // The mesh frees its bones: they pass to it only once all of them exist.
  auto array = std::make_unique<aiBone*[]>(bones.size());
  for (size_t b = 0; b < bones.size(); ++b) array[b] = bones[b].release();
  mesh.mBones = array.release();
  mesh.mNumBones = static_cast<unsigned>(bones.size());
}

}  // namespace

void AttachIqmSkeleton(const IqmSkeleton& iqm, aiScene& scene, std::vector<std::string>& warnings) {
  if (iqm.joints.empty() || !scene.mRootNode) return;
  const std::string joints = std::to_string(iqm.joints.size()) + " joints";
  if (iqm.blendIndex.empty()) {
    warnings.push_back("the IQM file has " + joints + " but no blend arrays; no skeleton came through");
    return;
  }
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    if (scene.mMeshes[m]->mNumBones > 0) return;  // the import library read the bones itself
  }
  std::vector<std::vector<uint32_t>> match;
  const AxisChange* axes = nullptr;
  for (const AxisChange& candidate : kAxisChanges) {
    if (MatchVertices(iqm, scene, candidate, match)) {
      axes = &candidate;
      break;
    }
  }
  if (!axes) {
    warnings.push_back("the IQM file's " + joints + " cannot be tied to the imported meshes; no skeleton came through");
    return;
  }
  const std::vector<std::string> names = UniqueNodeNames(iqm, scene);
  const std::vector<aiMatrix4x4> world = JointWorlds(iqm.joints, axes->matrix);
  AddJointNodes(iqm, names, axes->matrix, *scene.mRootNode);
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) AddMeshBones(iqm, names, world, match[m], *scene.mMeshes[m]);
}

Status AttachIqmSkeleton(const std::string& path, aiScene& scene, std::vector<std::string>& warnings) {
  std::vector<uint8_t> bytes;
  Status status = ReadWholeFile(path, bytes);
  if (!status.ok()) return status;
  IqmSkeleton iqm;
  status = ReadIqmSkeleton(bytes.data(), bytes.size(), path, iqm);
  if (status.ok()) AttachIqmSkeleton(iqm, scene, warnings);
  return status;
}

}  // namespace stripconv
