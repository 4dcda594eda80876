#pragma once

// What the decoding kernels compile against: the x86 intrinsics, the
// attribute that lets a single function use the AVX2 kernel's instructions,
// and the one check that sends a call to it.

#include "strip/genetic/decode_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#define STRIPCONV_X86 1
#include <immintrin.h>
// The rest of the program keeps to the baseline target.
#define STRIPCONV_WIDE __attribute__((target("avx2,bmi,bmi2,popcnt")))
#endif

namespace stripconv {

// Whether a call for this kernel runs the AVX2 code.
inline bool UseAvx2(DecodeKernel kernel) { return kernel == DecodeKernel::kAvx2 && DecodeKernelRuns(kernel); }

}  // namespace stripconv
