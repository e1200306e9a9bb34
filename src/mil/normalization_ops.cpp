// Reductions, normalizations and the softmax.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "math/activations.h"
#include "math/cpu_features.h"
#include "mil/op_inputs.h"

namespace tovira::mil {
namespace {

// The CPU is asked once, on the first call, and the answer kept in a static that is initialized
// safely when several pool threads arrive together. Both AVX2 and FMA are required because the
// vector functions here are built for both; running one without this check could hit an illegal
// instruction.
bool avx2() {
    static const bool has = math::CpuFeatures::detect().avx2 && math::CpuFeatures::detect().fma;
    return has;
}

// A layer norm of one row of `size` values, its sums in doubles. With
// AVX2 four sums run side by side, eight values a step, and the row is
// written eight at a time: a chain of double additions a value at a time
// was a tenth of a speech encoder's window. The sums then come in another
// order, within a few units of a double's last place of the plain loop's.
__attribute__((target("avx2,fma"))) inline double horizontalSum(__m256d v) {
    // The upper two lanes are added to the lower two, then the two results to each other: (1, 2,
    // 3, 4) gives (4, 6), then 10.
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

// Three passes over the row: the mean, the variance around it, then the scaled values. `gamma` and
// `beta` may each be null, meaning no scale or no offset; otherwise they hold `size` values. Call
// it only when avx2() is true. Loads and stores are the unaligned kind, so a row may start at any
// float.
__attribute__((target("avx2,fma"))) void layerNormRowAvx2(const float* row, std::size_t size, const float* gamma,
                                                         const float* beta, double epsilon, float* target) {
    // The part of the row that fills whole vectors: a size of 21 gives 16, and the plain loop
    // after each vector loop takes the last 5. A row shorter than 8 goes through the plain loops
    // alone.
    const std::size_t whole = size / 8 * 8;
    // Eight floats widen to two vectors of four doubles, so the lower and upper halves each have
    // their own accumulator.
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    for (std::size_t c = 0; c < whole; c += 8) {
        const __m256 v = _mm256_loadu_ps(row + c);
        low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
        high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
    }
    double sum = horizontalSum(_mm256_add_pd(low, high));
    for (std::size_t c = whole; c < size; ++c) sum += row[c];
    const double mean = sum / double(size);
    const __m256d centre = _mm256_set1_pd(mean);
    // The same accumulators serve the second pass, so they must be cleared or the sum of the
    // values would leak into the variance.
    low = _mm256_setzero_pd();
    high = _mm256_setzero_pd();
    for (std::size_t c = 0; c < whole; c += 8) {
        const __m256 v = _mm256_loadu_ps(row + c);
        const __m256d a = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), centre);
        const __m256d b = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), centre);
        low = _mm256_fmadd_pd(a, a, low);
        high = _mm256_fmadd_pd(b, b, high);
    }
    double variance = horizontalSum(_mm256_add_pd(low, high));
    for (std::size_t c = whole; c < size; ++c) variance += (row[c] - mean) * (row[c] - mean);
    // The variance divides by `size`, not `size - 1`. Epsilon sits inside the root, so a row of
    // equal values, whose variance is 0, gets a finite scale: with 1e-5 about 316 rather than
    // infinity.
    const double scale = 1.0 / std::sqrt(variance / double(size) + epsilon);
    const __m256d factor = _mm256_set1_pd(scale), one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    for (std::size_t c = 0; c < whole; c += 8) {
        const __m256 v = _mm256_loadu_ps(row + c);
        __m256d a = _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), centre), factor);
        __m256d b = _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), centre), factor);
        // The zeros loaded for a missing `gamma` or `beta` only give the variable a value; the
        // lines below test the pointer again and multiply by one or add zero instead.
        const __m256 g = gamma ? _mm256_loadu_ps(gamma + c) : _mm256_setzero_ps();
        const __m256 o = beta ? _mm256_loadu_ps(beta + c) : _mm256_setzero_ps();
        a = _mm256_add_pd(_mm256_mul_pd(a, gamma ? _mm256_cvtps_pd(_mm256_castps256_ps128(g)) : one),
                          beta ? _mm256_cvtps_pd(_mm256_castps256_ps128(o)) : zero);
        b = _mm256_add_pd(_mm256_mul_pd(b, gamma ? _mm256_cvtps_pd(_mm256_extractf128_ps(g, 1)) : one),
                          beta ? _mm256_cvtps_pd(_mm256_extractf128_ps(o, 1)) : zero);
        // _mm256_set_m128 takes the upper half first, so `b`, which holds values 4 to 7, comes
        // before `a`. Swapping them would exchange the halves of each group of eight.
        _mm256_storeu_ps(target + c, _mm256_set_m128(_mm256_cvtpd_ps(b), _mm256_cvtpd_ps(a)));
    }
    // The values past the last whole vector, with the same mean and scale as the rest of the row.
    for (std::size_t c = whole; c < size; ++c) {
        double v = (row[c] - mean) * scale;
        if (gamma) v *= gamma[c];
        if (beta) v += beta[c];
        target[c] = float(v);
    }
}

