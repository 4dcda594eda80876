/*
 * Builds small rigs in memory, loads them as skeleton bytes and checks the bones, links, lookups
 * and poses that come out. Loading reorders bones from file order into hierarchy order, and the
 * indices used afterwards, in links, vertex ranges and query results, count in that second order.
 * Two lookups are kept apart: BoneOfVertex goes through the file's vertex table, while
 * BoneOfOutputVertex uses the ranges set after loading. Posing needs those ranges and the
 * coordinate shifts to be set first. Broken input must give a status that names the file and the
 * problem.
 */
#include "skeleton/skeleton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sample_model/fixture_writer.h"
#include "skeleton/range_cover.h"

namespace stripconv {
namespace {

using fixtures::BoneFixture;
using fixtures::Bytes;
using fixtures::SkeletonFixture;

// The default range 0 to 0 is empty, so a bone made without one owns no vertices.
BoneFixture Bone(const std::string& name, const std::string& parent, int32_t begin = 0, int32_t end = 0) {
  BoneFixture bone;
  bone.name = name;
  bone.parentName = parent;
  bone.vertexBegin = begin;
  bone.vertexEnd = end;
  return bone;
}

// A failed load is recorded but the skeleton is still returned, so the caller's own checks run as
// well. The file name is only a label, as the bytes come from memory.
Skeleton Load(const SkeletonFixture& fixture) {
  Skeleton skeleton;
  const Status status = skeleton.LoadBytes(fixture.Build(), "rig.skl");
  EXPECT_TRUE(status.ok()) << status.ToString();
  return skeleton;
}

std::vector<std::string> Names(const Skeleton& skeleton) {
  std::vector<std::string> names;
  // The name is a fixed-size field, and the string takes it up to its first zero.
  for (const BoneRecord& bone : skeleton.Bones()) names.emplace_back(bone.name);
  return names;
}

// A parent comes before its children, and siblings keep their file order. In the first case Hips
// has Leg and then Spine, and Neck follows Spine although the file lists it earlier.
TEST(Skeleton, BonesStandInHierarchyOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> fileBones;  // name, parent
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{{"Leg", "Hips"}, {"Neck", "Spine"}, {"Spine", "Hips"}, {"Hips", "Root Node"}},
       {"Hips", "Leg", "Spine", "Neck"}},
      // Each subtree is finished before the next sibling's starts.
      {{{"A", "Root Node"}, {"B", "A"}, {"C", "B"}, {"D", "A"}, {"E", "B"}, {"F", "D"}, {"G", "C"}},
       {"A", "B", "C", "G", "E", "D", "F"}},
      // Case and trailing blanks matter: these are ordinary bone names.
      {{{"x", "Root Node "}, {"Root Node ", "Root Node"}, {"y", "root node"}, {"root node", "x"}},
       {"Root Node ", "x", "root node", "y"}},
  };
  for (const Case& c : cases) {
    SkeletonFixture fixture;
    for (const auto& [name, parent] : c.fileBones) fixture.bones.push_back(Bone(name, parent));
    EXPECT_EQ(Names(Load(fixture)), c.order);
  }
}

TEST(Skeleton, LinksFollowChildChainsInFileOrder) {
  SkeletonFixture fixture;
  fixture.bones = {Bone("Leg", "Hips"), Bone("Neck", "Spine"), Bone("Spine", "Hips"), Bone("Hips", "Root Node")};
  const Skeleton skeleton = Load(fixture);
  const std::vector<BoneRecord>& bones = skeleton.Bones();
  ASSERT_EQ(bones.size(), 4u);
  // Indices are places in hierarchy order: Hips 0, Leg 1, Spine 2, Neck 3. Hips points to its
  // first child Leg, Leg to its sibling Spine, and Spine to its child Neck.
  const int32_t firstChild[] = {1, kNoBone, 3, kNoBone};
  const int32_t nextSibling[] = {kNoBone, 2, kNoBone, kNoBone};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bones[i].firstChild, firstChild[i]) << i;
    EXPECT_EQ(bones[i].nextSibling, nextSibling[i]) << i;
  }
}

