// Counts the figures of one conversion from the built mesh and its strips.

#include "app/convert_report.h"

#include "model/frame_buffer_area.h"

namespace stripconv {

// Reads the figures off the builder, so the strips must have been found already; ConvertModel
// calls it between FindStrips and WriteMesh. Counts and lists are reset or assigned before they
// are filled, so a report used before does not add up twice.
void CountConversion(const ModelFile& model, const MeshBuilder& builder, ConvertReport& report) {
  report.trianglesRead = static_cast<int64_t>(model.Faces().size());
  report.dropped = {};
  for (const ModelFace& face : model.Faces()) report.dropped.skipped += (face.flags & kFaceSkip) ? 1 : 0;
  report.vertices = builder.VertexCount();
  report.simplified = builder.Simplified() != nullptr;
  // With 310 faces marked skipped and a simplification from 1000 to 700, the 300 it removed are
  // subtracted below and 10 remain as skipped in the export.
  report.simplify = report.simplified ? *builder.Simplified() : SimplifyFigures{};
  // Simplification marks the faces it takes away skipped; they are counted apart.
  report.dropped.skipped -= report.simplify.before - report.simplify.after;

  const StripSet& strips = builder.Strips();
  report.groups.assign(static_cast<size_t>(strips.GroupCount()), GroupReport{});
  report.totals = {};
  for (int32_t g = 0; g < strips.GroupCount(); ++g) {
    GroupReport& group = report.groups[static_cast<size_t>(g)];
    group.materialFlags = strips.GroupMaterialFlags(g);
    group.textureIndex = strips.GroupTextureIndex(g);
    group.dropped.repeated = strips.RepeatedTriangles(g);
    group.dropped.collapsed = strips.CollapsedTriangles(g);
    group.figures = CountStripFigures(strips, g);
    report.dropped.repeated += group.dropped.repeated;
    report.dropped.collapsed += group.dropped.collapsed;
    AddStripFigures(report.totals, group.figures);
  }

  report.textures.clear();
  std::vector<TextureArea> areas;
  for (int32_t t = 0; t < model.TextureCount(); ++t) {
    const TimTexture& texture = model.Texture(t);
    const auto& name = texture.Name();
    // The name ends at its first zero byte, or at the array's end if it has none.
    size_t length = 0;
    while (length < name.size() && name[length] != 0) ++length;
    TextureReport& added = report.textures.emplace_back();
    added.name = std::string(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
    added.bitsPerPixel = static_cast<int32_t>(texture.BitsPerPixel());
    added.width = texture.ImageWidth();
    added.height = texture.ImageHeight();
    added.imageSize = texture.ByteSize();
    added.x = texture.ImageX();
    added.y = texture.ImageY();
    // Without a CLUT both positions stay empty rather than 0, which would read as a real position.
    if (texture.HasClut()) {
      added.clutX = texture.ClutX();
      added.clutY = texture.ClutY();
    }
    areas.push_back(TimArea(texture));
  }
  const std::vector<bool> overlaps = OverlappingTextures(areas);
  // Textures and areas were appended in step, so one index fits both.
  for (size_t t = 0; t < overlaps.size(); ++t) report.textures[t].overlaps = overlaps[t];
}

}  // namespace stripconv