// How the elements of a shape fall into groups when `axes` are reduced:
// per element, its group (the index over the kept axes) and its place in
// the group (the index over the reduced axes, in axis order).
struct Grouping {
    // One flag per dimension of the shape, true where it is reduced. forEach relies on it, so it
    // must be given the same shape as the constructor.
    std::vector<bool> reduced;
    // For a shape {2, 3, 4} reduced over axis 1, `kept` is {2, 4}, `keptWithOnes` is {2, 1, 4} and
    // `inner` is {3}. The first two are the result shapes without and with kept dimensions.
    Shape kept, keptWithOnes, inner;
    // Products of the kept and of the reduced dimensions, 8 and 3 in that example. Both start at
    // 1, so with no axis reduced each element is a group of one, and with all reduced there is a
    // single group.
    std::size_t groups = 1, groupSize = 1;

    // Axes are normalized before the duplicate test, so the same axis written once from the front
    // and once from the back is caught too. The order in which they are listed has no effect:
    // `inner` and the places follow the order of the dimensions.
    Grouping(const Shape& shape, std::vector<std::int64_t> axes) : reduced(shape.size(), false) {
        for (auto& axis : axes) {
            const auto a = std::size_t(normalizedAxis(axis, shape.size()));
            if (reduced[a]) throw OpError("an axis named twice");
            reduced[a] = true;
        }
        for (std::size_t d = 0; d < shape.size(); ++d) {
            if (reduced[d]) {
                inner.push_back(shape[d]);
                keptWithOnes.push_back(1);
                groupSize *= std::size_t(shape[d]);
            } else {
                kept.push_back(shape[d]);
                keptWithOnes.push_back(shape[d]);
                groups *= std::size_t(shape[d]);
            }
        }
    }

    // Calls body(element, group, place) for every element in order.
    template <class Body>
    void forEach(const Shape& shape, Body body) const {
        // With a zero dimension the body is not called at all, and whatever the caller set up per
        // group keeps its starting value.
        const std::size_t total = elementCount(shape);
        if (total == 0) return;
        // The last axes reduced (a row of logits, a feature's frames): each
        // group is a run of its own, with no index to work out per element.
        std::size_t firstReduced = 0;
        while (firstReduced < reduced.size() && !reduced[firstReduced]) ++firstReduced;
        // True when nothing kept follows the first reduced axis. It also holds when no axis is
        // reduced, since all_of is true on an empty range: `groupSize` is then 1 and each element
        // is its own group. Elements lie in row-major order, so counting them up while walking
        // group by group is enough.
        if (std::all_of(reduced.begin() + std::ptrdiff_t(firstReduced), reduced.end(), [](bool r) { return r; })) {
            for (std::size_t group = 0, element = 0; group < groups; ++group)
                for (std::size_t place = 0; place < groupSize; ++place) body(element++, group, place);
            return;
        }
        // The general case keeps a multi-dimensional index beside the flat one. For a shape {2, 3}
        // reduced over axis 0, element 4 has index (1, 1), so it is in group 1 at place 1.
        std::vector<std::int64_t> index(shape.size(), 0);
        for (std::size_t e = 0; e < total; ++e) {
            std::size_t group = 0, place = 0;
            for (std::size_t d = 0; d < shape.size(); ++d) {
                // Each index is folded in as a digit in the base of its dimension, the reduced
                // ones into `place` and the kept ones into `group`, so both number their axes in
                // row-major order.
                if (reduced[d])
                    place = place * std::size_t(shape[d]) + std::size_t(index[d]);
                else
                    group = group * std::size_t(shape[d]) + std::size_t(index[d]);
            }
            body(e, group, place);
            // Steps the index like an odometer, last dimension first, carrying to the one before
            // when a dimension is full. This keeps it in step with `e`, the flat position in
            // row-major order.
            for (std::size_t d = shape.size(); d-- > 0;) {
                if (++index[d] < shape[d]) break;
                index[d] = 0;
            }
        }
    }
};

