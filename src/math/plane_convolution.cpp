#include "math/plane_convolution.h"

#include <immintrin.h>

#include <algorithm>
#include <vector>

#include "math/cpu_features.h"

namespace tovira::math {
namespace {

// One tap over a run of a row's outputs, eight at a time: row[ox] += tap ·
// input[ox · stride + shift] for ox from `first`, for strides of 1 and 2,
// the product and the sum rounded apart as the plain loop does. Returns the
// first output it left to the plain loop.
__attribute__((target("avx2"))) std::int64_t tapRunAvx2(float* row, const float* input, float tap, std::int64_t first,
                                                       std::int64_t last, std::int64_t shift, std::int64_t stride) {
    const __m256 weight = _mm256_set1_ps(tap);
    std::int64_t ox = first;
    if (stride == 1) {
        for (; ox + 8 <= last; ox += 8) {
            const __m256 product = _mm256_mul_ps(weight, _mm256_loadu_ps(input + ox + shift));
            _mm256_storeu_ps(row + ox, _mm256_add_ps(_mm256_loadu_ps(row + ox), product));
        }
    } else if (stride == 2) {
        // Sixteen inputs, of which the even ones: the shuffle takes them
        // within each half, the permute puts the halves in order. The last
        // step reads up to input[2 · ox + 15 + shift], inside the row for an
        // output below `last`, whose input lies within it.
        for (; ox + 8 < last; ox += 8) {
            const float* at = input + 2 * ox + shift;
            const __m256 a = _mm256_loadu_ps(at), b = _mm256_loadu_ps(at + 8);
            const __m256 even = _mm256_castpd_ps(
                _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
            _mm256_storeu_ps(row + ox, _mm256_add_ps(_mm256_loadu_ps(row + ox), _mm256_mul_ps(weight, even)));
        }
    }
    return ox;
}

// A tap at a time over the run of a row's outputs whose input lies inside.
void tapByTap(const PlaneConvolution& s, const float* in, const float* taps, float bias, float* out, bool avx2) {
    std::fill(out, out + s.outHeight * s.outWidth, bias);
    for (std::int64_t oy = 0; oy < s.outHeight; ++oy) {
        float* row = out + oy * s.outWidth;
        for (std::int64_t ky = 0; ky < s.kernelHeight; ++ky) {
            const std::int64_t iy = oy * s.strideY - s.padTop + ky * s.dilationY;
            if (iy < 0 || iy >= s.height) continue;
            for (std::int64_t kx = 0; kx < s.kernelWidth; ++kx) {
                // Outputs whose input ix = ox·stride + shift lies in [0, width).
                const std::int64_t shift = kx * s.dilationX - s.padLeft, stride = s.strideX;
                const std::int64_t first = shift >= 0 ? 0 : (-shift + stride - 1) / stride;
                const std::int64_t last = s.width - shift <= 0 ? 0 : std::min(s.outWidth, (s.width - shift + stride - 1) / stride);
                const float tap = taps[ky * s.kernelWidth + kx];
                const float* input = in + iy * s.width;
                const std::int64_t done = avx2 ? tapRunAvx2(row, input, tap, first, last, shift, stride) : first;
                for (std::int64_t ox = done; ox < last; ++ox) row[ox] += tap * input[ox * stride + shift];
            }
        }
    }
}

// Where sixteen outputs of a row read for one tap across: the first input
// (ox0 · stride + shift) and which of the 16 · stride inputs from there lie
// in the row, as masks of two vectors. The same for every row and plane
// of a call, so worked out once.
struct TapReach {
    std::int64_t begin;
    __mmask16 first, second;
};

TapReach reachOf(std::int64_t begin, std::int64_t stride, std::int64_t width) {
    const std::int64_t low = std::max<std::int64_t>(0, -begin), high = std::min<std::int64_t>(16 * stride, width - begin);
    const auto bits = [&](std::int64_t from, std::int64_t to) {
        from = std::clamp<std::int64_t>(from, 0, 16), to = std::clamp<std::int64_t>(to, 0, 16);
        return to <= from ? __mmask16(0) : __mmask16(((1u << (to - from)) - 1) << from);
    };
    return {begin, bits(low, high), bits(low - 16, high - 16)};
}

// Every input row as the taps across read it for the outputs, `rowPitch`
// floats a row, tap kx's inputs for output ox at ox + kx · tapPitch:
// with a stride of 1 the row itself between zeros (tapPitch the
// dilation); with 2, a row for each tap of the inputs it reads, strided
// (tapPitch the outputs of a row, rounded up to sixteen). Done once for all
// the output planes of an input plane, it leaves each output's taps a load
// and a multiply-add: gathered again for every output row and tap, the
// strided inputs cost a first convolution three times its arithmetic.
struct PreparedRows {
    std::int64_t rowPitch, tapPitch;
};

template <std::int64_t Stride>
PreparedRows preparedLayout(const PlaneConvolution& s, std::int64_t padded) {
    if constexpr (Stride == 1) return {(padded + (s.kernelWidth - 1) * s.dilationX + 15) / 16 * 16, s.dilationX};
    return {s.kernelWidth * padded, padded};
}

template <std::int64_t Stride>
__attribute__((target("avx512f"))) void prepareRows(const PlaneConvolution& s, const float* in, std::int64_t padded,
                                                    const PreparedRows& layout, float* prepared) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const std::int64_t taps = Stride == 1 ? 1 : s.kernelWidth, length = Stride == 1 ? layout.rowPitch : padded;
    for (std::int64_t kx = 0; kx < taps; ++kx)
        for (std::int64_t ox0 = 0; ox0 < length; ox0 += 16) {
            const TapReach at = reachOf(ox0 * Stride + kx * s.dilationX - s.padLeft, Stride, s.width);
            for (std::int64_t iy = 0; iy < s.height; ++iy) {
                const float* input = in + iy * s.width;
                __m512 values = _mm512_maskz_loadu_ps(at.first, input + at.begin);
                if constexpr (Stride == 2)
                    values = _mm512_permutex2var_ps(values, even, _mm512_maskz_loadu_ps(at.second, input + at.begin + 16));
                _mm512_storeu_ps(prepared + iy * layout.rowPitch + kx * layout.tapPitch + ox0, values);
            }
        }
}

// Up to four runs of sixteen outputs of a row, each in a register while
// every tap adds to it: four sums apart, so that each tap's additions do not
// wait for the one before.
template <std::int64_t Runs>
__attribute__((target("avx512f"))) void registerRuns(const PlaneConvolution& s, const float* prepared, const PreparedRows& layout,
                                                     const float* taps, float bias, std::int64_t oy, std::int64_t ox0, float* row) {
    __m512 sums[Runs];
#pragma GCC unroll 4
    for (std::int64_t r = 0; r < Runs; ++r) sums[r] = _mm512_set1_ps(bias);
    for (std::int64_t ky = 0; ky < s.kernelHeight; ++ky) {
        const std::int64_t iy = oy * s.strideY - s.padTop + ky * s.dilationY;
        if (iy < 0 || iy >= s.height) continue;
        const float* input = prepared + iy * layout.rowPitch + ox0;
        for (std::int64_t kx = 0; kx < s.kernelWidth; ++kx) {
            const __m512 tap = _mm512_set1_ps(taps[ky * s.kernelWidth + kx]);
#pragma GCC unroll 4
            for (std::int64_t r = 0; r < Runs; ++r) sums[r] = _mm512_fmadd_ps(tap, _mm512_loadu_ps(input + kx * layout.tapPitch + 16 * r), sums[r]);
        }
    }
#pragma GCC unroll 4
    for (std::int64_t r = 0; r < Runs; ++r) {
        // A masked store only for the row's last run: whole ones as masked
        // stores held a first convolution to a third of its speed.
        const std::int64_t lanes = std::min<std::int64_t>(16, s.outWidth - ox0 - 16 * r);
        if (lanes == 16)
            _mm512_storeu_ps(row + ox0 + 16 * r, sums[r]);
        else
            _mm512_mask_storeu_ps(row + ox0 + 16 * r, __mmask16((1u << lanes) - 1), sums[r]);
    }
}

template <std::int64_t Stride>
__attribute__((target("avx512f"))) void registerRows(const PlaneConvolution& s, const float* in, std::size_t outputs,
                                                     const float* taps, const float* biases, float* out) {
    const std::int64_t padded = (s.outWidth + 15) / 16 * 16;
    const PreparedRows layout = preparedLayout<Stride>(s, padded);
    thread_local std::vector<float> kept;
    kept.resize(std::size_t(s.height * layout.rowPitch));
    prepareRows<Stride>(s, in, padded, layout, kept.data());
    using Runs = void (*)(const PlaneConvolution&, const float*, const PreparedRows&, const float*, float, std::int64_t, std::int64_t,
                          float*);
    constexpr Runs runs[] = {registerRuns<1>, registerRuns<2>, registerRuns<3>, registerRuns<4>};
    const std::int64_t plane = s.outHeight * s.outWidth, kernel = s.kernelHeight * s.kernelWidth;
    for (std::size_t o = 0; o < outputs; ++o)
        for (std::int64_t oy = 0; oy < s.outHeight; ++oy)
            for (std::int64_t ox0 = 0; ox0 < s.outWidth; ox0 += 64)
                runs[std::min<std::int64_t>(4, (s.outWidth - ox0 + 15) / 16) - 1](
                    s, kept.data(), layout, taps + std::int64_t(o) * kernel, biases ? biases[o] : 0.0f, oy, ox0,
                    out + std::int64_t(o) * plane + oy * s.outWidth);
}

}  // namespace

bool planeConvolutionAvailable(PlaneConvolutionKernel kernel) {
    static const CpuFeatures features = CpuFeatures::detect();
    switch (kernel) {
        case PlaneConvolutionKernel::avx512:
            return features.avx512 && features.avx2;
        case PlaneConvolutionKernel::avx2:
            return features.avx2;
        case PlaneConvolutionKernel::portable:
            break;
    }
    return true;
}

PlaneConvolutionKernel chosenPlaneConvolution() {
    if (planeConvolutionAvailable(PlaneConvolutionKernel::avx512)) return PlaneConvolutionKernel::avx512;
    if (planeConvolutionAvailable(PlaneConvolutionKernel::avx2)) return PlaneConvolutionKernel::avx2;
    return PlaneConvolutionKernel::portable;
}

void convolvePlane(const PlaneConvolution& shape, const float* in, std::size_t outputs, const float* taps, const float* biases,
                   float* out, PlaneConvolutionKernel kernel) {
    if (!planeConvolutionAvailable(kernel)) kernel = PlaneConvolutionKernel::portable;
    if (kernel == PlaneConvolutionKernel::avx512 && shape.strideX == 1) return registerRows<1>(shape, in, outputs, taps, biases, out);
    if (kernel == PlaneConvolutionKernel::avx512 && shape.strideX == 2) return registerRows<2>(shape, in, outputs, taps, biases, out);
    const std::int64_t plane = shape.outHeight * shape.outWidth, size = shape.kernelHeight * shape.kernelWidth;
    for (std::size_t o = 0; o < outputs; ++o)
        tapByTap(shape, in, taps + std::int64_t(o) * size, biases ? biases[o] : 0.0f, out + std::int64_t(o) * plane,
                 kernel != PlaneConvolutionKernel::portable);
}

}  // namespace tovira::math
