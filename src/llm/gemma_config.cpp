/*
 * Turns a model folder's JSON configuration into a checked set of sizes and per-layer attention
 * kinds. Reading goes from choosing the object that holds the text settings, through single values
 * over the struct's defaults, to checks across values once all are known. Problems found on the
 * way go through one helper that throws, so a caller gets either a complete configuration or an
 * exception. The layer kinds must be filled in before the source of a shared layer's keys and
 * values can be looked up.
 */
#include "llm/gemma_config.h"


#include "base/files.h"
#include "base/json.h"
#include "platform/llm_runtime_error.h"

namespace tovira {
namespace {

constexpr const char* configFile = "config.json";

[[noreturn]] void fail(const std::string& reason) { throw LlmRuntimeError::invalidModelFile(configFile, reason); }

// An absent key gives the fallback unchecked. A present value must lie between 1 and 2^30, so zero
// is refused and the narrowing to int loses nothing.
int readInt(const JsonReader& reader, std::string_view key, int fallback) {
    const auto value = reader.optionalInt(key);
    if (!value) return fallback;
    if (*value <= 0 || *value > (1 << 30)) fail(std::string(key) + " is out of range");
    return int(*value);
}

}  // namespace

// Searches downwards from the last layer that computes its own keys and values. With 35 layers, 20
// of them shared, and every fifth one full, the first shared layer is 15: sliding layer 15 reads
// from 13, full layer 19 from 14. The result is -1 if no layer below the first shared one has the
// same kind.
int GemmaConfig::kvSourceLayer(int layer) const {
    const int first = firstSharedLayer();
    if (layer < first) return layer;
    for (int source = first - 1; source >= 0; --source) {
        if (fullAttention[std::size_t(source)] == fullAttention[std::size_t(layer)]) return source;
    }
    return -1;
}

GemmaConfig GemmaConfig::read(const std::filesystem::path& folder) {
    std::string text;
    try {
        text = Files::read(folder / configFile);
    } catch (const std::exception&) {
        fail("cannot be read");
    }
    GemmaConfig config;
    try {
        const Json top = parseJson(text);
        const JsonReader root(top);
        const auto modelType = root.optionalString("model_type");
        // An absent model_type differs from both names, so it is refused too.
        if (modelType != "gemma4" && modelType != "gemma4_text") {
            fail("model_type " + modelType.value_or("(none)") + " is not a model this runtime runs");
        }
        const Json* nested = top.find("text_config");
        if (modelType == "gemma4" && (!nested || !nested->isObject())) fail("text_config is missing");
        const JsonReader textConfig = modelType == "gemma4" ? JsonReader(*nested, "text_config") : root;
        const JsonReader& c = textConfig;
        // Unlike the outer model_type, an absent inner one is accepted.
        if (const auto inner = c.optionalString("model_type"); inner && *inner != "gemma4_text") {
            fail("text_config.model_type " + *inner + " is not a model this runtime runs");
        }
        config.hiddenSize = readInt(c, "hidden_size", config.hiddenSize);
        config.layerCount = readInt(c, "num_hidden_layers", config.layerCount);
        config.intermediateSize = readInt(c, "intermediate_size", config.intermediateSize);
        config.headCount = readInt(c, "num_attention_heads", config.headCount);
        config.kvHeadCount = readInt(c, "num_key_value_heads", config.kvHeadCount);
        config.headDim = readInt(c, "head_dim", config.headDim);
        config.globalHeadDim = readInt(c, "global_head_dim", config.globalHeadDim);
        // Read without readInt because zero is valid here and means that no layer shares. The
        // count must stay below layerCount, so that at least layer 0 computes its own keys and
        // values; layerCount therefore has to be read first.
        if (const auto shared = c.optionalInt("num_kv_shared_layers")) {
            if (*shared < 0 || *shared >= config.layerCount) fail("num_kv_shared_layers is out of range");
            config.kvSharedLayers = int(*shared);
        } else if (config.kvSharedLayers >= config.layerCount) {
            fail("num_kv_shared_layers is missing and its default does not fit the layers");
        }
        config.doubleWideMlp = c.optionalBool("use_double_wide_mlp").value_or(config.doubleWideMlp);
        config.perLayerInputSize = readInt(c, "hidden_size_per_layer_input", config.perLayerInputSize);
        config.vocabSize = readInt(c, "vocab_size", config.vocabSize);
        // Falls back to the vocabulary size just read, not to the struct's default, so this must
        // come after vocab_size.
        config.perLayerVocabSize = readInt(c, "vocab_size_per_layer_input", config.vocabSize);
        config.slidingWindow = readInt(c, "sliding_window", config.slidingWindow);
        config.rmsNormEps = c.optionalDouble("rms_norm_eps").value_or(config.rmsNormEps);
        if (const auto softcap = c.optionalDouble("final_logit_softcapping")) {
            // An explicit zero or negative value turns the cap off, while an absent key keeps the
            // default of 30.
            config.finalLogitSoftcap = *softcap > 0 ? std::optional<double>(*softcap) : std::nullopt;
        }
        if (const auto types = c.optionalStringArray("layer_types")) {
            // fullAttention is indexed by layer number with no bounds check, so it needs exactly
            // one entry a layer.
            if (int(types->size()) != config.layerCount) fail("layer_types does not name every layer");
            for (const auto& type : *types) {
                if (type != "full_attention" && type != "sliding_attention") fail("layer type " + type + " is unknown");
                config.fullAttention.push_back(type == "full_attention");
            }
        } else {
            const int pattern = readInt(c, "sliding_window_pattern", 5);
            // With a pattern of 5, layers 4, 9, 14 and so on are full and the rest sliding.
            for (int layer = 0; layer < config.layerCount; ++layer) config.fullAttention.push_back((layer + 1) % pattern == 0);
        }
        if (const auto rope = c.optionalObject("rope_parameters")) {
            if (const auto sliding = rope->optionalObject("sliding_attention")) {
                if (const auto type = sliding->optionalString("rope_type"); type && *type != "default") {
                    fail("sliding rope_type " + *type + " is not supported");
                }
                config.slidingRopeTheta = sliding->optionalDouble("rope_theta").value_or(config.slidingRopeTheta);
            }
            if (const auto full = rope->optionalObject("full_attention")) {
                const auto type = full->optionalString("rope_type").value_or("proportional");
                if (type != "proportional" && type != "default") fail("full rope_type " + type + " is not supported");
                config.fullRopeTheta = full->optionalDouble("rope_theta").value_or(config.fullRopeTheta);
                // Without an explicit factor, the "default" type rotates the whole head and
                // "proportional" a quarter of it. A missing rope_type counts as proportional.
                config.fullPartialRotaryFactor =
                    full->optionalDouble("partial_rotary_factor").value_or(type == "default" ? 1.0 : 0.25);
                // A factor of exactly 1.0 scales nothing, so it may be present.
                if (const auto factor = full->optionalDouble("factor"); factor && *factor != 1.0) {
                    fail("rope scaling is not supported");
                }
            }
        }
        for (const char* unsupported : {"attention_k_eq_v", "enable_moe_block", "attention_bias"}) {
            if (c.optionalBool(unsupported).value_or(false)) fail(std::string(unsupported) + " is not supported");
        }
        // The text settings win over the top level, and absence in both counts as tied.
        if (!c.optionalBool("tie_word_embeddings").value_or(root.optionalBool("tie_word_embeddings").value_or(true))) {
            fail("untied output embeddings are not supported");
        }
        if (const auto activation = c.optionalString("hidden_activation");
            activation && *activation != "gelu_pytorch_tanh" && *activation != "gelu_tanh") {
            fail("hidden_activation " + *activation + " is not supported");
        }
        // The scales and biases are those of the affine mode; others, such
        // as microscaled floats, would be misread.
        for (const char* key : {"quantization", "quantization_config"}) {
            const Json* quantization = top.find(key);
            if (!quantization || !quantization->isObject()) continue;
            if (const auto mode = JsonReader(*quantization, key).optionalString("mode"); mode && *mode != "affine") {
                fail("quantization mode " + *mode + " is not supported");
            }
            // The first key that holds an object decides; the second is then not looked at.
            break;
        }
    } catch (const JsonError& error) {
        fail(error.what());
    }
    // Query heads are split evenly among the key heads, and each rotated pair takes two values of
    // a head, hence the even sizes. By default 0.25 * 512 / 2 gives 64 rotated pairs, within the
    // limit of 256.
    const bool headsDivide = config.headCount % config.kvHeadCount == 0;
    const bool sizesFit = config.headDim % 2 == 0 && config.globalHeadDim % 2 == 0 &&
                          config.fullRotatedPairs() <= config.globalHeadDim / 2;
    if (!headsDivide || !sizesFit) fail("the attention sizes do not fit together");
    // Refuses, for example, 8 layers with 4 shared and a pattern of 5: layer 4 is full, but layers
    // 0 to 3 are all sliding. The session uses the source as an index into its caches, where -1
    // would be out of range.
    for (int layer = config.firstSharedLayer(); layer < config.layerCount; ++layer) {
        if (config.kvSourceLayer(layer) < 0) fail("a shared layer has no earlier layer of its kind");
    }
    return config;
}

}  // namespace tovira
