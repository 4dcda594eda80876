#pragma once

#include <vector>

namespace stripconv {

// How the decoder's hot loops run: the same answers, from instructions the
// processor may or may not have.
enum class DecodeKernel {
  kScalar,    // plain C++: what processors other than x86 run, runnable
              // everywhere so that it is tested everywhere
  kPortable,  // SSE2 at most: any x86-64, or plain C++ elsewhere
  kWide,      // AVX2, BMI2 and POPCNT
};

// Whether this processor runs the kernel.
bool DecodeKernelRuns(DecodeKernel kernel);
// The fastest kernel this processor runs.
DecodeKernel BestDecodeKernel();
// Every kernel this processor runs, the plain one first.
std::vector<DecodeKernel> RunnableDecodeKernels();

}  // namespace stripconv
