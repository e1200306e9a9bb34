#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "llm/gemma_config.h"
#include "llm/paging.h"
#include "llm/safetensors_file.h"
#include "llm/weight_matrix.h"

namespace tovira {

namespace math {
class ThreadPool;
}

// Where the matrices that every decoded token reads whole are held. A token
// streams them all from memory, so their pages set its rate: in large pages
// the memory gives a third more to two threads than in the 4 KB pages of a
// file mapped as it comes.
enum class WeightPlacement {
    // Large pages where they can be had: the mapped file's own where the
    // page cache holds the file in large pieces, else a copy in anonymous
    // large pages where the memory can be spared, else the mapped file.
    automatic,
    mappedFile,
    // A copy whenever the memory can be had at all.
    largePageCopy,
};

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
// mapped files unless placed in a copy; the small vectors (norm weights,
// scalars) are copied out as floats. Vision and audio towers are never read.
struct GemmaWeights {
    std::vector<std::unique_ptr<SafetensorsFile>> files;
    WeightMatrix embedTokens, embedTokensPerLayer, perLayerModelProjection;
    std::vector<float> perLayerProjectionNorm, finalNorm;
    std::vector<GemmaLayerWeights> layers;
    std::unique_ptr<LargePageBuffer> copy;

    // Reads model.safetensors.index.json when the folder has one (its
    // weight_map names the file of every tensor), else model.safetensors.
    // Throws LlmRuntimeError (invalidModelFile) naming the first tensor that
    // is missing or not of its expected dtype and shape.
    static GemmaWeights load(const std::filesystem::path& folder, const GemmaConfig& config);

    // Brings the matrices read whole on every token (all but the per-layer
    // embedding table, of which a token reads a row) into memory, placed as
    // asked; the copy, if any, is made by the pool's threads.
    void place(WeightPlacement placement, math::ThreadPool& pool);
    // The bytes of those matrices, and whether they are in a copy.
    std::size_t wholeReadBytes() const;
    bool copied() const { return copy != nullptr; }

    // False once a file has been removed or replaced since loading.
    bool unchanged() const;
};

}  // namespace tovira
