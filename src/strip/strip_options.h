// The strip set's options: threads, the mode, and the settings of each mode.

#pragma once

#include <cstdint>
#include <functional>

#include "strip/optimize/optimize_options.h"

namespace stripconv {

// Where the search of a whole strip set stands, for a progress display.
struct StripProgress {
  int32_t group;  // 0-based
  int32_t groupCount;
  int32_t generation;  // generations done in this group
  int32_t generationCount;
  float bestCost;  // entries per triangle of the best genome so far
  double share;    // of the whole search done, 0 to 1: groups weigh by their triangles
};

// The number of cores this process may run on (its affinity mask), at least 1.
int32_t UsableCoreCount();

// Which mode strips the groups, and the settings of each.
struct StripSearchOptions {
  // Threads that score genomes; 0 stands for every core the process may use.
  // The strips are the same for any count.
  int32_t threads = 1;
  // Strips for the fewest entries and cache loads instead of the genetic
  // search's own; the file format and the triangles drawn stay the same.
  bool optimize = false;
  OptimizeOptions optimizer;
  // Called after each generation; may be empty.
  std::function<void(const StripProgress&)> progress;

  static StripSearchOptions WithThreads(int32_t count) {
    StripSearchOptions options;
    options.threads = count;
    return options;
  }
};

}  // namespace stripconv