// The list 0 to rank - 1. For rank 0 it is empty, which Grouping turns into one group holding the
// single element.
std::vector<std::int64_t> allAxes(std::size_t rank) {
    std::vector<std::int64_t> axes(rank);
    std::iota(axes.begin(), axes.end(), 0);
    return axes;
}

// What sets the reductions apart inside their shared kernel: the starting value, how a value is
// taken in, and the last step on each group's total.
enum class Reduction { sum, mean, max, min, prod, sumSquare, l2, logSumExp };

// Registers one kernel for all kinds. It accumulates each group in a double, then finishes and
// stores the totals. `kind` is captured by value because the kernel lives in the table long after
// this call returns.
void addReduction(OpTable& table, const char* name, Reduction kind) {
    table[name] = OpDefinition{{"x"}, {"axes", "keep_dims"}, [kind](const OpInputs& in) {
                             const Tensor& x = in.tensor("x");
                             if (x.type == DataType::string) throw OpError("a reduction of strings");
                             // A missing list of axes and an empty one both mean a reduction over
                             // all dimensions.
                             const auto axes = in.has("axes") && in.tensor("axes").count() > 0 ? in.integers("axes") : allAxes(x.rank());
                             const Grouping grouping(x.shape, axes);
                             // A maximum or a mean of nothing has no value, so an empty reduced
                             // axis is refused for all kinds. An empty kept axis is allowed: there
                             // are then no groups and the result is empty.
                             if (grouping.groupSize == 0) throw OpError("a reduction over an empty axis");
                             // The value that leaves the first element unchanged under each
                             // operation: minus infinity for a maximum, plus infinity for a
                             // minimum, 1 for a product, 0 for the sums.
                             const double start = kind == Reduction::max   ? -std::numeric_limits<double>::infinity()
                                                  : kind == Reduction::min ? std::numeric_limits<double>::infinity()
                                                  : kind == Reduction::prod ? 1.0
                                                                            : 0.0;
                             std::vector<double> accumulator(grouping.groups, start);
                             // Only the log-sum-exp needs each group's largest value; for the
                             // other kinds the vector stays empty and must not be indexed.
                             std::vector<double> peak(kind == Reduction::logSumExp ? grouping.groups : 0,
                                                      -std::numeric_limits<double>::infinity());
                             const bool floating = x.isFloat();
                             // Integers go through doubles as well, which hold whole numbers
                             // exactly up to 2^53 in magnitude.
                             const auto at = [&](std::size_t e) { return floating ? double(x.floats[e]) : double(x.integerAt(e)); };
                             if (kind == Reduction::logSumExp)
                                 grouping.forEach(x.shape, [&](std::size_t e, std::size_t g, std::size_t) {
                                     // A pass of its own, because the exponentials below need the
                                     // group's final peak, not the largest value so far.
                                     peak[g] = std::max(peak[g], at(e));
                                 });
                             grouping.forEach(x.shape, [&](std::size_t e, std::size_t g, std::size_t) {
                                 const double v = at(e);
                                 double& a = accumulator[g];
                                 switch (kind) {
                                     case Reduction::sum: case Reduction::mean: a += v; break;
                                     case Reduction::max: a = std::max(a, v); break;
                                     case Reduction::min: a = std::min(a, v); break;
                                     case Reduction::prod: a *= v; break;
                                     case Reduction::sumSquare: case Reduction::l2: a += v * v; break;
                                     // With the peak taken off, each exponent is at most 0 and
                                     // each term at most 1, so nothing overflows. Two values of
                                     // 1000 add up to 2, and the last step gives log(2) + 1000,
                                     // about 1000.69, where exp(1000) itself would be infinite.
                                     case Reduction::logSumExp: a += std::exp(v - peak[g]); break;
                                 }
                             });
                             const Shape shape = in.flag("keep_dims", false) ? grouping.keptWithOnes : grouping.kept;
                             // A mean, a norm or a log-sum-exp of integers is rarely whole, so
                             // these give floats. The other kinds keep the integer type, except
                             // that booleans become int32: the sum of true, true, false is 2.
                             const bool floatingOut = floating || kind == Reduction::mean || kind == Reduction::l2 ||
                                                      kind == Reduction::logSumExp;
                             Tensor out = floatingOut ? Tensor::floating(shape) : Tensor::integer(shape, {}, x.type == DataType::boolean ? DataType::int32 : x.type);
                             for (std::size_t g = 0; g < grouping.groups; ++g) {
                                 double v = accumulator[g];
                                 // At most one of these three steps applies to a kind. For the
                                 // norm, values 3 and 4 have accumulated 25, and the root gives 5.
                                 if (kind == Reduction::mean) v /= double(grouping.groupSize);
                                 if (kind == Reduction::l2) v = std::sqrt(v);
                                 if (kind == Reduction::logSumExp) v = std::log(v) + peak[g];
                                 // The kinds that can reach the integer branch (sum, max, min,
                                 // prod and sum of squares) make whole numbers from whole numbers,
                                 // so the cast has no fraction to drop.
                                 if (floatingOut)
                                     out.floats[g] = float(v);
                                 else
                                     out.ints[g] = std::int64_t(v);
                             }
                             return one(std::move(out));
                         }};
}

