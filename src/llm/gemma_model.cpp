#include "llm/gemma_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <span>
#include <utility>
#include <limits>
#include <vector>

#include "math/activations.h"
#include "math/gemm.h"
#include "math/quantized_gemm.h"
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
    // Products that read the same step's activations, for a single token in
    // one pass over the pool.
    void linear(std::initializer_list<WeightMatrix::Product> products, std::size_t count);
    void attend(int layer, const float* queries, std::size_t count, float* out);
    void commit(std::size_t count);
    void grow(LayerCache& cache, std::size_t needed);
    void rows(std::size_t count, const std::function<void(std::size_t)>& body);

    GemmaModel& model_;
    const GemmaConfig& config_;
    math::ThreadPool& pool_;
    std::size_t position_ = 0;
    std::vector<LayerCache> caches_;
    // The activations of a chunk, kept from one call to the next so that a
    // decoded token allocates nothing.
    std::vector<float> x_, perLayer_, tokenPart_, a_, o_, q_, k_, v_, attended_, gate_, up_, small_;
    // Per position of a chunk, the cosines then the sines of each rotary
    // kind's turns: the same for every head and layer of a kind.
    std::vector<float> slidingTurns_, fullTurns_;
    std::vector<std::size_t> slotPosition_;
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
    if (w.quantized() && math::quantizedGemmSupported(*w.quantizedForm())) {
        math::quantizedGemm(*w.quantizedForm(), in, count, out, pool_);
        return;
    }
    // Each thread expands blocks of the weight rows into scratch of its own,
    // small enough to stay in cache, and multiplies the chunk by each block
    // into its columns of the output.
    constexpr std::size_t block = 128;
    const std::size_t blocks = (w.rows() + block - 1) / block;
    // Blocks are handed out as threads come free, so that a thread the rest
    // of the machine holds up does not hold up the product.
    std::atomic<std::size_t> next{0};
    pool_.parallelFor(pool_.threads(), [&](std::size_t, std::size_t) {
        thread_local std::vector<float> scratch;
        scratch.resize(block * w.columns());
        for (std::size_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
            const std::size_t begin = b * block;
            const std::size_t end = std::min(w.rows(), begin + block);
            w.expandRows(begin, end, scratch.data());
            math::gemmStrided(count, end - begin, w.columns(), in, w.columns(), scratch.data(), w.columns(), out + begin,
                              w.rows(), true);
        }
    });
}

