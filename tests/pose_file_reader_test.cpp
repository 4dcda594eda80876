/*
 * Builds small pose files in memory, some sound and some damaged, and runs them through
 * ReadPoseFile. SamplePose is the common starting point: the malformed cases change its fields
 * before Build, while the damaged counts and the truncations work on the built bytes. A good file
 * must come back field by field, with depths derived from its links; a bad one must fail, and
 * where a message is checked it must name the broken rule. The tests share no state, since each
 * builds its own copy.
 */
#include "skeleton/pose_file_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "fixtures/pose_file_fixture.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::PoseBoneFixture;
using fixtures::PoseFileFixture;

// Hips -> Leg, Spine; Spine -> Neck. Vertex 2 lies between Hips and Leg,
// vertex 5 between Spine and Neck; vertex 6 is in no list.
PoseFileFixture SamplePose() {
  // Bones stand in depth-first order. The two numbers after the vertex range are first child and
  // next sibling, with 0 for none: Leg's 0, 2 means no child and Spine next. Normal entries read
  // nx, ny, nz, vertex; a vertex held by two bones has length 2048 in each, one held by a single
  // bone 4096.
  PoseFileFixture pose;
  PoseBoneFixture hips{"Hips", {0, 0, 0, 0}, {0, 0, 0, 4096}, {10, -20, 30}, 0, 2, 1, 0, {}, {}};
  hips.exclusive = {{0, 4096, 0, 0}, {0, 0, 4096, 1}};
  hips.shared = {{2048, 0, 0, 2}};
  PoseBoneFixture leg{"Leg", {1024, 0, 0, 7}, {2896, 0, 0, 2896}, {0, -5, 0}, 2, 4, 0, 2, {}, {}};
  leg.shared = {{0, 2048, 0, 2}};
  leg.exclusive = {{0, -4096, 0, 3}};
  PoseBoneFixture spine{"Spine", {}, {0, 0, 0, 4096}, {0, 6, 0}, 4, 5, 3, 0, {}, {}};
  spine.exclusive = {{4096, 0, 0, 4}};
  spine.shared = {{0, 0, 2048, 5}};
  PoseBoneFixture neck{"Neck", {}, {0, 0, 0, 4096}, {0, 3, 0}, 5, 7, 0, 0, {}, {}};
  neck.shared = {{0, 0, -2048, 5}};
  pose.bones = {hips, leg, spine, neck};
  // Vertex 6 is inside Neck's range, 5 up to but not including 7, yet in neither kind of normal
  // list, so it is listed here beside 2 and 5.
  pose.sharedVertices = {2, 5, 6};
  return pose;
}

// The name given here must come back in the file field of a failed status.
Status Read(const Bytes& bytes, PoseFileContents& out) {
  return ReadPoseFile(bytes.data(), bytes.size(), "p.dbp", out);
}

