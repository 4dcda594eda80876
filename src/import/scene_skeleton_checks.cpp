// Refuses skeleton-only scenes and warns when a skeleton did not come through.

#include "import/scene_skeleton_checks.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <set>

#include "import/file_extension.h"

namespace stripconv {

namespace {

// The name the import library gives the material of its stand-in bone shapes.
constexpr char kStandInMaterial[] = "SkeletonMaterial";

bool IsStandIn(const aiScene& scene, const aiMesh& mesh) {
  if (mesh.mMaterialIndex >= scene.mNumMaterials) return false;
  aiString name;
  return scene.mMaterials[mesh.mMaterialIndex]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS &&
         std::string(name.C_Str()) == kStandInMaterial;
}

}  // namespace

Status RefuseSkeletonOnly(const aiScene& scene, const std::string& path) {
  if (scene.mNumMeshes == 0) return Status::Ok();
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    if (!IsStandIn(scene, *scene.mMeshes[m])) return Status::Ok();
  }
  return Status::Fail(path, "holds only a skeleton" + std::string(scene.mNumAnimations > 0 ? " and its motion" : "") +
                                ", no mesh to convert; give the mesh's own file");
}

void WarnWithoutBones(const aiScene& scene, const std::string& path, std::vector<std::string>& warnings) {
  // Meshes in these formats are made to be skinned; in the others a static
  // model is ordinary, and only motion without bones shows a lost skeleton.
  static const std::set<std::string> kSkinnedFormats = {".iqm", ".md5mesh", ".smd"};
  static const std::set<std::string> kSkeletalFormats = {".fbx", ".dae",  ".gltf", ".glb",
                                                         ".x",   ".ms3d", ".b3d",  ".blend"};
  const std::string extension = LowerExtension(path);
  const bool animated = scene.mNumAnimations > 0;
  if (!kSkinnedFormats.count(extension) && !(animated && kSkeletalFormats.count(extension))) return;
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    if (scene.mMeshes[m]->mNumBones > 0) return;
  }
  warnings.push_back("no skeleton came through, though " + extension.substr(1) + " files can carry one" +
                     (animated ? " and this one has motion" : "") + "; the model converts without bones");
}

}  // namespace stripconv
