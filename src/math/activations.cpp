/*
 * Computes exponentials, activations and RMS normalization over float arrays, with AVX2 or AVX-512
 * where the CPU has them. Apart from the RMS form, which finishes its own tail, the vector
 * functions handle only full blocks of 8 or 16 floats and return how many they did, and a scalar
 * loop continues from there. Vector and scalar code approximate exp and tanh differently, so the
 * last digits of a result can depend on its place in the array. Without a kernel argument, the
 * in-place exp, GELU, softcap and RMS functions ask chosenActivationKernel for one.
 */
#include "math/activations.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "math/cpu_features.h"

namespace tovira::math {
namespace {

// exp by range reduction to r in [-ln2/2, ln2/2] and a degree-6 polynomial
// (the single-precision Cephes coefficients), scaled by 2^n through the
// exponent bits; inputs clamped to where the result is a normal float.
__attribute__((target("avx2,fma"))) inline __m256 exp8(__m256 x) {
    // The input second: min and max return their second operand for a NaN,
    // so a NaN stays one (callers check their results for it).
    x = _mm256_min_ps(_mm256_set1_ps(88.3f), _mm256_max_ps(_mm256_set1_ps(-87.3f), x));
    // n is the nearest whole number to x / ln 2. For x = 1 that is 1.4427, so n = 1 and r =
    // 0.30685; exp(r) = 1.35914, and doubling it gives 2.71828.
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // ln 2 is subtracted in two parts, 0.693359375 and −0.000212194. The first has few significant
    // bits, so its product with n is exact and r keeps its low digits.
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    // The last step adds 1 + r to p·r², which leaves the two largest terms of the series with
    // their exact coefficients.
    p = _mm256_fmadd_ps(_mm256_mul_ps(p, r), r, _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    // n + 127, shifted into the exponent field, is the float 2^n. The clamp above holds n between
    // −126 and 127, so the field stays between 1 and 254 and never reaches the patterns for zero
    // or infinity.
    const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(exponent));
}

// tanh(u) = 1 − 2 / (exp(2u) + 1), saturated beyond |u| = 9 where it is ±1
// in single precision; below |u| = 0.625, where that form loses the low
// digits, the odd polynomial of the single-precision Cephes tanh.
__attribute__((target("avx2,fma"))) inline __m256 tanh8(__m256 u) {
    // The operand order matters as in exp8: u comes second so that a NaN passes through.
    u = _mm256_min_ps(_mm256_set1_ps(9.0f), _mm256_max_ps(_mm256_set1_ps(-9.0f), u));
    const __m256 e = exp8(_mm256_add_ps(u, u));
    const __m256 wide = _mm256_sub_ps(_mm256_set1_ps(1.0f),
                                      _mm256_div_ps(_mm256_set1_ps(2.0f), _mm256_add_ps(e, _mm256_set1_ps(1.0f))));
    const __m256 z = _mm256_mul_ps(u, u);
    __m256 p = _mm256_set1_ps(-5.70498872745e-3f);
    p = _mm256_fmadd_ps(p, z, _mm256_set1_ps(2.06390887954e-2f));
    p = _mm256_fmadd_ps(p, z, _mm256_set1_ps(-5.37397155531e-2f));
    p = _mm256_fmadd_ps(p, z, _mm256_set1_ps(1.33314422036e-1f));
    p = _mm256_fmadd_ps(p, z, _mm256_set1_ps(-3.33332819422e-1f));
    // u is the leading term and the polynomial only corrects it, so tiny inputs keep their full
    // precision.
    const __m256 small = _mm256_fmadd_ps(_mm256_mul_ps(p, z), u, u);
    // Clearing the sign bit gives |u|. The comparison is false for a NaN, which therefore takes
    // the wide form and stays a NaN.
    const __m256 near = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), u), _mm256_set1_ps(0.625f), _CMP_LT_OQ);
    return _mm256_blendv_ps(wide, small, near);
}

