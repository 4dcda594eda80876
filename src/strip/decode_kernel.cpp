/*
 * Works out which decode kernels this processor can run: one check tests the wide kernel's
 * processor features once and remembers the answer, and both the best choice and the runnable
 * list, plain kernel first, are built on it.
 */
#include "strip/decode_kernel.h"

namespace stripconv {

bool DecodeKernelRuns(DecodeKernel kernel) {
  if (kernel != DecodeKernel::kWide) return true;
#if defined(__x86_64__) || defined(__i386__)
  static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                           __builtin_cpu_supports("popcnt");
  return wide;
#else
  return false;
#endif
}

DecodeKernel BestDecodeKernel() {
  return DecodeKernelRuns(DecodeKernel::kWide) ? DecodeKernel::kWide : DecodeKernel::kPortable;
}

std::vector<DecodeKernel> RunnableDecodeKernels() {
  std::vector<DecodeKernel> kernels = {DecodeKernel::kScalar, DecodeKernel::kPortable};
  if (DecodeKernelRuns(DecodeKernel::kWide)) kernels.push_back(DecodeKernel::kWide);
  return kernels;
}

}  // namespace stripconv
