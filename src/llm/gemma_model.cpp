#include "llm/gemma_model.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <utility>
#include <limits>
#include <vector>

#include "math/gemm.h"
#include "math/half.h"
#include "platform/llm_runtime_error.h"

namespace tovira {
namespace {

void rmsNorm(float* x, std::size_t n, const float* weight, float eps) {
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) squares += double(x[i]) * x[i];
    const float scale = float(1.0 / std::sqrt(squares / double(n) + eps));
    if (weight) {
        for (std::size_t i = 0; i < n; ++i) x[i] = x[i] * scale * weight[i];
    } else {
        for (std::size_t i = 0; i < n; ++i) x[i] *= scale;
    }
}

float geluTanh(float x) {
    constexpr float k = 0.7978845608028654f;  // √(2/π)
    return 0.5f * x * (1.0f + std::tanh(k * (x + 0.044715f * x * x * x)));
}

// The keys and values one layer computes, for itself and the layers that
// share them: a ring of `window` slots for a sliding layer (slot p mod
// window holds position p), every position for a full one. Laid out head by
// head, [kvHeads][capacity][headDim], so that one head's keys are one matrix.
struct LayerCache {
    bool sliding = false;
    std::size_t capacity = 0;
    std::size_t heads = 0;
    std::size_t dim = 0;
    std::vector<float> keys, values;
    // This chunk's keys and values, [kvHeads][chunk][headDim], until the
    // chunk has been through every layer.
    std::vector<float> newKeys, newValues;

    float* key(std::size_t head, std::size_t slot) { return keys.data() + (head * capacity + slot) * dim; }
    float* value(std::size_t head, std::size_t slot) { return values.data() + (head * capacity + slot) * dim; }
};

}  // namespace

class GemmaSession final : public LanguageModelSession {
public:
    GemmaSession(GemmaModel& model, const KeyValueCacheOptions& options);
    ~GemmaSession() override;

    std::vector<float> forward(std::span<const TokenId> tokens) override;

private:
    void runChunk(const TokenId* tokens, std::size_t count, bool wantLogits, std::vector<float>& logits);
    void linear(const WeightMatrix& w, const float* in, std::size_t count, float* out);
    void attend(int layer, const float* queries, std::size_t count, float* out);
    void commit(std::size_t count);
    void grow(LayerCache& cache, std::size_t needed);
    void rows(std::size_t count, const std::function<void(std::size_t)>& body);

    GemmaModel& model_;
    const GemmaConfig& config_;
    math::ThreadPool& pool_;
    std::size_t position_ = 0;
    std::vector<LayerCache> caches_;
    std::vector<float> scratch_;
};

GemmaModel::GemmaModel(const std::filesystem::path& folder, math::ThreadPool& pool, std::shared_ptr<BufferCache> buffers,
                       std::size_t prefillChunk)
    : config_(GemmaConfig::read(folder)),
      weights_(GemmaWeights::load(folder, config_)),
      pool_(pool),
      buffers_(std::move(buffers)),
      prefillChunk_(std::max<std::size_t>(prefillChunk, 1)),
      slidingRope_(RotaryEmbedding::full(std::size_t(config_.headDim), config_.slidingRopeTheta)),
      fullRope_(RotaryEmbedding::proportional(std::size_t(config_.globalHeadDim), std::size_t(config_.fullRotatedPairs()),
                                              config_.fullRopeTheta)) {}

std::unique_ptr<LanguageModelSession> GemmaModel::startSession(const KeyValueCacheOptions& cache) {
    if (cache.bits) throw LlmRuntimeError::unsupportedParameters("quantized key-value caches are not supported");
    return std::make_unique<GemmaSession>(*this, cache);
}

GemmaSession::GemmaSession(GemmaModel& model, const KeyValueCacheOptions& options)
    : model_(model), config_(model.config_), pool_(model.pool_) {
    // Full layers keep every position of the call; the caller sizes that to
    // its prompt and answer, and a cache without a bound grows as it fills.
    const std::size_t fullCapacity = options.maxSize ? std::size_t(std::max(*options.maxSize, 1)) : 256;
    for (int layer = 0; layer < config_.firstSharedLayer(); ++layer) {
        LayerCache cache;
        cache.sliding = !config_.fullAttention[std::size_t(layer)];
        cache.capacity = cache.sliding ? std::size_t(config_.slidingWindow) : fullCapacity;
        cache.heads = std::size_t(config_.kvHeadCount);
        cache.dim = std::size_t(config_.layerHeadDim(layer));
        cache.keys = model_.buffers_->take(cache.heads * cache.capacity * cache.dim);
        cache.values = model_.buffers_->take(cache.heads * cache.capacity * cache.dim);
        caches_.push_back(std::move(cache));
    }
}

