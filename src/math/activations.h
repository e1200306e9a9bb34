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

}  // namespace tovira::math
