// The long short-term memory layer.
#include <cmath>
#include <cstring>
#include <vector>

#include "math/gemm.h"
#include "math/half_gemm.h"
#include "mil/op_inputs.h"
#include "mil/packed_weights.h"

namespace tovira::mil {
namespace {

// Units a thread takes at least: a unit's activations take tens of
// nanoseconds, handing out a range microseconds.
constexpr std::size_t unitGrain = 64;

// Adding a kind means adding both its name in activationNamed and its case in activation, since a
// kind without a case would pass values through unchanged.
enum class Activation { sigmoid, tanh, relu, linear };

// Throws on an unknown name, so the layer stops before its first step instead of running with
// another curve.
Activation activationNamed(const std::string& name) {
    if (name == "sigmoid") return Activation::sigmoid;
    if (name == "tanh") return Activation::tanh;
    if (name == "relu") return Activation::relu;
    if (name == "linear") return Activation::linear;
    throw OpError("the activation '" + name + "' is not supported");
}

// The linear case breaks out of the switch to the last return, which hands v back as it came.
float activation(Activation kind, float v) {
    switch (kind) {
        case Activation::sigmoid: return 1.0f / (1.0f + std::exp(-v));
        case Activation::tanh: return std::tanh(v);
        case Activation::relu: return v > 0 ? v : 0;
        case Activation::linear: break;
    }
    return v;
}

// gates (+)= input · wᵀ for the batch's rows: 16-bit weights as they lie
// in their panels, over the pool (a decoder step is a product of one row),
// else floats. A sum to add to comes out into `scratch` first.
void gateProduct(const OpInputs& in, const Tensor& w, std::size_t batch, const float* input, float* gates, bool accumulate,
                 std::vector<float>& scratch) {
    // A weight of shape [rows, columns] turns a row of `columns` inputs into a row of `rows`
    // gates, so batch row b of the result starts at gates + b * rows.
    const auto rows = std::size_t(w.shape[0]), columns = std::size_t(w.shape[1]);
    // Plain floats need no scratch: the last factor is 1 to keep what gates already holds and 0 to
    // overwrite it.
    if (!w.packed) {
        math::gemm(batch, rows, columns, input, w.floats.data(), gates, true, 1.0f, accumulate ? 1.0f : 0.0f);
        return;
    }
    if (w.packed->kind != PackedWeights::Kind::half || !w.packed->halfPanels)
        throw OpError("lstm weights packed as other than 16-bit floats");
    float* into = gates;
    if (accumulate) {
        // The caller passes the same vector at each step, so after the first step the size is
        // already right and nothing is allocated again.
        scratch.resize(batch * rows);
        into = scratch.data();
    }
    math::halfGemm(*w.packed->halfPanels, input, batch, columns, into, rows, nullptr, in.pool());
    if (accumulate)
        for (std::size_t i = 0; i < batch * rows; ++i) gates[i] += scratch[i];
}

}  // namespace

// Registers the layer under "lstm". The two weights named in the last list are the ones that
// gateProduct also takes in packed form.
void addRecurrentOps(OpTable& table) {
    table["lstm"] = OpDefinition{
        {"x", "initial_h", "initial_c", "weight_ih", "weight_hh"},
        {"bias", "peephole", "direction", "output_sequence", "recurrent_activation", "cell_activation", "activation", "clip"},
        [](const OpInputs& in) {
            const Tensor& x = in.tensor("x");
            const Tensor& h0 = in.tensor("initial_h");
            const Tensor& c0 = in.tensor("initial_c");
            const Tensor& wih = in.tensor("weight_ih");
            const Tensor& whh = in.tensor("weight_hh");
            const Tensor* bias = in.optional("bias");
            // The bias is optional and its pointer may be null, hence the test of p before its
            // type is read.
            for (const Tensor* p : {&x, &h0, &c0, &wih, &whh, bias})
                if (p && !p->isFloat()) throw OpError("an lstm argument of a non-floating type");
            if (in.text("direction", "forward") != "forward") throw OpError("only a forward lstm is supported");
            if (in.has("clip")) throw OpError("a clipped lstm is not supported");
            // Peephole weights that are all 0 would add nothing to the gates, so they are let
            // through and a nonzero one is refused.
            if (const Tensor* peephole = in.optional("peephole"))
                for (const float v : peephole->floats)
                    if (v != 0) throw OpError("an lstm with peepholes is not supported");
            // Named once, not compared by name for every unit.
            const Activation gateActivation = activationNamed(in.text("recurrent_activation", "sigmoid"));
            const Activation cellActivation = activationNamed(in.text("cell_activation", "tanh"));
            const Activation outActivation = activationNamed(in.text("activation", "tanh"));
            if (x.rank() != 3) throw OpError("an lstm input that is not [steps, batch, features]");
            const auto steps = std::size_t(x.shape[0]), batch = std::size_t(x.shape[1]), features = std::size_t(x.shape[2]);
            if (wih.rank() != 2 || whh.rank() != 2 || wih.shape[0] % 4 || std::size_t(wih.shape[1]) != features)
                throw OpError("lstm weights " + describe(wih.shape) + " for an input " + describe(x.shape));
            // The four gates are stacked along the first axis of the weights. A weight_ih of
            // [2048, 80] means 512 units and 80 features, and weight_hh must then be [2048, 512]
            // and the bias 2048 long.
            const auto hidden = std::size_t(wih.shape[0] / 4);
            // The states are compared by element count and not by shape, so extra axes of length 1
            // do no harm.
            if (whh.shape[0] != wih.shape[0] || std::size_t(whh.shape[1]) != hidden || h0.count() != batch * hidden ||
                c0.count() != batch * hidden || (bias && bias->count() != 4 * hidden))
                throw OpError("lstm state or weights of another size than " + std::to_string(hidden) + " units");
            const bool sequence = in.flag("output_sequence", false);

            // h and c are copies that the steps overwrite, which leaves the caller's initial
            // states untouched. The gates buffer is sized once and refilled at each step.
            std::vector<float> h(h0.floats.begin(), h0.floats.end()), c(c0.floats.begin(), c0.floats.end()), gates(batch * 4 * hidden), scratch;
            Tensor output = Tensor::floating({std::int64_t(sequence ? steps : 1), std::int64_t(batch), std::int64_t(hidden)});
            for (std::size_t t = 0; t < steps; ++t) {
                // Gates in the order input, forget, output, cell.
                gateProduct(in, wih, batch, x.floats.data() + t * batch * features, gates.data(), false, scratch);
                // Has to follow the product above, which overwrites the gates, as this one adds to
                // them. It reads h of the step before, so it must also finish before the units
                // below write the new h.
                gateProduct(in, whh, batch, h.data(), gates.data(), true, scratch);
                // The units over the pool: their activations (a tanh and a
                // sigmoid or two each) took longer than the products.
                parallel(in, batch * hidden, [&](std::size_t from, std::size_t to) {
                    for (std::size_t unit = from; unit < to; ++unit) {
                        // Units are numbered through the whole batch, and a range may cross from
                        // one row to the next. With 512 units, number 700 is unit 188 of row 1,
                        // whose input gate lies at 2048 + 188 and forget gate at 2048 + 512 + 188.
                        const std::size_t b = unit / hidden, u = unit % hidden;
                        const float* g = gates.data() + b * 4 * hidden;
                        float gi = g[u], gf = g[hidden + u], go = g[2 * hidden + u], gz = g[3 * hidden + u];
                        if (bias) {
                            gi += bias->floats[u];
                            gf += bias->floats[hidden + u];
                            go += bias->floats[2 * hidden + u];
                            gz += bias->floats[3 * hidden + u];
                        }
                        const float i = activation(gateActivation, gi), f = activation(gateActivation, gf);
                        const float o = activation(gateActivation, go), z = activation(cellActivation, gz);
                        float& cell = c[unit];
                        // The cell is updated before h because h is taken from the new cell value.
                        // A unit writes just its own places in c and h, so ranges on different
                        // threads do not touch the same element.
                        cell = f * cell + i * z;
                        h[unit] = o * activation(outActivation, cell);
                    }
                }, unitGrain);
                // With output_sequence the state of step t goes to row t. Without it, the last
                // step alone is kept, in row 0.
                if (sequence || t + 1 == steps)
                    std::memcpy(output.floats.data() + (sequence ? t : 0) * batch * hidden, h.data(), batch * hidden * sizeof(float));
            }
            std::vector<Tensor> result;
            // Callers get the results by position: the output, then the final h, then the final c.
            result.push_back(std::move(output));
            result.push_back(Tensor::floating({std::int64_t(batch), std::int64_t(hidden)}, h));
            result.push_back(Tensor::floating({std::int64_t(batch), std::int64_t(hidden)}, c));
            return result;
        },
        false,
        {},
        {"weight_ih", "weight_hh"}};
}

}  // namespace tovira::mil
