// Turns a scene read by the import library into a model export and a skeleton file.

#include "import/scene_import.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "import/exact_key_hash.h"
#include "import/file_extension.h"
#include "import/library_text.h"
#include "import/normal_generation.h"
#include "import/recording_io_system.h"
#include "import/rigid_transform.h"
#include "import/scene_fixes.h"
#include "import/scene_formats.h"
#include "import/scene_precheck.h"
#include "import/scene_skeleton_checks.h"
#include "import/scene_textures.h"
#include "import/source_geometry.h"
#include "import/uv_wrap.h"
#include "math/fixed_point.h"
#include "math/matrix4.h"
#include "model/model_writer.h"
#include "simplify/mesh_simplify.h"
#include "skeleton/skeleton_writer.h"

namespace stripconv {

namespace {

constexpr uint32_t kCoordinateShift = 4;
constexpr double kFixedOne = 16.0;  // 1.0 at kCoordinateShift fractional bits
// The automatic scale puts the largest stored coordinate here, leaving room
// for the rounding of bone angles and the converter's own rounding.
constexpr double kTargetMagnitude = 30000.0;
constexpr double kNormalOne = 4096.0;
constexpr size_t kMaxPositions = 65536;         // 16-bit vertex indices
constexpr size_t kMaxSkinnedPositions = 32768;  // 16-bit signed indices in the pose file
// A face is smooth when one of its corner normals leans more than about a
// degree away from the face's own normal.
constexpr double kFlatCosine = 0.9998;
constexpr int32_t kNoBone = kNoSourceBone;

struct NodeEntry {
  const aiNode* node = nullptr;
  int32_t parent = -1;
  Affine global;
};

struct Bone {
  int32_t node = -1;
  int32_t parent = kNoBone;  // bone index
  std::string name;
  bool bound = false;  // placed by a mesh's bind matrix rather than the node tree
  Affine rigid;        // bind placement in model space, unscaled
  Affine local;        // from the parent bone, unscaled
  Affine quantised;    // world placement rebuilt from the stored angles, scaled
};

Affine FromAi(const aiMatrix4x4& m) {
  Affine out;
  const float* rows[3] = {m[0], m[1], m[2]};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.r[i][j] = rows[i][j];
    out.t[i] = rows[i][3];
  }
  return out;
}

Vec3d FromAi(const aiVector3D& v) { return {v.x, v.y, v.z}; }

double RoundSymmetric(double v) { return v < 0 ? -RoundHalfUp(-v) : RoundHalfUp(v); }

uint8_t ColourByte(float c) {
  const double clamped = std::clamp(static_cast<double>(c), 0.0, 1.0);
  return static_cast<uint8_t>(TruncateToInt32(RoundHalfUp(clamped * 255.0)));
}

std::string FormatFloat(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

struct VertexTables;

class SceneImporter {
 public:
  SceneImporter(const aiScene& scene, const std::string& path, const ImportOptions& options, ImportResult& result)
      : scene_(scene), path_(path), options_(options), result_(result) {}

  Status Run();

 private:
  Status Fail(const std::string& message) const { return Status::Fail(path_, message); }
  Affine UpConversion() const;
  void ListNodes();
  std::vector<int32_t> NamedNodes() const;
  std::vector<int32_t> PathToRoot(int32_t node) const;
  std::vector<uint8_t> BoneMembers(const std::vector<int32_t>& named) const;
  void CollectBones();
  std::map<std::string, int32_t> BonesByNodeName() const;
  void PlaceBones();
  void AppendVertices(const aiMesh& mesh, size_t node, const std::vector<int32_t>& heaviest);
  void AppendFaces(const aiMesh& mesh, size_t firstVertex);
  Status GatherGeometry();
  int32_t VertexBone(const aiMesh& mesh, int32_t node, unsigned vertex, const std::vector<int32_t>& heaviest) const;
  Status ChooseScale();
  Status QuantiseBones(SkeletonExport& skeleton);
  Status FixedPosition(const SourceVertex& v, const std::vector<Affine>& toBone, ModelVertex& position) const;
  Status QuantiseVertices(const std::vector<Affine>& toBone, ModelExport& model, VertexTables& tables) const;
  void BuildFaces(const SceneTextures& textures, const VertexTables& tables, ModelExport& model);
  void WarnOfFaces(size_t collapsed, size_t clampedUv);
  Status BuildModel(const SceneTextures& textures, ModelExport& model, SkeletonExport& skeleton);

  const aiScene& scene_;
  const std::string& path_;
  const ImportOptions& options_;
  ImportResult& result_;
  std::vector<NodeEntry> nodes_;   // pre-order
  std::vector<int32_t> nodeBone_;  // bone index of each node, or kNoBone
  std::vector<Bone> bones_;        // pre-order, the skeleton file's order
  std::vector<SourceVertex> vertices_;
  std::vector<SourceFace> faces_;
  double scale_ = 1;
};

Affine SceneImporter::UpConversion() const {
  char up = options_.up;
  int32_t sign = options_.upSign < 0 ? -1 : 1;
  if (up == 0) {
    int32_t axis = 1;
    sign = 1;
    if (scene_.mMetaData && scene_.mMetaData->Get("UpAxis", axis) && axis == 2) {
      up = 'z';
      scene_.mMetaData->Get("UpAxisSign", sign);
    }
  }
  return UpAxisTurn(up, sign);
}

void SceneImporter::ListNodes() {
  std::vector<std::pair<const aiNode*, int32_t>> stack{{scene_.mRootNode, -1}};
  const Affine up = UpConversion();
  while (!stack.empty()) {
    auto [node, parent] = stack.back();
    stack.pop_back();
    NodeEntry entry{node, parent, {}};
    entry.global =
        Multiply(parent < 0 ? up : nodes_[static_cast<size_t>(parent)].global, FromAi(node->mTransformation));
    const int32_t index = static_cast<int32_t>(nodes_.size());
    nodes_.push_back(entry);
    for (unsigned c = node->mNumChildren; c-- > 0;) stack.push_back({node->mChildren[c], index});
  }
}

// The nodes that some mesh's bones name, in node order.
std::vector<int32_t> SceneImporter::NamedNodes() const {
  std::set<std::string> names;
  for (unsigned m = 0; m < scene_.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene_.mMeshes[m];
    for (unsigned b = 0; b < mesh.mNumBones; ++b) names.insert(mesh.mBones[b]->mName.C_Str());
  }
  std::vector<int32_t> named;
  for (size_t n = 0; n < nodes_.size(); ++n) {
    if (names.erase(nodes_[n].node->mName.C_Str())) named.push_back(static_cast<int32_t>(n));
  }
  return named;
}

std::vector<int32_t> SceneImporter::PathToRoot(int32_t n) const {
  std::vector<int32_t> path;
  for (; n >= 0; n = nodes_[static_cast<size_t>(n)].parent) path.push_back(n);
  std::reverse(path.begin(), path.end());
  return path;
}

// Marks the named nodes, their deepest common ancestor and the nodes between.
std::vector<uint8_t> SceneImporter::BoneMembers(const std::vector<int32_t>& named) const {
  std::vector<int32_t> common = PathToRoot(named[0]);
  std::vector<uint8_t> member(nodes_.size(), 0);
  for (int32_t n : named) {
    const std::vector<int32_t> path = PathToRoot(n);
    size_t shared = 0;
    while (shared < common.size() && shared < path.size() && common[shared] == path[shared]) ++shared;
    common.resize(shared);
  }
  const size_t topDepth = common.size() - 1;
  for (int32_t n : named) {
    const std::vector<int32_t> path = PathToRoot(n);
    for (size_t d = topDepth; d < path.size(); ++d) member[static_cast<size_t>(path[d])] = 1;
  }
  return member;
}

// Names are matched by the converter over 31 bytes and must be unique.
std::string UniqueBoneName(std::string name, size_t index, std::set<std::string>& taken) {
  if (name.empty() || name == kRootParentName) name = "bone " + std::to_string(index);
  name.resize(std::min<size_t>(name.size(), 31));
  for (int k = 2; taken.count(name); ++k) {
    const std::string suffix = "~" + std::to_string(k);
    name = name.substr(0, std::min<size_t>(name.size(), 31 - suffix.size())) + suffix;
  }
  taken.insert(name);
  return name;
}

// The bones are the nodes that meshes name, the nodes between them, and
// their deepest common ancestor as the one top bone.
void SceneImporter::CollectBones() {
  nodeBone_.assign(nodes_.size(), kNoBone);
  const std::vector<int32_t> named = NamedNodes();
  if (named.empty()) return;
  const std::vector<uint8_t> member = BoneMembers(named);
  std::set<std::string> taken;
  for (size_t n = 0; n < nodes_.size(); ++n) {
    if (!member[n]) continue;
    Bone bone;
    bone.node = static_cast<int32_t>(n);
    const int32_t parentNode = nodes_[n].parent;
    bone.parent = parentNode >= 0 && member[static_cast<size_t>(parentNode)]
                      ? nodeBone_[static_cast<size_t>(parentNode)]
                      : kNoBone;
    bone.name = UniqueBoneName(nodes_[n].node->mName.C_Str(), bones_.size(), taken);
    nodeBone_[n] = static_cast<int32_t>(bones_.size());
    bones_.push_back(bone);
  }
}

// A bone that a mesh binds takes its bind placement from that mesh (the first
// one in node order); the others keep their place in the node tree.
void SceneImporter::PlaceBones() {
  std::vector<Affine> bind(bones_.size());
  for (size_t b = 0; b < bones_.size(); ++b) bind[b] = nodes_[static_cast<size_t>(bones_[b].node)].global;
  const std::map<std::string, int32_t> byNodeName = BonesByNodeName();
  for (const NodeEntry& entry : nodes_) {
    for (unsigned i = 0; i < entry.node->mNumMeshes; ++i) {
      const aiMesh& mesh = *scene_.mMeshes[entry.node->mMeshes[i]];
      for (unsigned k = 0; k < mesh.mNumBones; ++k) {
        auto found = byNodeName.find(mesh.mBones[k]->mName.C_Str());
        if (found == byNodeName.end() || bones_[static_cast<size_t>(found->second)].bound) continue;
        Bone& bone = bones_[static_cast<size_t>(found->second)];
        bone.bound = true;
        bind[static_cast<size_t>(found->second)] =
            Multiply(entry.global, Inverse(FromAi(mesh.mBones[k]->mOffsetMatrix)));
      }
    }
  }
  for (size_t b = 0; b < bones_.size(); ++b) {
    bones_[b].rigid = RigidPart(bind[b]);
    const int32_t parent = bones_[b].parent;
    bones_[b].local = parent == kNoBone ? bones_[b].rigid
                                        : Multiply(Inverse(bones_[static_cast<size_t>(parent)].rigid), bones_[b].rigid);
  }
}

// The bone of largest weight; vertices without weights go to the bone of
// their mesh's node, or else to the top bone.
int32_t SceneImporter::VertexBone(const aiMesh& mesh, int32_t node, unsigned vertex,
                                  const std::vector<int32_t>& heaviest) const {
  if (bones_.empty()) return kNoBone;
  if (mesh.mNumBones > 0 && heaviest[vertex] != kNoBone) return heaviest[vertex];
  int32_t bone = kNoBone;
  for (int32_t n = node; n >= 0 && bone == kNoBone; n = nodes_[static_cast<size_t>(n)].parent) {
    bone = nodeBone_[static_cast<size_t>(n)];
  }
  return bone == kNoBone ? 0 : bone;
}

std::map<std::string, int32_t> SceneImporter::BonesByNodeName() const {
  std::map<std::string, int32_t> byName;
  for (size_t b = 0; b < bones_.size(); ++b) {
    byName.emplace(nodes_[static_cast<size_t>(bones_[b].node)].node->mName.C_Str(), static_cast<int32_t>(b));
  }
  return byName;
}

// The bone of largest weight on each of the mesh's vertices, or kNoBone.
std::vector<int32_t> HeaviestBones(const aiMesh& mesh, const std::map<std::string, int32_t>& boneByName) {
  std::vector<int32_t> heaviest(mesh.mNumVertices, kNoBone);
  std::vector<float> weight(mesh.mNumVertices, 0.0f);
  for (unsigned k = 0; k < mesh.mNumBones; ++k) {
    const aiBone& bone = *mesh.mBones[k];
    // A bone that names no node has no place in the skeleton; its
    // vertices fall back like unweighted ones.
    const auto found = boneByName.find(bone.mName.C_Str());
    if (found == boneByName.end()) continue;
    const int32_t index = found->second;
    for (unsigned w = 0; w < bone.mNumWeights; ++w) {
      const aiVertexWeight& vw = bone.mWeights[w];
      if (vw.mVertexId >= mesh.mNumVertices) continue;
      // Ties go to the bone that comes first in the skeleton.
      if (vw.mWeight > weight[vw.mVertexId] ||
          (vw.mWeight == weight[vw.mVertexId] && vw.mWeight > 0 && index < heaviest[vw.mVertexId])) {
        weight[vw.mVertexId] = vw.mWeight;
        heaviest[vw.mVertexId] = index;
      }
    }
  }
  return heaviest;
}

void SceneImporter::AppendVertices(const aiMesh& mesh, size_t node, const std::vector<int32_t>& heaviest) {
  const NodeEntry& entry = nodes_[node];
  const Affine normalMatrix = NormalMatrix(entry.global);
  for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
    SourceVertex vertex;
    vertex.position = ApplyPoint(entry.global, FromAi(mesh.mVertices[v]));
    if (mesh.mNormals) vertex.normal = Normalised(ApplyDirection(normalMatrix, FromAi(mesh.mNormals[v])));
    vertex.bone = VertexBone(mesh, static_cast<int32_t>(node), v, heaviest);
    if (mesh.mTextureCoords[0]) {
      vertex.hasUv = true;
      vertex.u = mesh.mTextureCoords[0][v].x;
      vertex.v = mesh.mTextureCoords[0][v].y;
    }
    if (mesh.mColors[0]) {
      const aiColor4D& c = mesh.mColors[0][v];
      vertex.hasColour = true;
      vertex.colour = uint32_t{ColourByte(c.r)} | uint32_t{ColourByte(c.g)} << 8 | uint32_t{ColourByte(c.b)} << 16;
    }
    vertices_.push_back(vertex);
  }
}

void SceneImporter::AppendFaces(const aiMesh& mesh, size_t firstVertex) {
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    if (face.mNumIndices != 3) continue;
    SourceFace out{};
    for (int c = 0; c < 3; ++c) out.corner[c] = static_cast<uint32_t>(firstVertex + face.mIndices[c]);
    out.material = mesh.mMaterialIndex;
    faces_.push_back(out);
  }
}

