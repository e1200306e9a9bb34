/*
 * Asks the processor on every call which vector extensions it has, caching nothing here, so
 * callers that ask often keep the result.
 */
#include "math/cpu_features.h"

#include <cpuid.h>

namespace tovira::math {

CpuFeatures CpuFeatures::detect() {
    __builtin_cpu_init();
    CpuFeatures features;
    features.avx2 = __builtin_cpu_supports("avx2");
    features.fma = __builtin_cpu_supports("fma");
    // GCC 12's __builtin_cpu_supports does not know F16C: CPUID leaf 1,
    // ECX bit 29.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    features.f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
    features.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl");
    // Tied to avx512, so a kernel that checks this flag alone may use F, BW and VL too.
    features.avx512Vnni = features.avx512 && __builtin_cpu_supports("avx512vnni");
    return features;
}

}  // namespace tovira::math
