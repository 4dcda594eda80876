// What a thread count of 0 stands for: every core the process may use.

#include "strip/strip_options.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace stripconv {

int32_t UsableCoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<int32_t>(std::max(std::thread::hardware_concurrency(), 1u));
}

}  // namespace stripconv