Status SceneImporter::GatherGeometry() {
  const std::map<std::string, int32_t> boneByName = BonesByNodeName();
  for (size_t n = 0; n < nodes_.size(); ++n) {
    const aiNode& node = *nodes_[n].node;
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
      const aiMesh& mesh = *scene_.mMeshes[node.mMeshes[i]];
      if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
      const size_t firstVertex = vertices_.size();
      AppendVertices(mesh, n, HeaviestBones(mesh, boneByName));
      AppendFaces(mesh, firstVertex);
    }
  }
  if (faces_.empty()) return Fail("has no triangles to convert");
  return Status::Ok();
}

Status SceneImporter::ChooseScale() {
  if (options_.scale != 0) {
    if (!(options_.scale > 0) || !std::isfinite(options_.scale)) {
      return Fail("scale " + FormatFloat(options_.scale) + " is not a positive number");
    }
    scale_ = options_.scale;
    return Status::Ok();
  }
  double largest = 0;
  for (const SourceVertex& v : vertices_) {
    const Vec3d p =
        v.bone == kNoBone ? v.position : ApplyPoint(Inverse(bones_[static_cast<size_t>(v.bone)].rigid), v.position);
    largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  }
  // Bone offsets are stored in the same units and the pose file keeps them
  // in 16 bits too.
  for (const Bone& bone : bones_) {
    for (int k = 0; k < 3; ++k) largest = std::max(largest, std::fabs(bone.local.t[k]));
  }
  scale_ = largest > 0 && std::isfinite(largest) ? kTargetMagnitude / kFixedOne / largest : 1.0;
  scale_ = static_cast<float>(scale_);  // the scale reported is the one applied
  return Status::Ok();
}

