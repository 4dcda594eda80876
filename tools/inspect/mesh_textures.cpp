// Decodes the textures a mesh file's groups draw with.

#include "inspect/mesh_textures.h"

#include <optional>
#include <string>
#include <utility>

#include "model/frame_buffer_area.h"

namespace stripconv::inspect {

namespace {

// Links the groups of a mesh to the textures they draw with and decodes each of those once.
// DecodeUsedTextures fills a map keyed by place in the texture table, which GroupTexture then
// searches; OverlappingTextures fills the flags that GroupTextureOverlaps reads. Negative indices
// are refused before the cast, since they would turn into huge positions.
std::optional<size_t> TextureIndexOf(const MeshFileGroup& group, size_t textureCount) {
  const int32_t index = group.record.textureIndex;
  if (!group.Textured() || index < 0 || static_cast<size_t>(index) >= textureCount) {
    return std::nullopt;
  }
  return static_cast<size_t>(index);
}

}  // namespace

const RgbaImage* GroupTexture(const MeshFileGroup& group, const std::map<size_t, RgbaImage>& textures) {
  if (!group.Textured() || group.record.textureIndex < 0) return nullptr;
  const auto found = textures.find(static_cast<size_t>(group.record.textureIndex));
  // The pointer refers into the map, so it holds only while that entry exists.
  return found == textures.end() ? nullptr : &found->second;
}

Status DecodeUsedTextures(const MeshFileContents& mesh, std::map<size_t, RgbaImage>& out) {
  out.clear();
  for (const MeshFileGroup& group : mesh.groups) {
    const std::optional<size_t> index = TextureIndexOf(group, mesh.textures.size());
    // When two groups use texture 3, the second finds the key and skips the work.
    if (!index || out.count(*index) != 0) continue;
    const MeshFileTexture& texture = mesh.textures[*index];
    const std::string where = "texture " + std::to_string(*index) + ": ";
    TimTexture tim;
    Status status = tim.Parse(texture.tim.data(), texture.tim.size());
    RgbaImage image;
    if (status.ok()) status = DecodeTim(tim, image);
    // Textures decoded before the failure stay in out.
    if (!status.ok()) return Status::Fail(mesh.displayName, where + status.message);
    out.emplace(*index, std::move(image));
  }
  return Status::Ok();
}

std::vector<bool> OverlappingTextures(const MeshFileContents& mesh) {
  std::vector<TextureArea> areas;
  for (const MeshFileTexture& texture : mesh.textures) {
    const TimGeometry& g = texture.geometry;
    areas.push_back(
        TimArea(g.x, g.y, g.storedWidth, g.height, g.clutX, g.clutY, g.hasClut ? g.clutWidth : 0, g.clutHeight));
  }
  // The qualifier picks the outer namespace's function, which compares areas, instead of this one.
  return stripconv::OverlappingTextures(areas);
}

bool GroupTextureOverlaps(const MeshFileGroup& group, const std::vector<bool>& overlapping) {
  const std::optional<size_t> index = TextureIndexOf(group, overlapping.size());
  return index && overlapping[*index];
}

}  // namespace stripconv::inspect
