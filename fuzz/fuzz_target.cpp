// One libFuzzer target; the build compiles this file once per entry point,
// naming it in STRIPCONV_FUZZ_ENTRY.

#include <cstdlib>

#include "fuzz_entry_points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An inconsistent result is a fault like any crash: stop with a report.
  if (!stripconv::fuzz::STRIPCONV_FUZZ_ENTRY(data, size)) std::abort();
  return 0;
}