// Angles and translations as the skeleton file stores them, and each bone's
// world placement rebuilt from those stored values, so that vertices are put
// into bone space exactly as the converter will take them out of it.
Status SceneImporter::QuantiseBones(SkeletonExport& skeleton) {
  for (size_t b = 0; b < bones_.size(); ++b) {
    Bone& bone = bones_[b];
    SkeletonBone out;
    out.name = bone.name;
    out.parentName = bone.parent == kNoBone ? kRootParentName : bones_[static_cast<size_t>(bone.parent)].name;
    const Vec3d angles = AnglesXYZ(bone.local);
    const double radians[3] = {angles.x, angles.y, angles.z};
    double stored[3];
    for (int k = 0; k < 3; ++k) {
      out.rotation[k] = RadiansToAngle(radians[k]);
      stored[k] = AngleToRadians(out.rotation[k]);
      const double t = RoundSymmetric(bone.local.t[k] * scale_ * kFixedOne);
      if (!(std::fabs(t) < 2147483647.0)) {
        return Fail("bone \"" + PrintableText(bone.name) + "\": its offset does not fit at scale " +
                    FormatFloat(scale_));
      }
      out.translation[k] = TruncateToInt32(t);
    }
    const Vec3d translation{out.translation[0] / kFixedOne, out.translation[1] / kFixedOne,
                            out.translation[2] / kFixedOne};
    const Affine local = FromAnglesXYZ(stored[0], stored[1], stored[2], translation);
    bone.quantised =
        bone.parent == kNoBone ? local : Multiply(bones_[static_cast<size_t>(bone.parent)].quantised, local);
    skeleton.bones.push_back(out);
  }
  return Status::Ok();
}