// exp8's arithmetic sixteen lanes wide: the same operations, so the same
// floats.
__attribute__((target("avx512f"))) inline __m512 exp16(__m512 x) {
    x = _mm512_min_ps(_mm512_set1_ps(88.3f), _mm512_max_ps(_mm512_set1_ps(-87.3f), x));
    // The scale bits of the immediate are zero, which asks for no fraction bits, so this rounds to
    // whole numbers like the rounding in exp8.
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(1.44269504088896341f)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693359375f), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(-2.12194440e-4f), r);
    __m512 p = _mm512_set1_ps(1.9875691500e-4f);
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.3981999507e-3f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(8.3334519073e-3f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(4.1665795894e-2f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.6666665459e-1f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(5.0000001201e-1f));
    p = _mm512_fmadd_ps(_mm512_mul_ps(p, r), r, _mm512_add_ps(r, _mm512_set1_ps(1.0f)));
    const __m512i exponent = _mm512_slli_epi32(_mm512_add_epi32(_mm512_cvtps_epi32(n), _mm512_set1_epi32(127)), 23);
    return _mm512_mul_ps(p, _mm512_castsi512_ps(exponent));
}

// numerator / (1 + exp(−x)), the numerator 1 for the logistic function.
template <bool Times>
__attribute__((target("avx2,fma"))) std::size_t logisticAvx2(const float* x, float* out, std::size_t n) {
    const __m256 one = _mm256_set1_ps(1.0f), sign = _mm256_set1_ps(-0.0f);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        // Flipping the sign bit negates v. Each block is loaded before it is stored, so out may be
        // x itself, as applyActivation has it.
        const __m256 e = exp8(_mm256_xor_ps(v, sign));
        _mm256_storeu_ps(out + i, _mm256_div_ps(Times ? v : one, _mm256_add_ps(one, e)));
    }
    return i;
}

template <bool Times>
__attribute__((target("avx512f"))) std::size_t logisticAvx512(const float* x, float* out, std::size_t n) {
    const __m512 one = _mm512_set1_ps(1.0f);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 v = _mm512_loadu_ps(x + i);
        // Subtracts from zero because the float xor of this width belongs to AVX-512DQ, which the
        // target above does not name.
        const __m512 e = exp16(_mm512_sub_ps(_mm512_setzero_ps(), v));
        _mm512_storeu_ps(out + i, _mm512_div_ps(Times ? v : one, _mm512_add_ps(one, e)));
    }
    return i;
}

// Runs the widest form first and passes the rest down: with avx512 and n = 29, sixteen elements go
// to AVX-512, eight to AVX2 and five to the scalar loop.
template <bool Times>
void logisticInto(const float* x, float* out, std::size_t n, ActivationKernel kernel) {
    // A kernel that this CPU lacks would stop the program at an illegal instruction, so it becomes
    // plain.
    if (!activationKernelAvailable(kernel)) kernel = ActivationKernel::plain;
    std::size_t i = kernel == ActivationKernel::avx512 ? logisticAvx512<Times>(x, out, n) : 0;
    if (kernel != ActivationKernel::plain) i += logisticAvx2<Times>(x + i, out + i, n - i);
    for (; i < n; ++i) {
        const float e = std::exp(-x[i]);
        out[i] = (Times ? x[i] : 1.0f) / (1.0f + e);
    }
}

constexpr float geluScale = 0.7978845608028654f;  // √(2/π)

// The tanh approximation of GELU. For x = 1 the argument of tanh is 0.8336, tanh gives 0.6824, and
// the result is 0.8412.
float geluTanh(float x) { return 0.5f * x * (1.0f + std::tanh(geluScale * (x + 0.044715f * x * x * x))); }

__attribute__((target("avx2,fma"))) std::size_t expAvx2(float* x, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, exp8(_mm256_loadu_ps(x + i)));
    return i;
}

// Overwrites gate with GELU(gate) · other, following the formula of geluTanh.
__attribute__((target("avx2,fma"))) std::size_t geluAvx2(float* gate, const float* other, std::size_t n) {
    std::size_t i = 0;
    const __m256 k = _mm256_set1_ps(geluScale), c = _mm256_set1_ps(0.044715f), half = _mm256_set1_ps(0.5f);
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(gate + i);
        // (c·x)·(x·x) + x is x + 0.044715x³, with the last addition fused.
        const __m256 inner = _mm256_mul_ps(k, _mm256_fmadd_ps(_mm256_mul_ps(c, x), _mm256_mul_ps(x, x), x));
        const __m256 g = _mm256_mul_ps(_mm256_mul_ps(half, x), _mm256_add_ps(_mm256_set1_ps(1.0f), tanh8(inner)));
        _mm256_storeu_ps(gate + i, _mm256_mul_ps(g, _mm256_loadu_ps(other + i)));
    }
    return i;
}

