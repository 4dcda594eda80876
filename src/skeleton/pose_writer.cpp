// The pose file: per bone its angles, quaternion, scaled translation, output
// vertex range and links; then per bone the normals of its vertices in bone
// space; then the output vertices that are not exclusive to one bone.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "math/fixed_point.h"
#include "skeleton/skeleton.h"

namespace stripconv {

namespace {

// Writes a loaded skeleton as a pose file, in the layout that ReadPoseFile reads. WritePose first
// has CheckPoseFits refuse counts, ranges, translations and lists that the file cannot hold, so
// the later steps narrow these values and index normals without testing again. Bone records are
// built in one zeroed buffer, while normals are streamed bone by bone. One ListMembership decides
// which vertices are shared, which keeps counts, sections and the final list in agreement. Shifts,
// vertex ranges, normals and vertex lists must be set before the call.
constexpr double kSharedNormalScale = 2048.0;
// A component of 1.0 becomes 4096 here and 2048 in the shared section, so an int16 holds
// components below 8 here and below 16 there.
constexpr double kExclusiveNormalScale = 4096.0;

// The int32's low 16 bits, as the int16 fields store indices and counts.
int16_t Low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

void Put16(uint8_t* record, size_t offset, int16_t value) { std::memcpy(record + offset, &value, sizeof value); }

// A large double can have over 300 digits before the point. snprintf cuts the text at 63
// characters instead of overrunning the buffer.
std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", TruncateFinite(v));
  return text;
}

// A finite value beyond an int16 field is refused; non-finite values are
// written as 0 by the conversions.
bool Representable(double v) { return !std::isfinite(v) || FitsInt16(v); }

// The fit check and the record writer both call this, so the value tested is the one written. A
// translation of 5 at scale 0.5 gives 2.5 + 0.5 = 3.
double ScaledTranslation(int32_t t, float scale) { return double(t) * double(scale) + 0.5; }

// How many kept lists hold each vertex, answered from one sorted copy.
class ListMembership {
 public:
  // The lists are merged and lose their bone: {1, 2} and {2, 3} become 1, 2, 2, 3, where equal
  // entries lie side by side.
  explicit ListMembership(const std::vector<std::vector<int32_t>>& lists) {
    for (const auto& list : lists) entries_.insert(entries_.end(), list.begin(), list.end());
    std::sort(entries_.begin(), entries_.end());
  }
  // Counts entries equal to vertex. In the lists {1, 2} and {2, 3}, vertex 2 gives 2, vertex 1
  // gives 1, and vertex 5, which is in neither, gives 0.
  int64_t CountBonesUsing(int32_t vertex) const {
    const auto range = std::equal_range(entries_.begin(), entries_.end(), vertex);
    return range.second - range.first;
  }

 private:
  std::vector<int32_t> entries_;
};

}  // namespace

// The rotation is the product x, y, z, as in BoneLocalMatrix, so quaternion and matrices describe
// the same pose. The file wants w last while q starts with it, so q[0] goes to out[3]. An identity
// quaternion is stored as 0, 0, 0, 4096.
void BoneRotationQuaternion(const int16_t angles[3], int16_t out[4]) {
  Matrix4 x, y, z;
  x.SetRotationX(AngleToRadians(angles[0]));
  y.SetRotationY(AngleToRadians(angles[1]));
  z.SetRotationZ(AngleToRadians(angles[2]));
  float q[4];  // w, x, y, z
  MatrixToQuaternion(x.Multiply(y).Multiply(z), q);
  out[0] = RoundLow16(double(q[1]) * 4096.0);
  out[1] = RoundLow16(double(q[2]) * 4096.0);
  out[2] = RoundLow16(double(q[3]) * 4096.0);
  out[3] = RoundLow16(double(q[0]) * 4096.0);
}

Status Skeleton::CheckPoseFits(const std::string& poseFile) const {
  if (BoneCount() > kMaxPoseBones) {
    return Status::Fail(poseFile, "the skeleton has " + std::to_string(BoneCount()) +
                                      " bones; the pose file holds at most " + std::to_string(kMaxPoseBones));
  }
  // The normals and the bone ranges can each reach further than the other, so the limit is tested
  // against the larger.
  int64_t vertexCount = static_cast<int64_t>(normals_.size());
  for (const BoneRecord& bone : bones_) vertexCount = std::max<int64_t>(vertexCount, bone.vertexEnd);
  if (vertexCount > kMaxPoseVertices) {
    return Status::Fail(poseFile, "the mesh has " + std::to_string(vertexCount) +
                                      " output vertices; the pose file holds at most " +
                                      std::to_string(kMaxPoseVertices));
  }
  static const char* const kAxis[3] = {"x", "y", "z"};
  for (const BoneRecord& bone : bones_) {
    // Low16 would turn a negative start into a large index, -1 into 65535, so such a range is
    // refused. An empty range, with begin equal to end, passes.
    if (bone.vertexBegin < 0 || bone.vertexEnd < bone.vertexBegin) {
      return Status::Fail(poseFile, "bone " + QuotedBoneName(bone.name) + ": output vertex range " +
                                        std::to_string(bone.vertexBegin) + " to " + std::to_string(bone.vertexEnd) +
                                        " is not valid");
    }
    for (int k = 0; k < 3; ++k) {
      const double value = ScaledTranslation(bone.translation[k], translationScale_);
      if (!Representable(value)) {
        return Status::Fail(poseFile, "bone " + QuotedBoneName(bone.name) + ": translation " + kAxis[k] + " " +
                                          std::to_string(bone.translation[k]) + " becomes " + Number(value) +
                                          " in output units, beyond a 16-bit field");
      }
    }
  }
  for (size_t b = 0; b < boneVertexLists_.size(); ++b) {
    const std::vector<int32_t>& list = boneVertexLists_[b];
    if (list.size() > static_cast<size_t>(kMaxPoseVertices)) {
      return Status::Fail(poseFile, "bone " + QuotedBoneName(bones_[b].name) + ": " + std::to_string(list.size()) +
                                        " listed vertices; the pose file holds at most " +
                                        std::to_string(kMaxPoseVertices));
    }
    // WriteBoneNormals uses these values as indices into normals_ without a test of its own.
    for (int32_t e : list) {
      if (e < 0 || static_cast<size_t>(e) >= normals_.size()) {
        return Status::Fail(poseFile, "bone " + QuotedBoneName(bones_[b].name) + ": listed vertex " +
                                          std::to_string(e) + " has no kept normal (there are " +
                                          std::to_string(normals_.size()) + ")");
      }
    }
  }
  return Status::Ok();
}

