// Operations that move elements without arithmetic: reshaping, slicing,
// joining, padding, gathering.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "math/matrix_turn.h"
#include "mil/op_inputs.h"

namespace tovira::mil {
namespace {

// Makes a tensor of x's type with a buffer for the new shape; the caller fills in the elements.
// The shape must be set before the resize, because count() is taken from it. Floating types use
// `floats`, the others `ints`, and the operations here rely on just one of the two being filled.
Tensor like(const Tensor& x, Shape shape) {
    Tensor out;
    out.type = x.type;
    out.shape = std::move(shape);
    if (x.isFloat())
        out.floats.resize(out.count());
    else
        out.ints.resize(out.count());
    return out;
}

// The buffer is chosen by x alone, so out must be floating exactly when x is, as a tensor made by
// like() is. Neither position is checked here; callers keep both in range.
void copyOne(Tensor& out, std::size_t o, const Tensor& x, std::size_t i) {
    if (x.isFloat())
        out.floats[o] = x.floats[i];
    else
        out.ints[o] = x.ints[i];
}

// The copying helpers know floats and ints and nothing else, so operations call this before they
// move elements.
void checkNumeric(const Tensor& x) {
    if (x.type == DataType::string) throw OpError("a string where a tensor is meant");
}

// Calls body(outIndex, index) for every element of `shape` in row-major order.
template <class Body>
void forEachIndex(const Shape& shape, Body body) {
    const std::size_t total = elementCount(shape);
    // The index counts up like an odometer, last axis fastest: shape [2, 3] gives (0,0), (0,1),
    // (0,2), (1,0) and so on. The body gets a reference to this one vector, which changes after
    // the call.
    std::vector<std::int64_t> index(shape.size(), 0);
    for (std::size_t o = 0; o < total; ++o) {
        body(o, index);
        for (std::size_t d = shape.size(); d-- > 0;) {
            // An axis that has not reached its end stops the carry; one that has goes back to 0
            // and the axis before it advances.
            if (++index[d] < shape[d]) break;
            index[d] = 0;
        }
    }
}

// Axis d of the output is axis perm[d] of x, and sourceStride[d] tells how far to move in x for
// one step along it. For x of [2, 3, 4], with strides 12, 4, 1, and perm [0, 2, 1], the shape is
// [2, 4, 3] and the source strides are 12, 1, 4. Floats then go by tiles or by rows, the rest
// element by element.
Tensor transposed(const OpInputs& in, const Tensor& x, const std::vector<std::int64_t>& perm) {
    if (perm.size() != x.rank()) throw OpError("a permutation of " + std::to_string(perm.size()) + " axes for rank " + std::to_string(x.rank()));
    std::vector<bool> seen(x.rank(), false);
    Shape shape(x.rank());
    std::vector<std::size_t> sourceStride(x.rank());
    const auto strides = stridesOf(x.shape);
    for (std::size_t d = 0; d < perm.size(); ++d) {
        const auto axis = std::size_t(normalizedAxis(perm[d], x.rank()));
        // As perm has one entry per axis, refusing a repeat is enough to know that no axis is left
        // out.
        if (seen[axis]) throw OpError("a permutation that repeats an axis");
        seen[axis] = true;
        shape[d] = x.shape[axis];
        sourceStride[d] = strides[axis];
    }
    Tensor out = like(x, shape);
    const std::size_t inner = shape.empty() ? 0 : std::size_t(shape.back());
    // A scalar has no last axis and an empty last axis would make the divisions by `inner` below
    // fail, so both go to the general loop at the end, as integers do.
    if (x.isFloat() && inner > 0) {
        const std::size_t rank = shape.size(), step = sourceStride.back();
        const auto outStrides = stridesOf(shape);
        // Where the output's last axis is not the input's, the input's last
        // axis (`across`, of stride 1) goes across the output's rows: each
        // matrix of the two axes turns in tiles (a convolution's channels
        // by frames into frames by channels), its rows over the pool.
        std::size_t across = rank;
        // An axis of length 1 can share the stride 1 with the input's real last axis, so it is
        // passed over; turning tiles across it would gain nothing.
        for (std::size_t d = 0; d + 1 < rank; ++d)
            if (sourceStride[d] == 1 && shape[d] > 1) across = d;
        if (step != 1 && across < rank) {
            // The rows of one matrix are cut into chunks of 8, the last one shorter: a length of
            // 20 gives 3 chunks, of rows 0 to 7, 8 to 15 and 16 to 19.
            const std::size_t length = std::size_t(shape[across]), chunks = (length + 7) / 8;
            const std::size_t matrices = out.count() / (inner * length);
            // One item is one chunk of one matrix, at most 8 * inner elements. The grain at the
            // end of the call is therefore elementGrain divided by that, and at least 1.
            parallel(in, matrices * chunks, [&](std::size_t from, std::size_t to) {
                for (std::size_t item = from; item < to; ++item) {
                    // With 3 chunks to a matrix, item 4 is chunk 1 of matrix 1, so r0 is 8 and r1
                    // is 16.
                    const std::size_t matrix = item / chunks, r0 = item % chunks * 8, r1 = std::min(length, r0 + 8);
                    std::size_t source = 0, target = 0, rest = matrix;
                    // Splits the matrix number into an index for each axis outside the matrix,
                    // from the innermost out. The last axis is left out by the loop's start and
                    // `across` by the test, since turnMatrix covers those two.
                    for (std::size_t d = rank - 1; d-- > 0;) {
                        if (d == across) continue;
                        const std::size_t index = rest % std::size_t(shape[d]);
                        rest /= std::size_t(shape[d]);
                        source += index * sourceStride[d];
                        target += index * outStrides[d];
                    }
                    // In the source, one row further along `across` is one element further, so r0
                    // is added as it is. In the output the same move is outStrides[across]
                    // elements long.
                    math::turnMatrix(x.floats.data() + source + r0, inner, r1 - r0, step,
                                     out.floats.data() + target + r0 * outStrides[across], outStrides[across]);
                }
            }, std::max<std::size_t>(1, elementGrain / (8 * inner)));
            return out;
        }
        // Rows of the output's last axis, split over the pool.
        parallel(in, out.count() / inner, [&](std::size_t from, std::size_t to) {
            // The row number is split into indices of the axes before the last, which gives the
            // place in x where the row begins. Rows do not overlap in the output, so threads can
            // fill them in any order.
            for (std::size_t row = from; row < to; ++row) {
                std::size_t source = 0, rest = row;
                for (std::size_t d = rank - 1; d-- > 0;) {
                    source += (rest % std::size_t(shape[d])) * sourceStride[d];
                    rest /= std::size_t(shape[d]);
                }
                const float* origin = x.floats.data() + source;
                float* target = out.floats.data() + row * inner;
                // A step of 1 means that the row also lies in one piece in x and can be copied
                // whole; otherwise its elements are picked up `step` apart.
                if (step == 1)
                    std::copy_n(origin, inner, target);
                else
                    for (std::size_t k = 0; k < inner; ++k) target[k] = origin[k * step];
            }
        }, std::max<std::size_t>(1, elementGrain / inner));
        return out;
    }
    // The general way, for what the float paths above did not take: each output index is turned
    // into a source position by the permuted strides.
    forEachIndex(shape, [&](std::size_t o, const std::vector<std::int64_t>& index) {
        std::size_t i = 0;
        for (std::size_t d = 0; d < index.size(); ++d) i += std::size_t(index[d]) * sourceStride[d];
        copyOne(out, o, x, i);
    });
    return out;
}

// A copy of a value to take another shape, its floats copied over the
// pool: a speech encoder's frames copied on one thread, step after step,
// were a twentieth of its window on eight.
Tensor copied(const OpInputs& in, const Tensor& x) {
    checkNumeric(x);
    // Values held as integers are returned as a plain copy; the pool is used for floats alone.
    if (!x.isFloat()) return x;
    Tensor out = like(x, x.shape);
    const float* source = x.floats.data();
    float* target = out.floats.data();
    parallel(in, x.floats.size(), [&](std::size_t from, std::size_t to) { std::copy(source + from, source + to, target + from); },
             elementGrain);
    return out;
}

// Works out the new shape from a request in which 0 copies the dimension at the same position of
// `from` and a single -1 takes what is left. From [2, 3, 4], the request [0, -1] gives 2 and then
// 24 / 2, so [2, 12].
Shape reshaped(const Shape& from, const std::vector<std::int64_t>& to) {
    Shape shape(to.size());
    std::int64_t known = 1;
    int inferred = -1;
    for (std::size_t d = 0; d < to.size(); ++d) {
        if (to[d] == -1) {
            if (inferred >= 0) throw OpError("a new shape with two -1 dimensions");
            inferred = int(d);
            // Skips the product below, so that `known` holds the other dimensions alone. The open
            // place is filled in after the loop.
            continue;
        }
        if (to[d] == 0) {
            if (d >= from.size()) throw OpError("a new shape that copies a dimension the value does not have");
            shape[d] = from[d];
        } else if (to[d] < 0) {
            throw OpError("a new shape with a negative dimension");
        } else {
            shape[d] = to[d];
        }
        known *= shape[d];
    }
    const auto total = std::int64_t(elementCount(from));
    if (inferred >= 0) {
        // Testing for 0 first keeps the remainder from dividing by 0. A -1 next to a dimension of
        // 0 is therefore refused, even for an empty value.
        if (known == 0 || total % known != 0) throw OpError("a new shape that does not divide " + describe(from));
        shape[std::size_t(inferred)] = total / known;
    } else if (known != total) {
        throw OpError("the shape " + describe(from) + " cannot become " + describe(shape));
    }
    return shape;
}

// Copies the block that starts at `begin` and advances by `step` on each axis, `shape` long. The
// bounds are taken as given: callers must already have made negative starts absolute and checked
// that the last element lies inside x. A step may be negative.
Tensor sliced(const OpInputs& in, const Tensor& x, const std::vector<std::int64_t>& begin, const std::vector<std::int64_t>& step,
              const Shape& shape) {
    const auto strides = stridesOf(x.shape);
    Tensor out = like(x, shape);
    const std::size_t total = out.count();
    // An empty result leaves here because the row count below divides by the length of the last
    // axis.
    if (total == 0) return out;
    // A scalar has no last axis, so begin, step and strides are empty and back() could not be
    // called on them.
    if (shape.empty()) {
        copyOne(out, 0, x, 0);
        return out;
    }
    // Row by row along the last axis, the rows over the pool: a split of a
    // layer's channels copies long runs that lie one after another, and on
    // one thread took a conformer's convolution module as long as its gate.
    const std::size_t rank = shape.size(), inner = std::size_t(shape.back());
    // A negative step becomes a huge unsigned number, and adding its multiples wraps round to the
    // right place: from position 4 with a step of -1 the elements come from 4, 3, 2.
    const std::size_t innerStep = std::size_t(step.back()) * strides.back();
    const auto copyRows = [&](std::size_t from, std::size_t to) {
        for (std::size_t row = from; row < to; ++row) {
            std::size_t i = std::size_t(begin.back()) * strides.back(), rest = row;
            for (std::size_t d = rank - 1; d-- > 0;) {
                const std::size_t index = rest % std::size_t(shape[d]);
                rest /= std::size_t(shape[d]);
                // The position on the axis is worked out in signed numbers and converted
                // afterwards, since the step may be negative: a begin of 5 and a step of -2 put
                // index 2 at position 1.
                i += std::size_t(begin[d] + std::int64_t(index) * step[d]) * strides[d];
            }
            const std::size_t o = row * inner;
            // Elements that lie one after another are copied as a run. Integers and wider or
            // backward steps go one at a time.
            if (x.isFloat() && innerStep == 1)
                std::copy_n(x.floats.data() + i, inner, out.floats.data() + o);
            else
                for (std::size_t k = 0; k < inner; ++k) copyOne(out, o + k, x, i + k * innerStep);
        }
    };
    // Integers are copied on the calling thread, floats over the pool with a grain counted in rows
    // of `inner` elements.
    if (x.isFloat())
        parallel(in, total / inner, copyRows, std::max<std::size_t>(1, elementGrain / inner));
    else
        copyRows(0, total / inner);
    return out;
}

// Reads an optional mask as one number per axis, 0 for unset. A missing mask is all 0, so callers
// can index it without asking whether it was given.
std::vector<std::int64_t> maskOrFalse(const OpInputs& in, const char* name, std::size_t rank) {
    if (!in.has(name)) return std::vector<std::int64_t>(rank, 0);
    auto mask = in.integers(name);
    if (mask.size() != rank) throw OpError(std::string("the ") + name + " has not one entry per axis");
    return mask;
}

// Joins values along one axis, which may be negative and is resolved against the first value's
// rank. The result takes the first value's type; the others have to agree with it in rank, in
// being floating or not, and in the lengths of all other axes.
Tensor concatenated(const std::vector<const Tensor*>& values, std::int64_t axisGiven, bool interleave) {
    if (values.empty()) throw OpError("nothing to join");
    const Tensor& first = *values[0];
    checkNumeric(first);
    const auto axis = std::size_t(normalizedAxis(axisGiven, first.rank()));
    Shape shape = first.shape;
    // Starts at 0 because the loop adds up the lengths, the first value's included: [2, 3] and [2,
    // 5] joined on axis 1 give [2, 8].
    shape[axis] = 0;
    for (const Tensor* value : values) {
        if (value->rank() != first.rank() || value->isFloat() != first.isFloat())
            throw OpError("values of different ranks or types to join");
        for (std::size_t d = 0; d < shape.size(); ++d)
            if (d != axis && value->shape[d] != first.shape[d])
                throw OpError("the shapes " + describe(first.shape) + " and " + describe(value->shape) + " cannot be joined");
        // The interleaving loop below runs over the first value's length for all of them, so a
        // shorter value would be read past its end.
        if (interleave && value->shape[axis] != first.shape[axis]) throw OpError("interleaved values of different lengths");
        shape[axis] += value->shape[axis];
    }
    Tensor out = like(first, shape);
    // `outer` counts the blocks before the axis and `inner` the elements that one step along the
    // axis covers. Both loops below write the output strictly in order, so a running `o` takes the
    // place of a computed position.
    std::size_t outer = 1;
    for (std::size_t d = 0; d < axis; ++d) outer *= std::size_t(shape[d]);
    std::size_t inner = 1;
    for (std::size_t d = axis + 1; d < shape.size(); ++d) inner *= std::size_t(shape[d]);
    std::size_t o = 0;
    if (interleave) {
        // Takes one step along the axis from each value in turn: a and b of length 2 come out as
        // a0, b0, a1, b1.
        const auto length = std::size_t(first.shape[axis]);
        for (std::size_t a = 0; a < outer; ++a)
            for (std::size_t k = 0; k < length; ++k)
                for (const Tensor* value : values)
                    for (std::size_t j = 0; j < inner; ++j, ++o) copyOne(out, o, *value, (a * length + k) * inner + j);
        return out;
    }
    for (std::size_t a = 0; a < outer; ++a)
        for (const Tensor* value : values) {
            // For [2, 3] and [2, 5] on axis 1 the blocks are 3 and 5 elements, so output row 1
            // takes elements 3 to 5 of the first value and then 5 to 9 of the second.
            const std::size_t block = std::size_t(value->shape[axis]) * inner;
            for (std::size_t j = 0; j < block; ++j, ++o) copyOne(out, o, *value, a * block + j);
        }
    return out;
}

}  // namespace

// Enters each operation with the arguments that its body reads outright, then those it can do
// without, then the body itself. The bodies check their arguments and throw OpError, and leave the
// moving of elements to the helpers above where one fits.
void addShapeOps(OpTable& table) {
    // Returns the value as it is, without checkNumeric, as no element needs to be moved.
    table["identity"] = OpDefinition{{"x"}, {}, [](const OpInputs& in) { return one(in.tensor("x")); }};

    table["transpose"] = OpDefinition{{"x", "perm"}, {}, [](const OpInputs& in) {
                                    const Tensor& x = in.tensor("x");
                                    checkNumeric(x);
                                    return one(transposed(in, x, in.integers("perm")));
                                }};

    table["reshape"] = OpDefinition{{"x", "shape"}, {}, [](const OpInputs& in) {
                                  Tensor out = copied(in, in.tensor("x"));
                                  // The elements stay in row-major order and just the shape is
                                  // replaced. reshaped() throws unless the new shape has the same
                                  // number of elements, so the buffer and the shape stay in step.
                                  out.shape = reshaped(out.shape, in.integers("shape"));
                                  return one(std::move(out));
                              }};

    table["expand_dims"] = OpDefinition{{"x", "axes"}, {}, [](const OpInputs& in) {
                                      Tensor out = copied(in, in.tensor("x"));
                                      auto axes = in.integers("axes");
                                      // The axes are positions in the result, so negative ones
                                      // count from the end of the enlarged rank and not of x's.
                                      const std::size_t rank = out.rank() + axes.size();
                                      for (auto& axis : axes) axis = normalizedAxis(axis, rank);
                                      // Inserting in ascending order puts each new axis at its
                                      // final position. For [3, 4] with axes [0, -1], the axes
                                      // become 0 and 3 and the shape grows to [1, 3, 4] and then
                                      // [1, 3, 4, 1]. The other way round, position 3 would lie
                                      // beyond the end of [3, 4].
                                      std::sort(axes.begin(), axes.end());
                                      for (const auto axis : axes) out.shape.insert(out.shape.begin() + axis, 1);
                                      return one(std::move(out));
                                  }};

    table["squeeze"] = OpDefinition{{"x"}, {"axes"}, [](const OpInputs& in) {
                                  Tensor out = copied(in, in.tensor("x"));
                                  Shape shape;
                                  // Without axes, all dimensions of 1 go: [1, 3, 1] becomes [3].
                                  if (!in.has("axes")) {
                                      for (const auto dim : out.shape)
                                          if (dim != 1) shape.push_back(dim);
                                  } else {
                                      // The axes are marked first and removed afterwards, so the
                                      // numbers keep referring to the original shape and naming an
                                      // axis twice changes nothing.
                                      std::vector<bool> drop(out.rank(), false);
                                      for (const auto axis : in.integers("axes")) {
                                          const auto a = std::size_t(normalizedAxis(axis, out.rank()));
                                          if (out.shape[a] != 1) throw OpError("a squeeze of an axis longer than 1");
                                          drop[a] = true;
                                      }
                                      for (std::size_t d = 0; d < out.rank(); ++d)
                                          if (!drop[d]) shape.push_back(out.shape[d]);
                                  }
                                  out.shape = shape;
                                  return one(std::move(out));
                              }};

    table["slice_by_index"] = OpDefinition{
        {"x", "begin", "end"}, {"stride", "begin_mask", "end_mask", "squeeze_mask"}, [](const OpInputs& in) {
            const Tensor& x = in.tensor("x");
            checkNumeric(x);
            const std::size_t rank = x.rank();
            auto begin = in.integers("begin");
            auto end = in.integers("end");
            auto stride = in.has("stride") ? in.integers("stride") : std::vector<std::int64_t>(rank, 1);
            const auto beginMask = maskOrFalse(in, "begin_mask", rank);
            const auto endMask = maskOrFalse(in, "end_mask", rank);
            const auto squeezeMask = maskOrFalse(in, "squeeze_mask", rank);
            if (begin.size() != rank || end.size() != rank || stride.size() != rank)
                throw OpError("slice bounds of another rank than the value's");
            // `shape` keeps all axes, as sliced() needs them, while `kept` leaves out the squeezed
            // ones and becomes the shape of the result.
            Shape shape, kept;
            for (std::size_t d = 0; d < rank; ++d) {
                const std::int64_t size = x.shape[d];
                const std::int64_t s = stride[d];
                if (s == 0) throw OpError("a slice with a stride of 0");
                // Python's rules: negative bounds count from the end, then
                // bounds are clamped to the axis.
                auto clampBound = [&](std::int64_t v) {
                    if (v < 0) v += size;
                    // Going forward, a bound may equal the size, which is one past the last
                    // element. Going backward, the matching place is -1, one before the first.
                    // With a size of 5 and a negative stride, an end of -10 becomes -5 and is
                    // clamped to -1, so element 0 is still included.
                    if (s > 0) return std::clamp<std::int64_t>(v, 0, size);
                    return std::clamp<std::int64_t>(v, -1, size - 1);
                };
                // A masked bound is ignored and replaced by the end of the axis that the stride
                // starts from, or for `e` by the one it runs towards.
                std::int64_t b = beginMask[d] ? (s > 0 ? 0 : size - 1) : clampBound(begin[d]);
                std::int64_t e = endMask[d] ? (s > 0 ? size : -1) : clampBound(end[d]);
                // A squeezed axis yields the single element at `b`, whatever end was given.
                // Setting `e` one step on makes the length below 1 for strides of any size, and
                // the test of `b` matters because sliced() does not check it.
                if (squeezeMask[d]) {
                    if (b < 0 || b >= size) throw OpError("a squeezed slice outside the axis");
                    e = b + (s > 0 ? 1 : -1);
                }
                // Division rounded up, and never below 0. From 1 to 8 by 3 gives (7 + 2) / 3 = 3
                // elements, at 1, 4 and 7; from 4 down to -1 by -2 gives (5 + 2 - 1) / 2 = 3, at
                // 4, 2 and 0.
                const std::int64_t length = s > 0 ? std::max<std::int64_t>(0, (e - b + s - 1) / s)
                                                  : std::max<std::int64_t>(0, (b - e - s - 1) / -s);
                // Writes back the resolved start, because sliced() expects an absolute position
                // and knows nothing of masks or negative bounds.
                begin[d] = b;
                shape.push_back(length);
                if (!squeezeMask[d]) kept.push_back(length);
            }
            Tensor out = sliced(in, x, begin, stride, shape);
            // Squeezed axes have length 1, so dropping them leaves the number of elements as it
            // was.
            out.shape = kept;
            return one(std::move(out));
        }};

    table["slice_by_size"] = OpDefinition{{"x", "begin", "size"}, {}, [](const OpInputs& in) {
                                        const Tensor& x = in.tensor("x");
                                        checkNumeric(x);
                                        auto begin = in.integers("begin");
                                        const auto size = in.integers("size");
                                        if (begin.size() != x.rank() || size.size() != x.rank())
                                            throw OpError("slice bounds of another rank than the value's");
                                        Shape shape(x.rank());
                                        for (std::size_t d = 0; d < x.rank(); ++d) {
                                            // On an axis of 10, a begin of -3 becomes 7, and a
                                            // size of -1 then takes the remaining 3 elements.
                                            // Unlike slice_by_index, bounds that reach outside the
                                            // axis are refused and not clamped.
                                            if (begin[d] < 0) begin[d] += x.shape[d];
                                            const std::int64_t length = size[d] == -1 ? x.shape[d] - begin[d] : size[d];
                                            if (begin[d] < 0 || length < 0 || begin[d] + length > x.shape[d])
                                                throw OpError("a slice outside the shape " + describe(x.shape));
                                            shape[d] = length;
                                        }
                                        return one(sliced(in, x, begin, std::vector<std::int64_t>(x.rank(), 1), shape));
                                    }};

    table["concat"] = OpDefinition{{"values", "axis"}, {"interleave"}, [](const OpInputs& in) {
                                 return one(concatenated(in.list("values"), in.integer("axis", 0), in.flag("interleave", false)));
                             }};

    table["stack"] = OpDefinition{{"values", "axis"}, {}, [](const OpInputs& in) {
                                const auto values = in.list("values");
                                if (values.empty()) throw OpError("nothing to stack");
                                // The new axis belongs to the result, which has one more axis than
                                // the values: for values of [3, 4], an axis of -1 is 2 and they
                                // are joined as [3, 4, 1].
                                const auto axis = normalizedAxis(in.integer("axis", 0), values[0]->rank() + 1);
                                std::vector<Tensor> expanded;
                                for (const Tensor* value : values) {
                                    Tensor copy = *value;
                                    copy.shape.insert(copy.shape.begin() + axis, 1);
                                    expanded.push_back(std::move(copy));
                                }
                                // The pointers are collected once `expanded` is complete, since a
                                // push_back can move the tensors already in it and leave earlier
                                // pointers dangling.
                                std::vector<const Tensor*> pointers;
                                for (const auto& value : expanded) pointers.push_back(&value);
                                return one(concatenated(pointers, axis, false));
                            }};

    table["split"] = OpDefinition{{"x", "axis"}, {"num_splits", "split_sizes"}, [](const OpInputs& in) {
                                const Tensor& x = in.tensor("x");
                                checkNumeric(x);
                                const auto axis = std::size_t(normalizedAxis(in.integer("axis", 0), x.rank()));
                                std::vector<std::int64_t> sizes;
                                if (in.has("split_sizes")) {
                                    sizes = in.integers("split_sizes");
                                } else {
                                    // Without either argument the number of parts is the number of
                                    // outputs that the operation declares.
                                    const auto parts = in.integer("num_splits", std::int64_t(in.outputs().size()));
                                    if (parts <= 0) throw OpError("a split into no parts");
                                    // The length is rounded up and the last part takes what
                                    // remains: an axis of 10 in 3 parts has a length of (10 + 2) /
                                    // 3 = 4, and the sizes are 4, 4 and 2.
                                    const std::int64_t length = (x.shape[axis] + parts - 1) / parts;
                                    for (std::int64_t p = 0, at = 0; p < parts; ++p, at += length)
                                        sizes.push_back(std::min(length, x.shape[axis] - at));
                                }
                                // Checks given and computed sizes alike, before the slices are
                                // taken, because sliced() would not notice a part that runs past
                                // the axis.
                                if (std::accumulate(sizes.begin(), sizes.end(), std::int64_t(0)) != x.shape[axis] ||
                                    sizes.size() != in.outputs().size())
                                    throw OpError("split sizes that do not cover the axis or the outputs");
                                std::vector<Tensor> parts;
                                std::vector<std::int64_t> begin(x.rank(), 0);
                                for (const auto size : sizes) {
                                    Shape shape = x.shape;
                                    shape[axis] = size;
                                    parts.push_back(sliced(in, x, begin, std::vector<std::int64_t>(x.rank(), 1), shape));
                                    // The next part starts where this one ended; the other axes
                                    // keep a start of 0 and their full length.
                                    begin[axis] += size;
                                }
                                return parts;
                            }};

    table["pad"] = OpDefinition{{"x", "pad"}, {"mode", "constant_val"}, [](const OpInputs& in) {
                              const Tensor& x = in.tensor("x");
                              checkNumeric(x);
                              const auto pad = in.integers("pad");
                              const std::string mode = in.text("mode", "constant");
                              if (mode != "constant" && mode != "reflect" && mode != "replicate")
                                  throw OpError("the pad mode '" + mode + "' is not supported");
                              if (pad.size() % 2 || pad.size() / 2 > x.rank()) throw OpError("pad amounts that do not fit the rank");
                              const double fill = in.real("constant_val", 0.0);
                              // The amounts come in pairs, before and after, for the last axes of
                              // x. With a rank of 3 and 4 amounts, `first` is 1: the first pair
                              // belongs to axis 1 and the second to axis 2, while axis 0 is not
                              // padded.
                              const std::size_t first = x.rank() - pad.size() / 2;
                              Shape shape = x.shape;
                              std::vector<std::int64_t> before(x.rank(), 0);
                              for (std::size_t d = first; d < x.rank(); ++d) {
                                  before[d] = pad[2 * (d - first)];
                                  const std::int64_t after = pad[2 * (d - first) + 1];
                                  if (before[d] < 0 || after < 0) throw OpError("a negative pad amount");
                                  // A reflection does not repeat the edge element, so an axis of n
                                  // elements can supply at most n - 1 on either side.
                                  if (mode == "reflect" && (before[d] >= x.shape[d] || after >= x.shape[d]))
                                      throw OpError("a reflection longer than the axis");
                                  // With no edge element to repeat there would be nothing to read
                                  // from, so just a padding of 0 is allowed here.
                                  if (mode == "replicate" && x.shape[d] == 0 && before[d] + after > 0)
                                      throw OpError("a replication of an empty axis");
                                  shape[d] += before[d] + after;
                              }
                              const auto strides = stridesOf(x.shape);
                              Tensor out = like(x, shape);
                              forEachIndex(shape, [&](std::size_t o, const std::vector<std::int64_t>& index) {
                                  std::size_t i = 0;
                                  for (std::size_t d = 0; d < index.size(); ++d) {
                                      // The index as seen from x: below 0 it lies in the padding
                                      // before the axis, from n on in the padding after it.
                                      std::int64_t k = index[d] - before[d];
                                      const std::int64_t n = x.shape[d];
                                      if (k < 0 || k >= n) {
                                          if (mode == "constant") {
                                              if (out.isFloat()) out.floats[o] = float(fill);
                                              else out.ints[o] = std::int64_t(fill);
                                              // One axis in the padding is enough to make the
                                              // element a fill value. This leaves the body for
                                              // this element alone, and forEachIndex goes on with
                                              // the next.
                                              return;
                                          }
                                          // For an axis of 4, reflection maps -2 to 2 and 5 to 2 *
                                          // 3 - 5 = 1, so two elements of padding on both sides
                                          // read 2, 1, 0, 1, 2, 3, 2, 1. Replication maps
                                          // everything before the axis to 0 and everything after
                                          // it to 3.
                                          if (mode == "reflect")
                                              k = k < 0 ? -k : 2 * (n - 1) - k;
                                          else
                                              k = k < 0 ? 0 : n - 1;
                                      }
                                      i += std::size_t(k) * strides[d];
                                  }
                                  copyOne(out, o, x, i);
                              });
                              return one(std::move(out));
                          }};

    table["tile"] = OpDefinition{{"x", "reps"}, {}, [](const OpInputs& in) {
                               const Tensor& x = in.tensor("x");
                               checkNumeric(x);
                               const auto reps = in.integers("reps");
                               if (reps.size() != x.rank()) throw OpError("repetitions of another rank than the value's");
                               Shape shape = x.shape;
                               for (std::size_t d = 0; d < shape.size(); ++d) {
                                   if (reps[d] < 0) throw OpError("a negative repetition");
                                   shape[d] *= reps[d];
                               }
                               const auto strides = stridesOf(x.shape);
                               Tensor out = like(x, shape);
                               // Each output index is taken modulo x's length on that axis: with a
                               // length of 3 repeated twice, index 4 reads element 1. If x has an
                               // axis of length 0, the output is empty too and the body with its
                               // modulo does not run.
                               forEachIndex(shape, [&](std::size_t o, const std::vector<std::int64_t>& index) {
                                   std::size_t i = 0;
                                   for (std::size_t d = 0; d < index.size(); ++d)
                                       i += std::size_t(index[d] % x.shape[d]) * strides[d];
                                   copyOne(out, o, x, i);
                               });
                               return one(std::move(out));
                           }};

    table["fill"] = OpDefinition{{"shape"}, {"value"}, [](const OpInputs& in) {
                               Shape shape = in.integers("shape");
                               for (const auto dim : shape)
                                   if (dim < 0) throw OpError("a negative dimension");
                               const Tensor* value = in.optional("value");
                               // The result takes the kind of the value: an integer one keeps its
                               // exact type, while a floating or missing one gives floats, with 0
                               // as the default.
                               if (value && !value->isFloat()) {
                                   Tensor out = Tensor::integer(shape, {}, value->type);
                                   // Just the first element of the value is used, and at() throws
                                   // if there is none.
                                   std::fill(out.ints.begin(), out.ints.end(), value->ints.at(0));
                                   return one(std::move(out));
                               }
                               Tensor out = Tensor::floating(shape);
                               std::fill(out.floats.begin(), out.floats.end(), value ? value->floats.at(0) : 0.0f);
                               return one(std::move(out));
                           }};

    table["range_1d"] = OpDefinition{{"end", "start", "step"}, {}, [](const OpInputs& in) {
                                   const Tensor& start = in.tensor("start");
                                   const double from = in.real("start", 0), to = in.real("end", 0), step = in.real("step", 1);
                                   if (step == 0) throw OpError("a range with a step of 0");
                                   // Rounded up so that a last partial step still counts, the end
                                   // itself being left out: 0 to 1 by 0.3 gives 4 values, the last
                                   // 0.9. A step that leads away from the end gives a negative
                                   // count, which becomes an empty range.
                                   const double length = std::max(0.0, std::ceil((to - from) / step));
                                   // Has to come before the conversion to an integer and the
                                   // allocation, neither of which could cope with a huge or
                                   // infinite length.
                                   if (length > 1e9) throw OpError("a range too long");
                                   const auto n = std::size_t(length);
                                   // One floating argument of the three is enough to make the
                                   // result floating.
                                   if (start.isFloat() || in.tensor("end").isFloat() || in.tensor("step").isFloat()) {
                                       Tensor out = Tensor::floating({std::int64_t(n)});
                                       // Each value is computed from its index and not from the
                                       // one before, so rounding errors do not add up along the
                                       // range.
                                       for (std::size_t i = 0; i < n; ++i) out.floats[i] = float(from + double(i) * step);
                                       return one(std::move(out));
                                   }
                                   Tensor out = Tensor::integer({std::int64_t(n)});
                                   for (std::size_t i = 0; i < n; ++i) out.ints[i] = std::int64_t(from + double(i) * step);
                                   return one(std::move(out));
                               }};

    table["shape"] = OpDefinition{{"x"}, {}, [](const OpInputs& in) {
                                const Tensor& x = in.tensor("x");
                                // The result is a list with one integer per axis of x; the
                                // elements of x are not read.
                                return one(Tensor::integer({std::int64_t(x.rank())}, std::vector<std::int64_t>(x.shape)));
                            }};

    table["gather"] = OpDefinition{{"x", "indices"}, {"axis", "batch_dims", "validate_indices"}, [](const OpInputs& in) {
                                 const Tensor& x = in.tensor("x");
                                 const Tensor& indices = in.tensor("indices");
                                 checkNumeric(x);
                                 if (in.integer("batch_dims", 0) != 0) throw OpError("a gather with batch dimensions is not supported");
                                 if (indices.isFloat()) throw OpError("gather indices that are not integers");
                                 const auto axis = std::size_t(normalizedAxis(in.integer("axis", 0), x.rank()));
                                 // The gathered axis is replaced by all the axes of the indices: x
                                 // of [5, 8] with indices of [2, 3] on axis 0 gives [2, 3, 8].
                                 // Scalar indices have no axes to insert, so the axis simply
                                 // disappears.
                                 Shape shape(x.shape.begin(), x.shape.begin() + std::ptrdiff_t(axis));
                                 shape.insert(shape.end(), indices.shape.begin(), indices.shape.end());
                                 shape.insert(shape.end(), x.shape.begin() + std::ptrdiff_t(axis) + 1, x.shape.end());
                                 std::size_t outer = 1, inner = 1;
                                 for (std::size_t d = 0; d < axis; ++d) outer *= std::size_t(x.shape[d]);
                                 for (std::size_t d = axis + 1; d < x.rank(); ++d) inner *= std::size_t(x.shape[d]);
                                 const std::int64_t length = x.shape[axis];
                                 Tensor out = like(x, shape);
                                 std::size_t o = 0;
                                 for (std::size_t a = 0; a < outer; ++a)
                                     for (auto index : indices.ints) {
                                         // Negative indices count from the end of the axis. The
                                         // range is checked in all cases, as validate_indices is
                                         // accepted but not read, and the copy below depends on
                                         // the check.
                                         if (index < 0) index += length;
                                         if (index < 0 || index >= length) throw OpError("a gather index outside the axis");
                                         // One index copies a run of `inner` elements. For x of
                                         // [5, 8] on axis 0, index 3 copies elements 24 to 31. The
                                         // output is filled in order, so `o` just keeps counting.
                                         for (std::size_t j = 0; j < inner; ++j, ++o)
                                             copyOne(out, o, x, (a * std::size_t(length) + std::size_t(index)) * inner + j);
                                     }
                                 return one(std::move(out));
                             }};

    table["gather_along_axis"] = OpDefinition{{"x", "indices"}, {"axis", "validate_indices"}, [](const OpInputs& in) {
                                            const Tensor& x = in.tensor("x");
                                            const Tensor& indices = in.tensor("indices");
                                            checkNumeric(x);
                                            if (indices.isFloat() || indices.rank() != x.rank())
                                                throw OpError("indices of another rank than the value's");
                                            const auto axis = std::size_t(normalizedAxis(in.integer("axis", 0), x.rank()));
                                            // The indices must match x on all axes but the
                                            // gathered one, whose length they are free to choose
                                            // and which sets the length of the result.
                                            for (std::size_t d = 0; d < x.rank(); ++d)
                                                if (d != axis && indices.shape[d] != x.shape[d])
                                                    throw OpError("indices of another shape than the value's");
                                            const auto strides = stridesOf(x.shape);
                                            Tensor out = like(x, indices.shape);
                                            // The output has the shape of the indices, so `o`
                                            // finds both the index and the place to write. The
                                            // source keeps the element's own coordinates except on
                                            // the axis: for x of [2, 3] and axis 1, an index of 2
                                            // at (1, 0) reads x at (1, 2), which is 1 * 3 + 2 = 5.
                                            forEachIndex(indices.shape, [&](std::size_t o, const std::vector<std::int64_t>& index) {
                                                std::int64_t k = indices.ints[o];
                                                if (k < 0) k += x.shape[axis];
                                                if (k < 0 || k >= x.shape[axis]) throw OpError("a gather index outside the axis");
                                                std::size_t i = 0;
                                                for (std::size_t d = 0; d < index.size(); ++d)
                                                    i += std::size_t(d == axis ? k : index[d]) * strides[d];
                                                copyOne(out, o, x, i);
                                            });
                                            return one(std::move(out));
                                        }};
}

}  // namespace tovira::mil