// cap · tanh(x / cap) leaves small values nearly alone and bends large ones towards ±cap: with a
// cap of 30, 3 becomes 2.99 and 300 about 30. The cap must not be zero, since its reciprocal is
// taken.
__attribute__((target("avx2,fma"))) std::size_t softcapAvx2(float* x, std::size_t n, float cap) {
    std::size_t i = 0;
    const __m256 c = _mm256_set1_ps(cap), inverse = _mm256_set1_ps(1.0f / cap);
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(x + i, _mm256_mul_ps(c, tanh8(_mm256_mul_ps(_mm256_loadu_ps(x + i), inverse))));
    }
    return i;
}

// The sum of squares in double, four lanes of it in each of four
// accumulators; then the scale (and the weight) in floats.
__attribute__((target("avx2,fma"))) void rmsNormAvx2(float* x, std::size_t n, const float* weight, float eps) {
    // Doubles leave room for the squares: 1e20 squared is beyond the largest float. Four separate
    // sums also let the additions overlap instead of each waiting for the one before.
    __m256d sums[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        for (int j = 0; j < 4; ++j) {
            const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(x + i + 4 * j));
            sums[j] = _mm256_fmadd_pd(v, v, sums[j]);
        }
    }
    const __m256d both = _mm256_add_pd(_mm256_add_pd(sums[0], sums[1]), _mm256_add_pd(sums[2], sums[3]));
    // Folds four lanes into two, then two into one.
    const __m128d half = _mm_add_pd(_mm256_castpd256_pd128(both), _mm256_extractf128_pd(both, 1));
    double squares = _mm_cvtsd_f64(_mm_add_sd(half, _mm_unpackhi_pd(half, half)));
    for (std::size_t k = i; k < n; ++k) squares += double(x[k]) * x[k];
    // A positive eps keeps the scale finite when all elements are zero. Without eps, the values 3
    // and 4 have a mean square of 12.5 and a scale of 0.2828, and become 0.8485 and 1.1314.
    const float scale = float(1.0 / std::sqrt(squares / double(n) + eps));
    const __m256 factor = _mm256_set1_ps(scale);
    // A second pass from the start, because the scale depends on the squares of all elements and
    // none may change before it is known.
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 scaled = _mm256_mul_ps(_mm256_loadu_ps(x + k), factor);
        _mm256_storeu_ps(x + k, weight ? _mm256_mul_ps(scaled, _mm256_loadu_ps(weight + k)) : scaled);
    }
    // Multiplies by scale and then weight, as the vector loop does, so the tail is rounded the
    // same way.
    for (; k < n; ++k) x[k] = weight ? x[k] * scale * weight[k] : x[k] * scale;
}

// Adds the squares in element order, so the sum may round differently from the one in four
// accumulators.
void rmsNormPlain(float* x, std::size_t n, const float* weight, float eps) {
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) squares += double(x[i]) * x[i];
    const float scale = float(1.0 / std::sqrt(squares / double(n) + eps));
    if (weight) {
        for (std::size_t i = 0; i < n; ++i) x[i] = x[i] * scale * weight[i];
    } else {
        for (std::size_t i = 0; i < n; ++i) x[i] *= scale;
    }
}

}  // namespace

namespace {

// The AVX2 forms serve an avx512 choice where there is no AVX-512 one.
bool takesAvx2(ActivationKernel kernel) {
    return kernel != ActivationKernel::plain && activationKernelAvailable(ActivationKernel::avx2);
}

}  // namespace

void expInPlace(float* x, std::size_t n, ActivationKernel kernel) {
    // The loop begins where the vector part stopped: with AVX2 and n = 20, it computes only the
    // last 4.
    for (std::size_t i = takesAvx2(kernel) ? expAvx2(x, n) : 0; i < n; ++i) x[i] = std::exp(x[i]);
}

