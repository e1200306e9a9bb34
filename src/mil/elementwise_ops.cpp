// Elementwise operations with numpy-style broadcasting.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "math/activations.h"
#include "math/cpu_features.h"
#include "mil/op_inputs.h"

namespace tovira::mil {
namespace {

// Calls body(indexA, indexB, indexOut) for every element of the broadcast
// shape, the last dimension innermost.
template <class Body>
void forBroadcast(const Shape& out, const std::vector<std::size_t>& sa, const std::vector<std::size_t>& sb, Body body) {
    const std::size_t total = elementCount(out);
    // The scalar shape must come after this test and before `rank - 1` is used below, because an
    // empty shape has no last dimension to index.
    if (total == 0) return;
    if (out.empty()) {
        body(0, 0, 0);
        return;
    }
    const std::size_t rank = out.size();
    const std::size_t inner = std::size_t(out[rank - 1]);
    const std::size_t ia = sa[rank - 1], ib = sb[rank - 1];
    std::vector<std::size_t> index(rank, 0);
    // The offsets are carried along instead of being recomputed for each row. With `out` {2, 3},
    // `sa` {0, 1} and `sb` {3, 1}, the first row visits a 0..2 and b 0..2. The step outward then
    // adds 0 and 3, so the second row visits a 0..2 again but b 3..5, writing to 3..5.
    std::size_t baseA = 0, baseB = 0;
    for (std::size_t o = 0; o < total; o += inner) {
        for (std::size_t k = 0; k < inner; ++k) body(baseA + k * ia, baseB + k * ib, o + k);
        // Advance the outer dimensions.
        for (std::size_t d = rank - 1; d-- > 0;) {
            ++index[d];
            baseA += sa[d];
            baseB += sb[d];
            if (index[d] < std::size_t(out[d])) break;
            // Here `index[d]` has just reached `out[d]`, so the product is exactly what this
            // dimension added since it was last zero. Taking it off rewinds the base before the
            // next dimension outward is advanced.
            baseA -= sa[d] * index[d];
            baseB -= sb[d] * index[d];
            index[d] = 0;
        }
    }
}

// Chooses how `binary` stores its result. `same` gives fp32 if either operand is a float and
// integers otherwise, `floating` gives fp32 even for two integers, and `boolean` stores 0 or 1 in
// the integer storage.
enum class Result { same, floating, boolean };

// A float function of two runs of floats (`step` 1) or of a run and one
// value (`step` 0), for the arithmetic whose float results are those of
// the plain form in doubles rounded once (a sum, difference or product of
// two floats is exact in a double): the residual adds and scalings of a
// conformer, a value at a time in doubles, were a fortieth of its window.
using PairRun = std::size_t (*)(const float* a, const float* b, std::size_t step, float* out, std::size_t n);

// Handles whole groups of eight and returns how many elements it wrote, leaving the tail to the
// caller: for `n` = 19 it returns 16 and three remain. Loads and stores are the unaligned kind,
// since a thread's share may begin at any element.
template <class Op>
__attribute__((target("avx2"))) std::size_t pairAvx2(const float* a, const float* b, std::size_t step, float* out, std::size_t n) {
    std::size_t i = 0;
    if (step == 0) {
        const __m256 value = _mm256_set1_ps(b[0]);
        for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, Op::apply(_mm256_loadu_ps(a + i), value));
    } else {
        for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, Op::apply(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
    }
    return i;
}

// The target attribute lets these bodies use AVX2 while the rest of the file is built without it.
// They may therefore be reached only after `avx2()` has said yes, and they need the same target as
// `pairAvx2` to be inlined there.
struct AddVectors {
    __attribute__((target("avx2"))) static __m256 apply(__m256 x, __m256 y) { return _mm256_add_ps(x, y); }
};
struct SubtractVectors {
    __attribute__((target("avx2"))) static __m256 apply(__m256 x, __m256 y) { return _mm256_sub_ps(x, y); }
};
struct MultiplyVectors {
    __attribute__((target("avx2"))) static __m256 apply(__m256 x, __m256 y) { return _mm256_mul_ps(x, y); }
};

// Declared ahead of its definition because `binary` calls it with no argument that depends on a
// template parameter, so the name has to be known where the template is written.
bool avx2();

// Computes in doubles and rounds once on storing, whichever storage the operands use. If `run` is
// given it must produce the same floats as `f`, because the processor and the way the work is
// split decide which of the two computes a given element.
template <class F>
Tensor binary(const OpInputs& in, const Tensor& a, const Tensor& b, Result result, F f, PairRun run = nullptr) {
    if (a.type == DataType::string || b.type == DataType::string) throw OpError("strings in arithmetic");
    const Shape out = broadcastShapes(a.shape, b.shape);
    const auto sa = broadcastStrides(a.shape, out);
    const auto sb = broadcastStrides(b.shape, out);
    const bool floating = a.isFloat() || b.isFloat();
    Tensor tensor;
    tensor.shape = out;
    if (result == Result::boolean) {
        tensor.type = DataType::boolean;
        tensor.ints.resize(elementCount(out));
        // `f` answers in doubles here too, and anything that is not zero is stored as 1. Reading
        // through `at` lets a float be compared with an integer.
        forBroadcast(out, sa, sb, [&](std::size_t i, std::size_t j, std::size_t o) {
            tensor.ints[o] = f(a.at(i), b.at(j)) != 0 ? 1 : 0;
        });
    } else if (floating || result == Result::floating) {
        tensor.type = DataType::fp32;
        tensor.floats.resize(elementCount(out));
        // Two float operands are read straight from their arrays, and the two commonest layouts
        // are split over threads. A single value counts as such only on the right: with the single
        // value in `a` and a larger `b`, the work goes through `forBroadcast`.
        if (a.isFloat() && b.isFloat()) {
            const float* pa = a.floats.data();
            const float* pb = b.floats.data();
            float* po = tensor.floats.data();
            const bool vectors = run && avx2();
            if (a.shape == out && b.shape == out) {
                parallel(in, tensor.floats.size(), [&](std::size_t from, std::size_t to) {
                    // The plain loop starts where the vectors stopped. For a share from 100 to
                    // 120, `run` does 16 elements and the loop finishes 116 to 119; without
                    // vectors it covers the whole share.
                    for (std::size_t o = from + (vectors ? run(pa + from, pb + from, 1, po + from, to - from) : 0); o < to; ++o)
                        po[o] = float(f(pa[o], pb[o]));
                }, elementGrain);
            } else if (a.shape == out && b.count() == 1) {
                const double value = pb[0];
                parallel(in, tensor.floats.size(), [&](std::size_t from, std::size_t to) {
                    // `pb` is passed without the offset `from`, unlike `pa`: step 0 reads `b[0]`
                    // for every element, and there is just that one value behind it.
                    for (std::size_t o = from + (vectors ? run(pa + from, pb, 0, po + from, to - from) : 0); o < to; ++o)
                        po[o] = float(f(pa[o], value));
                }, elementGrain);
            } else {
                forBroadcast(out, sa, sb, [&](std::size_t i, std::size_t j, std::size_t o) { po[o] = float(f(pa[i], pb[j])); });
            }
        } else {
            forBroadcast(out, sa, sb, [&](std::size_t i, std::size_t j, std::size_t o) {
                tensor.floats[o] = float(f(a.at(i), b.at(j)));
            });
        }
    } else {
        // A boolean operand gives way to the other's integer type, so boolean with int32 is int32
        // in either order. With two different types that are not boolean, the type of `a` wins.
        tensor.type = a.type == DataType::boolean ? b.type : a.type;
        tensor.ints.resize(elementCount(out));
        forBroadcast(out, sa, sb, [&](std::size_t i, std::size_t j, std::size_t o) {
            // The conversion drops any fraction toward zero, so an operation that wants another
            // rounding must do it inside `f`, as `floorDivide` does.
            tensor.ints[o] = std::int64_t(f(double(a.ints[i]), double(b.ints[j])));
        });
    }
    return tensor;
}

// Registers an operation that requires `x` and `y` and accepts nothing else. The function, the
// result kind and the run are captured by value, since the kernel is called long after this
// returns.
template <class F>
void addBinary(OpTable& table, const char* name, Result result, F f, PairRun run = nullptr) {
    table[name] = OpDefinition{{"x", "y"}, {}, [f, result, run](const OpInputs& in) {
                             return one(binary(in, in.tensor("x"), in.tensor("y"), result, f, run));
                         }};
}

// A function over a run of floats at once, for the unary operations whose
// plain form is one exp an element: `out` may be `x`.
using FloatRun = void (*)(const float* x, float* out, std::size_t n);

// `f` takes a second parameter, epsilon, which is 0 unless the program gives one. A program can
// give it only to operations that list it in `optional`, because the model refuses arguments that
// a definition does not name. The result is a float tensor even for integer input.
template <class F>
void addUnary(OpTable& table, const char* name, F f, std::vector<std::string> optional = {}, FloatRun run = nullptr) {
    table[name] = OpDefinition{{"x"}, optional, [f, run](const OpInputs& in) {
                             const Tensor& x = in.tensor("x");
                             if (x.type == DataType::string) throw OpError("a string in arithmetic");
                             const float epsilon = float(in.real("epsilon", 0.0));
                             // The storage starts without defined contents, so every path below
                             // has to write each element.
                             Tensor out = Tensor::uninitialized(x.shape);
                             float* target = out.floats.data();
                             if (x.isFloat()) {
                                 const float* source = x.floats.data();
                                 parallel(in, out.floats.size(), [&](std::size_t from, std::size_t to) {
                                     // `run` is not told epsilon, so it suits only operations
                                     // whose `f` ignores it, as sigmoid and silu do.
                                     if (run)
                                         run(source + from, target + from, to - from);
                                     else
                                         for (std::size_t i = from; i < to; ++i) target[i] = f(source[i], epsilon);
                                 }, elementGrain);
                             } else {
                                 for (std::size_t i = 0; i < out.floats.size(); ++i) target[i] = f(float(x.ints[i]), epsilon);
                             }
                             return one(std::move(out));
                         }};
}

// Unary operations that keep integers integers; `run`, where given, does
// the same to floats as a loop the compiler vectorizes.
template <class F>
void addSigned(OpTable& table, const char* name, F f, FloatRun run = nullptr) {
    table[name] = OpDefinition{{"x"}, {}, [f, run](const OpInputs& in) {
                             const Tensor& x = in.tensor("x");
                             if (x.type == DataType::string) throw OpError("a string in arithmetic");
                             Tensor out;
                             out.type = x.type;
                             out.shape = x.shape;
                             // Floats and integers are both processed without asking which of them
                             // the tensor uses: a storage that is empty makes its loop do nothing.
                             out.floats.resize(x.floats.size());
                             const float* source = x.floats.data();
                             float* target = out.floats.data();
                             parallel(in, x.floats.size(), [&](std::size_t from, std::size_t to) {
                                 if (run)
                                     run(source + from, target + from, to - from);
                                 else
                                     for (std::size_t i = from; i < to; ++i) target[i] = float(f(double(source[i])));
                             }, elementGrain);
                             out.ints = x.ints;
                             for (auto& v : out.ints) v = std::int64_t(f(double(v)));
                             // The result is a number rather than a truth value, so a boolean
                             // input comes out labelled int32 while its 0 and 1 go through `f`
                             // like other integers.
                             if (out.type == DataType::boolean) out.type = DataType::int32;
                             return one(std::move(out));
                         }};
}

// The loops of the runs below eight at a time where the processor has AVX2
// (GCC's -O2 left them one value at a time, a tenth of an encoder window):
// the same operations, so the same floats. Each returns how far it went.
bool avx2() {
    // A local static is initialised once, on the first call, and the language makes that hold when
    // several threads arrive together. Later calls just read the flag.
    static const bool has = math::CpuFeatures::detect().avx2;
    return has;
}

// vmaxps gives its second operand for NaN and for two zeros: +0 then, as
// the plain form gives.
__attribute__((target("avx2"))) std::size_t reluAvx2(const float* x, float* out, std::size_t n) {
    std::size_t i = 0;
    // The operand order matters: with zero first and `x` second, a NaN in the input would come
    // through instead of becoming 0.
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, _mm256_max_ps(_mm256_loadu_ps(x + i), _mm256_setzero_ps()));
    return i;
}

// One pass over the run: the exp and the quotient as three passes cost
// the conformer's gates and swishes twice their time.
void sigmoidRun(const float* x, float* out, std::size_t n) { math::sigmoidInto(x, out, n); }

void siluRun(const float* x, float* out, std::size_t n) { math::siluInto(x, out, n); }

// As the plain form: NaN and −0 give +0.
void reluRun(const float* x, float* out, std::size_t n) {
    // For `n` = 10 the vectors do 0 to 7 and the loop does 8 and 9. A comparison with NaN is
    // false, so the tail agrees with the vector part.
    for (std::size_t i = avx2() ? reluAvx2(x, out, n) : 0; i < n; ++i) out[i] = x[i] > 0.0f ? x[i] : 0.0f;
}

// Rounds toward minus infinity: −7 by 2 gives −4, where C++ integer division would give −3.
double floorDivide(double x, double y) { return std::floor(x / y); }

// The remainder takes the sign of the divisor: −7 and 3 give −7 − (−3 · 3) = 2, and 7 and −3 give
// 7 − (−3 · −3) = −2. This pairs with `floorDivide`, whose quotient it multiplies back.
double floorModulo(double x, double y) { return x - std::floor(x / y) * y; }

}  // namespace