// Shares Grouping with the plain reductions but takes a single axis, the last by default. With one
// reduced axis an element's place in its group is its index along that axis, which is the answer
// to store.
void addArgReduction(OpTable& table, const char* name, bool largest) {
    table[name] = OpDefinition{{"x"}, {"axis", "keep_dims"}, [largest](const OpInputs& in) {
                             const Tensor& x = in.tensor("x");
                             if (x.type == DataType::string || x.rank() == 0) throw OpError("an arg-reduction of a scalar or strings");
                             const Grouping grouping(x.shape, {in.integer("axis", -1)});
                             std::vector<double> best(grouping.groups, 0);
                             // -1 marks a group that has seen no element. The first one is then
                             // taken whatever its value, so the 0 that `best` starts with is never
                             // compared against; otherwise a maximum over negative numbers would
                             // find nothing. The strict comparison keeps earlier ties: {2, 5, 5}
                             // gives 1 for the largest.
                             std::vector<std::int64_t> where(grouping.groups, -1);
                             const bool floating = x.isFloat();
                             grouping.forEach(x.shape, [&](std::size_t e, std::size_t g, std::size_t place) {
                                 const double v = floating ? double(x.floats[e]) : double(x.integerAt(e));
                                 // The first of equal values wins; NaN never does.
                                 if (where[g] < 0 || (largest ? v > best[g] : v < best[g])) {
                                     best[g] = v;
                                     where[g] = std::int64_t(place);
                                 }
                             });
                             const Shape shape = in.flag("keep_dims", false) ? grouping.keptWithOnes : grouping.kept;
                             return one(Tensor::integer(shape, where));
                         }};
}

// A softmax over values side by side (the last axis, attention's scores):
// the exps in vectors (math/activations.h, within a few units in the last
// place of the plain exp), their sum in four doubles side by side. One exp
// at a time and a chain of double additions were a fifteenth of a speech
// encoder's window.
// target[k] ← float(target[k] / sum) four at a time, the same quotients in
// doubles: one division at a time was half of a softmax's time.
__attribute__((target("avx2,fma"))) std::size_t divideRunAvx2(float* target, std::size_t length, double sum) {
    // Works in place and returns how many values it divided, a multiple of four. The caller must
    // finish the rest: for a length of 10 it returns 8.
    const __m256d divisor = _mm256_set1_pd(sum);
    std::size_t k = 0;
    // Written as `k + 4 <= length` since `length - 4` would wrap around for a row shorter than
    // four.
    for (; k + 4 <= length; k += 4)
        _mm_storeu_ps(target + k, _mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtps_pd(_mm_loadu_ps(target + k)), divisor)));
    return k;
}

