#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovira {

// The text model's configuration as config.json gives it: the nested
// "text_config" of a multimodal package (or the top level of a text-only
// one). Keys that are absent take the values mlx-lm takes for them, since the
// packages are made for that runtime family.
struct GemmaConfig {
    int hiddenSize = 1536;
    int layerCount = 35;
    int intermediateSize = 6144;
    int headCount = 8;
    int kvHeadCount = 1;
    int headDim = 256;
    int globalHeadDim = 512;
    int kvSharedLayers = 20;
    bool doubleWideMlp = true;
    int perLayerInputSize = 256;
    int vocabSize = 262144;
    int perLayerVocabSize = 262144;
    int slidingWindow = 512;
    // One entry a layer: full attention (true) or sliding (false).
    std::vector<bool> fullAttention;
    double slidingRopeTheta = 10000;
    double fullRopeTheta = 1000000;
    double fullPartialRotaryFactor = 0.25;
    std::optional<double> finalLogitSoftcap = 30.0;
    double rmsNormEps = 1e-6;

    // The first layer that reads the keys and values of an earlier one.
    int firstSharedLayer() const { return layerCount - kvSharedLayers; }
    int layerHeadDim(int layer) const { return fullAttention[std::size_t(layer)] ? globalHeadDim : headDim; }
    int layerIntermediateSize(int layer) const {
        return doubleWideMlp && layer >= firstSharedLayer() ? 2 * intermediateSize : intermediateSize;
    }
    // The layer whose keys and values `layer` attends over: itself below the
    // first shared layer, else the last layer below it of the same kind.
    int kvSourceLayer(int layer) const;
    // Rotated pairs of a full-attention head.
    int fullRotatedPairs() const { return int(fullPartialRotaryFactor * globalHeadDim / 2); }

    // Reads `folder`/config.json. Throws LlmRuntimeError (invalidModelFile)
    // for an unreadable file, an unknown model_type, or a feature this
    // runtime does not run. How each matrix is quantized is read from its
    // own tensors; of the "quantization" block only the mode counts.
    static GemmaConfig read(const std::filesystem::path& folder);
};

}  // namespace tovira
