#include "math/cpu_features.h"

namespace tovira::math {

CpuFeatures CpuFeatures::detect() {
    __builtin_cpu_init();
    CpuFeatures features;
    features.avx2 = __builtin_cpu_supports("avx2");
    features.fma = __builtin_cpu_supports("fma");
    features.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl");
    return features;
}

}  // namespace tovira::math