GemmaSession::~GemmaSession() {
    for (auto& cache : caches_) {
        model_.buffers_->give(std::move(cache.keys));
        model_.buffers_->give(std::move(cache.values));
    }
    model_.buffers_->give(std::move(scratch_));
}

std::vector<float> GemmaSession::forward(std::span<const TokenId> tokens) {
    // The weights are read from the mapped files as they are used; once the
    // folder is gone or replaced, what the mapping shows is no longer the
    // model that was loaded.
    if (!model_.weights_.unchanged()) {
        throw LlmRuntimeError::invalidModelFile("model.safetensors", "the model folder was removed or changed while in use");
    }
    if (tokens.empty()) throw LlmRuntimeError::invalidModelOutput("no tokens to run");
    for (const TokenId token : tokens) {
        if (token < 0 || token >= config_.vocabSize || token >= config_.perLayerVocabSize) {
            throw LlmRuntimeError::invalidModelFile("tokenizer.json",
                                                    "token " + std::to_string(token) + " is beyond the model's vocabulary");
        }
    }
    std::vector<float> logits;
    for (std::size_t begin = 0; begin < tokens.size(); begin += model_.prefillChunk_) {
        const std::size_t count = std::min(model_.prefillChunk_, tokens.size() - begin);
        runChunk(tokens.data() + begin, count, begin + count == tokens.size(), logits);
    }
    return logits;
}

void GemmaSession::rows(std::size_t count, const std::function<void(std::size_t)>& body) {
    pool_.parallelFor(
        count,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t row = begin; row < end; ++row) body(row);
        },
        4);
}

void GemmaSession::linear(const WeightMatrix& w, const float* in, std::size_t count, float* out) {
    if (count == 1) {
        w.multiply(in, out, pool_);
        return;
    }
    const std::size_t size = w.rows() * w.columns();
    if (scratch_.size() < size) {
        model_.buffers_->give(std::move(scratch_));
        scratch_ = model_.buffers_->take(size);
    }
    w.expand(scratch_.data(), pool_);
    math::gemm(count, w.rows(), w.columns(), in, scratch_.data(), out, true);
}

