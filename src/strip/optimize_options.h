#pragma once

// The settings of --optimize.

namespace stripconv {

struct OptimizeOptions {
  // The optimizer minimises entries + loadWeight x loads over a group: a
  // load (one vertex fetched and transformed) is charged as this many slot
  // index reads. Every benchmark model beats both meshoptimizer pipelines on
  // both figures from 2 up; 4 keeps a margin. See bench/optimize/README.md.
  double loadWeight = 4.0;
};

}  // namespace stripconv
