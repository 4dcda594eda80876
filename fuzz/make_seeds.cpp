// Writes the fuzzers' seed corpora, one folder per target, from the test
// fixtures and from what the converter makes of them:  make_seeds DIR

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/iqm_fixture.h"
#include "fixtures/mesh_file_fixture.h"
#include "fixtures/pose_file_fixture.h"
#include "fixtures/small_inputs.h"
#include "fuzz_entry_points.h"
#include "sample_model/fixture_writer.h"
#include "sample_model/sample_model.h"

namespace stripconv::fuzz {
namespace {

using fixtures::Bytes;

// Writes seeds under one root and remembers whether a write failed. A failure doesn't stop later
// seeds: ok_ starts true, is only ever cleared, and is read once at the end.
class SeedWriter {
 public:
  explicit SeedWriter(std::string root) : root_(std::move(root)) {}

  // The target must be a name from kFuzzTargets, since that is also the folder of the target's
  // seeds. Folders that already exist are left as they are.
  void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string folder = root_ + "/" + target;
    std::filesystem::create_directories(folder);
    if (!fixtures::WriteFile(folder + "/" + name, bytes)) {
      std::fprintf(stderr, "make_seeds: %s/%s: cannot be written\n", folder.c_str(), name.c_str());
      ok_ = false;
    }
  }
  bool ok() const { return ok_; }

 private:
  std::string root_;
  bool ok_ = true;
};

fixtures::PoseFileFixture TwoBonePose() {
  fixtures::PoseFileFixture pose;
  // The two empty lists at the end are the exclusive and shared entries. Hips gets both kinds
  // below and Leg only shared ones, so the seed covers a bone with an empty list too.
  fixtures::PoseBoneFixture hips{"Hips", {}, {0, 0, 0, 4096}, {1, 2, 3}, 0, 2, 1, 0, {}, {}};
  hips.exclusive = {{0, 4096, 0, 0}};
  hips.shared = {{2048, 0, 0, 1}};
  fixtures::PoseBoneFixture leg{"Leg", {1024, 0, 0, 0}, {2896, 0, 0, 2896}, {0, 4, 0}, 2, 3, 0, 0, {}, {}};
  leg.shared = {{0, 2048, 0, 1}};
  pose.bones = {hips, leg};
  pose.sharedVertices = {1};
  return pose;
}

fixtures::MeshFileFixture TwoGroupMesh() {
  fixtures::MeshFileFixture mesh;
  mesh.AddVertices(5);
  fixtures::MeshStripFixture flat;
  flat.loads = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  flat.slots = {0, 1, 2, 3};
  fixtures::MeshStripFixture textured;
  textured.loads = {{4, 4}};
  // Slots 2 and 3 are filled by the flat strip of the group before; this strip loads only slot 4.
  // The groups must therefore stay in this order.
  textured.slots = {2, 3, 4};
  textured.uvs = {0x0102, 0x0304, 0x0506};
  mesh.groups.push_back({0, 0, {flat}});
  mesh.groups.push_back({3, 0, {textured}});
  // Called once both groups are in place, so that their strips are there to be given normals.
  mesh.FillFaceNormals();
  fixtures::TimImage tim;
  tim.mode = 1;
  tim.clut = true;
  tim.clutWidth = 256;
  mesh.textures.push_back({"Bollocks", fixtures::BuildTim(tim)});
  return mesh;
}

// A fixture that doesn't load or convert ends the run at once with false, leaving the seeds
// written so far. A failed write only shows in the result at the end.
bool WriteSeeds(const std::string& root) {
  SeedWriter seeds(root);
  seeds.Put("model_loader", "sample", fixtures::SampleModel().Build());
  seeds.Put("mesh_reader", "fixture", TwoGroupMesh().Build());
  seeds.Put("pose_reader", "fixture", TwoBonePose().Build());
  fixtures::IqmFixture iqm = fixtures::BentColumnIqm();
  seeds.Put("iqm_reader", "column", iqm.Write());
  // The second seed keeps the joints but drops indices and weights together, for the case in which
  // FuzzIqmReader accepts an empty blendIndex.
  iqm.blendIndex.clear();
  iqm.blendWeight.clear();
  seeds.Put("iqm_reader", "unweighted", iqm.Write());

  for (const fixtures::SmallInput& input : fixtures::SmallInputs()) {
    const Bytes model = input.model.Build();
    const Bytes skeleton = input.skeleton.Build();
    seeds.Put("model_loader", input.name, model);
    if (input.skinned) seeds.Put("skeleton_loader", input.name, skeleton);
    // The null skeleton makes the flag byte 0. A skinned input with a 300-byte model (0x012C)
    // starts with the bytes 01 2C 01.
    seeds.Put("conversion", input.name, JoinConversionInput(model, input.skinned ? &skeleton : nullptr));

    // The converter's own outputs seed the readers.
    ModelFile loaded;
    Skeleton bones;
    EmptySkeleton noBones;
    if (!loaded.LoadBytes(model, input.name).ok()) return false;
    if (input.skinned && !bones.LoadBytes(skeleton, input.name).ok()) return false;
    BinaryFileWriter mesh, pose;
    // The cast gives both branches the type SkeletonSource, so the reference binds to bones or
    // noBones itself; the two classes alone have no common type for the conditional.
    SkeletonSource& source = input.skinned ? static_cast<SkeletonSource&>(bones) : noBones;
    const Status status = ConvertModel(loaded, source, mesh, input.skinned ? &pose : nullptr);
    if (!status.ok()) {
      std::fprintf(stderr, "make_seeds: %s\n", status.ToString().c_str());
      return false;
    }
    seeds.Put("mesh_reader", input.name, mesh.Bytes());
    if (input.skinned) seeds.Put("pose_reader", input.name, pose.Bytes());
  }
  return seeds.ok();
}

}  // namespace
}  // namespace stripconv::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  return stripconv::fuzz::WriteSeeds(argv[1]) ? 0 : 1;
}