void GemmaSession::runChunk(const TokenId* tokens, std::size_t count, bool wantLogits, std::vector<float>& logits) {
    const std::size_t H = std::size_t(config_.hiddenSize);
    const std::size_t L = std::size_t(config_.layerCount);
    const std::size_t P = std::size_t(config_.perLayerInputSize);
    const std::size_t heads = std::size_t(config_.headCount);
    const std::size_t kvHeads = std::size_t(config_.kvHeadCount);
    const float eps = float(config_.rmsNormEps);
    const auto& w = model_.weights_;
    std::size_t widest = 0;
    for (int layer = 0; layer < config_.layerCount; ++layer) {
        widest = std::max(widest, std::size_t(config_.layerIntermediateSize(layer)));
    }
    const std::size_t maxDim = std::size_t(std::max(config_.headDim, config_.globalHeadDim));

    // The embedding is scaled by √H rounded to bf16, as the model was trained.
    const float embedScale = math::bf16ToFloat(math::floatToBf16(std::sqrt(float(H))));
    std::vector<float> x(count * H);
    std::vector<float> perLayer(count * L * P);
    std::vector<float> tokenPart(count * L * P);
    rows(count, [&](std::size_t c) {
        w.embedTokens.row(std::size_t(tokens[c]), x.data() + c * H);
        for (std::size_t i = 0; i < H; ++i) x[c * H + i] *= embedScale;
        w.embedTokensPerLayer.row(std::size_t(tokens[c]), tokenPart.data() + c * L * P);
    });
    linear(w.perLayerModelProjection, x.data(), count, perLayer.data());
    const float projectionScale = 1.0f / std::sqrt(float(H));
    const float tokenScale = std::sqrt(float(P));
    const float mix = float(1.0 / std::sqrt(2.0));
    rows(count, [&](std::size_t c) {
        for (std::size_t l = 0; l < L; ++l) {
            float* u = perLayer.data() + (c * L + l) * P;
            const float* t = tokenPart.data() + (c * L + l) * P;
            for (std::size_t i = 0; i < P; ++i) u[i] *= projectionScale;
            rmsNorm(u, P, w.perLayerProjectionNorm.data(), eps);
            for (std::size_t i = 0; i < P; ++i) u[i] = (u[i] + t[i] * tokenScale) * mix;
        }
    });

    std::vector<float> a(count * H), o(count * H);
    std::vector<float> q(count * heads * maxDim), k(count * kvHeads * maxDim), v(count * kvHeads * maxDim);
    std::vector<float> attended(count * heads * maxDim);
    std::vector<float> gate(count * widest), up(count * widest);
    std::vector<float> small(count * P);
    for (int layer = 0; layer < config_.layerCount; ++layer) {
        const auto& lw = w.layers[std::size_t(layer)];
        const std::size_t d = std::size_t(config_.layerHeadDim(layer));
        const RotaryEmbedding& rope = config_.fullAttention[std::size_t(layer)] ? model_.fullRope_ : model_.slidingRope_;
        std::copy(x.begin(), x.end(), a.begin());
        rows(count, [&](std::size_t c) { rmsNorm(a.data() + c * H, H, lw.inputNorm.data(), eps); });
        linear(lw.query, a.data(), count, q.data());
        rows(count, [&](std::size_t c) {
            for (std::size_t h = 0; h < heads; ++h) {
                float* head = q.data() + (c * heads + h) * d;
                rmsNorm(head, d, lw.queryNorm.data(), eps);
                rope.apply(head, position_ + c);
            }
        });
        if (layer < config_.firstSharedLayer()) {
            auto& cache = caches_[std::size_t(layer)];
            linear(lw.key, a.data(), count, k.data());
            linear(lw.value, a.data(), count, v.data());
            cache.newKeys.resize(kvHeads * count * d);
            cache.newValues.resize(kvHeads * count * d);
            rows(count, [&](std::size_t c) {
                for (std::size_t g = 0; g < kvHeads; ++g) {
                    float* key = k.data() + (c * kvHeads + g) * d;
                    float* value = v.data() + (c * kvHeads + g) * d;
                    rmsNorm(key, d, lw.keyNorm.data(), eps);
                    rope.apply(key, position_ + c);
                    rmsNorm(value, d, nullptr, eps);
                    std::copy(key, key + d, cache.newKeys.data() + (g * count + c) * d);
                    std::copy(value, value + d, cache.newValues.data() + (g * count + c) * d);
                }
            });
        }
        attend(layer, q.data(), count, attended.data());
        linear(lw.output, attended.data(), count, o.data());
        rows(count, [&](std::size_t c) {
            rmsNorm(o.data() + c * H, H, lw.postAttentionNorm.data(), eps);
            for (std::size_t i = 0; i < H; ++i) x[c * H + i] += o[c * H + i];
            std::copy(x.data() + c * H, x.data() + (c + 1) * H, a.data() + c * H);
            rmsNorm(a.data() + c * H, H, lw.preFeedforwardNorm.data(), eps);
        });
        const std::size_t width = std::size_t(config_.layerIntermediateSize(layer));
        linear(lw.gate, a.data(), count, gate.data());
        linear(lw.up, a.data(), count, up.data());
        rows(count, [&](std::size_t c) {
            for (std::size_t i = c * width; i < (c + 1) * width; ++i) gate[i] = geluTanh(gate[i]) * up[i];
        });
        linear(lw.down, gate.data(), count, o.data());
        rows(count, [&](std::size_t c) {
            rmsNorm(o.data() + c * H, H, lw.postFeedforwardNorm.data(), eps);
            for (std::size_t i = 0; i < H; ++i) x[c * H + i] += o[c * H + i];
        });
        linear(lw.perLayerInputGate, x.data(), count, small.data());
        rows(count, [&](std::size_t c) {
            const float* input = perLayer.data() + (c * L + std::size_t(layer)) * P;
            for (std::size_t i = 0; i < P; ++i) small[c * P + i] = geluTanh(small[c * P + i]) * input[i];
        });
        linear(lw.perLayerProjection, small.data(), count, o.data());
        rows(count, [&](std::size_t c) {
            rmsNorm(o.data() + c * H, H, lw.postPerLayerInputNorm.data(), eps);
            for (std::size_t i = 0; i < H; ++i) x[c * H + i] = (x[c * H + i] + o[c * H + i]) * lw.layerScalar;
        });
    }
    commit(count);
    position_ += count;
    if (!wantLogits) return;
    float* last = x.data() + (count - 1) * H;
    rmsNorm(last, H, w.finalNorm.data(), eps);
    logits.assign(std::size_t(config_.vocabSize), 0.0f);
    w.embedTokens.multiply(last, logits.data(), pool_);
    if (config_.finalLogitSoftcap) {
        const float cap = float(*config_.finalLogitSoftcap);
        for (float& logit : logits) logit = cap * std::tanh(logit / cap);
    }
    for (const float logit : logits) {
        if (!std::isfinite(logit)) throw LlmRuntimeError::invalidModelOutput("the logits are not finite");
    }
}

