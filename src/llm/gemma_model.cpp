#include "llm/gemma_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <span>
#include <utility>
#include <limits>
#include <vector>

#include "llm/activation_buffer.h"
#include "math/activations.h"
#include "math/chunk_attention.h"
#include "math/gemm.h"
#include "math/quantized_gemm.h"
#include "math/query_attention.h"
#include "math/half.h"
#include "platform/llm_runtime_error.h"

namespace tovira {
namespace {

void rmsNorm(float* x, std::size_t n, const float* weight, float eps) { math::rmsNormInPlace(x, n, weight, eps); }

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
    ActivationBuffer newKeys, newValues;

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
    void attendToken(int layer, const float* query, float* out);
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
    ActivationBuffer x_, perLayer_, a_, o_, q_, k_, v_, attended_, gate_, up_, small_;
    // Per position of a chunk, the cosines then the sines of each rotary
    // kind's turns: the same for every head and layer of a kind.
    ActivationBuffer slidingTurns_, fullTurns_;
    // A decoded token's attention: the blocks of keys it sees, and each
    // block's running softmax.
    struct KeyBlock {
        std::size_t group;
        const float* keys;
        const float* values;
        std::size_t length;
    };
    std::vector<KeyBlock> keyBlocks_;
    std::vector<float> partials_;
    // Whether a block's keys went into its own softmax, not into that of
    // the block before it (bytes, as threads write them side by side).
    std::vector<std::uint8_t> ownState_;
    std::vector<std::size_t> groupStarts_;
};

GemmaModel::GemmaModel(const std::filesystem::path& folder, math::ThreadPool& pool, std::shared_ptr<BufferCache> buffers,
                       std::size_t prefillChunk, WeightPlacement placement)
    : config_(GemmaConfig::read(folder)),
      weights_(GemmaWeights::load(folder, config_)),
      pool_(pool),
      buffers_(std::move(buffers)),
      prefillChunk_(std::max<std::size_t>(prefillChunk, 1)),
      slidingRope_(RotaryEmbedding::full(std::size_t(config_.headDim), config_.slidingRopeTheta)),
      fullRope_(RotaryEmbedding::proportional(std::size_t(config_.globalHeadDim), std::size_t(config_.fullRotatedPairs()),
                                              config_.fullRopeTheta)) {
    weights_.place(placement, pool_);
}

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
    auto& x = x_;
    auto& perLayer = perLayer_;
    rows(count, [&](std::size_t c) {
        w.embedTokens.row(std::size_t(tokens[c]), x.data() + c * H);
        for (std::size_t i = 0; i < H; ++i) x[c * H + i] *= embedScale;
    });
    linear(w.perLayerModelProjection, x.data(), count, perLayer.data());
    const float projectionScale = 1.0f / std::sqrt(float(H));
    const float tokenScale = std::sqrt(float(P));
    const float mix = float(1.0 / std::sqrt(2.0));
    rows(count, [&](std::size_t c) {
        // The token's own part, looked up where it is mixed in: the parts of
        // a whole chunk took as much room as its per-layer inputs, fresh
        // pages to fault in for every prompt.
        thread_local std::vector<float> tokenPart;
        tokenPart.resize(L * P);
        w.embedTokensPerLayer.row(std::size_t(tokens[c]), tokenPart.data());
        for (std::size_t l = 0; l < L; ++l) {
            float* u = perLayer.data() + (c * L + l) * P;
            const float* t = tokenPart.data() + l * P;
            for (std::size_t i = 0; i < P; ++i) u[i] *= projectionScale;
            rmsNorm(u, P, w.perLayerProjectionNorm.data(), eps);
            for (std::size_t i = 0; i < P; ++i) u[i] = (u[i] + t[i] * tokenScale) * mix;
        }
    });

    for (auto* buffer : {&a_, &o_}) buffer->resize(count * H);
    for (auto* buffer : {&q_, &attended_}) buffer->resize(count * heads * maxDim);
    for (auto* buffer : {&k_, &v_}) buffer->resize(count * kvHeads * maxDim);
    gate_.resize(count * widest);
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
        rows(count, [&](std::size_t c) {
            std::copy(x.data() + c * H, x.data() + (c + 1) * H, a.data() + c * H);
            rmsNorm(a.data() + c * H, H, lw.inputNorm.data(), eps);
        });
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
        const bool bothQuantized = lw.gate.quantized() && lw.up.quantized();
        if (count > 1 && bothQuantized &&
            math::quantizedGatedGemmSupported(*lw.gate.quantizedForm(), *lw.up.quantizedForm())) {
            // A chunk's two products meet in one pass, never whole in memory.
            math::quantizedGatedGemm(*lw.gate.quantizedForm(), *lw.up.quantizedForm(), a.data(), count, gate.data(), pool_);
        } else if (count == 1 && bothQuantized) {
            math::quantizedGatedMatVec(*lw.gate.quantizedForm(), *lw.up.quantizedForm(), a.data(), gate.data(), pool_);
        } else {
            // Sized only here: the combined products of a chunk need no room
            // for the up product, a chunk's largest buffer.
            up.resize(count * widest);
            linear({{&lw.gate, a.data(), gate.data()}, {&lw.up, a.data(), up.data()}}, count);
            rows(count, [&](std::size_t c) { math::geluTanhTimes(gate.data() + c * width, up.data() + c * width, width); });
        }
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
    if (count == 1) {
        attendToken(layer, queries, out);
        return;
    }
    auto& cache = caches_[std::size_t(config_.kvSourceLayer(layer))];
    const std::size_t heads = std::size_t(config_.headCount);
    const std::size_t d = cache.dim;
    const std::size_t perGroup = heads / cache.heads;
    const std::size_t window = std::size_t(config_.slidingWindow);
    const std::size_t start = position_;
    // Positions before this chunk that stand in the cache, one a slot.
    const std::size_t stored = cache.sliding ? std::min(start, window) : start;
    // A chunk's queries over runs of consecutive positions: a ring's oldest
    // slots up to its end, then its first slots, then the chunk.
    const std::size_t oldest = start - stored;
    const std::size_t slot = cache.sliding ? oldest % window : oldest;
    const std::size_t upToEnd = std::min(stored, cache.capacity - slot);
    const std::size_t headStride = cache.capacity * d;
    const math::KeyRun runs[] = {
        {cache.key(0, slot), cache.value(0, slot), upToEnd, oldest, headStride},
        {cache.key(0, 0), cache.value(0, 0), stored - upToEnd, oldest + upToEnd, headStride},
        {cache.newKeys.data(), cache.newValues.data(), count, start, count * d},
    };
    const math::ChunkAttention shape{d, cache.heads, perGroup, cache.sliding ? window : 0, start, count};
    math::attendChunk(shape, queries, runs, out, pool_);
}

