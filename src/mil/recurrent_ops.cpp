// The long short-term memory layer.
#include <cmath>
#include <cstring>

#include "math/gemm.h"
#include "mil/op_inputs.h"

namespace tovira::mil {
namespace {

float activation(const std::string& name, float v) {
    if (name == "sigmoid") return 1.0f / (1.0f + std::exp(-v));
    if (name == "tanh") return std::tanh(v);
    if (name == "relu") return v > 0 ? v : 0;
    return v;  // "linear"
}

void checkActivation(const std::string& name) {
    if (name != "sigmoid" && name != "tanh" && name != "relu" && name != "linear")
        throw OpError("the activation '" + name + "' is not supported");
}

}  // namespace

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
            for (const Tensor* p : {&x, &h0, &c0, &wih, &whh, bias})
                if (p && !p->isFloat()) throw OpError("an lstm argument of a non-floating type");
            if (in.text("direction", "forward") != "forward") throw OpError("only a forward lstm is supported");
            if (in.has("clip")) throw OpError("a clipped lstm is not supported");
            if (const Tensor* peephole = in.optional("peephole"))
                for (const float v : peephole->floats)
                    if (v != 0) throw OpError("an lstm with peepholes is not supported");
            const std::string gateActivation = in.text("recurrent_activation", "sigmoid");
            const std::string cellActivation = in.text("cell_activation", "tanh");
            const std::string outActivation = in.text("activation", "tanh");
            checkActivation(gateActivation);
            checkActivation(cellActivation);
            checkActivation(outActivation);
            if (x.rank() != 3) throw OpError("an lstm input that is not [steps, batch, features]");
            const auto steps = std::size_t(x.shape[0]), batch = std::size_t(x.shape[1]), features = std::size_t(x.shape[2]);
            if (wih.rank() != 2 || whh.rank() != 2 || wih.shape[0] % 4 || std::size_t(wih.shape[1]) != features)
                throw OpError("lstm weights " + describe(wih.shape) + " for an input " + describe(x.shape));
            const auto hidden = std::size_t(wih.shape[0] / 4);
            if (whh.shape[0] != wih.shape[0] || std::size_t(whh.shape[1]) != hidden || h0.count() != batch * hidden ||
                c0.count() != batch * hidden || (bias && bias->count() != 4 * hidden))
                throw OpError("lstm state or weights of another size than " + std::to_string(hidden) + " units");
            const bool sequence = in.flag("output_sequence", false);

            std::vector<float> h(h0.floats.begin(), h0.floats.end()), c(c0.floats.begin(), c0.floats.end()), gates(batch * 4 * hidden), input(batch * 4 * hidden);
            Tensor output = Tensor::floating({std::int64_t(sequence ? steps : 1), std::int64_t(batch), std::int64_t(hidden)});
            for (std::size_t t = 0; t < steps; ++t) {
                // Gates in the order input, forget, output, cell.
                math::gemm(batch, 4 * hidden, features, x.floats.data() + t * batch * features, wih.floats.data(), gates.data(), true);
                math::gemm(batch, 4 * hidden, hidden, h.data(), whh.floats.data(), gates.data(), true, 1.0f, 1.0f);
                for (std::size_t b = 0; b < batch; ++b) {
                    float* g = gates.data() + b * 4 * hidden;
                    for (std::size_t u = 0; u < hidden; ++u) {
                        float gi = g[u], gf = g[hidden + u], go = g[2 * hidden + u], gz = g[3 * hidden + u];
                        if (bias) {
                            gi += bias->floats[u];
                            gf += bias->floats[hidden + u];
                            go += bias->floats[2 * hidden + u];
                            gz += bias->floats[3 * hidden + u];
                        }
                        const float i = activation(gateActivation, gi), f = activation(gateActivation, gf);
                        const float o = activation(gateActivation, go), z = activation(cellActivation, gz);
                        float& cell = c[b * hidden + u];
                        cell = f * cell + i * z;
                        h[b * hidden + u] = o * activation(outActivation, cell);
                    }
                }
                if (sequence || t + 1 == steps)
                    std::memcpy(output.floats.data() + (sequence ? t : 0) * batch * hidden, h.data(), batch * hidden * sizeof(float));
            }
            std::vector<Tensor> result;
            result.push_back(std::move(output));
            result.push_back(Tensor::floating({std::int64_t(batch), std::int64_t(hidden)}, h));
            result.push_back(Tensor::floating({std::int64_t(batch), std::int64_t(hidden)}, c));
            return result;
        }};
}

}  // namespace tovira::mil