// Where each source vertex's position and normal went in the model export.
struct VertexTables {
  std::vector<uint32_t> position;     // per source vertex
  std::vector<uint32_t> normal;       // per source vertex
  std::vector<int32_t> positionBone;  // per model position
};

ModelVertex QuantisedNormal(const SourceVertex& v, const std::vector<Affine>& toBone) {
  const bool boned = v.bone != kNoBone;
  const Vec3d n = Normalised(boned ? ApplyDirection(toBone[static_cast<size_t>(v.bone)], v.normal) : v.normal);
  return {TruncateLow16(RoundSymmetric(n.x * kNormalOne)), TruncateLow16(RoundSymmetric(n.y * kNormalOne)),
          TruncateLow16(RoundSymmetric(n.z * kNormalOne))};
}

bool FaceIsSmooth(const SourceVertex* const v[3]) {
  const Vec3d e1{v[2]->position.x - v[0]->position.x, v[2]->position.y - v[0]->position.y,
                 v[2]->position.z - v[0]->position.z};
  const Vec3d e2{v[1]->position.x - v[0]->position.x, v[1]->position.y - v[0]->position.y,
                 v[1]->position.z - v[0]->position.z};
  const Vec3d faceNormal = Normalised(Cross(e1, e2));  // outward, in the input's winding
  bool smooth = false;
  for (int c = 0; c < 3; ++c) {
    const bool hasNormal = Dot(v[c]->normal, v[c]->normal) > 0;
    if (hasNormal && Dot(v[c]->normal, faceNormal) < kFlatCosine) smooth = true;
  }
  // One normal on all three corners is a facet normal (STL stores nothing
  // else), which the converter rebuilds from the winding; some exporters
  // write it reversed.
  if (Dot(v[0]->normal, v[1]->normal) >= kFlatCosine && Dot(v[0]->normal, v[2]->normal) >= kFlatCosine) {
    smooth = false;
  }
  return smooth;
}

