#pragma once

// Draws a mesh file's triangles as a picture: each strip flat-shaded in a
// colour of its own, or with its group's texture, and a legend band across
// the top with the strip figures.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "viewer/report.h"
#include "viewer/raster.h"
#include "viewer/view.h"
#include "mesh/mesh_file_reader.h"
#include "model/tim_decode.h"

namespace stripconv::inspect {

inline constexpr Rgb kBackground = {24, 26, 32};
inline constexpr Rgb kLegendColour = {235, 235, 235};

struct RenderOptions {
  int32_t width = 512;
  int32_t height = 512;
  View view = View::kFront;
  bool textured = false;
  bool halfTurned = true;  // a rigid mesh file; see view.h
};

// Height of the legend band at the top of the picture.
int32_t LegendHeight(const RenderOptions& options);

// The projection that RenderMesh uses: the drawn triangles' corners fitted
// into the picture below the legend.
Projection MeshProjection(const MeshFileContents& mesh, const std::vector<DrawnTriangle>& drawn,
                          const RenderOptions& options);

// The colour of the k-th strip of the file (counting through every group).
Rgb StripColour(size_t k);

// drawn: the triangles to draw (swap triangles draw nothing and may be left
// out); textures: decoded images by texture index, used with options.textured.
Canvas RenderMesh(const MeshFileContents& mesh, const std::vector<DrawnTriangle>& drawn,
                  const std::map<size_t, RgbaImage>& textures, const StripFigures& totals,
                  const RenderOptions& options);

}  // namespace stripconv::inspect