// Fills the table by name; assigning to a name that is already there replaces its definition. The
// lambdas state the arithmetic of one element, and the helpers above supply broadcasting, types
// and threads.
void addElementwiseOps(OpTable& table) {
    addBinary(table, "add", Result::same, [](double x, double y) { return x + y; }, pairAvx2<AddVectors>);
    addBinary(table, "sub", Result::same, [](double x, double y) { return x - y; }, pairAvx2<SubtractVectors>);
    addBinary(table, "mul", Result::same, [](double x, double y) { return x * y; }, pairAvx2<MultiplyVectors>);
    // `floating` makes 1 divided by 2 give 0.5 for integer operands as well, whereas `floor_div`
    // below keeps integers and gives 0.
    addBinary(table, "real_div", Result::floating, [](double x, double y) { return x / y; });
    addBinary(table, "floor_div", Result::same, floorDivide);
    addBinary(table, "mod", Result::same, floorModulo);
    addBinary(table, "pow", Result::same, [](double x, double y) { return std::pow(x, y); });
    // `std::max` and `std::min` return their first argument when the comparison fails, so a NaN in
    // `x` stays and a NaN in `y` yields `x`.
    addBinary(table, "maximum", Result::same, [](double x, double y) { return std::max(x, y); });
    addBinary(table, "minimum", Result::same, [](double x, double y) { return std::min(x, y); });
    addBinary(table, "equal", Result::boolean, [](double x, double y) { return double(x == y); });
    addBinary(table, "not_equal", Result::boolean, [](double x, double y) { return double(x != y); });
    addBinary(table, "less", Result::boolean, [](double x, double y) { return double(x < y); });
    addBinary(table, "less_equal", Result::boolean, [](double x, double y) { return double(x <= y); });
    addBinary(table, "greater", Result::boolean, [](double x, double y) { return double(x > y); });
    addBinary(table, "greater_equal", Result::boolean, [](double x, double y) { return double(x >= y); });
    // The logical operations take any value other than zero as true, so 2 and 5 count as equal
    // truths and their exclusive or is 0.
    addBinary(table, "logical_and", Result::boolean, [](double x, double y) { return double(x != 0 && y != 0); });
    addBinary(table, "logical_or", Result::boolean, [](double x, double y) { return double(x != 0 || y != 0); });
    addBinary(table, "logical_xor", Result::boolean, [](double x, double y) { return double((x != 0) != (y != 0)); });

    addUnary(table, "sqrt", [](float x, float) { return std::sqrt(x); });
    // Epsilon is added before the root is taken, not after: for x = 0 and epsilon = 0.01 the
    // result is 1 / 0.1 = 10.
    addUnary(table, "rsqrt", [](float x, float e) { return 1.0f / std::sqrt(x + e); }, {"epsilon"});
    addUnary(table, "log", [](float x, float e) { return std::log(x + e); }, {"epsilon"});
    addUnary(table, "inverse", [](float x, float e) { return 1.0f / (x + e); }, {"epsilon"});
    addUnary(table, "exp", [](float x, float) { return std::exp(x); });
    addUnary(table, "tanh", [](float x, float) { return std::tanh(x); });
    // For these two the lambda serves integer inputs, while float inputs go through the run.
    addUnary(table, "sigmoid", [](float x, float) { return 1.0f / (1.0f + std::exp(-x)); }, {}, sigmoidRun);
    addUnary(table, "silu", [](float x, float) { return x / (1.0f + std::exp(-x)); }, {}, siluRun);
    addUnary(table, "erf", [](float x, float) { return std::erf(x); });
    addUnary(table, "sin", [](float x, float) { return std::sin(x); });
    addUnary(table, "cos", [](float x, float) { return std::cos(x); });
    addUnary(table, "floor", [](float x, float) { return std::floor(x); });
    addUnary(table, "ceil", [](float x, float) { return std::ceil(x); });
    // `nearbyint` follows the current rounding mode, which by default sends ties to the even
    // neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    addUnary(table, "round", [](float x, float) { return std::nearbyint(x); });
    addUnary(table, "square", [](float x, float) { return x * x; });
    addSigned(table, "relu", [](double x) { return x > 0 ? x : 0.0; }, reluRun);
    addSigned(table, "abs", [](double x) { return std::fabs(x); });
    // The difference of two truth values gives −1, 0 or 1: for −3 it is 0 − 1. NaN fails both
    // comparisons and gives 0.
    addSigned(table, "sign", [](double x) { return double((x > 0) - (x < 0)); });

    table["logical_not"] = OpDefinition{{"x"}, {}, [](const OpInputs& in) {
                                      // Works on a copy, since the input may be a constant or a
                                      // value that other steps still read. Any integer is
                                      // accepted, with 0 becoming 1 and everything else 0.
                                      Tensor out = in.tensor("x");
                                      if (out.isFloat() || out.type == DataType::string) throw OpError("logical_not of a non-boolean");
                                      for (auto& v : out.ints) v = v == 0;
                                      out.type = DataType::boolean;
                                      return one(std::move(out));
                                  }};

    table["gelu"] = OpDefinition{{"x"}, {"mode"}, [](const OpInputs& in) {
                               // An unfamiliar mode is refused before any work, so the test inside
                               // the loop has just two cases to tell apart.
                               const std::string mode = in.text("mode", "EXACT");
                               if (mode != "EXACT" && mode != "TANH_APPROXIMATION")
                                   throw OpError("the gelu mode '" + mode + "' is not supported");
                               const Tensor& x = in.tensor("x");
                               Tensor out = Tensor::floating(x.shape);
                               for (std::size_t i = 0; i < out.floats.size(); ++i) {
                                   const double v = x.at(i);
                                   // Both forms are evaluated in doubles and rounded once. At v =
                                   // 1 the exact form gives about 0.8413 and the tanh form about
                                   // 0.8412.
                                   out.floats[i] = float(mode == "EXACT"
                                                             ? 0.5 * v * (1 + std::erf(v / std::sqrt(2.0)))
                                                             : 0.5 * v * (1 + std::tanh(std::sqrt(2 / M_PI) * (v + 0.044715 * v * v * v))));
                               }
                               return one(std::move(out));
                           }};

    table["clip"] = OpDefinition{{"x", "alpha", "beta"}, {}, [](const OpInputs& in) {
                               const Tensor& x = in.tensor("x");
                               // Both bounds are required arguments, so the zeros are not what a
                               // loaded program relies on. The upper bound is applied last and
                               // wins if the two cross; a NaN element passes through both
                               // comparisons unchanged.
                               const float low = float(in.real("alpha", 0)), high = float(in.real("beta", 0));
                               Tensor out = Tensor::floating(x.shape);
                               for (std::size_t i = 0; i < out.floats.size(); ++i)
                                   out.floats[i] = std::min(std::max(float(x.at(i)), low), high);
                               return one(std::move(out));
                           }};

    table["select"] = OpDefinition{{"cond", "a", "b"}, {}, [](const OpInputs& in) {
                                 const Tensor& cond = in.tensor("cond");
                                 const Tensor& a = in.tensor("a");
                                 const Tensor& b = in.tensor("b");
                                 // The three shapes are broadcast together, so the condition can
                                 // stretch over the branches as well as the other way round.
                                 const Shape out = broadcastShapes(broadcastShapes(cond.shape, a.shape), b.shape);
                                 const auto sc = broadcastStrides(cond.shape, out);
                                 const auto sa = broadcastStrides(a.shape, out);
                                 const auto sb = broadcastStrides(b.shape, out);
                                 const bool floating = a.isFloat() || b.isFloat();
                                 // One float branch is enough to make the result fp32. With two
                                 // integer branches the result takes the type of `a`.
                                 Tensor result = floating ? Tensor::floating(out) : Tensor::integer(out, {}, a.type);
                                 const auto strides = stridesOf(out);
                                 const std::size_t total = elementCount(out);
                                 for (std::size_t o = 0; o < total; ++o) {
                                     // Splits the flat position into coordinates and applies each
                                     // operand's strides to them. For `out` {2, 3} with strides
                                     // {3, 1}, position 4 gives coordinates 1 and 1; an operand
                                     // with strides {1, 0} is then read at 1.
                                     std::size_t ic = 0, ia = 0, ib = 0, rest = o;
                                     for (std::size_t d = 0; d < out.size(); ++d) {
                                         const std::size_t k = rest / strides[d];
                                         rest %= strides[d];
                                         ic += k * sc[d];
                                         ia += k * sa[d];
                                         ib += k * sb[d];
                                     }
                                     const bool pick = cond.at(ic) != 0;
                                     // The float case reads through `at`, so an integer branch is
                                     // converted. The integer case copies the stored 64-bit values
                                     // without passing them through a double.
                                     if (floating)
                                         result.floats[o] = float(pick ? a.at(ia) : b.at(ib));
                                     else
                                         result.ints[o] = pick ? a.ints[ia] : b.ints[ib];
                                 }
                                 return one(std::move(result));
                             }};

    table["cast"] = OpDefinition{{"x", "dtype"}, {}, [](const OpInputs& in) {
                               const Tensor& x = in.tensor("x");
                               const std::string name = in.text("dtype", "");
                               DataType type;
                               // The unknown name is turned into an `OpError` because that is what
                               // the model catches to report the operation and its line in the
                               // program.
                               try {
                                   type = dataTypeNamed(name);
                               } catch (const std::invalid_argument&) {
                                   throw OpError("a cast to the unknown type '" + name + "'");
                               }
                               if (type == DataType::string || x.type == DataType::string) throw OpError("a cast of strings");
                               Tensor out;
                               out.shape = x.shape;
                               if (isFloating(type)) {
                                   // 16-bit floats are computed as 32-bit ones here.
                                   out = Tensor::floating(x.shape);
                                   for (std::size_t i = 0; i < out.floats.size(); ++i) out.floats[i] = float(x.at(i));
                               } else {
                                   out = Tensor::integer(x.shape, {}, type);
                                   for (std::size_t i = 0; i < out.ints.size(); ++i) {
                                       const double v = x.at(i);
                                       // Booleans are decided before the check for finite values,
                                       // so NaN and infinity become true. For other integer types
                                       // they are refused, since converting them is undefined in
                                       // C++; finite values lose their fraction, −2.7 becoming −2.
                                       if (type == DataType::boolean)
                                           out.ints[i] = v != 0;
                                       else if (!std::isfinite(v))
                                           throw OpError("a cast of a value that is not finite to an integer");
                                       else
                                           out.ints[i] = std::int64_t(std::trunc(v));
                                   }
                               }
                               return one(std::move(out));
                           }};
}

}  // namespace tovira::mil
