#pragma once

// A strict reader for mesh files, and a decoder that draws their strips the
// way the renderer does: loads into a 62-slot cache, entries through slots.
// It reads files that other tools wrote, so every count and offset is checked
// against the bytes that are there, and the layout must be exactly the one
// the writer produces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/mesh_records.h"
#include "base/renderer_limits.h"
#include "io/status.h"

namespace stripconv {

struct MeshFileStrip {
  std::vector<std::pair<uint16_t, uint16_t>> loads;  // (vertex, slot)
  uint16_t length = 0;
  uint16_t faceNormalBase = 0;  // meaningful in flat groups only
  std::vector<uint16_t> slots;
  std::vector<uint16_t> uvs;  // empty in an untextured group
  size_t offset = 0;          // of the strip record in the file
};

struct MeshFileGroup {
  GroupRecord record{};
  std::vector<MeshFileStrip> strips;

  bool Smooth() const;
  bool Textured() const;
  uint16_t StripCount() const { return static_cast<uint16_t>(record.stripCount); }
};

// What a TIM image's headers say about it.
struct TimGeometry {
  uint32_t flags = 0;
  uint32_t bitsPerPixel = 0;
  int16_t x = 0, y = 0;
  int32_t width = 0;        // in pixels
  int16_t storedWidth = 0;  // in 16-bit units, as in the file
  int16_t height = 0;
  bool hasClut = false;
  int16_t clutX = 0, clutY = 0, clutWidth = 0, clutHeight = 0;
  size_t clutDataOffset = 0;  // from the image's first byte; 0 without CLUT
  size_t clutDataSize = 0;
  size_t pixelDataOffset = 0;
  size_t pixelDataSize = 0;
  size_t byteSize = 0;  // identifier to the end of the pixel data
};

// Parses the TIM headers at data; the sizes they declare must fit in size.
// On failure the message says what is wrong, without a file name.
bool ReadTimGeometry(const uint8_t* data, size_t size, TimGeometry& out, std::string& error);

struct MeshFileTexture {
  size_t offset = 0;  // of the name, as the texture offset table gives it
  std::array<uint8_t, 32> name{};
  std::vector<uint8_t> tim;
  TimGeometry geometry;
};

struct MeshFileContents {
  std::string displayName;  // names the file in decode errors
  size_t fileSize = 0;
  MeshFileHeader header{};
  std::vector<MeshVertex> vertices;
  std::vector<FaceNormal> faceNormals;
  size_t stripSectionOffset = 0;
  size_t stripSectionSize = 0;  // without the pad word
  bool padWord = false;
  std::vector<MeshFileGroup> groups;
  size_t textureSectionOffset = 0;
  std::vector<MeshFileTexture> textures;
};

// On failure out holds nothing but the display name.
Status ReadMeshFile(const uint8_t* data, size_t size, const std::string& displayName, MeshFileContents& out);
Status ReadMeshFile(const std::string& path, MeshFileContents& out);

// One triangle as the renderer draws it, corners in drawing winding.
struct DrawnTriangle {
  int32_t group = 0;
  int32_t strip = 0;  // position within the group
  uint16_t vertex[3] = {0, 0, 0};
  uint16_t uv[3] = {0, 0, 0};  // 0 in an untextured group
  int32_t faceNormal = -1;     // index into faceNormals; -1 in a smooth group
  bool degenerate = false;     // two equal corners: a strip swap, draws nothing
};

struct DecodeOptions {
  bool includeDegenerate = false;
};

// Replays every strip's loads into the cache (which carries over between
// strips and groups) and resolves each entry through its slot. Fails when an
// entry reads a slot that no load has filled.
Status DecodeMeshTriangles(const MeshFileContents& mesh, std::vector<DrawnTriangle>& triangles,
                           const DecodeOptions& options = {});

}  // namespace stripconv
