#pragma once

// What a material group's strips draw, counted as a reader of the mesh file
// counts it, so the converter's figures and the inspector's agree.

#include <cstdint>

#include "strip/strip_set.h"

namespace stripconv {

struct StripFigures {
  int64_t strips = 0;
  int64_t triangles = 0;  // every strip triangle: length - 2 per strip
  int64_t swaps = 0;      // strip triangles with two corners on one vertex: they draw nothing
  int64_t entries = 0;
  int64_t loads = 0;
  int64_t Drawn() const { return triangles - swaps; }
};

StripFigures CountStripFigures(const StripSet& strips, int32_t group);
void AddStripFigures(StripFigures& total, const StripFigures& part);

}  // namespace stripconv
