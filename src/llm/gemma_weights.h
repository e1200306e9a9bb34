#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "llm/gemma_config.h"
#include "llm/safetensors_file.h"
#include "llm/weight_matrix.h"

namespace tovira {

struct GemmaLayerWeights {
    std::vector<float> inputNorm, postAttentionNorm, preFeedforwardNorm, postFeedforwardNorm, postPerLayerInputNorm;
    std::vector<float> queryNorm, keyNorm;
    WeightMatrix query, key, value, output;
    WeightMatrix gate, up, down;
    WeightMatrix perLayerInputGate, perLayerProjection;
    float layerScalar = 1;
};

// The text model's tensors, found by their names in the package, each
// checked against the shape the configuration gives it. Matrices stay in the
// mapped files; only the small vectors (norm weights, scalars) are copied
// out as floats. Vision and audio towers are never read.
struct GemmaWeights {
    std::vector<std::unique_ptr<SafetensorsFile>> files;
    WeightMatrix embedTokens, embedTokensPerLayer, perLayerModelProjection;
    std::vector<float> perLayerProjectionNorm, finalNorm;
    std::vector<GemmaLayerWeights> layers;

    // Reads model.safetensors.index.json when the folder has one (its
    // weight_map names the file of every tensor), else model.safetensors.
    // Throws LlmRuntimeError (invalidModelFile) naming the first tensor that
    // is missing or not of its expected dtype and shape.
    static GemmaWeights load(const std::filesystem::path& folder, const GemmaConfig& config);

    // False once a file has been removed or replaced since loading.
    bool unchanged() const;
};

}  // namespace tovira
