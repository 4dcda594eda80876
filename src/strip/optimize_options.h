#pragma once

namespace stripconv {

struct OptimizeOptions {
  // The optimizer minimises entries + loadWeight x loads over a group: a
  // load (one vertex fetched and transformed) is charged as this many slot
  // index reads. 4 is the lowest weight at which every benchmark model beat
  // both meshoptimizer pipelines on both figures; see bench/optimize/README.md.
  double loadWeight = 4.0;
};

}  // namespace stripconv