// The links of the ordered bones are rebuilt by name in hierarchy order, so
// with a repeated name a child hangs under the first such bone in that order.
TEST(Skeleton, RepeatedNamesRelinkToTheFirstInHierarchyOrder) {
  SkeletonFixture fixture;
  // R has the children Dup and P, in file order, and P has a Dup of its own. That second Dup is
  // the first in the file but comes later in the hierarchy, which is what sets the two lookups
  // apart.
  fixture.bones = {Bone("Dup", "P"), Bone("Dup", "R"), Bone("R", "Root Node"), Bone("P", "R"), Bone("C", "Dup")};
  const Skeleton skeleton = Load(fixture);
  const std::vector<BoneRecord>& bones = skeleton.Bones();
  // File-order lookup put C under the first "Dup", the child of P.
  ASSERT_EQ(Names(skeleton), (std::vector<std::string>{"R", "Dup", "P", "Dup", "C"}));
  EXPECT_STREQ(bones[3].parentName, "P");
  EXPECT_EQ(bones[0].firstChild, 1);
  EXPECT_EQ(bones[1].nextSibling, 2);
  EXPECT_EQ(bones[2].firstChild, 3);
  // C stands at index 4, behind P's Dup, yet is linked from index 1, so a bone's place in the list
  // and its parent link can disagree when names repeat.
  EXPECT_EQ(bones[1].firstChild, 4);
  EXPECT_EQ(bones[3].firstChild, kNoBone);
}

TEST(Skeleton, DeepChainsLoadWithoutRecursion) {
  SkeletonFixture fixture;
  fixture.bones.push_back(Bone("b0", "Root Node"));
  // Deep enough that a loader calling itself once per level would risk running out of stack.
  const int depth = 200000;
  for (int i = 1; i < depth; ++i) {
    fixture.bones.push_back(Bone("b" + std::to_string(i), "b" + std::to_string(i - 1)));
  }
  // Reverse the file so each lookup has to work, not just follow along.
  std::reverse(fixture.bones.begin(), fixture.bones.end());
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.LoadBytes(fixture.Build(), "deep.skl").ok());
  ASSERT_EQ(skeleton.BoneCount(), depth);
  // In a single chain the last bone in order is the deepest one.
  EXPECT_STREQ(skeleton.Bones()[depth - 1].name, ("b" + std::to_string(depth - 1)).c_str());
}

TEST(Skeleton, NamesMatchOverTheirWholeLength) {
  // 30 letters and one more make 31, which with the terminating zero fills the 32-byte field. The
  // two names differ only in their last letter, so a comparison that stops early would hang the
  // child under the wrong bone.
  const std::string stem(30, 'n');
  SkeletonFixture fixture;
  fixture.bones = {Bone("root", "Root Node"), Bone(stem + "a", "root"), Bone(stem + "b", "root"),
                   Bone("child", stem + "b")};
  EXPECT_EQ(Names(Load(fixture)), (std::vector<std::string>{"root", stem + "a", stem + "b", "child"}));
}

TEST(Skeleton, NameBytesAfterTheTerminatorAreCleared) {
  SkeletonFixture fixture;
  fixture.bones = {Bone("Hips", "Root Node")};
  Bytes bytes = fixture.Build();
  // With no vertex table the first record starts right after the 4-byte count, and its name comes
  // first, so this sets byte 10 of the name.
  bytes[4 + 10] = 'X';  // garbage after "Hips\0"
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.LoadBytes(bytes, "rig.skl").ok());
  for (size_t i = 4; i < 32; ++i) EXPECT_EQ(skeleton.Bones()[0].name[i], 0) << i;
}

