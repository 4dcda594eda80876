#pragma once

// Draws a mesh file's triangles as a picture: each strip flat-shaded in a
// colour of its own, or the model's own look (textures and vertex colours,
// lit), with a legend of the strip figures across the top.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inspect/raster.h"
#include "inspect/report.h"
#include "inspect/vertex_frame.h"
#include "inspect/view.h"
#include "mesh/mesh_file_reader.h"
#include "model/tim_decode.h"

namespace stripconv::inspect {

inline constexpr Rgb kBackground = {24, 26, 32};
// Behind a model too dark to read on kBackground.
inline constexpr Rgb kLightBackground = {206, 210, 218};
inline constexpr Rgb kLegendColour = {235, 235, 235};
inline constexpr Rgb kDarkLegendColour = {20, 22, 28};

struct RenderOptions {
  int32_t width = 512;
  int32_t height = 512;
  View view = View::kFront;
  bool textured = false;          // textures and vertex colours instead of strip colours
  std::optional<Rgb> background;  // chosen from the model's brightness when unset
};

// "RRGGBB" or "#RRGGBB" in hexadecimal.
std::optional<Rgb> ParseColour(const std::string& text);

// The legend's lines and the size of its font: as large as the picture
// allows, up to one font pixel per 256 picture pixels; scale 0 when even the
// smallest font does not fit, and the picture has no legend.
struct Legend {
  std::vector<std::string> lines;
  int32_t scale = 0;
  int32_t Height() const;
};
Legend LayOutLegend(const StripFigures& totals, const RenderOptions& options);

// The projection that RenderMesh uses: the drawn triangles' corners fitted
// into the picture below the legend.
Projection MeshProjection(const VertexFrame& frame, const std::vector<DrawnTriangle>& drawn, const StripFigures& totals,
                          const RenderOptions& options);

// The colour of the k-th strip of the file (counting through every group).
Rgb StripColour(size_t k);

// A vertex's colour word: red in bits 0-7, green 8-15, blue 16-23.
Rgb VertexColour(const MeshVertex& v);

// drawn: the triangles to draw (swap triangles draw nothing and may be left
// out); textures: decoded images by texture index, used with options.textured.
Canvas RenderMesh(const MeshFileContents& mesh, const VertexFrame& frame, const std::vector<DrawnTriangle>& drawn,
                  const std::map<size_t, RgbaImage>& textures, const StripFigures& totals,
                  const RenderOptions& options);

}  // namespace stripconv::inspect
