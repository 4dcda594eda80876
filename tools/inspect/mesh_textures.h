// The textures of a mesh file, decoded for drawing and export.

#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "io/status.h"
#include "mesh/mesh_file_reader.h"
#include "model/tim_decode.h"

namespace stripconv::inspect {

// The texture a textured group draws with, or nothing when the group is
// untextured or its index names no texture of the file.
const RgbaImage* GroupTexture(const MeshFileGroup& group, const std::map<size_t, RgbaImage>& textures);

// Decodes every texture that a textured group of the mesh draws with, keyed
// by its index in the texture table. Textures that no group uses are left
// alone, so an image the decoder cannot show only matters when it is drawn.
Status DecodeUsedTextures(const MeshFileContents& mesh, std::map<size_t, RgbaImage>& out);

// For each texture of the file: whether its image or CLUT shares frame-buffer
// units with another's, so that one of them is drawn wrong on the renderer.
std::vector<bool> OverlappingTextures(const MeshFileContents& mesh);

// Whether a textured group draws with a texture that overlaps another.
bool GroupTextureOverlaps(const MeshFileGroup& group, const std::vector<bool>& overlapping);

}  // namespace stripconv::inspect