// Shifts the row by its peak, takes the exps in place in `target`, then divides by their sum.
// {1000, 1000} becomes {0, 0}, then {1, 1}, then {0.5, 0.5}. The values must be contiguous; the
// softmax kernel handles other axes itself.
void softmaxRow(const float* source, float* target, std::size_t length) {
    // Less the largest value first, so that large logits do not overflow.
    float peak = -std::numeric_limits<float>::infinity();
    for (std::size_t k = 0; k < length; ++k) peak = std::max(peak, source[k]);
    for (std::size_t k = 0; k < length; ++k) target[k] = source[k] - peak;
    math::expInPlace(target, length);
    // Value k goes to sum k % 4, so the four additions of a step do not depend on each other and
    // can run as one vector. Values past the last whole four are added to the joined total.
    double sums[4] = {};
    const std::size_t whole = length / 4 * 4;
    for (std::size_t k = 0; k < whole; k += 4)
        for (std::size_t i = 0; i < 4; ++i) sums[i] += target[k + i];
    double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (std::size_t k = whole; k < length; ++k) sum += target[k];
    // For finite input the peak's own exp is about 1, so the sum cannot be zero. The loop starts
    // where the vector division stopped, or at 0 without AVX2, and so divides each value exactly
    // once.
    for (std::size_t k = avx2() ? divideRunAvx2(target, length, sum) : 0; k < length; ++k) target[k] = float(target[k] / sum);
}

}  // namespace

