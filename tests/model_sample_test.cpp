/*
 * Builds the sample model in memory, loads it through ModelFile and checks what came out: its mix
 * of faces and textures, its winding, and that two builds give equal bytes. The tests share
 * LoadSample, and the geometric ones work on cross products in double precision. Only the first
 * test quantises the model; the winding tests use the vertices and normals as loaded, since they
 * need only signs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "model/model_file.h"
#include "sample_model/sample_model.h"

namespace stripconv {
namespace {

struct Vec {
  double x, y, z;
};
Vec ToVec(const ModelVertex& v) { return {double(v.x), double(v.y), double(v.z)}; }
Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

ModelFile LoadSample() {
  ModelFile model;
  const Status status = model.LoadBytes(fixtures::SampleModel().Build(), "sample.model");
  // EXPECT rather than ASSERT, because ASSERT returns void and this function returns a model;
  // after a failed load the caller's own checks still run.
  EXPECT_TRUE(status.ok()) << status.ToString();
  return model;
}

TEST(ModelSample, LoadsWithEveryKindOfFaceAndThreeImageDepths) {
  ModelFile model = LoadSample();
  ASSERT_TRUE(model.Quantise(4, 12).ok());
  EXPECT_EQ(model.CoordinateShift(), 8);

  std::map<uint32_t, int> facesByFlags;
  for (const ModelFace& face : model.Faces()) ++facesByFlags[face.flags];
  // The map gives 0 for flags it has not seen, so either subtraction is harmless when no such face
  // exists.
  const int kept =
      static_cast<int>(model.Faces().size()) - facesByFlags[kFaceSkip] - facesByFlags[kFaceSkip | kFaceTextured];
  EXPECT_GE(kept, 150);
  EXPECT_LE(kept, 300);
  for (uint32_t flags :
       {kFaceTextured, kFaceSmooth | kFaceTextured, kFaceSmooth | kFaceColoured, kFaceColoured, kFaceSkip}) {
    EXPECT_GT(facesByFlags[flags], 0) << "flags " << flags;
  }

  // Stops the test here on a wrong count, so the indices 0 to 2 below stay in range.
  ASSERT_EQ(model.TextureCount(), 3);
  EXPECT_EQ(model.Texture(0).BitsPerPixel(), 4u);
  EXPECT_TRUE(model.Texture(0).HasClut());
  EXPECT_EQ(model.Texture(1).BitsPerPixel(), 8u);
  EXPECT_EQ(model.Texture(1).ClutDataSize(), 512);
  EXPECT_EQ(model.Texture(2).BitsPerPixel(), 16u);
  EXPECT_FALSE(model.Texture(2).HasClut());
  for (const ModelFace& face : model.Faces()) {
    if ((face.flags & kFaceTextured) && !(face.flags & kFaceSkip)) {
      EXPECT_LT(face.textureIndex, 3u);
    }
  }
  // Normals come out of quantisation at unit length.
  for (const ModelVertex& n : model.Normals()) {
    const int32_t squared = n.x * n.x + n.y * n.y + n.z * n.z;
    // One unit of error in a component near 4096 moves its square by about 2 * 4096; three
    // components give 24576, or about 3 units of length.
    EXPECT_NEAR(squared, 4096 * 4096, 3 * 2 * 4096);
  }
}

// Every object is closed or a single sheet and consistently wound: no
// directed edge is used twice, and smooth faces turn toward their normals.
TEST(ModelSample, FacesAreConsistentlyWound) {
  const ModelFile model = LoadSample();
  std::set<std::pair<uint32_t, uint32_t>> edges;
  for (const ModelFace& face : model.Faces()) {
    if (face.flags & kFaceSkip) continue;
    for (int c = 0; c < 3; ++c) {
      // Neighbours wound alike run along their shared edge in opposite directions: (0, 1, 2) holds
      // 1-2 and (2, 1, 3) holds 2-1. A repeated pair means that one of them is flipped.
      EXPECT_TRUE(edges.insert({face.position[c], face.position[(c + 1) % 3]}).second);
    }
    if (!(face.flags & kFaceSmooth)) continue;
    const Vec a = ToVec(model.Vertices()[face.position[0]]);
    const Vec cross =
        Cross(Sub(ToVec(model.Vertices()[face.position[1]]), a), Sub(ToVec(model.Vertices()[face.position[2]]), a));
    for (uint32_t index : face.normal) {
      EXPECT_GT(Dot(cross, ToVec(model.Normals()[index])), 0.0);
    }
  }
}

// Flat faces have no normals to agree with: they must turn away from their
// object's centre (the ground sheet lies in its centre's plane and only has to
// face up). All flat objects are convex.
TEST(ModelSample, FacesPointOutward) {
  const ModelFile model = LoadSample();
  // A union-find over vertices: faces sharing a vertex index end up under one root, which stands
  // for the object.
  std::vector<uint32_t> parent(model.Vertices().size());
  for (uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto root = [&](uint32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  // Skipped faces join vertices too, so they still count towards an object's extent.
  for (const ModelFace& face : model.Faces()) {
    parent[root(face.position[1])] = root(face.position[0]);
    parent[root(face.position[2])] = root(face.position[0]);
  }
  std::map<uint32_t, std::array<double, 4>> centres;  // sum x, y, z, count
  for (uint32_t v = 0; v < parent.size(); ++v) {
    std::array<double, 4>& c = centres[root(v)];
    c[0] += model.Vertices()[v].x;
    c[1] += model.Vertices()[v].y;
    c[2] += model.Vertices()[v].z;
    c[3] += 1;
  }
  for (const ModelFace& face : model.Faces()) {
    if (face.flags & (kFaceSkip | kFaceSmooth)) continue;
    const std::array<double, 4>& c = centres[root(face.position[0])];
    const Vec p[3] = {ToVec(model.Vertices()[face.position[0]]), ToVec(model.Vertices()[face.position[1]]),
                      ToVec(model.Vertices()[face.position[2]])};
    const Vec n = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
    // From the mean of the object's vertices to the middle of the face.
    const Vec out =
        Sub(Vec{(p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3, (p[0].z + p[1].z + p[2].z) / 3},
            Vec{c[0] / c[3], c[1] / c[3], c[2] / c[3]});
    const double along = Dot(n, out);
    // The bound grows with the face's squared normal, so it absorbs rounding on large faces. A
    // face without area gives 0 < 0, takes the other branch and fails there.
    if (std::abs(along) < 1e-6 * Dot(n, n)) {
      EXPECT_GT(n.y, 0.0);
    } else {
      EXPECT_GT(along, 0.0);
    }
  }
}

TEST(ModelSample, IsTheSameEveryTime) { EXPECT_EQ(fixtures::SampleModel().Build(), fixtures::SampleModel().Build()); }

}  // namespace
}  // namespace stripconv
