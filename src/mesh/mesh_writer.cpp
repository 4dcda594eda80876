// MeshBuilder: writing the assembled records as the mesh file.

#include <string>

#include "mesh/mesh_builder.h"

namespace stripconv {

// Layout: header (filled in last), vertices, face normals, strips, a pad word
// to a multiple of 4, group table, textures, texture offset table.
Status MeshBuilder::WriteMesh(BinaryFileWriter& writer) {
  // Fills outputVertices_, faceNormals_ and groups_, which the rest of the method writes out. A
  // refusal here returns before the writer has been touched.
  STRIPCONV_RETURN_IF_ERROR(AssembleOutput());

  MeshFileHeader header{};
  writer.Seek(sizeof header);
  header.vertexCount = VertexCount();
  header.vertexOffset = static_cast<int32_t>(writer.Tell());
  writer.Write(outputVertices_.data(), outputVertices_.size() * sizeof(MeshVertex));
  header.faceNormalCount = static_cast<int32_t>(faceNormals_.size());
  header.faceNormalOffset = static_cast<int32_t>(writer.Tell());
  writer.Write(faceNormals_.data(), faceNormals_.size() * sizeof(FaceNormal));
  header.groupCount = static_cast<int32_t>(groups_.size());

  // Also stores each group's stripOffset in groups_, so the strips have to be written before the
  // group table below.
  STRIPCONV_RETURN_IF_ERROR(WriteStrips(writer));

  // Strips consist of 16-bit words, so a single pad word is enough: at position 102, 102 & 2 is
  // set and the pad brings the table to 104.
  if (writer.Tell() & 2) writer.WriteU16(0xFFFF);
  header.groupOffset = static_cast<int32_t>(writer.Tell());
  writer.Write(groups_.data(), groups_.size() * sizeof(GroupRecord));

  std::vector<int32_t> textureOffsets;
  for (int32_t t = 0; t < model_.TextureCount(); ++t) {
    const TimTexture& texture = model_.Texture(t);
    // Taken before the name is written, so a table entry points at the texture's name, with the
    // image data right behind it.
    textureOffsets.push_back(static_cast<int32_t>(writer.Tell()));
    writer.Write(texture.Name().data(), texture.Name().size());
    writer.Write(texture.Data(), static_cast<size_t>(texture.ByteSize()));
  }
  header.textureCount = model_.TextureCount();
  header.textureTableOffset = static_cast<int32_t>(writer.Tell());
  writer.Write(textureOffsets.data(), textureOffsets.size() * sizeof(int32_t));

  writer.Seek(0);
  writer.Write(&header, sizeof header);
  writer.Seek(writer.Size());
  return Status::Ok();
}

Status MeshBuilder::WriteStrips(BinaryFileWriter& writer) {
  // Index of the next flat strip's first face normal. It runs on across groups, because
  // faceNormals_ is one array filled in this same group and strip order.
  int64_t faceNormalBase = 0;
  for (size_t g = 0; g < groups_.size(); ++g) {
    GroupRecord& group = groups_[g];
    group.stripOffset = static_cast<int32_t>(writer.Tell());
    const bool smooth = group.materialFlags & kMaterialSmooth;
    const bool textured = group.materialFlags & kMaterialTextured;
    for (int32_t p = 0; p < group.stripCount; ++p) {
      const Strip& strip = strips_->GetStrip(static_cast<int32_t>(g), p);
      writer.WriteU16(static_cast<uint16_t>(strip.loadCount()));
      for (const VertexLoad& load : strip.loads) {
        writer.WriteU16(static_cast<uint16_t>(load.vertex));
        writer.WriteU16(static_cast<uint16_t>(load.slot));
      }
      writer.WriteU16(static_cast<uint16_t>(strip.length()));
      if (smooth) {
        // Smooth groups have no face normals, so the word is 0 and the base does not advance. It
        // is still written to keep one layout for both kinds of strip.
        writer.WriteU16(0);
      } else {
        // Only a strip's first index is stored, so only that is tested; the strip's later
        // triangles may run past the limit.
        if (faceNormalBase > kMaxFaceNormalBase) {
          return Status::Fail(model_.DisplayName(),
                              "more than 65536 flat-shaded triangles before the last strip; "
                              "its face normal index does not fit 16 bits; " +
                                  std::string(kSimplifyFlatToFit));
        }
        writer.WriteU16(static_cast<uint16_t>(faceNormalBase));
        // One normal for each window of three corners: a strip of 6 corners advances the base by
        // 4, swap triangles included.
        faceNormalBase += strip.length() - 2;
      }
      for (int32_t l = 0; l < strip.length(); ++l) {
        writer.WriteU16(static_cast<uint16_t>(strip.slots[static_cast<size_t>(l)]));
        if (textured) writer.WriteU16(static_cast<uint16_t>(strip.uvs[static_cast<size_t>(l)]));
      }
    }
  }
  return Status::Ok();
}

}  // namespace stripconv