void geluTanhTimes(float* gate, const float* other, std::size_t n, ActivationKernel kernel) {
    for (std::size_t i = takesAvx2(kernel) ? geluAvx2(gate, other, n) : 0; i < n; ++i) {
        gate[i] = geluTanh(gate[i]) * other[i];
    }
}

void softcapInPlace(float* x, std::size_t n, float cap, ActivationKernel kernel) {
    for (std::size_t i = takesAvx2(kernel) ? softcapAvx2(x, n, cap) : 0; i < n; ++i) {
        x[i] = cap * std::tanh(x[i] / cap);
    }
}

void rmsNormInPlace(float* x, std::size_t n, const float* weight, float eps, ActivationKernel kernel) {
    if (takesAvx2(kernel)) {
        rmsNormAvx2(x, n, weight, eps);
    } else {
        rmsNormPlain(x, n, weight, eps);
    }
}

void expInPlace(float* x, std::size_t n) { expInPlace(x, n, chosenActivationKernel()); }

void geluTanhTimes(float* gate, const float* other, std::size_t n) {
    geluTanhTimes(gate, other, n, chosenActivationKernel());
}

void softcapInPlace(float* x, std::size_t n, float cap) { softcapInPlace(x, n, cap, chosenActivationKernel()); }

void rmsNormInPlace(float* x, std::size_t n, const float* weight, float eps) {
    rmsNormInPlace(x, n, weight, eps, chosenActivationKernel());
}

bool activationKernelAvailable(ActivationKernel kernel) {
    // The CPU is asked once, on the first call, and the answer is kept for the life of the
    // program.
    static const CpuFeatures features = CpuFeatures::detect();
    switch (kernel) {
        case ActivationKernel::avx512:
            // AVX2 and FMA are required too, because logisticInto passes what is left after the
            // blocks of 16 to the AVX2 form.
            return features.avx512 && features.avx2 && features.fma;
        case ActivationKernel::avx2:
            return features.avx2 && features.fma;
        case ActivationKernel::plain:
            break;
    }
    return true;
}

ActivationKernel chosenActivationKernel() {
    if (activationKernelAvailable(ActivationKernel::avx512)) return ActivationKernel::avx512;
    if (activationKernelAvailable(ActivationKernel::avx2)) return ActivationKernel::avx2;
    return ActivationKernel::plain;
}

void sigmoidInto(const float* x, float* out, std::size_t n, ActivationKernel kernel) { logisticInto<false>(x, out, n, kernel); }

void siluInto(const float* x, float* out, std::size_t n, ActivationKernel kernel) { logisticInto<true>(x, out, n, kernel); }

namespace {

__attribute__((target("avx2"))) std::size_t reluAvx2(float* x, std::size_t n) {
    std::size_t i = 0;
    // vmaxps gives its second operand for a NaN: 0.
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, _mm256_max_ps(_mm256_loadu_ps(x + i), _mm256_setzero_ps()));
    return i;
}

}  // namespace

void applyActivation(Activation activation, float* x, std::size_t n) {
    switch (activation) {
        case Activation::relu:
            // The scalar test is false for a NaN and gives 0, like the vector form. The check also
            // wants FMA, so a CPU with AVX2 alone takes the scalar loop.
            for (std::size_t i = activationKernelAvailable(ActivationKernel::avx2) ? reluAvx2(x, n) : 0; i < n; ++i)
                x[i] = x[i] > 0.0f ? x[i] : 0.0f;
            return;
        case Activation::silu:
            siluInto(x, x, n);
            return;
        case Activation::none:
            return;
    }
}

void applyBiasAndActivation(Activation activation, float* sums, std::size_t stride, std::size_t tokens,
                            std::size_t first, std::size_t last, const float* bias) {
    // sums holds one row of stride floats for each token. bias[0] belongs to column first: with
    // stride 8 and first 2, token 1 gets it at sums[10]. A null bias adds nothing.
    if (bias) {
        for (std::size_t t = 0; t < tokens; ++t)
            for (std::size_t r = first; r < last; ++r) sums[t * stride + r] += bias[r - first];
    }
    applyActivation(activation, sums, tokens * stride);
}

}  // namespace tovira::math