void GemmaSession::attend(int layer, const float* queries, std::size_t count, float* out) {
    auto& cache = caches_[std::size_t(config_.kvSourceLayer(layer))];
    const std::size_t heads = std::size_t(config_.headCount);
    const std::size_t d = cache.dim;
    const std::size_t perGroup = heads / cache.heads;
    const std::size_t window = std::size_t(config_.slidingWindow);
    const std::size_t start = position_;
    // Positions before this chunk that stand in the cache, one a slot.
    const std::size_t stored = cache.sliding ? std::min(start, window) : start;
    std::vector<std::size_t> slotPosition(stored);
    for (std::size_t s = 0; s < stored; ++s) {
        slotPosition[s] = cache.sliding ? start - 1 - (start - 1 - s) % window : s;
    }
    std::vector<float> query(count * d), old(count * std::max<std::size_t>(stored, 1)), fresh(count * count);
    std::vector<float> result(count * d);
    for (std::size_t h = 0; h < heads; ++h) {
        const std::size_t g = h / perGroup;
        for (std::size_t c = 0; c < count; ++c) {
            std::copy(queries + (c * heads + h) * d, queries + (c * heads + h + 1) * d, query.data() + c * d);
        }
        const float* newKeys = cache.newKeys.data() + g * count * d;
        const float* newValues = cache.newValues.data() + g * count * d;
        if (stored) math::gemm(count, stored, d, query.data(), cache.key(g, 0), old.data(), true);
        math::gemm(count, count, d, query.data(), newKeys, fresh.data(), true);
        rows(count, [&](std::size_t c) {
            const std::size_t position = start + c;
            const auto allowed = [&](std::size_t key) {
                return cache.sliding ? slidingWindowAllows(position, key, window) : key <= position;
            };
            float* before = old.data() + c * stored;
            float* within = fresh.data() + c * count;
            float highest = -std::numeric_limits<float>::infinity();
            for (std::size_t s = 0; s < stored; ++s) {
                if (allowed(slotPosition[s])) highest = std::max(highest, before[s]);
            }
            for (std::size_t j = 0; j < count; ++j) {
                if (allowed(start + j)) highest = std::max(highest, within[j]);
            }
            double total = 0;
            for (std::size_t s = 0; s < stored; ++s) {
                before[s] = allowed(slotPosition[s]) ? std::exp(before[s] - highest) : 0.0f;
                total += before[s];
            }
            for (std::size_t j = 0; j < count; ++j) {
                within[j] = allowed(start + j) ? std::exp(within[j] - highest) : 0.0f;
                total += within[j];
            }
            const float inverse = float(1.0 / total);
            for (std::size_t s = 0; s < stored; ++s) before[s] *= inverse;
            for (std::size_t j = 0; j < count; ++j) within[j] *= inverse;
        });
        if (stored) {
            math::gemm(count, d, stored, old.data(), cache.value(g, 0), result.data(), false);
            math::gemm(count, d, count, fresh.data(), newValues, result.data(), false, 1.0f, 1.0f);
        } else {
            math::gemm(count, d, count, fresh.data(), newValues, result.data(), false);
        }
        for (std::size_t c = 0; c < count; ++c) {
            std::copy(result.data() + c * d, result.data() + (c + 1) * d, out + (c * heads + h) * d);
        }
    }
}

void GemmaSession::grow(LayerCache& cache, std::size_t needed) {
    if (needed <= cache.capacity) return;
    const std::size_t capacity = std::max(needed, cache.capacity * 2);
    std::vector<float> keys = model_.buffers_->take(cache.heads * capacity * cache.dim);
    std::vector<float> values = model_.buffers_->take(cache.heads * capacity * cache.dim);
    for (std::size_t g = 0; g < cache.heads; ++g) {
        std::copy(cache.key(g, 0), cache.key(g, 0) + position_ * cache.dim, keys.data() + g * capacity * cache.dim);
        std::copy(cache.value(g, 0), cache.value(g, 0) + position_ * cache.dim, values.data() + g * capacity * cache.dim);
    }
    model_.buffers_->give(std::exchange(cache.keys, std::move(keys)));
    model_.buffers_->give(std::exchange(cache.values, std::move(values)));
    cache.capacity = capacity;
}

void GemmaSession::commit(std::size_t count) {
    for (auto& cache : caches_) {
        if (!cache.sliding) grow(cache, position_ + count);
        // A ring keeps only the last `window` positions; earlier ones of a
        // long chunk would be overwritten within it anyway.
        const std::size_t first = cache.sliding && count > cache.capacity ? count - cache.capacity : 0;
        for (std::size_t g = 0; g < cache.heads; ++g) {
            for (std::size_t c = first; c < count; ++c) {
                const std::size_t position = position_ + c;
                const std::size_t slot = cache.sliding ? position % cache.capacity : position;
                std::copy_n(cache.newKeys.data() + (g * count + c) * cache.dim, cache.dim, cache.key(g, slot));
                std::copy_n(cache.newValues.data() + (g * count + c) * cache.dim, cache.dim, cache.value(g, slot));
            }
        }
    }
}

}  // namespace tovira
