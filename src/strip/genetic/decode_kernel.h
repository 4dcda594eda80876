// The decoder's kernels, named for the instructions they need.

#pragma once

#include <string_view>
#include <vector>

namespace stripconv {

// How the decoder's hot loops run: the same answers, from instructions the
// processor may or may not have. Each is named for what it needs.
enum class DecodeKernel {
  kScalar,  // plain C++: runs everywhere, so that it is tested everywhere
  kSse2,    // SSE2, which every x86-64 has
  kAvx2,    // AVX2, BMI1, BMI2 and POPCNT
};

// Whether this processor runs the kernel.
bool DecodeKernelRuns(DecodeKernel kernel);
// The fastest kernel this processor runs.
DecodeKernel BestDecodeKernel();
// Every kernel this processor runs, the plain one first.
std::vector<DecodeKernel> RunnableDecodeKernels();

// Whether a processor of this cpuid vendor and family runs PDEP in
// microcode, which makes the AVX2 kernel's select slower than SSE2's.
bool PdepIsMicrocoded(std::string_view vendor, int family);

}  // namespace stripconv