// Returns false when the face's uvs span more than one repeat and were clamped.
bool SetFaceTexels(const MaterialTexture& texture, const SourceVertex* const v[3], ModelFace& out) {
  double u[3], texV[3];
  for (int c = 0; c < 3; ++c) u[c] = v[c]->u, texV[c] = v[c]->v;
  const bool wrapped = WrapFaceUv(u, texV);
  for (int c = 0; c < 3; ++c) {
    // The import library puts v = 0 at the image's bottom edge; TIM rows run top down.
    const double flippedV = 1.0 - texV[c];
    out.u[c] = static_cast<uint16_t>(TruncateToInt32(RoundHalfUp(std::clamp(u[c], 0.0, 1.0) * (texture.width - 1))));
    out.v[c] =
        static_cast<uint16_t>(TruncateToInt32(RoundHalfUp(std::clamp(flippedV, 0.0, 1.0) * (texture.height - 1))));
  }
  return wrapped;
}

// Each bone's positions form one slice of the vertex table.
void SliceVertexTable(const std::vector<int32_t>& positionBone, SkeletonExport& skeleton) {
  for (size_t b = 0; b < skeleton.bones.size(); ++b) {
    SkeletonBone& bone = skeleton.bones[b];
    bone.vertexBegin = static_cast<int32_t>(skeleton.vertexTable.size());
    for (size_t p = 0; p < positionBone.size(); ++p) {
      if (positionBone[p] == static_cast<int32_t>(b)) skeleton.vertexTable.push_back(static_cast<int32_t>(p));
    }
    bone.vertexEnd = static_cast<int32_t>(skeleton.vertexTable.size());
  }
}

