#pragma once

// The figures of one conversion, for -v and --report: what was read, what
// was dropped and why, and what the strips draw, counted as the inspector
// counts the written file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mesh/mesh_builder.h"
#include "model/model_file.h"
#include "simplify/mesh_simplify.h"
#include "strip/strip_figures.h"

namespace stripconv {

// Faces of the model that draw nothing, by cause.
struct DroppedTriangles {
  int64_t skipped = 0;    // marked skip in the model export
  int64_t repeated = 0;   // on the same corners as an earlier triangle, in either winding
  int64_t collapsed = 0;  // two corners on one vertex
  int64_t Total() const { return skipped + repeated + collapsed; }
};

struct GroupReport {
  int32_t materialFlags = 0;
  int32_t textureIndex = 0;  // as the group record stores it
  DroppedTriangles dropped;  // skipped faces belong to no group
  StripFigures figures;
};

struct TextureReport {
  std::string name;
  int32_t bitsPerPixel = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t imageSize = 0;  // TIM bytes
  int32_t x = 0, y = 0;   // of the image in the frame buffer
  std::optional<int32_t> clutX, clutY;
  bool overlaps = false;  // its image or CLUT shares frame-buffer units with another
};

struct ConvertReport {
  int64_t trianglesRead = 0;  // faces of the model export
  DroppedTriangles dropped;
  int32_t vertices = 0;  // output vertices
  std::vector<GroupReport> groups;
  StripFigures totals;
  SimplifyOptions simplifyAsked;
  bool simplified = false;  // simplifyAsked asks for something; then simplify holds what it reached
  SimplifyFigures simplify;
  std::vector<TextureReport> textures;
  int64_t meshBytes = 0;
  int64_t poseBytes = 0;  // 0 without a pose file
  double loadSeconds = 0;
  double prepareSeconds = 0;              // welding, strip search and scheduling
  double writeSeconds = 0;                // assembling and writing the files
  std::vector<std::string> removedFiles;  // a stale pose file of an earlier run
};

// Fills the counts from a prepared builder; timings and sizes are left alone.
void CountConversion(const ModelFile& model, const MeshBuilder& builder, ConvertReport& report);

}  // namespace stripconv
