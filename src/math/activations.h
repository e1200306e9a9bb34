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

// The kernels the functions may take: AVX-512 where the processor has it,
// AVX2, else the plain loop; a kernel this processor lacks
// (activationKernelAvailable) runs as the plain loop. The functions above
// take chosenActivationKernel(); tests compare the others with it. Where
// a function has no AVX-512 form, avx512 takes its AVX2 one.
enum class ActivationKernel { plain, avx2, avx512 };
ActivationKernel chosenActivationKernel();
bool activationKernelAvailable(ActivationKernel kernel);
void expInPlace(float* x, std::size_t n, ActivationKernel kernel);
void geluTanhTimes(float* gate, const float* other, std::size_t n, ActivationKernel kernel);
void softcapInPlace(float* x, std::size_t n, float cap, ActivationKernel kernel);
void rmsNormInPlace(float* x, std::size_t n, const float* weight, float eps, ActivationKernel kernel);

// The logistic function and x times it, over a run in one pass: out[i] ←
// 1 / (1 + exp(−x[i])) and out[i] ← x[i] / (1 + exp(−x[i])); `out` may be
// `x`. The vector exp saturates far out (e^88 and e^−87), which leaves both
// at their limits there.
void sigmoidInto(const float* x, float* out, std::size_t n, ActivationKernel kernel = chosenActivationKernel());
void siluInto(const float* x, float* out, std::size_t n, ActivationKernel kernel = chosenActivationKernel());

// What a product may apply to its own results as it puts them, where the
// program's next step is that function on them alone: x ← max(x, 0) (a
// NaN gives 0, as a program's relu does), or siluInto above.
enum class Activation { none, relu, silu };
void applyActivation(Activation activation, float* x, std::size_t n);

// A product task's sums, `tokens` runs of `stride` floats: bias[r − first]
// added to elements [first, last) of each run (none where it is null), then
// the activation over all of them at once, the pads between runs too. A
// token's rows, a few vectors a call, cost more than a pass of its own.
void applyBiasAndActivation(Activation activation, float* sums, std::size_t stride, std::size_t tokens,
                            std::size_t first, std::size_t last, const float* bias);

}  // namespace tovira::math