Status SceneImporter::FixedPosition(const SourceVertex& v, const std::vector<Affine>& toBone,
                                    ModelVertex& position) const {
  const Vec3d scaled{v.position.x * scale_, v.position.y * scale_, v.position.z * scale_};
  const Vec3d p = v.bone != kNoBone ? ApplyPoint(toBone[static_cast<size_t>(v.bone)], scaled) : scaled;
  const double fixed[3] = {RoundSymmetric(p.x * kFixedOne), RoundSymmetric(p.y * kFixedOne),
                           RoundSymmetric(p.z * kFixedOne)};
  for (double c : fixed) {
    if (!FitsInt16(c)) {
      return Fail("a vertex lies " + FormatFloat(c / kFixedOne) + " units out at scale " + FormatFloat(scale_) +
                  ", beyond the 16-bit range at 4 fractional bits; use a "
                  "smaller scale");
    }
  }
  position = {TruncateLow16(fixed[0]), TruncateLow16(fixed[1]), TruncateLow16(fixed[2])};
  return Status::Ok();
}

// Positions are shared by corners with the same bone and fixed-point value.
Status SceneImporter::QuantiseVertices(const std::vector<Affine>& toBone, ModelExport& model,
                                       VertexTables& tables) const {
  std::unordered_map<std::tuple<int32_t, int16_t, int16_t, int16_t>, uint32_t, ExactKeyHash> positionIndex;
  std::unordered_map<std::tuple<int16_t, int16_t, int16_t>, uint32_t, ExactKeyHash> normalIndex;
  positionIndex.reserve(vertices_.size());
  normalIndex.reserve(vertices_.size());
  tables.position.resize(vertices_.size());
  tables.normal.resize(vertices_.size());
  for (size_t i = 0; i < vertices_.size(); ++i) {
    const SourceVertex& v = vertices_[i];
    ModelVertex position;
    if (Status fits = FixedPosition(v, toBone, position); !fits.ok()) return fits;
    auto [at, added] = positionIndex.try_emplace({v.bone, position.x, position.y, position.z},
                                                 static_cast<uint32_t>(model.vertices.size()));
    if (added) {
      model.vertices.push_back(position);
      tables.positionBone.push_back(v.bone);
    }
    tables.position[i] = at->second;
    const ModelVertex normal = QuantisedNormal(v, toBone);
    auto [nat, nadded] =
        normalIndex.try_emplace({normal.x, normal.y, normal.z}, static_cast<uint32_t>(model.normals.size()));
    if (nadded) model.normals.push_back(normal);
    tables.normal[i] = nat->second;
  }
  const size_t limit = bones_.empty() ? kMaxPositions : kMaxSkinnedPositions;
  // Simplification comes later and thins the positions out; the converter's
  // own limit on output vertices then decides. The skeleton file's vertex
  // table keeps the limit for a skinned scene.
  const bool simplified = options_.simplifyAfter && bones_.empty();
  if (model.vertices.size() > limit && !simplified) {
    return Fail("has " + std::to_string(model.vertices.size()) + " distinct vertex positions, more than the " +
                std::to_string(limit) + " that the mesh's vertex indices hold; " +
                SimplifyToFit(static_cast<int64_t>(model.vertices.size()), static_cast<int64_t>(limit)));
  }
  return Status::Ok();
}

