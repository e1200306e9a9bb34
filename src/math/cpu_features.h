#pragma once

namespace tovira::math {

// The vector instructions this processor runs, as the kernels choose among
// their variants at run time (a build runs on machines with and without
// AVX-512).
struct CpuFeatures {
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    bool avx512 = false;  // F, BW and VL together, what the wide kernels use
    bool avx512Vnni = false;

    static CpuFeatures detect();
};

}  // namespace tovira::math