TEST(PoseFileReader, ReadsRecordsNormalsAndSharedList) {
  const Bytes bytes = SamplePose().Build();
  PoseFileContents pose;
  ASSERT_TRUE(Read(bytes, pose).ok()) << Read(bytes, pose).ToString();
  EXPECT_EQ(pose.boneCount, 4);
  EXPECT_EQ(pose.modelShift, 4);
  ASSERT_EQ(pose.bones.size(), 4u);
  EXPECT_EQ(pose.bones[1].name, "Leg");
  EXPECT_EQ(pose.bones[1].rotation, (std::array<int16_t, 4>{1024, 0, 0, 7}));
  EXPECT_EQ(pose.bones[1].quaternion, (std::array<int16_t, 4>{2896, 0, 0, 2896}));
  EXPECT_EQ(pose.bones[0].translation, (std::array<int16_t, 3>{10, -20, 30}));
  EXPECT_EQ(pose.bones[3].vertexBegin, 5);
  EXPECT_EQ(pose.bones[3].vertexEnd, 7);
  EXPECT_EQ(pose.bones[2].firstChild, 3);
  EXPECT_EQ(pose.bones[1].nextSibling, 2);
  EXPECT_EQ(PoseBoneDepths(pose), (std::vector<int32_t>{0, 1, 1, 2}));

  ASSERT_EQ(pose.normals.size(), 4u);
  // The first normal section follows the 8-byte header and four 64-byte records, at byte 264.
  EXPECT_EQ(pose.normals[0].offset, 8u + 4 * 64);
  ASSERT_EQ(pose.normals[0].exclusive.size(), 2u);
  EXPECT_EQ(pose.normals[0].exclusive[1].nz, 4096);
  EXPECT_EQ(pose.normals[0].exclusive[1].vertex, 1);
  EXPECT_EQ(pose.normals[1].exclusive[0].ny, -4096);
  EXPECT_EQ(pose.normals[3].shared[0].vertex, 5);
  EXPECT_EQ(pose.sharedVertices, (std::vector<uint16_t>{2, 5, 6}));
  // The closing list is a 2-byte count and three 2-byte vertices, so it starts 8 bytes before the
  // end.
  EXPECT_EQ(pose.sharedListOffset, bytes.size() - 8);
}

// An 8-byte header, one 64-byte record and three zero counts of 2 bytes (shared, exclusive, shared
// list) make 78.
TEST(PoseFileReader, SingleBoneFileIsSeventyEightBytes) {
  PoseFileFixture pose;
  pose.bones.push_back(PoseBoneFixture{"Root", {}, {0, 0, 0, 4096}, {}, 0, 3, 0, 0, {}, {}});
  const Bytes bytes = pose.Build();
  ASSERT_EQ(bytes.size(), 78u);
  PoseFileContents contents;
  ASSERT_TRUE(Read(bytes, contents).ok());
  EXPECT_TRUE(contents.normals[0].shared.empty());
  EXPECT_TRUE(contents.sharedVertices.empty());
}

TEST(PoseFileReader, MalformedFilesGiveOneCleanError) {
  struct Case {
    const char* name;
    std::function<void(PoseFileFixture&)> change;
    const char* message;
  };
  // Links must visit the bones in ascending order, which also rules out cycles: when Neck points
  // back to Spine, bones 0 to 3 have been seen and only 4 could come next.
  const Case cases[] = {
      {"no bones",
       [](PoseFileFixture& p) {
         p.bones.clear();
         p.sharedVertices.clear();
       },
       "at least the root"},
      {"unterminated name", [](PoseFileFixture& p) { p.bones[1].name = std::string(32, 'x'); }, "no terminating zero"},
      {"link past the bones", [](PoseFileFixture& p) { p.bones[3].firstChild = 4; }, "beyond the 4 bones"},
      {"root with a sibling", [](PoseFileFixture& p) { p.bones[0].nextSibling = 2; }, "root has a next sibling"},
      {"children out of order", [](PoseFileFixture& p) { p.bones[0].firstChild = 2; },
       "bone 2 (\"Spine\"): linked where bone 1"},
      {"unprintable name in a message",
       [](PoseFileFixture& p) {
         // The wrong first child provokes a message that quotes bone 2's name; its quote and line
         // feed must come out escaped, or they would end the quoting early and split the message.
         p.bones[0].firstChild = 2;
         p.bones[2].name = "Sp\"i\ne";
       },
       "bone 2 (\"Sp\\x22i\\x0ae\"): linked where bone 1"},
      {"cycle", [](PoseFileFixture& p) { p.bones[3].firstChild = 2; }, "linked where bone 4"},
      {"self link", [](PoseFileFixture& p) { p.bones[3].nextSibling = 3; }, "linked where"},
      {"unreachable bone", [](PoseFileFixture& p) { p.bones[2].firstChild = 0; }, "bone 3 (\"Neck\"): not reachable"},
      {"range backwards", [](PoseFileFixture& p) { p.bones[1].vertexEnd = 1; }, "runs backwards"},
      {"shared list unsorted",
       [](PoseFileFixture& p) {
         p.sharedVertices = {5, 2, 6};
       },
       "ascending"},
      {"shared list repeats",
       [](PoseFileFixture& p) {
         p.sharedVertices = {2, 2, 5, 6};
       },
       "ascending"},
      {"exclusive vertex used twice",
       [](PoseFileFixture& p) {
         // Spine already holds vertex 4 as exclusive, so it now occurs twice.
         p.bones[3].exclusive = {{0, 0, 0, 4}};
       },
       "appears 2 times"},
      {"shared vertex missing from the list",
       [](PoseFileFixture& p) {
         // Vertex 5 is still in the shared sections of Spine and Neck.
         p.sharedVertices = {2, 6};
       },
       "not in the shared vertex list"},
      {"shared vertex of one bone", [](PoseFileFixture& p) { p.bones[3].shared.clear(); }, "no other bone holds it"},
      {"exclusive vertex in the shared list",
       [](PoseFileFixture& p) {
         // Vertex 3 is in Leg's exclusive section alone.
         p.sharedVertices = {2, 3, 5, 6};
       },
       "belongs to one bone only"},
  };
  for (const Case& c : cases) {
    PoseFileFixture fixture = SamplePose();
    c.change(fixture);
    PoseFileContents pose;
    const Status status = Read(fixture.Build(), pose);
    EXPECT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.file, "p.dbp") << c.name;
    EXPECT_NE(status.message.find(c.message), std::string::npos) << c.name << ": " << status.message;
    // A failed read must not leave partly filled bones for the caller.
    EXPECT_TRUE(pose.bones.empty()) << c.name;
  }
}

