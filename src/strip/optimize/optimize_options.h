#pragma once

// The settings of --optimize.

#include <cstdint>

namespace stripconv {

struct OptimizeOptions {
  // The optimizer minimises entries + loadWeight x loads over a group: a
  // load (one vertex fetched and transformed) is charged as this many slot
  // index reads. Every benchmark model beats both meshoptimizer pipelines on
  // both figures from 2 up; 4 keeps a margin. See bench/optimize/README.md.
  double loadWeight = 4.0;
  // The mesh the group belongs to: triangles and groups handed in over all
  // its groups. A mesh of many triangles gets fewer parameter sets per
  // triangle, so that its time grows with its triangles and not with its
  // number of groups; 0 leaves the effort to the group's own size. The strip
  // set fills both for each Build, from its own groups.
  int64_t meshTriangles = 0;
  int32_t meshGroups = 1;
};

}  // namespace stripconv