void SceneImporter::BuildFaces(const SceneTextures& textures, const VertexTables& tables, ModelExport& model) {
  size_t collapsed = 0;
  size_t clampedUv = 0;
  for (const SourceFace& face : faces_) {
    // The converter takes faces wound clockwise seen from the front.
    const uint32_t corners[3] = {face.corner[0], face.corner[2], face.corner[1]};
    ModelFace out{};
    out.textureIndex = face.material;
    if (!textures.tims.empty() && face.material < textures.materials.size() &&
        textures.materials[face.material].textured) {
      out.textureIndex = textures.materials[face.material].slot;
    }
    for (int c = 0; c < 3; ++c) out.position[c] = tables.position[corners[c]];
    if (out.position[0] == out.position[1] || out.position[1] == out.position[2] ||
        out.position[0] == out.position[2]) {
      ++collapsed;
      continue;
    }
    const SourceVertex* const v[3] = {&vertices_[corners[0]], &vertices_[corners[1]], &vertices_[corners[2]]};
    if (FaceIsSmooth(v)) {
      out.flags |= kFaceSmooth;
      for (int c = 0; c < 3; ++c) out.normal[c] = tables.normal[corners[c]];
    }
    const MaterialTexture* texture =
        face.material < textures.materials.size() ? &textures.materials[face.material] : nullptr;
    if (texture && texture->textured && v[0]->hasUv) {
      out.flags |= kFaceTextured;
      if (!SetFaceTexels(*texture, v, out)) ++clampedUv;
    }
    if (v[0]->hasColour) {
      out.flags |= kFaceColoured;
      for (int c = 0; c < 3; ++c) out.colour[c] = v[c]->colour;
    } else if (texture && texture->coloured && !(out.flags & kFaceTextured)) {
      out.flags |= kFaceColoured;
      for (int c = 0; c < 3; ++c) out.colour[c] = texture->colour;
    }
    model.faces.push_back(out);
  }
  WarnOfFaces(collapsed, clampedUv);
}

void SceneImporter::WarnOfFaces(size_t collapsed, size_t clampedUv) {
  result_.collapsedFaces = collapsed;
  if (collapsed > 0) {
    result_.warnings.push_back(std::to_string(collapsed) + " faces collapse to a line or a point at scale " +
                               FormatFloat(scale_) + " and are left out");
  }
  if (clampedUv > 0) {
    result_.warnings.push_back(std::to_string(clampedUv) +
                               " textured faces span more than one repeat of "
                               "their image; their texture coordinates are clamped to its edge");
  }
}

Status SceneImporter::BuildModel(const SceneTextures& textures, ModelExport& model, SkeletonExport& skeleton) {
  model.coordinateShift = kCoordinateShift;
  std::vector<Affine> toBone(bones_.size());
  for (size_t b = 0; b < bones_.size(); ++b) toBone[b] = Inverse(bones_[b].quantised);
  VertexTables tables;
  if (Status quantised = QuantiseVertices(toBone, model, tables); !quantised.ok()) return quantised;
  BuildFaces(textures, tables, model);
  if (model.faces.empty()) return Fail("has no faces left to convert");
  model.textures = textures.tims;
  SliceVertexTable(tables.positionBone, skeleton);
  return Status::Ok();
}