TEST(PoseFileReader, DamagedCountsGiveOneCleanError) {
  const Bytes good = SamplePose().Build();
  // Byte 264 is the shared count of Hips, the first count after the records.
  const size_t normals = 8 + 4 * 64;
  struct Case {
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // The second case claims 0x10000000 bones; at 64 bytes each they need 2^34 bytes, a product that
  // would wrap to 0 in 32 bits and pass a size check.
  const Case cases[] = {
      {0, {0xFF, 0xFF, 0xFF, 0xFF}, "bone count -1"},      {0, {0x00, 0x00, 0x00, 0x10}, "bone records need"},
      {normals, {0xFF, 0xFF}, "count -1 is negative"},     {normals, {0xFF, 0x7F}, "32767 normals need"},
      {good.size() - 8, {0x40, 0x00}, "64 vertices need"},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    // Overwriting in place keeps the file's length, so only the count disagrees with it.
    std::memcpy(bytes.data() + c.offset, c.bytes.data(), c.bytes.size());
    PoseFileContents pose;
    const Status status = Read(bytes, pose);
    EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
  }
  Bytes longer = good;
  longer.push_back(0);
  PoseFileContents pose;
  EXPECT_NE(Read(longer, pose).message.find("1 bytes follow"), std::string::npos);
}

TEST(PoseFileReader, EveryTruncatedPrefixFailsCleanly) {
  const Bytes whole = SamplePose().Build();
  for (size_t n = 0; n < whole.size(); ++n) {
    // Each prefix gets its own allocation of n bytes, so a read past the end leaves the buffer,
    // where a memory checker can notice it. Passing a shorter length over the whole file would
    // hide that, because the bytes beyond are valid.
    std::unique_ptr<uint8_t[]> prefix(new uint8_t[n == 0 ? 1 : n]);
    std::memcpy(prefix.get(), whole.data(), n);
    PoseFileContents pose;
    EXPECT_FALSE(ReadPoseFile(prefix.get(), n, "p.dbp", pose).ok()) << n;
  }
}

}  // namespace
}  // namespace stripconv
