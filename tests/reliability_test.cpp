// Whole conversions of cut-short inputs, and the memory a hostile file can
// make the loaders and readers ask for.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>

#include "app/convert.h"
#include "fixtures/small_inputs.h"
#include "mesh/mesh_file_reader.h"
#include "sample_model/fixture_writer.h"
#include "sample_model/sample_model.h"
#include "skeleton/pose_file_reader.h"
#include "skeleton/skeleton.h"

// Outside AddressSanitizer, which owns the allocator, every allocation of
// this test program is counted while a test asks for it.
#if !defined(__SANITIZE_ADDRESS__)
#define STRIPCONV_COUNT_ALLOCATIONS 1
namespace {
std::atomic<bool> gCounting{false};
std::atomic<size_t> gLargest{0};
std::atomic<size_t> gTotal{0};

void* CountedAllocation(size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) {
    gTotal += size;
    size_t largest = gLargest.load();
    while (size > largest && !gLargest.compare_exchange_weak(largest, size)) {
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t size) { return CountedAllocation(size); }
void* operator new[](size_t size) { return CountedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

namespace stripconv {
namespace {

using fixtures::Bytes;

// An exact-size copy, so that a sanitizer sees a read past the prefix.
std::vector<uint8_t> Prefix(const Bytes& whole, size_t length) {
  return std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
}

// Converts in memory; a success must give files the strict readers accept.
Status Convert(std::vector<uint8_t> modelBytes, const Bytes* skeletonBytes) {
  ModelFile model;
  Status status = model.LoadBytes(std::move(modelBytes), "m.model");
  if (!status.ok()) return status;
  Skeleton skeleton;
  EmptySkeleton none;
  if (skeletonBytes) {
    status = skeleton.LoadBytes(*skeletonBytes, "m.skl");
    if (!status.ok()) return status;
  }
  BinaryFileWriter mesh, pose;
  status = ConvertModel(model, skeletonBytes ? static_cast<SkeletonSource&>(skeleton) : none, mesh,
                        skeletonBytes ? &pose : nullptr);
  if (!status.ok()) return status;
  MeshFileContents meshContents;
  EXPECT_TRUE(ReadMeshFile(mesh.Bytes().data(), mesh.Size(), "m.dsm", meshContents).ok());
  std::vector<DrawnTriangle> drawn;
  EXPECT_TRUE(DecodeMeshTriangles(meshContents, drawn).ok());
  if (skeletonBytes) {
    PoseFileContents poseContents;
    EXPECT_TRUE(ReadPoseFile(pose.Bytes().data(), pose.Size(), "m.dbp", poseContents).ok());
  }
  return Status::Ok();
}

// Where a model's texture chain starts: behind its three arrays.
size_t ChainStart(const fixtures::ModelFixture& m) {
  return 40 + 8 * (m.vertices.size() + m.normals.size()) + 56 * m.faces.size();
}

// A model cut anywhere fails with its name and a reason, except where it ends
// between texture chunks: then it holds fewer textures and still converts.
// Fewer than 4 bytes after a chunk are no chunk tag and are ignored.
TEST(ConversionPrefixes, EveryCutModelFailsCleanlyOrConvertsWholeChunks) {
  for (const fixtures::SmallInput& input : fixtures::SmallInputs()) {
    SCOPED_TRACE(input.name);
    const Bytes model = input.model.Build();
    const Bytes skeleton = input.skeleton.Build();
    std::set<size_t> accepted;
    for (size_t n = 0; n <= model.size(); ++n) {
      const Status status = Convert(Prefix(model, n), input.skinned ? &skeleton : nullptr);
      if (status.ok()) {
        accepted.insert(n);
      } else {
        EXPECT_EQ(status.file, "m.model") << n << ": " << status.ToString();
        EXPECT_FALSE(status.message.empty());
      }
    }
    std::set<size_t> expected;
    size_t end = ChainStart(input.model);
    for (const Bytes& payload : input.model.textures) {
      for (size_t extra = 0; extra < 4; ++extra) expected.insert(end + extra);
      end += 12 + payload.size();
    }
    expected.insert(end);
    EXPECT_EQ(accepted, expected);
  }
}

// Only whole bone records count; here every cut loses the root or a parent.
TEST(ConversionPrefixes, EveryCutSkeletonFailsCleanly) {
  for (const fixtures::SmallInput& input : fixtures::SmallInputs()) {
    if (!input.skinned) continue;
    SCOPED_TRACE(input.name);
    const Bytes model = input.model.Build();
    const Bytes skeleton = input.skeleton.Build();
    for (size_t n = 0; n < skeleton.size(); ++n) {
      const Bytes cut = Prefix(skeleton, n);
      const Status status = Convert(Prefix(model, model.size()), &cut);
      EXPECT_FALSE(status.ok()) << n;
      EXPECT_EQ(status.file, "m.skl") << n << ": " << status.ToString();
    }
    EXPECT_TRUE(Convert(Prefix(model, model.size()), &skeleton).ok());
  }
}

struct AllocationFigures {
  size_t largest = 0;
  size_t total = 0;
};

template <typename Load>
AllocationFigures CountAllocations(Load load) {
#if defined(STRIPCONV_COUNT_ALLOCATIONS)
  gLargest = 0;
  gTotal = 0;
  gCounting = true;
  load();
  gCounting = false;
  return {gLargest.load(), gTotal.load()};
#else
  load();
  return {};
#endif
}

Bytes WithU32(Bytes bytes, size_t offset, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
  return bytes;
}

void ConvertLadder(Bytes& meshOut, Bytes& poseOut) {
  const fixtures::SmallInput ladder = fixtures::SmallInputs()[4];
  ModelFile model;
  Skeleton skeleton;
  ASSERT_TRUE(model.LoadBytes(ladder.model.Build(), "m").ok());
  ASSERT_TRUE(skeleton.LoadBytes(ladder.skeleton.Build(), "s").ok());
  BinaryFileWriter mesh, pose;
  ASSERT_TRUE(ConvertModel(model, skeleton, mesh, &pose).ok());
  meshOut = mesh.Bytes();
  poseOut = pose.Bytes();
}

// Counts in a file decide no allocation on their own: loading any file, good
// or hostile, asks for at most a few times its size.
TEST(MemoryLimits, LoadersAskForAFewTimesTheFileSizeAtMost) {
#if !defined(STRIPCONV_COUNT_ALLOCATIONS)
  GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
#endif
  const Bytes quad = fixtures::SmallInputs()[0].model.Build();
  const Bytes sample = fixtures::SampleModel().Build();
  const Bytes ladder = fixtures::SmallInputs()[4].skeleton.Build();
  Bytes meshFile, poseFile;
  ConvertLadder(meshFile, poseFile);
  struct Case {
    const char* name;
    Bytes bytes;
    bool (*load)(const Bytes&);
  };
  auto model = [](const Bytes& b) { return ModelFile().LoadBytes(b, "m").ok(); };
  auto skeleton = [](const Bytes& b) { return Skeleton().LoadBytes(b, "s").ok(); };
  auto mesh = [](const Bytes& b) {
    MeshFileContents out;
    return ReadMeshFile(b.data(), b.size(), "m", out).ok();
  };
  auto pose = [](const Bytes& b) {
    PoseFileContents out;
    return ReadPoseFile(b.data(), b.size(), "p", out).ok();
  };
  const std::vector<Case> cases = {
      {"sample model", sample, model},
      {"vertex count 2^28", WithU32(quad, 16, 1u << 28), model},
      {"face count 2^32-1", WithU32(quad, 32, 0xFFFFFFFFu), model},
      {"normal count at offset 0", WithU32(WithU32(quad, 24, 0x1FFFFFFFu), 20, 0), model},
      {"ladder skeleton", ladder, skeleton},
      {"table count 2^31-1", WithU32(ladder, 0, 0x7FFFFFFFu), skeleton},
      {"ladder mesh file", meshFile, mesh},
      {"mesh vertex count 2^31-1", WithU32(meshFile, 0, 0x7FFFFFFF), mesh},
      {"mesh face normal count 2^31-1", WithU32(meshFile, 8, 0x7FFFFFFF), mesh},
      {"mesh group count 2^31-1", WithU32(meshFile, 16, 0x7FFFFFFF), mesh},
      {"mesh texture count 2^31-1", WithU32(meshFile, 24, 0x7FFFFFFF), mesh},
      {"ladder pose file", poseFile, pose},
      {"pose bone count 2^31-1", WithU32(poseFile, 0, 0x7FFFFFFF), pose},
  };
  for (const Case& c : cases) {
    const bool valid = std::string(c.name).find(" count ") == std::string::npos;
    bool loaded = false;
    const AllocationFigures figures = CountAllocations([&] { loaded = c.load(c.bytes); });
    EXPECT_EQ(loaded, valid) << c.name;
    // Fixed tables (the pose reader's 65536 vertex counters) are no threat.
    EXPECT_LE(figures.largest, 4 * c.bytes.size() + (1u << 20)) << c.name;
    EXPECT_LE(figures.total, 32 * c.bytes.size() + (2u << 20)) << c.name;
  }
}

}  // namespace
}  // namespace stripconv