TEST(Skeleton, RefusesBrokenFiles) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  auto build = [](std::vector<int32_t> table, std::vector<BoneFixture> bones) {
    SkeletonFixture fixture;
    fixture.vertexTable = std::move(table);
    fixture.bones = std::move(bones);
    return fixture.Build();
  };
  Bytes negative = build({}, {Bone("Hips", "Root Node")});
  // The count is stored low byte first, so byte 3 holds its sign bit and the count becomes
  // -2147483648.
  negative[3] = 0x80;
  Bytes shortTable = build({1, 2, 3}, {});
  // The count and three entries take 4 + 3 x 4 = 16 bytes; cutting to 12 removes the last entry.
  shortTable.resize(12);
  // Fills all 32 bytes of a name field and leaves no room for the terminating zero.
  const std::string long32(32, 'q');
  const Case cases[] = {
      {"three bytes", {1, 0, 0}, "too short for the vertex table count"},
      {"negative table count", negative, "vertex table count -2147483648 is negative"},
      {"table cut short", shortTable, "vertex table of 3 entries needs 16 bytes, but the file has 12"},
      {"huge table count", {0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0}, "entries needs"},
      {"only the table", build({0, 1}, {}), "no bone whose parent is \"Root Node\""},
      {"no root", build({}, {Bone("A", "B"), Bone("B", "A")}), "no bone whose parent is \"Root Node\""},
      {"two roots", build({}, {Bone("A", "Root Node"), Bone("B", "Root Node")}),
       "bones \"A\" and \"B\" both have the parent \"Root Node\""},
      {"unknown parent", build({}, {Bone("Hips", "Root Node"), Bone("Spine", "Hip")}),
       "bone \"Spine\": parent \"Hip\" is not in the file"},
      {"cycle", build({}, {Bone("Hips", "Root Node"), Bone("Tail", "Ear"), Bone("Ear", "Fin"), Bone("Fin", "Ear")}),
       "bone \"Ear\": its parent links form a cycle that the root \"Hips\" does not reach"},
      {"own parent", build({}, {Bone("Hips", "Root Node"), Bone("Loop", "Loop")}),
       "bone \"Loop\": its parent links form a cycle"},
      {"unterminated name", build({}, {Bone("Hips", "Root Node"), Bone(long32, "Hips")}),
       "bone record 1: name has no terminating zero in its 32 bytes"},
      {"unterminated parent", build({}, {Bone("Hips", long32)}),
       "bone \"Hips\": parent name has no terminating zero in its 32 bytes"},
  };
  for (const Case& c : cases) {
    Skeleton skeleton;
    const Status status = skeleton.LoadBytes(c.bytes, "rig.skl");
    EXPECT_FALSE(status.ok()) << c.what;
    EXPECT_EQ(status.file, "rig.skl") << c.what;
    // Looks for a part of the message only, so the rows above can leave out text such as the byte
    // count for the huge table.
    EXPECT_NE(status.message.find(c.message), std::string::npos) << c.what << ": " << status.message;
  }
}

TEST(Skeleton, LoadFileNamesAMissingFile) {
  Skeleton skeleton;
  const Status status = skeleton.LoadFile("/nonexistent/rig.skl");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.file, "/nonexistent/rig.skl");
}

TEST(Skeleton, EveryPrefixFailsCleanlyOrLoads) {
  SkeletonFixture fixture;
  fixture.vertexTable = {0, 1, 2, 3};
  fixture.bones = {Bone("Hips", "Root Node", 0, 2), Bone("Leg", "Hips", 2, 4)};
  const Bytes full = fixture.Build();
  for (size_t length = 0; length <= full.size(); ++length) {
    // A copy of exactly this length puts the end of the buffer at the end of the prefix, where a
    // memory checker can notice a read beyond it.
    const std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    Skeleton skeleton;
    const Status status = skeleton.LoadBytes(prefix, "rig.skl");
    if (status.ok()) {
      // Only whole records count, and a prefix with the root alone is valid.
      EXPECT_GE(length, 4u + 16u + 104u) << length;
    } else {
      EXPECT_FALSE(status.message.empty()) << length;
    }
  }
}

TEST(Skeleton, BytesAfterTheLastWholeRecordAreIgnored) {
  SkeletonFixture fixture;
  fixture.vertexTable = {7};
  fixture.bones = {Bone("Hips", "Root Node", 0, 1)};
  Bytes bytes = fixture.Build();
  // 103 bytes are one short of another record, the longest tail that must still be ignored.
  bytes.resize(bytes.size() + 103, 0xAB);
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.LoadBytes(bytes, "rig.skl").ok());
  EXPECT_EQ(skeleton.BoneCount(), 1);
  // Vertex 7 is at position 0 of the table, which the range 0 to 1 covers.
  EXPECT_EQ(skeleton.BoneOfVertex(7), 0);
}