// The keys a decoded token sees are the cache's and its own, in runs of
// slots; each run is cut into blocks, a block a task for all the query heads
// of its key head, so that a long cache is spread over the threads and each
// key and value is read once. The blocks' softmaxes are joined at the end.
void GemmaSession::attendToken(int layer, const float* query, float* out) {
    auto& cache = caches_[std::size_t(config_.kvSourceLayer(layer))];
    const std::size_t heads = std::size_t(config_.headCount), d = cache.dim;
    const std::size_t perGroup = heads / cache.heads;
    const std::size_t window = std::size_t(config_.slidingWindow);
    const std::size_t start = position_;
    // Slot ranges of the cache the token sees: a full ring holds, in the
    // slot the token's own position takes, the key a window back, which
    // the token no longer sees.
    std::pair<std::size_t, std::size_t> slotRuns[2] = {{0, cache.sliding ? std::min(start, window) : start}, {0, 0}};
    if (cache.sliding && start >= window) slotRuns[0] = {0, start % window}, slotRuns[1] = {start % window + 1, window};
    const std::size_t seen = slotRuns[0].second - slotRuns[0].first + slotRuns[1].second - slotRuns[1].first + 1;
    const std::size_t wanted = std::max<std::size_t>(1, 2 * pool_.threads() / cache.heads);
    const std::size_t blockKeys = std::max<std::size_t>(64, (seen + wanted - 1) / wanted);
    auto& blocks = keyBlocks_;
    blocks.clear();
    for (std::size_t g = 0; g < cache.heads; ++g) {
        for (const auto& [first, end] : slotRuns) {
            for (std::size_t slot = first; slot < end; slot += blockKeys) {
                blocks.push_back({g, cache.key(g, slot), cache.value(g, slot), std::min(blockKeys, end - slot)});
            }
        }
        blocks.push_back({g, cache.newKeys.data() + g * d, cache.newValues.data() + g * d, 1});
    }
    const std::size_t stride = perGroup * (d + 2);
    partials_.resize(blocks.size() * stride);
    const auto stateOf = [&](std::size_t block) {
        float* at = partials_.data() + block * stride;
        return math::AttentionState{at, at + perGroup, at + 2 * perGroup};
    };
    ownState_.resize(blocks.size());
    // A thread runs the blocks of a key head it takes one after another
    // into one softmax: the joins left after the call are one a thread, not
    // one a block, read from the other cores' caches by the caller alone.
    const auto run = [&](std::size_t begin, std::size_t end) {
        thread_local std::vector<float> scratch;
        scratch.resize(perGroup * blockKeys);
        std::size_t into = begin;
        for (std::size_t b = begin; b < end; ++b) {
            const KeyBlock& block = blocks[b];
            ownState_[b] = b == begin || blocks[b - 1].group != block.group;
            if (ownState_[b]) {
                into = b;
                math::clearAttention(stateOf(b), perGroup, d);
            }
            math::attendKeys(query + block.group * perGroup * d, perGroup, block.keys, block.values, block.length, d,
                             stateOf(into), scratch.data());
        }
    };
    // The blocks of key head g are [groupStarts_[g], groupStarts_[g + 1]).
    groupStarts_.clear();
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (b == 0 || blocks[b].group != blocks[b - 1].group) groupStarts_.push_back(b);
    }
    groupStarts_.push_back(blocks.size());
    // Each query head's joins and its result.
    const auto join = [&](std::size_t begin, std::size_t end) {
        for (std::size_t head = begin; head < end; ++head) {
            const std::size_t group = head / perGroup, row = head % perGroup;
            const auto rowOf = [&](std::size_t block) {
                const auto state = stateOf(block);
                return math::AttentionState{state.highest + row, state.total + row, state.sums + row * d};
            };
            const std::size_t first = groupStarts_[group];
            for (std::size_t b = first + 1; b < groupStarts_[group + 1]; ++b) {
                if (ownState_[b]) math::mergeAttention(rowOf(first), rowOf(b), 1, d);
            }
            math::finishAttention(rowOf(first), 1, d, out + head * d);
        }
    };
    // A short cache is less work than waking the pool. A long one's states
    // lie in the cores that ran its blocks, so the heads are joined there
    // too: the caller alone would wait for every line of them.
    if (seen * heads * d < (std::size_t(1) << 16)) {
        run(0, blocks.size());
        join(0, heads);
    } else {
        pool_.parallelFor(blocks.size(), run);
        pool_.parallelFor(heads, join);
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
