#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "app/convert.h"
#include "fixtures/strip_meshes.h"
#include "mesh/mesh_file_reader.h"
#include "sample_model/fixture_writer.h"
#include "skeleton/skeleton.h"

namespace stripconv {
namespace {

Status Convert(const fixtures::ModelFixture& fixture, std::vector<MeshVertex>* vertices = nullptr,
               const fixtures::SkeletonFixture* bones = nullptr) {
  ModelFile model;
  Status status = model.LoadBytes(fixture.Build(), "model.bin");
  if (!status.ok()) return status;
  EmptySkeleton empty;
  Skeleton skeleton;
  if (bones) {
    status = skeleton.LoadBytes(bones->Build(), "bones.bin");
    if (!status.ok()) return status;
  }
  BinaryFileWriter mesh, pose;
  status = ConvertModel(model, bones ? static_cast<SkeletonSource&>(skeleton) : empty, mesh, bones ? &pose : nullptr);
  if (status.ok() && vertices) {
    vertices->resize(static_cast<size_t>(fixtures::GetI32(mesh.Bytes(), 0)));
    std::memcpy(vertices->data(), mesh.Bytes().data() + 32, vertices->size() * sizeof(MeshVertex));
  }
  return status;
}

// The half turn about X with the float nearest to pi: x stays (negative x
// moves up by one), y and z negate (positive ones come out one less).
TEST(RigidTurn, FiguresAfterQuantisation) {
  struct Case {
    fixtures::Vec3i model;  // at 4 fractional bits: negative values move up by one first
    std::array<int16_t, 3> turned;
  };
  const Case cases[] = {
      {{5, 5, 5}, {5, -4, -4}},
      {{-6, -6, -6}, {-4, 5, 5}},
      {{1, 1, 1}, {1, 0, 0}},
      {{0, 0, 0}, {0, 0, 0}},
      {{32767, 32767, 32767}, {32767, -32766, -32766}},
      {{-32768, -32767, -32767}, {-32766, 32766, 32766}},
  };
  for (const Case& c : cases) {
    fixtures::ModelFixture model;
    model.vertices = {c.model, {100, 0, 0}, {0, 100, 0}};
    model.AddFace(0, 1, 2);
    std::vector<MeshVertex> vertices;
    ASSERT_TRUE(Convert(model, &vertices).ok());
    EXPECT_EQ((std::array<int16_t, 3>{vertices[0].x, vertices[0].y, vertices[0].z}), c.turned)
        << c.model.x << " " << c.model.y << " " << c.model.z;
    EXPECT_EQ((std::array<int16_t, 3>{vertices[0].nx, vertices[0].ny, vertices[0].nz}),
              (std::array<int16_t, 3>{0, -4095, 0}));
  }
}

fixtures::ModelFixture DistinctTriangles(int count) {
  fixtures::ModelFixture model;
  for (int i = 0; i < count; ++i) {
    const uint32_t base = static_cast<uint32_t>(model.vertices.size());
    for (int k = 0; k < 3; ++k) {
      model.vertices.push_back(
          {static_cast<int16_t>(i % 1000), static_cast<int16_t>(i / 1000), static_cast<int16_t>(k)});
    }
    model.AddFace(base, base + 1, base + 2);
  }
  return model;
}

TEST(MeshLimits, RefusesMoreVerticesThanSixteenBitIndicesHold) {
  EXPECT_EQ(Convert(DistinctTriangles(21846)).ToString(),
            "model.bin: 65538 output vertices, more than the 65536 that the mesh file's 16-bit "
            "vertex indices hold; simplify it to fit, e.g. --simplify 0.89");
}

TEST(MeshLimits, RefusesMoreVerticesThanThePoseFileHolds) {
  const auto model = DistinctTriangles(10923);
  fixtures::SkeletonFixture bones;
  for (int32_t v = 0; v < 32769; ++v) bones.vertexTable.push_back(v);
  bones.bones.push_back({"Hips", "Root Node", 0, 32769, {0, 0, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(Convert(model, nullptr, &bones).ToString(),
            "model.bin: 32769 output vertices, more than the 32768 that the pose file's int16 "
            "vertex indices hold; simplify it to fit, e.g. --simplify 0.89");
}

// Converts and counts the strip search's generations, to tell a refusal
// before the search from one after it.
struct Counted {
  Status status;
  int generations = 0;
};

Counted ConvertCounting(const fixtures::ModelFixture& fixture, const fixtures::SkeletonFixture* bones = nullptr) {
  Counted counted;
  ModelFile model;
  Skeleton skeleton;
  EmptySkeleton empty;
  counted.status = model.LoadBytes(fixture.Build(), "model.bin");
  if (counted.status.ok() && bones) counted.status = skeleton.LoadBytes(bones->Build(), "bones.bin");
  if (!counted.status.ok()) return counted;
  StripSearchOptions options = StripSearchOptions::WithThreads(0);
  options.progress = [&counted](const StripProgress&) { ++counted.generations; };
  BinaryFileWriter mesh("out.dsm"), pose("out.dbp");
  counted.status = ConvertModel(model, bones ? static_cast<SkeletonSource&>(skeleton) : empty, mesh,
                                bones ? &pose : nullptr, nullptr, options);
  return counted;
}

// Each is refused by the same check after the search as well; here no
// generation runs. The flat grid's last strip starts past face normal 65535
// however it is stripped, and the soup's triangles share no edge, so each
// needs a strip of its own.
TEST(MeshLimits, WhatNoStripsCouldMeetIsRefusedBeforeTheSearch) {
  fixtures::SkeletonFixture far;
  far.vertexTable = {0, 1, 2, 3};
  far.bones.push_back({"Hips", "Root Node", 0, 4, {0, 0, 0, 0}, {40000, 0, 0}});
  struct Case {
    const char* name;
    fixtures::ModelFixture model;
    const fixtures::SkeletonFixture* bones;
    std::string message;
  };
  const Case cases[] = {
      {"79202 flat triangles", fixtures::ModelOf(fixtures::Grid(199, 199)), nullptr,
       "model.bin: more than 65536 flat-shaded triangles before the last strip; its face normal index "
       "does not fit 16 bits; simplify it to fit, e.g. --max-triangles 65536"},
      {"33124 triangles without a shared edge", fixtures::ModelOf(fixtures::EdgeDisjoint(182), fixtures::kSmooth),
       nullptr,
       "model.bin: material group 0 has at least 33124 strips (33124 triangles), more than the 32767 a "
       "group holds"},
      {"translation", fixtures::ModelOf(fixtures::Grid(1, 1)), &far,
       "out.dbp: bone \"Hips\": translation x 40000 becomes 40000 in output units, beyond a 16-bit field"},
  };
  for (const Case& c : cases) {
    const Counted counted = ConvertCounting(c.model, c.bones);
    EXPECT_EQ(counted.status.ToString(), c.message) << c.name;
    EXPECT_EQ(counted.generations, 0) << c.name;
  }

  // Degenerate and repeated faces draw nothing and count for nothing.
  fixtures::ModelFixture padded = fixtures::ModelOf(fixtures::Grid(1, 1));
  for (int f = 0; f < 40000; ++f) {
    padded.faces.push_back(padded.faces[1]);
    padded.AddFace(0, 0, 1);
  }
  const Counted repeated = ConvertCounting(padded);
  EXPECT_TRUE(repeated.status.ok()) << repeated.status.ToString();
  EXPECT_GT(repeated.generations, 0);
}

// Triangles on a ring of vertices that share vertices but no edge: every one
// needs a strip of its own, more than a group holds. --optimize must refuse
// before its search, which would take minutes on so many strips.
TEST(MeshLimits, OptimizeRefusesAGroupOfMoreStripsThanTheFileHolds) {
  constexpr uint32_t kRing = 20000;
  fixtures::ModelFixture model;
  for (uint32_t i = 0; i < kRing; ++i) {
    model.vertices.push_back({static_cast<int16_t>(i % 200), static_cast<int16_t>(i / 200), 0});
  }
  // Edge lengths along the ring 1, 2, 3 in one family and 4, 5, 9 in the
  // other: no two triangles meet along an edge.
  for (const auto& [near, far] : {std::pair<uint32_t, uint32_t>{1, 3}, {4, 9}}) {
    for (uint32_t i = 0; i < kRing; ++i) model.AddFace(i, (i + near) % kRing, (i + far) % kRing);
  }
  ModelFile loaded;
  ASSERT_TRUE(loaded.LoadBytes(model.Build(), "model.bin").ok());
  EmptySkeleton skeleton;
  BinaryFileWriter mesh;
  StripSearchOptions options;
  options.optimize = true;
  EXPECT_EQ(ConvertModel(loaded, skeleton, mesh, nullptr, nullptr, options).ToString(),
            "model.bin: material group 0 has 40000 strips, more than the 32767 a group holds");
}

// Exactly as many strips as a group holds: a pair of triangles on one edge,
// and every further user of that edge a strip of its own, which keeps the
// search to the pair.
TEST(MeshLimits, AGroupOfAsManyStripsAsTheFileHoldsConverts) {
  std::vector<fixtures::Tri> tris = {{0, 1, 2}, {1, 0, 3}};
  for (int32_t third = 4; static_cast<int32_t>(tris.size()) <= kMaxGroupStrips; ++third) {
    tris.push_back({third % 2 ? 1 : 0, third % 2 ? 0 : 1, third});
  }
  ModelFile model;
  ASSERT_TRUE(model.LoadBytes(fixtures::ModelOf(tris, fixtures::kSmooth).Build(), "model.bin").ok());
  EmptySkeleton skeleton;
  BinaryFileWriter mesh;
  const Status status = ConvertModel(model, skeleton, mesh, nullptr);
  ASSERT_TRUE(status.ok()) << status.ToString();
  MeshFileContents contents;
  ASSERT_TRUE(ReadMeshFile(mesh.Bytes().data(), mesh.Bytes().size(), "out.dsm", contents).ok());
  ASSERT_EQ(contents.groups.size(), 1u);
  EXPECT_EQ(contents.groups[0].strips.size(), static_cast<std::size_t>(kMaxGroupStrips));
}

}  // namespace
}  // namespace stripconv