// The fit check comes before the first write, so a skeleton it refuses adds no bytes. Normals are
// range-checked only as they are written, so a failure there comes after the header and records
// have gone to the writer.
Status Skeleton::WritePose(BinaryFileWriter& writer) {
  STRIPCONV_RETURN_IF_ERROR(CheckPoseFits(writer.Path()));
  writer.WriteI32(BoneCount());
  writer.WriteI32(modelShift_);
  STRIPCONV_RETURN_IF_ERROR(WriteBoneRecords(writer));
  return WriteBoneNormals(writer);
}

Status Skeleton::WriteBoneRecords(BinaryFileWriter& writer) const {
  std::vector<uint8_t> records(kPoseBoneRecordSize * bones_.size(), 0);
  for (size_t i = 0; i < bones_.size(); ++i) {
    const BoneRecord& bone = bones_[i];
    uint8_t* r = records.data() + i * kPoseBoneRecordSize;
    std::memcpy(r, bone.name, sizeof bone.name);  // zero-filled after the terminator
    for (int k = 0; k < 4; ++k) Put16(r, 32 + 2 * k, bone.rotation[k]);
    int16_t quaternion[4];
    // Four angle values are stored above, but the quaternion is made from the first three.
    BoneRotationQuaternion(bone.rotation, quaternion);
    for (int k = 0; k < 4; ++k) Put16(r, 40 + 2 * k, quaternion[k]);
    for (int k = 0; k < 3; ++k) {
      Put16(r, 48 + 2 * k, TruncateLow16(ScaledTranslation(bone.translation[k], translationScale_)));
    }
    // Bytes 54 and 55 stay 0. Index 0 is the root, nobody's child or sibling,
    // so 0 can stand for "no link".
    Put16(r, 56, Low16(bone.vertexBegin));
    Put16(r, 58, Low16(bone.vertexEnd));
    Put16(r, 60, Low16(bone.firstChild == kNoBone ? 0 : bone.firstChild));
    Put16(r, 62, Low16(bone.nextSibling == kNoBone ? 0 : bone.nextSibling));
  }
  writer.Write(records.data(), records.size());
  return Status::Ok();
}

Status Skeleton::WriteBoneNormals(BinaryFileWriter& writer) const {
  const std::vector<Matrix4> world = WorldMatrices();
  const ListMembership membership(boneVertexLists_);
  const std::string& file = writer.Path();

  for (size_t i = 0; i < bones_.size(); ++i) {
    // The transpose of a rotation is its inverse: normals into bone space.
    Matrix4 inverse;
    world[i].TransposeInto(inverse);
    const std::vector<int32_t>& list = boneVertexLists_[i];
    // The shared normals must come first, because the reader tells the two lists apart by their
    // order alone.
    for (const bool shared : {true, false}) {
      const double scale = shared ? kSharedNormalScale : kExclusiveNormalScale;
      int32_t count = 0;
      // The bool adds 1 for each vertex of the current kind. The loop below must use the same
      // test, or the count would not match the entries after it. A vertex from this list has at
      // least one entry, so != 1 means two or more.
      for (int32_t e : list) count += (membership.CountBonesUsing(e) != 1) == shared;
      writer.WriteI16(Low16(count));
      for (int32_t e : list) {
        if ((membership.CountBonesUsing(e) != 1) != shared) continue;
        const Vector3 n = TransformDirection(inverse, normals_[static_cast<size_t>(e)]);
        const double components[3] = {double(n.x) * scale, double(n.y) * scale, double(n.z) * scale};
        for (const double c : components) {
          if (!Representable(c)) {
            return Status::Fail(file, "bone " + QuotedBoneName(bones_[i].name) + ": normal of vertex " +
                                          std::to_string(e) + " becomes " + Number(c) + ", beyond a 16-bit field");
          }
          writer.WriteI16(TruncateLow16(c));
        }
        // The index closes the 8-byte entry. Indices above 32767 keep their bits and read back as
        // uint16_t: 40000 is stored as -25536.
        writer.WriteI16(Low16(e));
      }
    }
  }

  std::vector<int16_t> sharedVertices;
  for (size_t v = 0; v < normals_.size(); ++v) {
    // Going up through v gives the ascending order the reader demands. Vertices with no entry are
    // included: with the lists {0, 1} and {1, 2} and four normals, this collects 1 and 3.
    if (membership.CountBonesUsing(static_cast<int32_t>(v)) != 1) {
      sharedVertices.push_back(Low16(static_cast<int32_t>(v)));
    }
  }
  writer.WriteI16(Low16(static_cast<int32_t>(sharedVertices.size())));
  for (int16_t v : sharedVertices) writer.WriteI16(v);
  return Status::Ok();
}

}  // namespace stripconv