Status SceneImporter::Run() {
  if (options_.textureDepth != 4 && options_.textureDepth != 8 && options_.textureDepth != 16) {
    return Fail("texture depth " + std::to_string(options_.textureDepth) + " is not 4, 8 or 16");
  }
  if (!IsTextureSize(options_.textureSize)) {
    return Fail("texture size " + std::to_string(options_.textureSize) + " is not a power of two from " +
                std::to_string(kMinTextureSize) + " to " + std::to_string(kMaxTextureSide));
  }
  if (options_.up != 0 && options_.up != 'x' && options_.up != 'y' && options_.up != 'z') {
    return Fail(std::string("up axis '") + options_.up + "' is not x, y or z");
  }
  if (!(options_.creaseDegrees >= 0 && options_.creaseDegrees <= 180)) {
    return Fail("crease angle " + FormatFloat(options_.creaseDegrees) + " is not between 0 and 180 degrees");
  }
  ListNodes();
  CollectBones();
  PlaceBones();
  Status status = GatherGeometry();
  if (status.ok() && !options_.flat) SmoothMissingNormals(vertices_, faces_, options_.creaseDegrees);
  if (status.ok()) status = ChooseScale();
  SkeletonExport skeleton;
  if (status.ok()) status = QuantiseBones(skeleton);
  SceneTextures textures;
  if (status.ok()) {
    std::vector<bool> used(scene_.mNumMaterials, false);
    for (const SourceFace& face : faces_) {
      if (face.material < used.size()) used[face.material] = true;
    }
    status = BuildSceneTextures(scene_, path_, options_.textureDepth, options_.textureSize, used, textures,
                                result_.warnings);
    for (const std::string& file : textures.imageFiles) NoteFileRead(result_.filesRead, file);
  }
  ModelExport model;
  if (status.ok()) status = BuildModel(textures, model, skeleton);
  if (!status.ok()) return status;
  result_.scale = static_cast<float>(scale_);
  result_.model = WriteModelExport(model);
  if (!bones_.empty()) result_.skeleton = WriteSkeletonFile(skeleton);
  return Status::Ok();
}

// The converter reads no motion, so a fault in it (keys past a clip's end,
// as exported B3D characters have) must not refuse the scene: the clips are
// held aside while the rest is validated and prepared, then put back for the
// checks that ask whether the scene moves.
const aiScene* ReadValidated(Assimp::Importer& importer, const std::string& path) {
  aiScene* scene = const_cast<aiScene*>(importer.ReadFile(path, 0));
  if (!scene) return nullptr;
  aiAnimation** animations = std::exchange(scene->mAnimations, nullptr);
  const unsigned count = std::exchange(scene->mNumAnimations, 0u);
  const aiScene* done = importer.ApplyPostProcessing(aiProcess_ValidateDataStructure);
  if (done) {
    done =
        importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType);
  }
  if (done) {
    scene->mAnimations = animations;
    scene->mNumAnimations = count;
    return done;
  }
  for (unsigned i = 0; i < count; ++i) delete animations[i];
  delete[] animations;
  return nullptr;
}

}  // namespace

bool IsImportable(const std::string& path) {
  if (IsNativeExtension(path)) return false;
  Assimp::Importer importer;
  return importer.IsExtensionSupported(LowerExtension(path).c_str());
}

Status ImportScene(const std::string& path, const ImportOptions& options, ImportResult& result) {
  result = {};
  if (Status checked = CheckSceneBeforeImport(path); !checked.ok()) return checked;
  Assimp::Importer importer;
  importer.SetIOHandler(new RecordingIOSystem(result.filesRead, path));  // the importer owns it
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const aiScene* scene = ReadValidated(importer, path);
  if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
    const char* reason = importer.GetErrorString();
    // An allocation the library caught itself is still the import's memory limit.
    if (reason && std::string_view(reason) == "std::bad_alloc") throw std::bad_alloc();
    return Status::Fail(path, std::string("cannot be imported: ") +
                                  (reason && *reason ? PrintableText(reason) : "the scene is incomplete"));
  }
  // The scene is ours to complete with what the import library leaves out.
  std::unique_ptr<aiScene> owned(importer.GetOrphanedScene());
  Status status = RefuseSkeletonOnly(*owned, path);
  if (status.ok()) status = FixImportedScene(path, *owned, result);
  if (status.ok()) status = SceneImporter(*owned, path, options, result).Run();
  if (!status.ok()) result = {};
  return status;
}

}  // namespace stripconv