TEST(Skeleton, BoneOfVertexUsesFirstOccurrenceAndFirstBoneInHierarchy) {
  SkeletonFixture fixture;
  // Bone ranges are positions in this table, not vertex numbers. Vertex 5 is at positions 0 and 2
  // and its first one counts; 11 is at position 4, which Hips and Arm both cover.
  fixture.vertexTable = {5, 7, 5, 9, 11, 13, 15};
  // File order puts Arm first, but Hips comes first in hierarchy order and
  // wins the overlap at positions 3 and 4.
  fixture.bones = {Bone("Arm", "Hips", 3, 6), Bone("Hips", "Root Node", 0, 5), Bone("Empty", "Hips", 6, 6),
                   Bone("Odd", "Hips", -4, -1)};
  const Skeleton skeleton = Load(fixture);
  ASSERT_EQ(Names(skeleton), (std::vector<std::string>{"Hips", "Arm", "Empty", "Odd"}));
  const std::pair<int32_t, int32_t> cases[] = {
      {5, 0},   {7, 0}, {9, 0}, {11, 0}, {13, 1}, {15, -1},  // position 6 is only in the empty slice
      {4, -1},                                               // not in the table
      {-1, -1},
  };
  for (const auto& [vertex, bone] : cases) EXPECT_EQ(skeleton.BoneOfVertex(vertex), bone) << vertex;

  SkeletonFixture empty;
  empty.bones = {Bone("Hips", "Root Node", 0, 10)};
  const Skeleton noTable = Load(empty);
  // The bone's range 0 to 10 covers positions, and without a table no vertex has one.
  for (int32_t v : {0, 1, 9}) EXPECT_EQ(noTable.BoneOfVertex(v), -1);
}

// The fast lookup must agree with the plain scan over ranges in order.
TEST(Skeleton, FirstCoveringRangeAgreesWithLinearScan) {
  // A fixed seed gives the same ranges on each run, so a failing trial number can be reproduced.
  uint32_t state = 99;
  auto next = [&state](int32_t n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int32_t>((state >> 16) % static_cast<uint32_t>(n)) - 5;
  };
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<FirstCoveringRange::Range> ranges(static_cast<size_t>(1 + trial % 9));
    // Both ends are drawn independently from -5 to 34, so reversed and empty ranges turn up and
    // must cover nothing.
    for (auto& r : ranges) r = {next(40), next(40)};
    FirstCoveringRange cover;
    cover.Build(ranges);
    // Runs past the drawn values on both sides, so points outside all the ranges are asked for
    // too.
    for (int32_t x = -8; x < 40; ++x) {
      int32_t expected = -1;
      // The loop ends at the first range that holds x, which makes the lowest index win an
      // overlap.
      for (size_t i = 0; i < ranges.size() && expected < 0; ++i) {
        if (ranges[i].begin <= x && x < ranges[i].end) expected = static_cast<int32_t>(i);
      }
      ASSERT_EQ(cover.Find(x), expected) << "trial " << trial << " x " << x;
    }
  }
}

TEST(Skeleton, BoneOfOutputVertexFollowsTheRangesSet) {
  SkeletonFixture fixture;
  fixture.bones = {Bone("Hips", "Root Node"), Bone("Leg", "Hips"), Bone("Arm", "Hips")};
  Skeleton skeleton = Load(fixture);
  // The arguments are bone, first vertex and count, so 10, 5 on bone 2 below covers 10 to 14. The
  // bone stores this as a begin and an end.
  skeleton.SetBoneVertexRange(0, 0, 10);
  skeleton.SetBoneVertexRange(1, 10, 0);
  skeleton.SetBoneVertexRange(2, 10, 5);
  EXPECT_EQ(skeleton.BoneOfOutputVertex(9), 0);
  EXPECT_EQ(skeleton.BoneOfOutputVertex(10), 2);  // the empty range 10..10 holds nothing
  EXPECT_EQ(skeleton.BoneOfOutputVertex(14), 2);
  EXPECT_EQ(skeleton.BoneOfOutputVertex(15), -1);
  EXPECT_EQ(skeleton.BoneOfOutputVertex(-1), -1);
  EXPECT_EQ(skeleton.Bones()[1].vertexBegin, 10);
  EXPECT_EQ(skeleton.Bones()[1].vertexEnd, 10);

  // Changed ranges are seen by the next query; overlaps go to the earlier bone.
  skeleton.SetBoneVertexRange(1, 5, 10);
  // Bone 1 now covers 5 to 14. Vertex 7 is also in bone 0, which wins, while 12 is also in bone 2
  // and goes to bone 1.
  EXPECT_EQ(skeleton.BoneOfOutputVertex(7), 0);
  EXPECT_EQ(skeleton.BoneOfOutputVertex(12), 1);
}