// Fills the table with this group's operations, keyed by the name a program calls them by. Each
// definition gives the required inputs, the optional ones and the kernel; kernels report input
// they cannot take by throwing OpError.
void addNormalizationOps(OpTable& table) {
    addReduction(table, "reduce_sum", Reduction::sum);
    addReduction(table, "reduce_mean", Reduction::mean);
    addReduction(table, "reduce_max", Reduction::max);
    addReduction(table, "reduce_min", Reduction::min);
    addReduction(table, "reduce_prod", Reduction::prod);
    addReduction(table, "reduce_sum_square", Reduction::sumSquare);
    addReduction(table, "reduce_l2_norm", Reduction::l2);
    addReduction(table, "reduce_log_sum_exp", Reduction::logSumExp);
    addArgReduction(table, "reduce_argmax", true);
    addArgReduction(table, "reduce_argmin", false);

    table["softmax"] = OpDefinition{{"x"}, {"axis"}, [](const OpInputs& in) {
                                  const Tensor& x = in.tensor("x");
                                  if (!x.isFloat() || x.rank() == 0) throw OpError("a softmax of a non-floating value");
                                  const auto axis = std::size_t(normalizedAxis(in.integer("axis", -1), x.rank()));
                                  // Dimensions before and after the axis, multiplied out. Values
                                  // along the axis lie `inner` apart, and there are `outer *
                                  // inner` such rows.
                                  std::size_t outer = 1, inner = 1;
                                  for (std::size_t d = 0; d < axis; ++d) outer *= std::size_t(x.shape[d]);
                                  for (std::size_t d = axis + 1; d < x.rank(); ++d) inner *= std::size_t(x.shape[d]);
                                  // This can be 0, which is why the smallest share of rows,
                                  // computed at the end of the parallel call, divides by at least
                                  // 1. That share is itself at least one row, however long the
                                  // rows are.
                                  const auto length = std::size_t(x.shape[axis]);
                                  // Left unfilled because the rows together cover each element
                                  // exactly once. For the same reason the threads need no lock: no
                                  // two rows share a target value.
                                  Tensor out = Tensor::uninitialized(x.shape);
                                  // Each row of the axis on its own, the rows split over the pool.
                                  parallel(in, outer * inner, [&](std::size_t from, std::size_t to) {
                                      for (std::size_t row = from; row < to; ++row) {
                                          // Row number to start position: for a shape {2, 3, 4} on
                                          // axis 1, row 5 has `a` = 1 and `j` = 1, so it starts at
                                          // element 1 * 3 * 4 + 1 = 13 and continues at 17 and 21.
                                          const std::size_t a = row / inner, j = row % inner;
                                          const float* source = x.floats.data() + a * length * inner + j;
                                          float* target = out.floats.data() + a * length * inner + j;
                                          // Values are adjacent for the last axis, and for an
                                          // earlier one followed only by dimensions of 1, so the
                                          // vector version applies. Otherwise the loops below do
                                          // the same steps with a stride of `inner`.
                                          if (inner == 1) {
                                              softmaxRow(source, target, length);
                                              continue;
                                          }
                                          // Less the largest value first, so that large logits
                                          // do not overflow.
                                          float peak = -std::numeric_limits<float>::infinity();
                                          for (std::size_t k = 0; k < length; ++k) peak = std::max(peak, source[k * inner]);
                                          double sum = 0;
                                          for (std::size_t k = 0; k < length; ++k) {
                                              target[k * inner] = std::exp(source[k * inner] - peak);
                                              sum += target[k * inner];
                                          }
                                          for (std::size_t k = 0; k < length; ++k) target[k * inner] = float(target[k * inner] / sum);
                                      }
                                  }, std::max<std::size_t>(1, elementGrain / std::max<std::size_t>(length, 1)));
                                  return one(std::move(out));
                              }};

    // Two ways to the same result: contiguous rows, split over the pool, when the axes are the
    // last ones, and three passes through Grouping::forEach otherwise. In both, `gamma` and `beta`
    // are indexed by an element's place within its group.
    table["layer_norm"] = OpDefinition{{"x"}, {"axes", "gamma", "beta", "epsilon"}, [](const OpInputs& in) {
                                     const Tensor& x = in.tensor("x");
                                     if (!x.isFloat()) throw OpError("a layer norm of a non-floating value");
                                     // Unlike in the reductions, an empty list that is present
                                     // stays empty: each element is then a group of one and takes
                                     // the general path.
                                     const auto axes = in.has("axes") ? in.integers("axes") : allAxes(x.rank());
                                     // Grouping numbers places in dimension order whatever the
                                     // list says, so `gamma` and `beta` would be read in the wrong
                                     // order for a list such as {2, 1}. Requiring strictly rising
                                     // axes rules that out, and repeated axes with it.
                                     for (std::size_t i = 1; i < axes.size(); ++i)
                                         if (normalizedAxis(axes[i], x.rank()) <= normalizedAxis(axes[i - 1], x.rank()))
                                             throw OpError("layer norm axes out of order");
                                     const Grouping grouping(x.shape, axes);
                                     const Tensor* gamma = in.optional("gamma");
                                     const Tensor* beta = in.optional("beta");
                                     // The element count is what must match, since both are read
                                     // as flat arrays by place. Either may be null and is then
                                     // skipped.
                                     for (const Tensor* p : {gamma, beta})
                                         if (p && (!p->isFloat() || p->count() != grouping.groupSize))
                                             throw OpError("a scale or offset of another shape than the normalized axes " + describe(grouping.inner));
                                     const double epsilon = in.real("epsilon", 1e-5);
                                     // Over the last axes (a model's features) each group is a row
                                     // of its own: rows split over the pool, summed in doubles as below,
                                     // in shares a quarter of an elementwise op's (three passes in
                                     // doubles a row: a window's 188 frames came in five shares to
                                     // eight threads).
                                     bool trailing = !axes.empty();
                                     // Axis i of n must be dimension rank - n + i. For rank 3, {1,
                                     // 2} passes, while {0, 2} fails because its first axis would
                                     // have to be 1.
                                     for (std::size_t i = 0; i < axes.size(); ++i)
                                         trailing = trailing && std::size_t(normalizedAxis(axes[i], x.rank())) ==
                                                                    x.rank() - axes.size() + i;
                                     // An empty group is kept out of this branch because the
                                     // number of rows and the smallest share both divide by
                                     // `size`.
                                     if (trailing && grouping.groupSize > 0) {
                                         const std::size_t size = grouping.groupSize;
                                         Tensor out = Tensor::uninitialized(x.shape);
                                         parallel(in, x.count() / size, [&](std::size_t from, std::size_t to) {
                                             for (std::size_t r = from; r < to; ++r) {
                                                 const float* row = x.floats.data() + r * size;
                                                 float* target = out.floats.data() + r * size;
                                                 if (avx2()) {
                                                     layerNormRowAvx2(row, size, gamma ? gamma->floats.data() : nullptr,
                                                                      beta ? beta->floats.data() : nullptr, epsilon, target);
                                                     continue;
                                                 }
                                                 // The plain form of layerNormRowAvx2, with the same
                                                 // three passes and the same epsilon, for processors
                                                 // without AVX2 and FMA. A change to the formula has
                                                 // to be made in both and in the general path below.
                                                 double mean = 0, variance = 0;
                                                 for (std::size_t c = 0; c < size; ++c) mean += row[c];
                                                 mean /= double(size);
                                                 for (std::size_t c = 0; c < size; ++c) variance += (row[c] - mean) * (row[c] - mean);
                                                 const double scale = 1.0 / std::sqrt(variance / double(size) + epsilon);
                                                 for (std::size_t c = 0; c < size; ++c) {
                                                     double v = (row[c] - mean) * scale;
                                                     if (gamma) v *= gamma->floats[c];
                                                     if (beta) v += beta->floats[c];
                                                     target[c] = float(v);
                                                 }
                                             }
                                         }, std::max<std::size_t>(1, elementGrain / 4 / size));
                                         return one(std::move(out));
                                     }
                                     // Here the members of a group are scattered through memory,
                                     // so each pass walks the whole tensor once and keeps one
                                     // running value per group, on the calling thread.
                                     std::vector<double> mean(grouping.groups, 0), variance(grouping.groups, 0);
                                     grouping.forEach(x.shape, [&](std::size_t e, std::size_t g, std::size_t) { mean[g] += x.floats[e]; });
                                     for (auto& m : mean) m /= double(grouping.groupSize);
                                     grouping.forEach(x.shape, [&](std::size_t e, std::size_t g, std::size_t) {
                                         const double d = x.floats[e] - mean[g];
                                         variance[g] += d * d;
                                     });
                                     // From here on `variance` holds each group's multiplier, the
                                     // inverse of its deviation, and no longer a variance; the
                                     // last pass multiplies by it.
                                     for (auto& v : variance) v = 1.0 / std::sqrt(v / double(grouping.groupSize) + epsilon);
                                     Tensor out = Tensor::floating(x.shape);
                                     // The group selects the mean and multiplier, the place
                                     // selects the scale and offset. For a shape {2, 3} over axis
                                     // 0, element 4 uses `mean[1]` and `gamma[1]`, and element 5
                                     // uses `mean[2]` and `gamma[1]`.
                                     grouping.forEach(x.shape, [&](std::size_t e, std::size_t g, std::size_t place) {
                                         double v = (x.floats[e] - mean[g]) * variance[g];
                                         if (gamma) v *= gamma->floats[place];
                                         if (beta) v += beta->floats[place];
                                         out.floats[e] = float(v);
                                     });
                                     return one(std::move(out));
                                 }};

    // The mean and variance are inputs, one value per channel, and are not computed from `x`.
    // Dimension 1 is the channel, so at least two dimensions are needed.
    table["batch_norm"] = OpDefinition{{"x", "mean", "variance"}, {"gamma", "beta", "epsilon"}, [](const OpInputs& in) {
                                     const Tensor& x = in.tensor("x");
                                     if (!x.isFloat() || x.rank() < 2) throw OpError("a batch norm of a value without channels");
                                     const auto channels = std::size_t(x.shape[1]);
                                     const Tensor& mean = in.tensor("mean");
                                     const Tensor& variance = in.tensor("variance");
                                     const Tensor* gamma = in.optional("gamma");
                                     const Tensor* beta = in.optional("beta");
                                     // Each of the four is later indexed by channel without a
                                     // bounds check, so all that are present must be floating and
                                     // of exactly that length.
                                     for (const Tensor* p : {&mean, &variance, gamma, beta})
                                         if (p && (!p->isFloat() || p->count() != channels))
                                             throw OpError("statistics of another length than the channels");
                                     const double epsilon = in.real("epsilon", 1e-5);
                                     // Values per channel and batch entry that lie side by side.
                                     // For a rank of 2 the product is empty and each run is a
                                     // single value.
                                     std::size_t inner = 1;
                                     for (std::size_t d = 2; d < x.rank(); ++d) inner *= std::size_t(x.shape[d]);
                                     // Per channel the inverse of the deviation, so that each value
                                     // is multiplied rather than divided (a division in doubles a
                                     // value was most of the op's time).
                                     std::vector<double> inverse(channels);
                                     for (std::size_t c = 0; c < channels; ++c)
                                         inverse[c] = 1.0 / std::sqrt(double(variance.floats[c]) + epsilon);
                                     Tensor out = Tensor::uninitialized(x.shape);
                                     // A channel's run of `inner` values at a time, split over the pool.
                                     parallel(in, inner == 0 ? 0 : x.count() / inner, [&](std::size_t from, std::size_t to) {
                                         for (std::size_t run = from; run < to; ++run) {
                                             // Runs go through all channels of one batch entry
                                             // before the next. For a shape {2, 3, 4} there are 6
                                             // runs of 4; run 4 is channel 1 of the second entry
                                             // and starts at element 16. With no channels there
                                             // are no runs, so the modulo never sees 0.
                                             const std::size_t c = run % channels;
                                             const float* source = x.floats.data() + run * inner;
                                             float* target = out.floats.data() + run * inner;
                                             for (std::size_t i = 0; i < inner; ++i) {
                                                 // The same channel statistics apply to the whole
                                                 // run. The product with the inverse is in doubles,
                                                 // and the value is rounded to float only after the
                                                 // scale and offset.
                                                 double v = (source[i] - mean.floats[c]) * inverse[c];
                                                 if (gamma) v *= gamma->floats[c];
                                                 if (beta) v += beta->floats[c];
                                                 target[i] = float(v);
                                             }
                                         }
                                     }, std::max<std::size_t>(1, elementGrain / std::max<std::size_t>(inner, 1)));
                                     return one(std::move(out));
                                 }};

    // Sorts the positions of each row along the axis, then copies the first `k` values and their
    // positions. Rows are taken one after another on the calling thread.
    table["topk"] = OpDefinition{{"x"}, {"k", "axis", "ascending", "sort", "return_indices"}, [](const OpInputs& in) {
                               const Tensor& x = in.tensor("x");
                               if (x.type == DataType::string || x.rank() == 0) throw OpError("a top-k of a scalar or strings");
                               const auto axis = std::size_t(normalizedAxis(in.integer("axis", -1), x.rank()));
                               const auto k = in.integer("k", 1);
                               const bool ascending = in.flag("ascending", false);
                               // The kernel always produces two results, so a program expecting
                               // the values alone is refused rather than handed an extra output.
                               if (!in.flag("return_indices", true)) throw OpError("a top-k without indices is not supported");
                               // Keeps the reads of `order[r]` below within the row. It also
                               // refuses an axis of length 0, since no `k` can satisfy both tests
                               // there.
                               if (k <= 0 || k > x.shape[axis]) throw OpError("a top-k of " + std::to_string(k) + " on an axis of " + std::to_string(x.shape[axis]));
                               std::size_t outer = 1, inner = 1;
                               for (std::size_t d = 0; d < axis; ++d) outer *= std::size_t(x.shape[d]);
                               for (std::size_t d = axis + 1; d < x.rank(); ++d) inner *= std::size_t(x.shape[d]);
                               const auto length = std::size_t(x.shape[axis]);
                               Shape shape = x.shape;
                               shape[axis] = k;
                               Tensor values = x.isFloat() ? Tensor::floating(shape) : Tensor::integer(shape, {}, x.type);
                               Tensor indices = Tensor::integer(shape);
                               // One buffer of positions, reused for each row to save an
                               // allocation per row.
                               std::vector<std::size_t> order(length);
                               for (std::size_t a = 0; a < outer; ++a)
                                   for (std::size_t j = 0; j < inner; ++j) {
                                       const std::size_t base = a * length * inner + j;
                                       // The positions must be reset for each row: the stable sort
                                       // keeps equal values in the order it finds them, which
                                       // would otherwise be the order left by the previous row.
                                       std::iota(order.begin(), order.end(), 0);
                                       // Equal values keep their original order, lower position
                                       // first: the top 2 of {3, 7, 7} are 7 and 7 with indices 1
                                       // and 2. Positions are sorted, not values, so that the
                                       // indices are there to return.
                                       std::stable_sort(order.begin(), order.end(), [&](std::size_t p, std::size_t q) {
                                           const double vp = x.at(base + p * inner), vq = x.at(base + q * inner);
                                           return ascending ? vp < vq : vp > vq;
                                       });
                                       for (std::size_t r = 0; r < std::size_t(k); ++r) {
                                           // The layout of the input with `k` in place of
                                           // `length`. For {2, 3, 4} on axis 1 with `k` = 2, `a` =
                                           // 1, `r` = 1 and `j` = 2 give 8 + 4 + 2 = 14.
                                           const std::size_t o = a * std::size_t(k) * inner + r * inner + j;
                                           // Values are copied from the tensor's own storage; the
                                           // doubles used for comparing do not reach the result,
                                           // so large integers come out unchanged.
                                           if (x.isFloat())
                                               values.floats[o] = x.floats[base + order[r] * inner];
                                           else
                                               values.ints[o] = x.ints[base + order[r] * inner];
                                           indices.ints[o] = std::int64_t(order[r]);
                                       }
                                   }
                               std::vector<Tensor> result;
                               // The two results are told apart by position alone: values first,
                               // then indices.
                               result.push_back(std::move(values));
                               result.push_back(std::move(indices));
                               return result;
                           }};
}

}  // namespace tovira::mil
