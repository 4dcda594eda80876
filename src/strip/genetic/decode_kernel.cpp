// Picks the fastest decode kernel this processor runs.

#include "strip/genetic/decode_kernel.h"

#include "strip/genetic/kernel_target.h"

#if defined(STRIPCONV_X86)
#include <cpuid.h>

#include <cstring>
#endif

namespace stripconv {

namespace {

#if defined(STRIPCONV_X86)
// Decided by the processor's family rather than by timing, so that the choice
// is the same on every run of the same machine.
bool PdepIsSlowHere() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return false;
  char vendor[12];
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned base = (eax >> 8) & 0xf;
  const unsigned family = base == 0xf ? base + ((eax >> 20) & 0xff) : base;
  return PdepIsMicrocoded(std::string_view(vendor, sizeof vendor), static_cast<int>(family));
}
#endif

}  // namespace

bool PdepIsMicrocoded(std::string_view vendor, int family) {
  // AMD before Zen 3 (family 0x19), and Hygon's Zen-based family 0x18.
  return (vendor == "AuthenticAMD" && family <= 0x17) || (vendor == "HygonGenuine" && family <= 0x18);
}

bool DecodeKernelRuns(DecodeKernel kernel) {
  switch (kernel) {
    case DecodeKernel::kScalar: return true;
    case DecodeKernel::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case DecodeKernel::kAvx2:
#if defined(STRIPCONV_X86)
    {
      static const bool runs = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
      return runs;
    }
#else
      return false;
#endif
  }
  return false;
}

DecodeKernel BestDecodeKernel() {
#if defined(STRIPCONV_X86)
  static const bool slowPdep = PdepIsSlowHere();
  if (DecodeKernelRuns(DecodeKernel::kAvx2) && !slowPdep) return DecodeKernel::kAvx2;
#endif
  return DecodeKernelRuns(DecodeKernel::kSse2) ? DecodeKernel::kSse2 : DecodeKernel::kScalar;
}

std::vector<DecodeKernel> RunnableDecodeKernels() {
  std::vector<DecodeKernel> kernels;
  for (DecodeKernel kernel : {DecodeKernel::kScalar, DecodeKernel::kSse2, DecodeKernel::kAvx2}) {
    if (DecodeKernelRuns(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

}  // namespace stripconv