TEST(Skeleton, CoordinateShiftsSetTheTranslationScale) {
  struct Case {
    int32_t modelShift, positionShift;
    float scale;
  };
  // The scale is 2 to the power of positionShift - modelShift: 12 and 4 give 2^-8, or 1/256. In
  // the last case the low five bits of the shift are 31, and 4 - 31 = -27.
  const Case cases[] = {
      {12, 4, 1.0f / 256},
      {8, 4, 0.0625f},
      {4, 4, 1.0f},
      {0, 4, 16.0f},
      {0x7fffffff, 4, std::ldexp(1.0f, -27)},  // the exponent is the word's low 5 bits
  };
  SkeletonFixture fixture;
  fixture.bones = {Bone("Hips", "Root Node")};
  Skeleton skeleton = Load(fixture);
  for (const Case& c : cases) {
    skeleton.SetCoordinateShifts(c.modelShift, c.positionShift);
    EXPECT_EQ(skeleton.TranslationScale(), c.scale) << c.modelShift;
    // The shift reads back as it was set, even where only its low bits count for the scale.
    EXPECT_EQ(skeleton.ModelShift(), c.modelShift);
  }
}

TEST(Skeleton, PoseVerticesChainsMatricesDownTheHierarchy) {
  SkeletonFixture fixture;
  BoneFixture hips = Bone("Hips", "Root Node");
  hips.translation[0] = 160;  // 10 output units at scale 1/16
  BoneFixture leg = Bone("Leg", "Hips");
  leg.rotation[2] = 1024;  // a quarter turn about Z
  leg.translation[1] = 32;
  // The file lists the leg first, but the ranges below use hierarchy order, where Hips is bone 0
  // and Leg bone 1.
  fixture.bones = {leg, hips};
  Skeleton skeleton = Load(fixture);
  // Gives a translation scale of 2^(4 - 8) = 1/16, so 160 becomes 10 and the leg's 32 becomes 2.
  skeleton.SetCoordinateShifts(8, 4);
  skeleton.SetBoneVertexRange(0, 0, 1);
  skeleton.SetBoneVertexRange(1, 1, 1);

  std::vector<MeshVertex> vertices(3, MeshVertex{});
  vertices[0].x = 1;
  vertices[1].x = 3;
  // Starts from a value that posing would not produce here, so a vertex that was left alone can be
  // told from one posed to zero.
  std::vector<Vector3> out(3, Vector3{-7, -7, -7});
  skeleton.PoseVertices(vertices, out);
  EXPECT_EQ(out[0].x, 11.0f);
  EXPECT_EQ(out[0].y, 0.0f);
  // Leg: turned (3, 0, 0) is (0, 3, 0), plus (0, 2, 0), plus the hips' (10, 0, 0).
  EXPECT_NEAR(out[1].x, 10.0f, 1e-5f);
  // The quarter turn moves the 3 from x to y and the leg's offset adds 2. The rotation may leave a
  // rounding error, hence the tolerance.
  EXPECT_NEAR(out[1].y, 5.0f, 1e-5f);
  EXPECT_EQ(out[1].z, 0.0f);
  // No range covers vertex 2.
  EXPECT_EQ(out[2].x, -7.0f);
}

}  // namespace
}  // namespace stripconv
