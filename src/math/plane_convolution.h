#pragma once

#include <cstddef>
#include <cstdint>

namespace tovira::math {

// The shape of a convolution of one plane of input into one plane of
// output (a depthwise convolution's channel, or each output channel of a
// convolution of one input channel), with the padding before each axis; a
// one-dimensional one has a height of 1.
struct PlaneConvolution {
    std::int64_t height = 1, width = 1;
    std::int64_t outHeight = 1, outWidth = 1;
    std::int64_t kernelHeight = 1, kernelWidth = 1;
    std::int64_t strideY = 1, strideX = 1;
    std::int64_t dilationY = 1, dilationX = 1;
    std::int64_t padTop = 0, padLeft = 0;
};

// For each of `outputs` output planes o, one after another in `out`:
// out[o][oy][ox] = biases[o] + Σ taps[o][ky][kx] ·
//     in[oy·strideY − padTop + ky·dilationY][ox·strideX − padLeft + kx·dilationX],
// the input taken as 0 outside the plane, each output's taps added in their
// order after the bias (0 where `biases` is null). AVX-512 lays the input
// rows out once as each tap reads them and keeps sixteen outputs of a row
// in a register while every tap adds to them (strides across of 1 and 2;
// others run as AVX2); AVX2 adds a tap at a time over a row's outputs. A
// kernel this processor lacks (planeConvolutionAvailable) runs as the
// plain loop.
enum class PlaneConvolutionKernel { portable, avx2, avx512 };
bool planeConvolutionAvailable(PlaneConvolutionKernel kernel);
PlaneConvolutionKernel chosenPlaneConvolution();
void convolvePlane(const PlaneConvolution& shape, const float* in, std::size_t outputs, const float* taps, const float* biases,
                   float* out, PlaneConvolutionKernel kernel = chosenPlaneConvolution());

}  // namespace tovira::math