void GemmaSession::linear(std::initializer_list<WeightMatrix::Product> products, std::size_t count) {
    if (count == 1) {
        WeightMatrix::multiply(std::span(products.begin(), products.size()), pool_);
        return;
    }
    for (const auto& product : products) linear(*product.matrix, product.x, count, product.y);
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
    x_.resize(count * H);
    perLayer_.resize(count * L * P);
    tokenPart_.resize(count * L * P);
    auto& x = x_;
    auto& perLayer = perLayer_;
    auto& tokenPart = tokenPart_;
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

    for (auto* buffer : {&a_, &o_}) buffer->resize(count * H);
    for (auto* buffer : {&q_, &attended_}) buffer->resize(count * heads * maxDim);
    for (auto* buffer : {&k_, &v_}) buffer->resize(count * kvHeads * maxDim);
    for (auto* buffer : {&gate_, &up_}) buffer->resize(count * widest);
    small_.resize(count * P);
    auto &a = a_, &o = o_, &q = q_, &k = k_, &v = v_, &attended = attended_, &gate = gate_, &up = up_, &small = small_;
    const std::size_t slidingDim = model_.slidingRope_.headDim(), fullDim = model_.fullRope_.headDim();
    slidingTurns_.resize(count * slidingDim);
    fullTurns_.resize(count * fullDim);
    rows(count, [&](std::size_t c) {
        float* sliding = slidingTurns_.data() + c * slidingDim;
        model_.slidingRope_.angles(position_ + c, sliding, sliding + slidingDim / 2);
        float* full = fullTurns_.data() + c * fullDim;
        model_.fullRope_.angles(position_ + c, full, full + fullDim / 2);
    });
    for (int layer = 0; layer < config_.layerCount; ++layer) {
        const auto& lw = w.layers[std::size_t(layer)];
        const std::size_t d = std::size_t(config_.layerHeadDim(layer));
        const bool fullLayer = config_.fullAttention[std::size_t(layer)];
        const RotaryEmbedding& rope = fullLayer ? model_.fullRope_ : model_.slidingRope_;
        const float* turns = fullLayer ? fullTurns_.data() : slidingTurns_.data();
        std::copy(x.begin(), x.end(), a.begin());
        rows(count, [&](std::size_t c) { rmsNorm(a.data() + c * H, H, lw.inputNorm.data(), eps); });
        if (layer < config_.firstSharedLayer()) {
            linear({{&lw.query, a.data(), q.data()}, {&lw.key, a.data(), k.data()}, {&lw.value, a.data(), v.data()}},
                   count);
        } else {
            linear(lw.query, a.data(), count, q.data());
        }
        rows(count, [&](std::size_t c) {
            for (std::size_t h = 0; h < heads; ++h) {
                float* head = q.data() + (c * heads + h) * d;
                rmsNorm(head, d, lw.queryNorm.data(), eps);
                rope.apply(head, turns + c * d, turns + c * d + d / 2);
            }
        });
        if (layer < config_.firstSharedLayer()) {
            auto& cache = caches_[std::size_t(layer)];
            cache.newKeys.resize(kvHeads * count * d);
            cache.newValues.resize(kvHeads * count * d);
            rows(count, [&](std::size_t c) {
                for (std::size_t g = 0; g < kvHeads; ++g) {
                    float* key = k.data() + (c * kvHeads + g) * d;
                    float* value = v.data() + (c * kvHeads + g) * d;
                    rmsNorm(key, d, lw.keyNorm.data(), eps);
                    rope.apply(key, turns + c * d, turns + c * d + d / 2);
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
        linear({{&lw.gate, a.data(), gate.data()}, {&lw.up, a.data(), up.data()}}, count);
        rows(count, [&](std::size_t c) { math::geluTanhTimes(gate.data() + c * width, up.data() + c * width, width); });
        linear(lw.down, gate.data(), count, o.data());
        rows(count, [&](std::size_t c) {
            rmsNorm(o.data() + c * H, H, lw.postFeedforwardNorm.data(), eps);
            for (std::size_t i = 0; i < H; ++i) x[c * H + i] += o[c * H + i];
        });
        linear(lw.perLayerInputGate, x.data(), count, small.data());
        rows(count, [&](std::size_t c) {
            const float* input = perLayer.data() + (c * L + std::size_t(layer)) * P;
            math::geluTanhTimes(small.data() + c * P, input, P);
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
    // The cap over the whole vocabulary is a good part of a token's time on
    // one thread.
    const float cap = config_.finalLogitSoftcap ? float(*config_.finalLogitSoftcap) : 0.0f;
    std::atomic<bool> finite{true};
    pool_.parallelFor(
        logits.size(),
        [&](std::size_t begin, std::size_t end) {
            bool allFinite = true;
            if (cap != 0.0f) math::softcapInPlace(logits.data() + begin, end - begin, cap);
            for (std::size_t i = begin; i < end; ++i) allFinite = allFinite && std::isfinite(logits[i]);
            if (!allFinite) finite = false;
        },
        4096);
    if (!finite) throw LlmRuntimeError::invalidModelOutput("the logits are not finite");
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
    auto& slotPosition = slotPosition_;
    slotPosition.resize(stored);
    for (std::size_t s = 0; s < stored; ++s) {
        slotPosition[s] = cache.sliding ? start - 1 - (start - 1 - s) % window : s;
    }
    // One head a task; each multiplies with single-threaded products. A
    // single token's heads that share keys go through them together: one
    // product of several rows costs little more than one of a single row,
    // and a decoded token makes hundreds of them.
    pool_.parallelFor(heads, [&](std::size_t firstHead, std::size_t lastHead) {
        thread_local std::vector<float> query, old, fresh, result;
        for (std::size_t h = firstHead, next = 0; h < lastHead; h = next) {
            const std::size_t g = h / perGroup;
            next = count == 1 ? std::min(lastHead, (g + 1) * perGroup) : h + 1;
            // Row i · count + c: head h + i at chunk position c.
            const std::size_t together = next - h, rows = together * count;
            query.resize(rows * d);
            old.resize(rows * std::max<std::size_t>(stored, 1));
            fresh.resize(rows * count);
            result.resize(rows * d);
            for (std::size_t i = 0; i < together; ++i) {
                for (std::size_t c = 0; c < count; ++c) {
                    const float* from = queries + (c * heads + h + i) * d;
                    std::copy(from, from + d, query.data() + (i * count + c) * d);
                }
            }
            const float* newKeys = cache.newKeys.data() + g * count * d;
            const float* newValues = cache.newValues.data() + g * count * d;
            if (stored) math::gemm(rows, stored, d, query.data(), cache.key(g, 0), old.data(), true);
            math::gemm(rows, count, d, query.data(), newKeys, fresh.data(), true);
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t position = start + r % count;
                const auto allowed = [&](std::size_t key) {
                    return cache.sliding ? slidingWindowAllows(position, key, window) : key <= position;
                };
                float* before = old.data() + r * stored;
                float* within = fresh.data() + r * count;
                float highest = -std::numeric_limits<float>::infinity();
                for (std::size_t s = 0; s < stored; ++s) {
                    if (allowed(slotPosition[s])) highest = std::max(highest, before[s]);
                }
                for (std::size_t j = 0; j < count; ++j) {
                    if (allowed(start + j)) highest = std::max(highest, within[j]);
                }
                for (std::size_t s = 0; s < stored; ++s) before[s] -= highest;
                for (std::size_t j = 0; j < count; ++j) within[j] -= highest;
                math::expInPlace(before, stored);
                math::expInPlace(within, count);
                double total = 0;
                for (std::size_t s = 0; s < stored; ++s) {
                    if (!allowed(slotPosition[s])) before[s] = 0.0f;
                    total += before[s];
                }
                for (std::size_t j = 0; j < count; ++j) {
                    if (!allowed(start + j)) within[j] = 0.0f;
                    total += within[j];
                }
                const float inverse = float(1.0 / total);
                for (std::size_t s = 0; s < stored; ++s) before[s] *= inverse;
                for (std::size_t j = 0; j < count; ++j) within[j] *= inverse;
            }
            if (stored) {
                math::gemm(rows, d, stored, old.data(), cache.value(g, 0), result.data(), false);
                math::gemm(rows, d, count, fresh.data(), newValues, result.data(), false, 1.0f, 1.0f);
            } else {
                math::gemm(rows, d, count, fresh.data(), newValues, result.data(), false);
            }
            for (std::size_t i = 0; i < together; ++i) {
                for (std::size_t c = 0; c < count; ++c) {
                    const float* from = result.data() + (i * count + c) * d;
                    std::copy(from, from + d, out + (c * heads + h + i) * d);
                }
            }
        }
    });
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
