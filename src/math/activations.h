#pragma once

#include <cstddef>

namespace tovira::math {

// The elementwise functions of the model runtimes over whole rows, in
// vectors where the processor has AVX2 (within a few units in the last
// place of the plain functions).

// x[i] ← exp(x[i]).
void expInPlace(float* x, std::size_t n);

// gate[i] ← gelu_tanh(gate[i]) · other[i], with
// gelu_tanh(x) = 0.5 · x · (1 + tanh(√(2/π) · (x + 0.044715 · x³))).
void geluTanhTimes(float* gate, const float* other, std::size_t n);

// x[i] ← cap · tanh(x[i] / cap).
void softcapInPlace(float* x, std::size_t n, float cap);

// x[i] ← x[i] · (mean(x²) + eps)^-½ · weight[i], or without the weight
// where it is null; the squares summed in double.
void rmsNormInPlace(float* x, std::size_t n, const float* weight, float eps);

// The same functions with a chosen kernel, for tests that compare them.
enum class ActivationKernel { plain, avx2 };
void expInPlace(float* x, std::size_t n, ActivationKernel kernel);
void geluTanhTimes(float* gate, const float* other, std::size_t n, ActivationKernel kernel);
void softcapInPlace(float* x, std::size_t n, float cap, ActivationKernel kernel);
void rmsNormInPlace(float* x, std::size_t n, const float* weight, float eps, ActivationKernel kernel);
// The kernel the functions take on this processor.
ActivationKernel chosenActivationKernel();

}  // namespace tovira::math
