// Counts what a group's strips draw, as a mesh file reader would.

#include "strip/strip_figures.h"

namespace stripconv {

// Slides a three-entry window along each strip, so the totals don't depend on the drawing order.
StripFigures CountStripFigures(const StripSet& strips, int32_t group) {
  StripFigures f;
  f.strips = strips.StripCount(group);
  for (int32_t p = 0; p < strips.StripCount(group); ++p) {
    const Strip& strip = strips.GetStrip(group, p);
    const std::vector<int32_t>& v = strip.vertices;
    f.entries += strip.length();
    f.loads += strip.loadCount();
    for (std::size_t j = 2; j < v.size(); ++j) {
      ++f.triangles;
      // Compares output vertices, not uvs, so a seam pair counts too: vertices 4 5 5 6 give two
      // triangles, both swaps.
      if (v[j - 2] == v[j - 1] || v[j - 1] == v[j] || v[j] == v[j - 2]) ++f.swaps;
    }
  }
  return f;
}

// Sums field by field, so a field added to StripFigures needs its line here.
void AddStripFigures(StripFigures& total, const StripFigures& part) {
  total.strips += part.strips;
  total.triangles += part.triangles;
  total.swaps += part.swaps;
  total.entries += part.entries;
  total.loads += part.loads;
}

}  // namespace stripconv
