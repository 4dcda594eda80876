// MeshBuilder: the output records (vertices, normals, groups, skinning) from the strips.

#include <array>
#include <string>
#include <utility>

#include "math/fixed_point.h"
#include "math/matrix4.h"
#include "mesh/mesh_builder.h"
#include "skeleton/skeleton.h"

namespace stripconv {

namespace {

Vector3 PositionOf(const MeshVertex& v) {
  return Vector3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

using Window = std::array<int32_t, 3>;

// Visits every window (e[j-2], e[j-1], e[j]) of a group's strips in drawing
// order, swap triangles (two equal corners) included, with the parity of j.
template <typename Visit>
void ForEachWindow(const StripSet& strips, int32_t group, Visit visit) {
  for (int32_t s = 0; s < strips.StripCount(group); ++s) {
    const std::vector<int32_t>& e = strips.GetStrip(group, s).vertices;
    // Five entries give windows ending at j = 2, 3 and 4, with odd false, true, false. A strip of
    // fewer than three entries gives none.
    for (size_t j = 2; j < e.size(); ++j) visit(Window{e[j - 2], e[j - 1], e[j]}, j % 2 == 1);
  }
}

// A window's triangle in its model winding: odd windows swap their last two.
Window Wound(Window w, bool odd) {
  // For a strip 4, 5, 6, 7 the first window stays (4, 5, 6) and the second, (5, 6, 7), becomes (5,
  // 7, 6), so both triangles face the same side.
  if (odd) std::swap(w[1], w[2]);
  return w;
}

// Resolves one welded key into a full record. The key's indices are used unchecked and must lie
// inside the two arrays; a key with no normal, as kUnset marks it, gets a fixed one along Y
// instead of a lookup.
MeshVertex OutputVertex(const VertexKey& key, const std::vector<ModelVertex>& positions,
                        const std::vector<ModelVertex>& normals) {
  MeshVertex out{};
  const ModelVertex& p = positions[static_cast<size_t>(key.position)];
  out.x = p.x;
  out.y = p.y;
  out.z = p.z;
  if (key.normal == kUnset) {
    out.nx = 0;
    out.ny = 4096;
    out.nz = 0;
  } else {
    const ModelVertex& n = normals[static_cast<size_t>(key.normal)];
    out.nx = n.x;
    out.ny = n.y;
    out.nz = n.z;
  }
  // The 32 bits are split over two signed fields: 0x11223344 gives 0x1122 in colourHigh and 0x3344
  // in colourLow. Working on the unsigned value keeps the sign bit out of the shift.
  const uint32_t colour = static_cast<uint32_t>(key.colour);
  out.colourHigh = static_cast<int16_t>(static_cast<uint16_t>(colour >> 16));
  out.colourLow = static_cast<int16_t>(static_cast<uint16_t>(colour & 0xFFFF));
  return out;
}

// Fills a group's record except for stripOffset, which is known only once WriteStrips reaches the
// group. The strip count is tested before it is narrowed to 16 bits, where a larger count would
// change value unnoticed.
Status MakeGroupRecord(const StripSet& strips, int32_t g, const std::string& displayName, GroupRecord& record) {
  const int32_t textureIndex = strips.GroupTextureIndex(g);
  const int32_t materialFlags = strips.GroupMaterialFlags(g);
  const int32_t stripCount = strips.StripCount(g);
  if (stripCount > kMaxGroupStrips) {
    return Status::Fail(displayName, "material group " + std::to_string(g) + " has " + std::to_string(stripCount) +
                                         " strips, more than the " + std::to_string(kMaxGroupStrips) +
                                         " a group holds");
  }
  record.materialFlags = static_cast<int16_t>(static_cast<uint16_t>(materialFlags));
  record.textureIndex = textureIndex;
  record.stripCount = static_cast<int16_t>(stripCount);
  // Without a texture the field keeps the zero that the caller's fresh GroupRecord gave it.
  if (materialFlags & kMaterialTextured) {
    record.textureIndexLow = static_cast<int16_t>(static_cast<uint16_t>(textureIndex));
  }
  return Status::Ok();
}

}  // namespace

// Builds the vertex, group and face normal arrays from vertexKeys_, strips_ and the model. Each
// array is reset first, so a repeated call replaces the earlier output rather than adding to it.
// Output vertex i comes from key i, so the strips' vertex numbers index the result directly.
Status MeshBuilder::AssembleOutput() {
  outputVertices_.assign(vertexKeys_.size(), MeshVertex{});
  for (size_t i = 0; i < vertexKeys_.size(); ++i) {
    outputVertices_[i] = OutputVertex(vertexKeys_[i], model_.Vertices(), model_.Normals());
  }
  // Has to come before the face normals: AddFaceNormal reads outputVertices_, so flat normals
  // follow the turned positions without being turned themselves.
  if (!multiBone_) {
    STRIPCONV_RETURN_IF_ERROR(RotateRigidMesh());
  }

  const int32_t groupCount = strips_->GroupCount();
  groups_.assign(static_cast<size_t>(groupCount), GroupRecord{});
  faceNormals_.clear();
  // WriteStrips walks the groups in this same order and counts face normals as it goes; another
  // order here would give strips the wrong normals.
  for (int32_t g = 0; g < groupCount; ++g) {
    STRIPCONV_RETURN_IF_ERROR(MakeGroupRecord(*strips_, g, model_.DisplayName(), groups_[static_cast<size_t>(g)]));
    if (!(strips_->GroupMaterialFlags(g) & kMaterialSmooth)) AddGroupFaceNormals(g);
  }

  // The shifts are handed over before BuildSkinningData asks the skeleton to pose the vertices.
  skeleton_.SetCoordinateShifts(model_.CoordinateShift(), positionShift_);
  if (multiBone_) {
    if (Skeleton* skeleton = skeleton_.AsSkeleton()) BuildSkinningData(*skeleton);
  }
  return Status::Ok();
}

// A half turn about X with the float nearest to pi, as the renderer expects
// for meshes without bones. -32768 has no positive counterpart; quantisation's
// rounding never produces it for a used vertex, but a wrap here would move the
// vertex across the model, so it is refused rather than trusted.
Status MeshBuilder::RotateRigidMesh() {
  // The whole array is checked before any vertex is turned, so a refusal leaves no half-turned
  // mesh. A half turn about X negates y and z and keeps x, so x needs no test.
  for (size_t i = 0; i < outputVertices_.size(); ++i) {
    const MeshVertex& v = outputVertices_[i];
    if (v.y == -32768 || v.z == -32768) {
      return Status::Fail(model_.DisplayName(), "output vertex " + std::to_string(i) +
                                                    ": a coordinate of -32768 cannot be turned into +32768");
    }
  }
  Matrix4 turn;
  turn.SetRotationX(kPi);
  for (MeshVertex& v : outputVertices_) {
    // Both results are computed from the old record before any field is overwritten, since a
    // turned component can depend on more than one old one.
    const Vector3 p = TransformPoint(turn, PositionOf(v));
    const Vector3 n =
        TransformDirection(turn, Vector3{static_cast<float>(v.nx), static_cast<float>(v.ny), static_cast<float>(v.nz)});
    v.x = RoundLow16(p.x);
    v.y = RoundLow16(p.y);
    v.z = RoundLow16(p.z);
    v.nx = RoundLow16(n.x);
    v.ny = RoundLow16(n.y);
    v.nz = RoundLow16(n.z);
  }
  return Status::Ok();
}

// Adds exactly one normal for each window, degenerate ones too, because WriteStrips advances its
// base by a strip's length less 2. Skipping any would shift the normals of every later triangle.
void MeshBuilder::AddGroupFaceNormals(int32_t group) {
  ForEachWindow(*strips_, group, [this](const Window& w, bool odd) {
    const Window t = Wound(w, odd);
    AddFaceNormal(t[0], t[1], t[2]);
  });
}

void MeshBuilder::AddFaceNormal(int32_t i0, int32_t i1, int32_t i2) {
  // The 64-bit shift keeps the factor positive up to a shift of 31. With normalShift_ 12 a
  // component of 1.0 is stored as 4096.
  const float scale = static_cast<float>(int64_t{1} << (normalShift_ & 31));
  const Vector3 p0 = PositionOf(outputVertices_[static_cast<size_t>(i0)]);
  const Vector3 p1 = PositionOf(outputVertices_[static_cast<size_t>(i1)]);
  const Vector3 p2 = PositionOf(outputVertices_[static_cast<size_t>(i2)]);
  // Both edges start at the middle corner, so the winding decides the sign: corners (1,0,0),
  // (0,0,0), (0,1,0) give (0,0,1), and the opposite order gives (0,0,-1).
  Vector3 n = p0.Subtract(p1).Cross(p2.Subtract(p1));
  n.Normalise();  // a zero cross product gives NaN, which converts to 0
  FaceNormal record{};
  record.nx = TruncateLow16(static_cast<double>(n.x) * scale);
  record.ny = TruncateLow16(static_cast<double>(n.y) * scale);
  record.nz = TruncateLow16(static_cast<double>(n.z) * scale);
  faceNormals_.push_back(record);
}

// Smooth normals from the posed positions and the per-bone vertex sets, for
// the pose file; nothing of this goes into the mesh file.
void MeshBuilder::BuildSkinningData(Skeleton& skeleton) {
  const size_t vertexCount = outputVertices_.size();
  std::vector<Vector3> posed(vertexCount, Vector3{0, 0, 0});
  std::vector<Vector3> normals(vertexCount);
  skeleton.PoseVertices(outputVertices_, posed);
  for (Vector3& n : normals) n.SetZero();
  const int32_t groupCount = strips_->GroupCount();
  for (int32_t g = 0; g < groupCount; ++g) {
    if (strips_->GroupMaterialFlags(g) & kMaterialSmooth) AccumulateGroupNormals(g, posed, normals);
  }
  // Each sum holds unit normals, so a large triangle counts no more than a small one: (1,0,0) and
  // (0,1,0) add up to (1,1,0) and end as about (0.71, 0.71, 0).
  for (Vector3& n : normals) n.Normalise();
  skeleton.KeepVertexNormals(static_cast<int32_t>(vertexCount), normals.data());

  const int32_t boneCount = skeleton.BoneCount();
  std::vector<TripleTable> boneTables;
  boneTables.reserve(static_cast<size_t>(boneCount));
  // One table for each bone, in bone order, so that a bone number is its table's index.
  for (int32_t b = 0; b < boneCount; ++b) boneTables.emplace_back(0);
  for (int32_t g = 0; g < groupCount; ++g) {
    if (strips_->GroupMaterialFlags(g) & kMaterialSmooth) CollectBoneVertexSets(g, skeleton, boneTables);
  }
  std::vector<int32_t> list;
  for (int32_t b = 0; b < boneCount; ++b) {
    list.clear();
    // Only the first cell of a key carries a vertex; CollectBoneVertexSets leaves the others as
    // ClearKey set them.
    for (const TripleKey& entry : boneTables[static_cast<size_t>(b)].Export()) list.push_back(entry[0]);
    skeleton.SetBoneVertexList(b, static_cast<int32_t>(list.size()), list.data());
  }
}

static Vector3 UnitFaceNormal(const Window& t, const std::vector<Vector3>& p) {
  // A swap triangle has no area and contributes a zero vector, which leaves the sums of its
  // corners unchanged.
  if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) return Vector3{0, 0, 0};
  const Vector3& p1 = p[static_cast<size_t>(t[1])];
  Vector3 n = p[static_cast<size_t>(t[0])].Subtract(p1).Cross(p[static_cast<size_t>(t[2])].Subtract(p1));
  n.Normalise();
  return n;
}

void MeshBuilder::AccumulateGroupNormals(int32_t group, const std::vector<Vector3>& posed,
                                         std::vector<Vector3>& normals) const {
  ForEachWindow(*strips_, group, [&](const Window& w, bool odd) {
    const Vector3 f = UnitFaceNormal(Wound(w, odd), posed);
    // The winding matters for the normal only, so the unswapped window serves for the three
    // corners.
    for (int32_t corner : w) normals[static_cast<size_t>(corner)].Add(f);
  });
}

void MeshBuilder::CollectBoneVertexSets(int32_t group, const Skeleton& skeleton,
                                        std::vector<TripleTable>& boneTables) const {
  // Insertion order decides the lists' order, so windows go in strip order.
  ForEachWindow(*strips_, group, [&](const Window& w, bool) {
    // The bone of each corner receives all three corners, not just its own. If 4 belongs to bone 0
    // and 5 and 6 to bone 1, window (4, 5, 6) puts 4, 5 and 6 in both tables. Bone 1 is visited
    // twice, but FindOrAdd keeps one entry for each vertex.
    for (int32_t entry : w) {
      const int32_t bone = skeleton.BoneOfOutputVertex(entry);
      if (bone < 0) continue;  // every output vertex lies in a bone's range
      TripleTable& table = boneTables[static_cast<size_t>(bone)];
      TripleKey key;
      // The unused cells must be equal in all keys, or the same vertex would be entered more than
      // once.
      TripleTable::ClearKey(key);
      for (int32_t corner : w) {
        key[0] = corner;
        table.FindOrAdd(key);
      }
    }
  });
}

}  // namespace stripconv
