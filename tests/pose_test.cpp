/*
 * Checks the bytes Skeleton writes as a pose file against values worked out by hand. A rig is
 * built as a fixture and loaded, then given its coordinate shifts, vertex ranges and, where
 * normals matter, the kept normals and per-bone vertex lists; WritePose comes last because it
 * draws on all of these. Expected sections are assembled with the same little Put helpers, or
 * single fields are read at fixed offsets. The last test covers values that 16-bit fields cannot
 * hold.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "sample_model/fixture_writer.h"
#include "skeleton/skeleton.h"

namespace stripconv {
namespace {

using fixtures::BoneFixture;
using fixtures::Bytes;
using fixtures::GetI16;
using fixtures::PutI16;
using fixtures::PutI32;
using fixtures::SkeletonFixture;

// Size of the header, two 32-bit integers; the 64-byte bone records start here.
constexpr size_t kRecords = 8;

// Rotation and translation keep the fixture's defaults. The parent "Root Node" marks a top bone.
BoneFixture Bone(const std::string& name, const std::string& parent) {
  BoneFixture bone;
  bone.name = name;
  bone.parentName = parent;
  return bone;
}

// Checks with EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used
// in a function that returns one.
Skeleton Load(const std::vector<BoneFixture>& bones) {
  SkeletonFixture fixture;
  fixture.bones = bones;
  Skeleton skeleton;
  const Status status = skeleton.LoadBytes(fixture.Build(), "rig.skl");
  EXPECT_TRUE(status.ok()) << status.ToString();
  return skeleton;
}

Bytes Write(Skeleton& skeleton) {
  BinaryFileWriter writer("out.dbp");
  const Status status = skeleton.WritePose(writer);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return writer.Bytes();
}

// One entry takes 8 bytes: three components, then the vertex they belong to.
void PutNormal(Bytes& out, int16_t x, int16_t y, int16_t z, int16_t vertex) {
  for (int16_t v : {x, y, z, vertex}) PutI16(out, v);
}

TEST(Pose, QuaternionFigures) {
  struct Case {
    int16_t angles[3];
    int16_t quaternion[4];  // x, y, z, w
  };
  // Angles count 4096 to a turn and quaternions use 4096 for 1. For 1024, a quarter turn, the half
  // angle is 45 degrees: 0.70711 * 4096 = 2896.3, plus 0.5 truncates to 2896. The negative angle
  // gives -2896.3 + 0.5 = -2895.8, hence -2895.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0, 4096}},
      {{1024, 0, 0}, {2896, 0, 0, 2896}},
      // Adding 0.5 before truncating moves negative values toward zero.
      {{-1024, 0, 0}, {-2895, 0, 0, 2896}},
      // X before Y: the product Y * X would give a negative z.
      {{512, 512, 0}, {1448, 1448, 600, 3496}},
      {{0, 0, 2048}, {0, 0, 4096, 0}},
  };
  for (const Case& c : cases) {
    int16_t q[4];
    BoneRotationQuaternion(c.angles, q);
    EXPECT_EQ(std::vector<int16_t>(q, q + 4), std::vector<int16_t>(c.quaternion, c.quaternion + 4))
        << c.angles[0] << " " << c.angles[1] << " " << c.angles[2];
  }
}

TEST(Pose, OneBoneFileIsSeventyEightBytes) {
  BoneFixture hips = Bone("Hips", "Root Node");
  hips.rotation[3] = 77;  // carried unread
  hips.translation[0] = 100;
  hips.translation[1] = -100;
  hips.translation[2] = 7;
  Skeleton skeleton = Load({hips});
  // The arguments are bone, first vertex and count, while the record stores first and end: 0 and
  // 3. Without kept normals these three vertices do not enter the shared list.
  skeleton.SetBoneVertexRange(0, 0, 3);
  // The factor is 2 to the power 4 - 8. The first shift also goes into the header, as the 8 below.
  skeleton.SetCoordinateShifts(8, 4);  // translations times 0.0625

  Bytes expected;
  PutI32(expected, 1);
  PutI32(expected, 8);
  const char name[32] = "Hips";  // zero-filled after the terminator
  expected.insert(expected.end(), name, name + 32);
  for (int16_t v : {0, 0, 0, 77}) PutI16(expected, v);    // angles
  for (int16_t v : {0, 0, 0, 4096}) PutI16(expected, v);  // quaternion
  for (int16_t v : {6, -5, 0, 0}) PutI16(expected, v);    // 6.75, -5.75, 0.9375; reserved
  for (int16_t v : {0, 3, 0, 0}) PutI16(expected, v);     // range, no links
  for (int16_t v : {0, 0, 0}) PutI16(expected, v);        // no normals, no shared vertices
  ASSERT_EQ(expected.size(), 78u);
  EXPECT_EQ(Write(skeleton), expected);
}

TEST(Pose, RecordsCarryHierarchyLinks) {
  // The input lists children before parents; the records come out depth first as Hips, Leg, Spine,
  // Neck.
  Skeleton skeleton =
      Load({Bone("Leg", "Hips"), Bone("Neck", "Spine"), Bone("Spine", "Hips"), Bone("Hips", "Root Node")});
  skeleton.SetCoordinateShifts(4, 4);
  for (int32_t b = 0; b < 4; ++b) skeleton.SetBoneVertexRange(b, 0, 0);
  const Bytes bytes = Write(skeleton);
  // Each bone adds two zero counts, 4 bytes, and the empty shared list adds 2.
  ASSERT_EQ(bytes.size(), kRecords + 4 * 64 + 4 * 4 + 2);
  // Links are record numbers, and 0 means none, which is unambiguous because record 0 is the root
  // and is nobody's child or sibling. Hips points to Leg (1), Leg to its sibling Spine (2), Spine
  // to Neck (3).
  const int16_t firstChild[] = {1, 0, 3, 0};
  const int16_t nextSibling[] = {0, 2, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(GetI16(bytes, kRecords + 64 * i + 60), firstChild[i]) << i;
    EXPECT_EQ(GetI16(bytes, kRecords + 64 * i + 62), nextSibling[i]) << i;
  }
}

TEST(Pose, NormalSectionsSplitSharedAndExclusiveVertices) {
  Skeleton skeleton = Load({Bone("Hips", "Root Node"), Bone("Arm", "Hips")});
  skeleton.SetCoordinateShifts(4, 4);
  skeleton.SetBoneVertexRange(0, 0, 3);
  skeleton.SetBoneVertexRange(1, 3, 2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Vertices 3 and 4 have normals that are not finite; they keep their entries, but as zero
  // vectors, so counts and indices stay right.
  const Vector3 normals[5] = {{0, 1, 0}, {-0.70710677f, 0, 0.70710677f}, {0, 1, 0}, {nan, 1, 0}, {inf, 0, 0}};
  skeleton.KeepVertexNormals(5, normals);
  // The lists, not the ranges, decide what is shared: 2 and 4 are in both lists although each lies
  // in one bone's range.
  const int32_t hips[] = {0, 1, 2, 4};
  const int32_t arm[] = {2, 3, 4};
  skeleton.SetBoneVertexList(0, 4, hips);
  skeleton.SetBoneVertexList(1, 3, arm);

  Bytes expected;
  PutI16(expected, 2);  // Hips, shared at 2048
  PutNormal(expected, 0, 2048, 0, 2);
  PutNormal(expected, 0, 0, 0, 4);  // not finite
  PutI16(expected, 2);              // exclusive at 4096, truncated toward zero
  PutNormal(expected, 0, 4096, 0, 0);
  // 0.70710677 * 4096 = 2896.3 is truncated without the added 0.5 that quaternions get, so both
  // signs give 2896.
  PutNormal(expected, -2896, 0, 2896, 1);
  PutI16(expected, 2);  // Arm, shared
  PutNormal(expected, 0, 2048, 0, 2);
  PutNormal(expected, 0, 0, 0, 4);
  PutI16(expected, 1);
  PutNormal(expected, 0, 0, 0, 3);  // not finite
  PutI16(expected, 2);              // vertices in two lists
  PutI16(expected, 2);
  PutI16(expected, 4);

  const Bytes bytes = Write(skeleton);
  ASSERT_EQ(bytes.size(), kRecords + 2 * 64 + expected.size());
  EXPECT_EQ(Bytes(bytes.begin() + kRecords + 2 * 64, bytes.end()), expected);
}

TEST(Pose, SharedListHoldsVerticesInNoList) {
  Skeleton skeleton = Load({Bone("Hips", "Root Node"), Bone("Arm", "Hips")});
  skeleton.SetCoordinateShifts(4, 4);
  skeleton.SetBoneVertexRange(0, 0, 2);
  skeleton.SetBoneVertexRange(1, 2, 2);
  const Vector3 normals[4] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  skeleton.KeepVertexNormals(4, normals);
  // Vertices 1 and 3 are in the ranges but in no list. The shared list takes them as well as
  // vertices held by several bones; only those in exactly one list stay out.
  const int32_t hips[] = {0};
  const int32_t arm[] = {2};
  skeleton.SetBoneVertexList(0, 1, hips);
  skeleton.SetBoneVertexList(1, 1, arm);
  const Bytes bytes = Write(skeleton);
  // The list ends the file: a count and two vertices, 6 bytes.
  const size_t shared = bytes.size() - 6;
  EXPECT_EQ(GetI16(bytes, shared), 2);
  EXPECT_EQ(GetI16(bytes, shared + 2), 1);
  EXPECT_EQ(GetI16(bytes, shared + 4), 3);
}

// Normals go into each bone's space by the inverse of its world rotation,
// which a child inherits from its parent.
TEST(Pose, NormalsTurnIntoBoneSpace) {
  BoneFixture hips = Bone("Hips", "Root Node");
  hips.rotation[2] = 1024;     // a quarter turn about Z
  hips.translation[0] = 5000;  // does not move normals
  Skeleton skeleton = Load({hips, Bone("Arm", "Hips")});
  skeleton.SetCoordinateShifts(4, 4);
  skeleton.SetBoneVertexRange(0, 0, 1);
  skeleton.SetBoneVertexRange(1, 1, 1);
  const Vector3 normals[2] = {{1, 0, 0}, {1, 0, 0}};
  skeleton.KeepVertexNormals(2, normals);
  const int32_t hipsList[] = {0};
  const int32_t armList[] = {1};
  skeleton.SetBoneVertexList(0, 1, hipsList);
  skeleton.SetBoneVertexList(1, 1, armList);

  Bytes expected;
  PutI16(expected, 0);
  PutI16(expected, 1);
  // Hips turns +X onto +Y, so the inverse takes the normal (1, 0, 0) to (0, -1, 0), which is -4096
  // on y.
  PutNormal(expected, 0, -4096, 0, 0);
  PutI16(expected, 0);
  PutI16(expected, 1);
  // Arm has no rotation of its own, yet gets the same result through Hips.
  PutNormal(expected, 0, -4096, 0, 1);
  PutI16(expected, 0);
  const Bytes bytes = Write(skeleton);
  EXPECT_EQ(Bytes(bytes.begin() + kRecords + 2 * 64, bytes.end()), expected);
}

TEST(Pose, RefusesWhatInt16FieldsCannotHold) {
  struct Case {
    const char* what;
    int32_t translation;
    int32_t vertexCount;
    const char* message;
  };
  // With a factor of 1, only the 0.5 and the truncation act: -32770 + 0.5 = -32769.5 becomes
  // -32769, one below the int16 minimum.
  const Case cases[] = {
      {"translation", 40000, 3, "bone \"Hips\": translation x 40000 becomes 40000 in output units"},
      {"negative translation", -32770, 3, "translation x -32770 becomes -32769"},
      {"vertex count", 0, 32769, "the mesh has 32769 output vertices; the pose file holds at most 32768"},
  };
  for (const Case& c : cases) {
    BoneFixture hips = Bone("Hips", "Root Node");
    hips.translation[0] = c.translation;
    Skeleton skeleton = Load({hips});
    skeleton.SetCoordinateShifts(4, 4);
    skeleton.SetBoneVertexRange(0, 0, c.vertexCount);
    BinaryFileWriter writer("out.dbp");
    const Status status = skeleton.WritePose(writer);
    EXPECT_FALSE(status.ok()) << c.what;
    EXPECT_EQ(status.file, "out.dbp") << c.what;
    EXPECT_NE(status.message.find(c.message), std::string::npos) << c.what << ": " << status.message;
  }

  // The limits themselves are accepted: 32768 vertices, and -32769 rounds to -32768.
  BoneFixture hips = Bone("Hips", "Root Node");
  // -32769 + 0.5 = -32768.5 truncates to -32768, which just fits.
  hips.translation[0] = -32769;
  Skeleton skeleton = Load({hips});
  skeleton.SetCoordinateShifts(4, 4);
  skeleton.SetBoneVertexRange(0, 0, 32768);
  const Bytes bytes = Write(skeleton);
  EXPECT_EQ(GetI16(bytes, kRecords + 48), -32768);
  // The range's end has to be read unsigned; as int16 the same bits would be -32768.
  EXPECT_EQ(fixtures::GetU16(bytes, kRecords + 58), 32768);
}

}  // namespace
}  // namespace stripconv
