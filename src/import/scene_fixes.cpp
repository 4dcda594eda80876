// Per-format fixes of an imported scene, as a list of steps in the order they run.

#include "import/scene_fixes.h"

#include <array>

#include "import/file_extension.h"
#include "import/iqm_skeleton.h"
#include "import/obj_materials.h"
#include "import/scene_skeleton_checks.h"

namespace stripconv {

namespace {

using SceneStep = Status (*)(const std::string& path, aiScene& scene, ImportResult& result);

// The library reads an IQM file's meshes but not its joints and weights.
Status AttachIqmJoints(const std::string& path, aiScene& scene, ImportResult& result) {
  if (!HasExtension(path, ".iqm")) return Status::Ok();
  return AttachIqmSkeleton(path, scene, result.warnings);
}

// A step before that warned has already said why no skeleton came through.
Status WarnLostSkeleton(const std::string& path, aiScene& scene, ImportResult& result) {
  if (result.warnings.empty()) WarnWithoutBones(scene, path, result.warnings);
  return Status::Ok();
}

// The library makes up a plain material for each one it cannot find.
Status WarnMissingObjMaterialFiles(const std::string& path, aiScene&, ImportResult& result) {
  if (HasExtension(path, ".obj")) WarnMissingObjMaterials(path, result.filesRead, result.warnings);
  return Status::Ok();
}

constexpr std::array<SceneStep, 3> kSceneSteps = {AttachIqmJoints, WarnLostSkeleton, WarnMissingObjMaterialFiles};

}  // namespace

Status FixImportedScene(const std::string& path, aiScene& scene, ImportResult& result) {
  for (SceneStep step : kSceneSteps) {
    if (Status status = step(path, scene, result); !status.ok()) return status;
  }
  return Status::Ok();
}

}  // namespace stripconv
