// Matrix products and convolutions, through the math layer's OpenBLAS
// products.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "math/broadcast_gemm.h"
#include "math/cpu_features.h"
#include "math/gemm.h"
#include "math/matrix_turn.h"
#include "math/parallel_gemm.h"
#include "math/plane_convolution.h"
#include "math/thread_pool.h"
#include "mil/op_inputs.h"
#include "mil/packed_weights.h"

namespace tovira::mil {
namespace {

// The kernels below read `floats` directly, so a tensor whose values are integers has to be
// refused before they run.
const Tensor& floats(const OpInputs& in, const char* name) {
    const Tensor& value = in.tensor(name);
    if (!value.isFloat()) throw OpError(std::string("the argument '") + name + "' is not of a floating type");
    return value;
}

// One product of the op, over the pool's threads when it has them.
void product(const OpInputs& in, std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b, float* c,
             bool bTransposed, float beta = 0.0f) {
    // The operands are dense: a is m × k, and b is k × n, or n × k when transposed, which is why
    // its row stride changes between n and k. A beta of 0 overwrites c, a beta of 1 adds to what
    // it holds.
    if (in.pool())
        math::parallelGemm(*in.pool(), m, n, k, a, k, b, bTransposed ? k : n, c, n, bTransposed, beta);
    else
        math::gemm(m, n, k, a, b, c, bTransposed, 1.0f, beta);
}

// Batched products with numpy's broadcasting of the leading dimensions.
Tensor matmul(const OpInputs& in, const Tensor& x, const Tensor& y, bool transposeX, bool transposeY) {
    if (x.rank() == 0 || y.rank() == 0) throw OpError("a matrix product of a scalar");
    Shape xs = x.shape, ys = y.shape;
    const bool vectorX = xs.size() == 1, vectorY = ys.size() == 1;
    // A vector on the left becomes a row and one on the right a column; the added axis is left out
    // of the output's shape below, and the transpose flags do not touch it. So [3] by [5, 3, 4]
    // gives m = 1, k = 3, n = 4 and an output of [5, 4].
    if (vectorX) xs.insert(xs.begin(), 1);
    if (vectorY) ys.push_back(1);
    const std::size_t rx = xs.size(), ry = ys.size();
    // Transposing only swaps which of the last two sizes is read: x of [8, 64, 32] with transposeX
    // has m = 32 and k = 64.
    const std::size_t m = std::size_t(transposeX && !vectorX ? xs[rx - 1] : xs[rx - 2]);
    const std::size_t k = std::size_t(transposeX && !vectorX ? xs[rx - 2] : xs[rx - 1]);
    const std::size_t k2 = std::size_t(transposeY && !vectorY ? ys[ry - 1] : ys[ry - 2]);
    const std::size_t n = std::size_t(transposeY && !vectorY ? ys[ry - 2] : ys[ry - 1]);
    if (k != k2) throw OpError("the shapes " + describe(x.shape) + " and " + describe(y.shape) + " do not multiply");
    const Shape bx(xs.begin(), xs.end() - 2), by(ys.begin(), ys.end() - 2);
    const Shape batch = broadcastShapes(bx, by);
    // These strides count whole matrices, not elements; the offsets are multiplied by the matrix
    // size later.
    const auto sx = broadcastStrides(bx, batch), sy = broadcastStrides(by, batch), sb = stridesOf(batch);
    Shape shape = batch;
    if (!vectorX) shape.push_back(std::int64_t(m));
    if (!vectorY) shape.push_back(std::int64_t(n));
    // With k == 0 each element is an empty sum that no product would write, so the output must not
    // start uninitialized.
    Tensor out = k == 0 ? Tensor::floating(shape) : Tensor::uninitialized(shape);
    const std::size_t batches = elementCount(batch);
    // Several products (attention heads) go one to a thread; a single one
    // is split over the threads itself.
    auto multiply = [&](std::size_t b, std::vector<float>& left, std::vector<float>& right, bool split) {
        // Splits the flat batch number into its indices and finds the matrix of each operand. For
        // a batch of [2, 3], b = 5 is (1, 2): an x of the full batch uses its matrix 5, a y of
        // batch [1, 3] its matrix 2, because an axis stretched from 1 does not advance.
        std::size_t ix = 0, iy = 0, rest = b;
        for (std::size_t d = 0; d < batch.size(); ++d) {
            const std::size_t i = rest / sb[d];
            rest %= sb[d];
            ix += i * sx[d];
            iy += i * sy[d];
        }
        const float* a = x.floats.data() + ix * m * k;
        // Here c is the right operand, while in `product` that name is the result's; the result is
        // `target`.
        const float* c = y.floats.data() + iy * k * n;
        // The products take a transpose flag for the right operand only, so a transposed x, stored
        // as k × m, is written out as m × k first.
        if (transposeX && !vectorX) {
            left.resize(m * k);
            math::turnMatrix(a, k, m, m, left.data(), k);
            a = left.data();
        }
        float* target = out.floats.data() + b * m * n;
        if (split) {
            product(in, m, n, k, a, c, target, transposeY && !vectorY);
        } else if (math::broadcastGemmAvailable()) {
            // An attention head's product on its thread in AVX-512 floats
            // of our own: OpenBLAS's kernel here is AVX2's (and its threads,
            // once loaded, spin beside the pool's). The wide kernel reads b
            // by rows, so a transposed one is turned first.
            if (transposeY && !vectorY) {
                right.resize(k * n);
                math::turnMatrix(c, n, k, k, right.data(), n);
                c = right.data();
            }
            math::broadcastGemm(m, n, k, a, k, c, n, target, n, 0.0f);
        } else {
            math::gemm(m, n, k, a, c, target, transposeY && !vectorY);
        }
    };
    // `split` stays false inside parallelFor, so that a product already running on the pool's
    // thread does not ask the same pool for more. Without a pool the flag may be true, since
    // `product` then falls back to a plain gemm.
    if (batches == 1 || !in.pool()) {
        std::vector<float> left, right;
        for (std::size_t b = 0; b < batches; ++b) multiply(b, left, right, true);
    } else {
        in.pool()->parallelFor(batches, [&](std::size_t from, std::size_t to) {
            // One pair of buffers for each range: threads must not share them, while the products
            // within a range reuse the allocation.
            std::vector<float> left, right;
            for (std::size_t b = from; b < to; ++b) multiply(b, left, right, false);
        });
    }
    return out;
}

// The spatial padding before and after for each axis.
void convolutionPadding(const OpInputs& in, const Shape& input, const Shape& kernel, const std::vector<std::int64_t>& strides,
                        const std::vector<std::int64_t>& dilations, std::vector<std::int64_t>& before,
                        std::vector<std::int64_t>& after) {
    const std::size_t spatial = kernel.size();
    const std::string type = in.text("pad_type", "valid");
    before.assign(spatial, 0);
    after.assign(spatial, 0);
    if (type == "valid") return;
    if (type == "custom") {
        const auto pad = in.has("pad") ? in.integers("pad") : std::vector<std::int64_t>(2 * spatial, 0);
        if (pad.size() != 2 * spatial) throw OpError("custom padding of another rank than the kernel's");
        for (std::size_t d = 0; d < spatial; ++d) {
            // The list goes axis by axis, not all the starts first: [1, 2, 3, 4] pads the height
            // by 1 and 2, the width by 3 and 4.
            before[d] = pad[2 * d];
            after[d] = pad[2 * d + 1];
            if (before[d] < 0 || after[d] < 0) throw OpError("a negative padding");
        }
        return;
    }
    if (type != "same" && type != "same_lower") throw OpError("the pad type '" + type + "' is not supported");
    for (std::size_t d = 0; d < spatial; ++d) {
        // The output length is the input over the stride, rounded up, and the padding is what the
        // last window then lacks. For input 10, stride 2, kernel 3: length 5, total 4 · 2 + 2 + 1
        // − 10 = 1. "same" puts that odd element after the input, "same_lower" before it. Strides
        // that skip past the kernel would give a negative total, hence the floor of 0.
        const std::int64_t outLength = (input[d] + strides[d] - 1) / strides[d];
        const std::int64_t total = std::max<std::int64_t>(
            0, (outLength - 1) * strides[d] + (kernel[d] - 1) * dilations[d] + 1 - input[d]);
        before[d] = type == "same" ? total / 2 : total - total / 2;
        after[d] = total - before[d];
    }
}

// Checks the shapes, brings one-dimensional input to two spatial axes, and then takes one of two
// ways. When each output channel reads a single input channel, planes are convolved directly, bias
// and activation included. Otherwise the input is unfolded into columns and each group becomes one
// matrix product, with bias and activation in a last pass over the output.
Tensor convolution(const OpInputs& in) {
    const Tensor& x = floats(in, "x");
    const Tensor& weight = floats(in, "weight");
    const Tensor* bias = in.optional("bias");
    if (x.rank() != 3 && x.rank() != 4) throw OpError("a convolution of rank " + std::to_string(x.rank()) + " is not supported");
    if (weight.rank() != x.rank()) throw OpError("weights of another rank than the input's");
    const std::size_t spatial = x.rank() - 2;
    const auto groups = in.integer("groups", 1);
    auto strides = in.has("strides") ? in.integers("strides") : std::vector<std::int64_t>(spatial, 1);
    auto dilations = in.has("dilations") ? in.integers("dilations") : std::vector<std::int64_t>(spatial, 1);
    if (strides.size() != spatial || dilations.size() != spatial) throw OpError("strides or dilations of another rank");
    for (std::size_t d = 0; d < spatial; ++d)
        if (strides[d] <= 0 || dilations[d] <= 0) throw OpError("a stride or dilation below 1");
    const std::int64_t batch = x.shape[0], channels = x.shape[1], outChannels = weight.shape[0];
    // The sign of `groups` is tested first, as the remainders after it would divide by zero. The
    // weight's second size is the channels of one group: 64 input channels in 4 groups need 16
    // there.
    if (groups <= 0 || channels % groups || outChannels % groups || weight.shape[1] * groups != channels)
        throw OpError("weights " + describe(weight.shape) + " that do not fit an input of " + std::to_string(channels) +
                      " channels in " + std::to_string(groups) + " groups");
    if (bias && (!bias->isFloat() || bias->count() != std::size_t(outChannels))) throw OpError("a bias of another length than the output channels");
    // Work in two spatial axes; one-dimensional convolutions have a height of 1.
    const std::int64_t height = spatial == 2 ? x.shape[2] : 1, width = x.shape[x.rank() - 1];
    const std::int64_t kh = spatial == 2 ? weight.shape[2] : 1, kw = weight.shape[weight.rank() - 1];
    Shape inputSpatial(x.shape.begin() + 2, x.shape.end()), kernelSpatial(weight.shape.begin() + 2, weight.shape.end());
    std::vector<std::int64_t> before, after;
    // Has to run before the height axis is added: it reads the `pad` argument against the kernel's
    // own rank, two numbers for a one-dimensional kernel.
    convolutionPadding(in, inputSpatial, kernelSpatial, strides, dilations, before, after);
    if (spatial == 1) {
        // From here on index 0 is the height and index 1 the width in these four lists, whatever
        // the input's rank. The added height has stride and dilation 1 and no padding, so it
        // leaves the result alone.
        strides.insert(strides.begin(), 1);
        dilations.insert(dilations.begin(), 1);
        before.insert(before.begin(), 0);
        after.insert(after.begin(), 0);
    }
    const std::int64_t outHeight = (height + before[0] + after[0] - (kh - 1) * dilations[0] - 1) / strides[0] + 1;
    const std::int64_t outWidth = (width + before[1] + after[1] - (kw - 1) * dilations[1] - 1) / strides[1] + 1;
    if (outHeight <= 0 || outWidth <= 0) throw OpError("a kernel longer than the padded input");
    Shape shape{batch, outChannels};
    if (spatial == 2) shape.push_back(outHeight);
    shape.push_back(outWidth);
    // Every element is written by the direct loop or the products.
    Tensor out = channels == 0 ? Tensor::floating(shape) : Tensor::uninitialized(shape);

    const std::int64_t groupIn = channels / groups, groupOut = outChannels / groups;
    const std::size_t plane = std::size_t(outHeight * outWidth);
    // The weights behind one output channel. A group's product is groupOut × patch by patch ×
    // plane, giving one row of `plane` values for each output channel.
    const std::size_t patch = std::size_t(groupIn * kh * kw);
    // Each output channel reads one input channel (a depthwise
    // convolution, or a first one of a single channel): each output plane
    // directly, its bias with it; the unfolded columns of a single channel
    // made a product nine deep that mostly wrote and read memory.
    const bool planeByPlane = groupIn == 1;
    // Packed weights stay packed for the products; a kernel read plane by
    // plane is small and read whole.
    Tensor expandedWeight;
    // `expandedWeight` lives outside this expression so that w can point into it while the loops
    // run. When packed weights go to the products, w is not read.
    const float* w = (planeByPlane || !weight.packed ? denseValue(weight, expandedWeight) : weight).floats.data();
    if (planeByPlane) {
        const math::PlaneConvolution planeShape{height,      width,       outHeight,    outWidth,     kh,        kw,
                                                strides[0],  strides[1],  dilations[0], dilations[1], before[0], before[1]};
        const std::size_t outputsPerInput = std::size_t(groupOut), kernel = std::size_t(kh * kw);
        parallel(in, std::size_t(batch * outChannels), [&](std::size_t from, std::size_t to) {
            // The outputs of one input channel in one call, which lays the
            // input out for them once.
            for (std::size_t bo = from, end; bo < to; bo = end) {
                // A thread's range may start or stop amid the outputs of one input channel. With 4
                // outputs to an input, the range 3 to 8 is cut into 3–4 and 4–8. A run cannot
                // cross into the next batch item, since outChannels is a multiple of
                // outputsPerInput.
                end = std::min(to, (bo / outputsPerInput + 1) * outputsPerInput);
                // With 3 input and 6 output channels, plane 9 is batch item 1, output 3, input
                // channel 1, and so reads input plane 1 · 3 + 1 = 4.
                const std::size_t b = bo / std::size_t(outChannels), oc = bo % std::size_t(outChannels);
                const std::size_t channel = oc / outputsPerInput;
                math::convolvePlane(planeShape, x.floats.data() + (b * std::size_t(channels) + channel) * std::size_t(height * width),
                                    end - bo, w + oc * kernel, bias ? bias->floats.data() + oc : nullptr, out.floats.data() + bo * plane);
                // The bias is already in, so the activation can follow at once; the last pass
                // below leaves this path out, or both would be applied twice.
                math::applyActivation(in.activation(), out.floats.data() + bo * plane, (end - bo) * plane);
            }
        });
    } else {
        // Unfold each group's input into columns, then one product per group.
        const bool pointwise = kh == 1 && kw == 1 && strides[0] == 1 && strides[1] == 1 && before[0] == 0 && before[1] == 0 &&
                               after[0] == 0 && after[1] == 0;
        // For a pointwise kernel the unfolded columns would equal the input as it lies, so the
        // product reads the input itself. Otherwise this one buffer is refilled for each batch
        // item and group, which is why those loops run in sequence and the threads work inside
        // them.
        std::vector<float> columns(pointwise ? 0 : patch * plane);
        for (std::int64_t b = 0; b < batch; ++b)
            for (std::int64_t g = 0; g < groups; ++g) {
                const float* source = x.floats.data() + std::size_t((b * channels + g * groupIn) * height * width);
                const float* unfolded = source;
                if (!pointwise) {
                    // Split by input channel: each channel fills its own kh · kw rows, so the
                    // threads write to separate places.
                    parallel(in, std::size_t(groupIn), [&](std::size_t from, std::size_t to) {
                        for (std::size_t c = from; c < to; ++c)
                            for (std::int64_t ky = 0; ky < kh; ++ky)
                                for (std::int64_t kx = 0; kx < kw; ++kx) {
                                    // Rows follow the order of the weights in memory (channel,
                                    // kernel row, kernel column), so that row r meets weight r in
                                    // the product. With a 1 × 3 kernel, channel 2 and kx = 1 give
                                    // row 7.
                                    float* row = columns.data() + ((c * std::size_t(kh) + std::size_t(ky)) * std::size_t(kw) + std::size_t(kx)) * plane;
                                    const float* channel = source + c * std::size_t(height * width);
                                    for (std::int64_t oy = 0; oy < outHeight; ++oy) {
                                        const std::int64_t iy = oy * strides[0] - before[0] + ky * dilations[0];
                                        for (std::int64_t ox = 0; ox < outWidth; ++ox) {
                                            // With stride 2, padding 1 and dilation 1, output 0
                                            // under kernel column 0 looks at −1, which counts as
                                            // zero; output 3 under column 2 looks at 6 − 1 + 2 =
                                            // 7. The padding is thus produced here, without a
                                            // padded copy of the input.
                                            const std::int64_t ix = ox * strides[1] - before[1] + kx * dilations[1];
                                            row[oy * outWidth + ox] =
                                                iy < 0 || iy >= height || ix < 0 || ix >= width ? 0.0f : channel[iy * width + ix];
                                        }
                                    }
                                }
                    });
                    unfolded = columns.data();
                }
                float* target = out.floats.data() + std::size_t((b * outChannels + g * groupOut)) * plane;
                // The weight holds the rows of all groups one after another. Packed, the group's
                // part is chosen by its first row and row count; unpacked, by moving the pointer
                // past g · groupOut rows of `patch` values.
                if (weight.packed)
                    multiplyPackedBy(in.pool(), *weight.packed, std::size_t(g * groupOut), std::size_t(groupOut), plane, unfolded,
                                     target, in.integerProducts());
                else
                    product(in, std::size_t(groupOut), plane, patch, w + std::size_t(g * groupOut) * patch, unfolded, target, false);
            }
    }
    if ((bias || in.activation() != math::Activation::none) && !planeByPlane)
        parallel(in, std::size_t(batch * outChannels), [&](std::size_t from, std::size_t to) {
            for (std::size_t bc = from; bc < to; ++bc) {
                float* target = out.floats.data() + bc * plane;
                // The flat index runs through the batch items, so the remainder picks the output
                // channel's bias. The bias goes in before the activation, which is not linear.
                const float value = bias ? bias->floats[bc % std::size_t(outChannels)] : 0.0f;
                if (bias)
                    for (std::size_t i = 0; i < plane; ++i) target[i] += value;
                math::applyActivation(in.activation(), target, plane);
            }
        });
    return out;
}

}  // namespace

// linear and conv list relu and silu and apply the requested activation themselves, after the
// bias; matmul lists none and applies none. The two also name `weight`, whose packed form their
// code handles.
void addProductOps(OpTable& table) {
    table["linear"] = OpDefinition{{"x", "weight"}, {"bias"}, [](const OpInputs& in) {
                                 const Tensor& x = floats(in, "x");
                                 const Tensor& weight = floats(in, "weight");
                                 const Tensor* bias = in.optional("bias");
                                 if (x.rank() == 0 || weight.rank() != 2 || weight.shape[1] != x.shape.back())
                                     throw OpError("a weight " + describe(weight.shape) + " for an input " + describe(x.shape));
                                 const auto outputs = std::size_t(weight.shape[0]), inputs = std::size_t(weight.shape[1]);
                                 if (bias && (!bias->isFloat() || bias->count() != outputs)) throw OpError("a bias of another length than the outputs");
                                 Shape shape = x.shape;
                                 shape.back() = std::int64_t(outputs);
                                 // Every element is written: by the product with the bias, or
                                 // the bias first and the product added.
                                 Tensor out = inputs == 0 ? Tensor::floating(shape) : Tensor::uninitialized(shape);
                                 // The leading axes are flattened into rows, as each last-axis
                                 // vector is multiplied alone: [2, 10, 512] makes 20 rows. The
                                 // lower bound of 1 only keeps an empty last axis from dividing by
                                 // zero.
                                 const std::size_t rows = x.count() / std::max<std::size_t>(inputs, 1);
                                 // The packed product takes the bias and the activation with it,
                                 // so this path returns before the steps below would apply them
                                 // again.
                                 if (weight.packed) {
                                     multiplyByPackedTransposed(in.pool(), rows, x.floats.data(), *weight.packed, out.floats.data(),
                                                                bias ? bias->floats.data() : nullptr, in.integerProducts(),
                                                                in.activation());
                                     return one(std::move(out));
                                 }
                                 // Each output row starts as the bias, and the product is then
                                 // added with beta 1. Without a bias beta is 0, so the
                                 // uninitialized output is overwritten, not read.
                                 if (bias)
                                     for (std::size_t r = 0; r < rows; ++r)
                                         std::memcpy(out.floats.data() + r * outputs, bias->floats.data(), outputs * sizeof(float));
                                 // The weight is stored as [outputs, inputs], so the rows of x are
                                 // multiplied by its transpose.
                                 product(in, rows, outputs, inputs, x.floats.data(), weight.floats.data(), out.floats.data(), true,
                                         bias ? 1.0f : 0.0f);
                                 if (in.activation() != math::Activation::none)
                                     parallel(in, out.floats.size(), [&](std::size_t from, std::size_t to) {
                                         // Works element by element, so the output can be cut
                                         // anywhere, even within a row.
                                         math::applyActivation(in.activation(), out.floats.data() + from, to - from);
                                     }, elementGrain);
                                 return one(std::move(out));
                             }, false, {"weight"}, {"relu", "silu"}};

    table["matmul"] = OpDefinition{{"x", "y"}, {"transpose_x", "transpose_y"}, [](const OpInputs& in) {
                                 return one(matmul(in, floats(in, "x"), floats(in, "y"), in.flag("transpose_x", false),
                                                   in.flag("transpose_y", false)));
                             }};

    table["conv"] = OpDefinition{{"x", "weight"}, {"bias", "strides", "pad_type", "pad", "dilations", "groups"},
                           [](const OpInputs& in) { return one(convolution(in)); }, false, {"weight"}, {"relu", "silu"}};
}

}  // namespace tovira::mil
