/*
 * Loads the text model's tensors from a folder of safetensors files and decides which memory their
 * matrices are read from. Loading first maps each tensor name to its place in an opened file, then
 * a reader checks dtype and shape and yields either a matrix over the file's bytes or a vector of
 * floats. Placement comes afterwards and may point the matrices at a copy in large pages. The
 * weights own both the opened files and the copy, since the matrices hold bare pointers into them.
 */
#include "llm/gemma_weights.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

#include "base/files.h"
#include "base/json.h"
#include "math/half.h"
#include "math/thread_pool.h"
#include "math/unaligned.h"
#include "platform/llm_runtime_error.h"

namespace tovira {
namespace {

constexpr const char* singleFile = "model.safetensors";
constexpr const char* indexFile = "model.safetensors.index.json";

// Writes a shape for error messages: the sizes 8 and 64 give "[8, 64]", and an empty shape gives
// "[]".
std::string shapeText(const std::vector<std::int64_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// Finds tensors by name across the package's files.
class TensorSource {
public:
    // Appends the files it opens to the caller's list, which owns them; where_ keeps pointers to
    // tensors inside them. Growing the list moves the owning pointers but not the files, so those
    // tensor pointers stay good for as long as the list lives.
    TensorSource(const std::filesystem::path& folder, std::vector<std::unique_ptr<SafetensorsFile>>& files) {
        const auto index = folder / indexFile;
        if (!std::filesystem::exists(index)) {
            files.push_back(SafetensorsFile::open(folder / singleFile));
            for (const auto& [name, tensor] : files.back()->tensors()) where_[name] = {&tensor, singleFile};
            return;
        }
        std::string text;
        try {
            text = Files::read(index);
        } catch (const std::exception&) {
            throw LlmRuntimeError::invalidModelFile(indexFile, "cannot be read");
        }
        std::map<std::string, std::string> map;
        try {
            const Json json = parseJson(text);
            map = JsonReader(json).requiredStringMap("weight_map");
        } catch (const JsonError& error) {
            throw LlmRuntimeError::invalidModelFile(indexFile, error.what());
        }
        std::map<std::string, SafetensorsFile*> opened;
        for (const auto& [name, file] : map) {
            // The index names files beside it; anything else would read
            // outside the package.
            if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") {
                throw LlmRuntimeError::invalidModelFile(indexFile, "names a file outside the model folder: " + file);
            }
            // A file's first mention creates a null entry here, which is filled by opening the
            // file. Later tensors of the same file find the entry set, so a file with hundreds of
            // tensors is opened once.
            auto& handle = opened[file];
            if (!handle) {
                files.push_back(SafetensorsFile::open(folder / file));
                handle = files.back().get();
            }
            // A name that the index lists but its file lacks is kept with a null tensor. Lookups
            // then treat it as absent, while the error can still name the file that should have
            // held it.
            where_[name] = {handle->find(name), file};
        }
    }

    // Gives null both for an unknown name and for one listed without a tensor, so callers can
    // probe for optional tensors without an exception.
    const SafetensorsTensor* find(const std::string& name) const {
        const auto found = where_.find(name);
        return found == where_.end() ? nullptr : found->second.tensor;
    }

    const SafetensorsTensor& require(const std::string& name, std::initializer_list<const char*> dtypes,
                                     const std::vector<std::int64_t>& shape) const {
        // The dtype is checked before the shape, so a tensor wrong in both is reported for its
        // dtype.
        const auto& tensor = require(name, dtypes);
        if (tensor.shape != shape) {
            throw LlmRuntimeError::invalidModelFile(fileOf(name), "the tensor " + name + " has the shape " +
                                                                      shapeText(tensor.shape) + ", expected " +
                                                                      shapeText(shape));
        }
        return tensor;
    }

    // The tensor of any shape.
    const SafetensorsTensor& require(const std::string& name, std::initializer_list<const char*> dtypes) const {
        const auto found = where_.find(name);
        if (found == where_.end() || !found->second.tensor) {
            throw LlmRuntimeError::invalidModelFile(
                found == where_.end() ? singleFile : found->second.file, "the tensor " + name + " is missing");
        }
        const auto& tensor = *found->second.tensor;
        bool dtypeKnown = false;
        for (const char* dtype : dtypes) dtypeKnown = dtypeKnown || tensor.dtype == dtype;
        if (!dtypeKnown) {
            throw LlmRuntimeError::invalidModelFile(found->second.file,
                                                    "the tensor " + name + " has the unexpected dtype " + tensor.dtype);
        }
        return tensor;
    }

    // Throws std::out_of_range for an unknown name, so it is asked only after the tensor has been
    // found.
    const std::string& fileOf(const std::string& name) const { return where_.at(name).file; }

private:
    struct Place {
        const SafetensorsTensor* tensor = nullptr;
        std::string file;
    };
    std::map<std::string, Place> where_;
};

// Turns tensors, named relative to a prefix, into matrices and float vectors. It holds the source
// by reference and must not outlive it.
class Reader {
public:
    Reader(const TensorSource& source, std::string prefix) : source_(source), prefix_(std::move(prefix)) {}

    // A linear layer or embedding `module` of rows × columns: quantized when
    // its scales are in the file, by what its own tensors say: the bits from
    // the width of its words against its columns, the group size from its
    // scales. Conversions that quantize modules differently list them in the
    // configuration under spellings of their own; the tensors cannot differ
    // from what the module holds.
    WeightMatrix matrix(const std::string& module, std::int64_t rows, std::int64_t columns) const {
        const std::string path = prefix_ + module;
        if (source_.find(path + ".scales")) {
            const auto fault = [&](const std::string& name, const std::string& reason) {
                return LlmRuntimeError::invalidModelFile(source_.fileOf(name), "the tensor " + name + " " + reason);
            };
            // Words and scales both need one row per matrix row. Their column counts are left open
            // here, because the bit width and the group size are worked out from them.
            const auto rowsOf = [&](const std::string& name, const char* dtype) -> const SafetensorsTensor& {
                const auto& tensor = source_.require(name, {dtype});
                if (tensor.shape.size() != 2 || tensor.shape[0] != rows) {
                    throw fault(name,
                                "has the shape " + shapeText(tensor.shape) + ", expected " + std::to_string(rows) + " rows");
                }
                return tensor;
            };
            const auto& words = rowsOf(path + ".weight", "U32");
            const auto& scales = rowsOf(path + ".scales", "BF16");
            const auto& biases = source_.require(path + ".biases", {"BF16"}, scales.shape);
            // A row of 2048 columns stored in 256 words has 256 * 32 = 8192 bits, so 4 bits per
            // value; with 32 scales per row, each group covers 2048 / 32 = 64 values.
            const std::int64_t packed = words.shape[1] * 32, groups = scales.shape[1];
            const std::string weight = path + ".weight";
            // Both divisions below must come out even, or the derived bits and group size would be
            // rounded down and misread the row. Testing groups for zero first also keeps the last
            // remainder from dividing by zero.
            if (packed % columns != 0 || groups <= 0 || columns % groups != 0) {
                throw fault(weight,
                            "does not divide " + std::to_string(columns) + " columns into its words and groups");
            }
            const auto bits = int(packed / columns);
            const auto groupSize = int(columns / groups);
            if (bits != 4 && bits != 8) {
                throw fault(weight, "holds " + std::to_string(bits) + "-bit values, not 4 or 8");
            }
            // A group begins a word, as the kernels read them.
            if (groupSize * bits % 32 != 0) {
                // Groups of 4 values at 4 bits take 16 bits, half a word, and are refused; groups
                // of 8 fill one word exactly.
                throw fault(weight, "has groups of " + std::to_string(groupSize) + " that split words");
            }
            // The matrix is given pointers to the file's own bytes, not a copy, so the file has to
            // stay open while the matrix is in use.
            return WeightMatrix(math::QuantizedMatrix{
                reinterpret_cast<const std::uint32_t*>(words.data), reinterpret_cast<const std::uint16_t*>(scales.data),
                reinterpret_cast<const std::uint16_t*>(biases.data), std::size_t(rows), std::size_t(columns), bits,
                groupSize});
        }
        // Without scales the module is dense, and its stored shape must be exactly rows by
        // columns.
        const auto& weight = source_.require(path + ".weight", {"BF16", "F16", "F32"}, {rows, columns});
        return WeightMatrix(weight.data, denseType(weight.dtype), std::size_t(rows), std::size_t(columns));
    }

    // Converts a one-dimensional tensor of exactly this size into floats of its own, so the result
    // does not depend on the file afterwards. F32 values are read 4 bytes apart, the two
    // half-width kinds 2 bytes apart.
    std::vector<float> vector(const std::string& name, std::int64_t size) const {
        const auto& tensor = source_.require(prefix_ + name, {"BF16", "F16", "F32"}, {size});
        std::vector<float> values(static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (tensor.dtype == "F32") {
                values[i] = math::loadF32(tensor.data + 4 * i);
            } else {
                const auto bits = math::loadU16(tensor.data + 2 * i);
                values[i] = tensor.dtype == "BF16" ? math::bf16ToFloat(bits) : math::fp16ToFloat(bits);
            }
        }
        return values;
    }

private:
    // The last return stands for F32: the caller has already had every other dtype refused.
    static WeightMatrix::DenseType denseType(const std::string& dtype) {
        if (dtype == "BF16") return WeightMatrix::DenseType::bf16;
        if (dtype == "F16") return WeightMatrix::DenseType::fp16;
        return WeightMatrix::DenseType::fp32;
    }

    const TensorSource& source_;
    std::string prefix_;
};

}  // namespace

// Any tensor that fails its check throws out of here, so a caller gets a full set of weights or
// none. The name lookup is local and ends with this call, while the files it opened leave with the
// returned weights.
GemmaWeights GemmaWeights::load(const std::filesystem::path& folder, const GemmaConfig& config) {
    GemmaWeights weights;
    const TensorSource source(folder, weights.files);
    // The multimodal packages keep the text model under
    // "language_model.model."; a text-only one under "model.".
    std::string prefix = "language_model.model.";
    // The shorter prefix is taken only when its embedding exists and the longer one's does not.
    // With neither present the longer prefix stays, and the first matrix read below reports the
    // tensor as missing.
    if (!source.find(prefix + "embed_tokens.weight") && source.find("model.embed_tokens.weight")) prefix = "model.";
    const Reader read(source, prefix);
    const std::int64_t H = config.hiddenSize;
    const std::int64_t P = config.perLayerInputSize;
    const std::int64_t L = config.layerCount;
    weights.embedTokens = read.matrix("embed_tokens", config.vocabSize, H);
    // One row holds a token's vectors for all layers side by side: with 30 layers of 256 values
    // each, a row has 7680 columns.
    weights.embedTokensPerLayer = read.matrix("embed_tokens_per_layer", config.perLayerVocabSize, L * P);
    weights.perLayerModelProjection = read.matrix("per_layer_model_projection", L * P, H);
    weights.perLayerProjectionNorm = read.vector("per_layer_projection_norm.weight", P);
    weights.finalNorm = read.vector("norm.weight", H);
    for (int layer = 0; layer < config.layerCount; ++layer) {
        const std::string base = "layers." + std::to_string(layer) + ".";
        // Head size and feed-forward width are asked for layer by layer, since the configuration
        // may give layers different values.
        const std::int64_t d = config.layerHeadDim(layer);
        const std::int64_t width = config.layerIntermediateSize(layer);
        GemmaLayerWeights w;
        w.inputNorm = read.vector(base + "input_layernorm.weight", H);
        w.postAttentionNorm = read.vector(base + "post_attention_layernorm.weight", H);
        w.preFeedforwardNorm = read.vector(base + "pre_feedforward_layernorm.weight", H);
        w.postFeedforwardNorm = read.vector(base + "post_feedforward_layernorm.weight", H);
        w.postPerLayerInputNorm = read.vector(base + "post_per_layer_input_norm.weight", H);
        // Rows are a layer's outputs and columns its inputs: 8 heads of 256 give 2048 rows over
        // the hidden size. The output projection below goes the other way and swaps the two.
        w.query = read.matrix(base + "self_attn.q_proj", config.headCount * d, H);
        w.queryNorm = read.vector(base + "self_attn.q_norm.weight", d);
        // From the first shared layer on, the key and value matrices and the key norm are not
        // looked up and keep their default, empty state. Code that walks all matrices has to cope
        // with these empty ones.
        if (layer < config.firstSharedLayer()) {
            w.key = read.matrix(base + "self_attn.k_proj", config.kvHeadCount * d, H);
            w.value = read.matrix(base + "self_attn.v_proj", config.kvHeadCount * d, H);
            w.keyNorm = read.vector(base + "self_attn.k_norm.weight", d);
        }
        w.output = read.matrix(base + "self_attn.o_proj", H, config.headCount * d);
        w.gate = read.matrix(base + "mlp.gate_proj", width, H);
        w.up = read.matrix(base + "mlp.up_proj", width, H);
        w.down = read.matrix(base + "mlp.down_proj", H, width);
        w.perLayerInputGate = read.matrix(base + "per_layer_input_gate", P, H);
        w.perLayerProjection = read.matrix(base + "per_layer_projection", H, P);
        // The scalar is stored as a tensor of one element; the size check makes taking element 0
        // valid.
        w.layerScalar = read.vector(base + "layer_scalar", 1)[0];
        weights.layers.push_back(std::move(w));
    }
    return weights;
}

namespace {

// The matrices a decoded token reads whole (const or not as the weights).
template <class Weights>
auto wholeRead(Weights& weights) {
    // The element type follows the constness of the argument, so one list serves both counting and
    // relocating. The pointers lead into the layers vector, which must not grow while the list is
    // in use. The per-layer embedding table is left out.
    std::vector<decltype(&weights.embedTokens)> matrices{&weights.embedTokens, &weights.perLayerModelProjection};
    for (auto& layer : weights.layers) {
        for (auto* matrix : {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down,
                             &layer.perLayerInputGate, &layer.perLayerProjection}) {
            matrices.push_back(matrix);
        }
    }
    return matrices;
}

// Memory the copy leaves the rest of the system at the least: the sessions'
// caches and scratch, and the programs beside this one.
std::size_t headroom() {
    // With 32 GiB of physical memory this is 4 GiB; with 4 GiB an eighth would be half a GiB, so
    // the floor of 1 GiB applies.
    return std::max<std::size_t>(std::size_t(1) << 30, std::size_t(Files::physicalMemory() / 8));
}

// Where the mapped file's pages are large for at least this share of the
// bytes, a copy would gain nothing worth its memory.
constexpr double enoughLargePages = 0.9;

}  // namespace

// Counts the bytes as stored, without the padding that a copy adds between ranges.
std::size_t GemmaWeights::wholeReadBytes() const {
    std::size_t total = 0;
    for (const WeightMatrix* matrix : wholeRead(*this)) {
        for (const auto& range : matrix->storage()) total += range.size();
    }
    return total;
}

// Works on loaded weights and leaves them usable on every path: each early return keeps the
// matrices on the mapped file or puts them back there. Nothing else may read the matrices while
// this runs, as they are redirected before their bytes arrive.
void GemmaWeights::place(WeightPlacement placement, math::ThreadPool& pool) {
    // Stands before the first return, so the table read by rows gets its advice under every
    // placement.
    for (const auto& range : embedTokensPerLayer.storage()) paging::adviseRowAccess(range);
    const auto matrices = wholeRead(*this);
    const std::size_t total = wholeReadBytes();
    if (placement == WeightPlacement::mappedFile) return;
    if (placement == WeightPlacement::automatic) {
        for (const WeightMatrix* matrix : matrices) {
            // The ranges are populated before the large pages are counted below, so that the count
            // is taken on memory already brought in.
            for (const auto& range : matrix->storage()) paging::populate(range);
        }
        std::size_t large = 0;
        for (const auto& file : files) large += file->largePageBytes();
        // Any one of these keeps the mapped file: enough large pages already, none to be had, or
        // too little memory to spare. For 10 GB of matrices, 9 GB in large pages is enough to skip
        // the copy.
        if (double(large) >= enoughLargePages * double(total) || !paging::largePagesAvailable() ||
            paging::availableMemory() < total + headroom()) {
            return;
        }
    }
    // Each range starts a 64-byte line of the copy, as the kernels' loads
    // want them.
    std::size_t size = 0;
    // Rounds each range up to a multiple of 64: 100 bytes take 128, and 128 stay 128. The loop
    // that assigns offsets must round the same way, or the ranges would overrun the buffer.
    for (const WeightMatrix* matrix : matrices) {
        for (const auto& range : matrix->storage()) size += (range.size() + 63) / 64 * 64;
    }
    auto buffer = LargePageBuffer::allocate(size);
    // Failing to get the buffer is not an error, even when a copy was asked for: the matrices have
    // not been touched yet and go on reading the file.
    if (!buffer) return;
    struct Move {
        const std::byte* from;
        std::byte* to;
        std::size_t bytes;
    };
    std::vector<Move> moves;
    std::vector<WeightMatrix> originals;
    std::size_t at = 0;
    // Only plans the copy and redirects the matrices; the bytes follow later. The new addresses
    // are listed in the order in which the matrix gives its storage ranges, which is how they are
    // matched up again.
    for (WeightMatrix* matrix : matrices) {
        std::vector<const std::byte*> copies;
        for (const auto& range : matrix->storage()) {
            moves.push_back({range.data(), buffer->data() + at, range.size()});
            copies.push_back(buffer->data() + at);
            at += (range.size() + 63) / 64 * 64;
        }
        // Pushed for empty matrices too, so that the index of an original equals that of its
        // matrix when they are restored.
        originals.push_back(*matrix);
        // The empty key and value matrices of shared layers have no ranges and nothing to
        // relocate.
        if (!copies.empty()) *matrix = matrix->relocated(copies);
    }
    // The threads copy pieces of a few megabytes as they come free: the
    // kernel clears each new large page for the thread that touches it.
    constexpr std::size_t piece = std::size_t(4) << 20;
    std::vector<Move> pieces;
    for (const Move& move : moves) {
        // A range of 10 MiB becomes pieces of 4, 4 and 2 MiB; an empty range gives none.
        for (std::size_t offset = 0; offset < move.bytes; offset += piece) {
            pieces.push_back({move.from + offset, move.to + offset, std::min(piece, move.bytes - offset)});
        }
    }
    std::atomic<std::size_t> next{0};
    // The body ignores the range it is handed and draws indices from the shared counter until they
    // run out. Each index goes to one thread, so no two write the same bytes, and a faster thread
    // simply takes more pieces. The code after this needs every piece copied when the call
    // returns.
    pool.parallelFor(pool.threads(), [&](std::size_t, std::size_t) {
        for (std::size_t i = next.fetch_add(1); i < pieces.size(); i = next.fetch_add(1)) {
            std::memcpy(pieces[i].to, pieces[i].from, pieces[i].bytes);
        }
    });
    // A copy the kernel gave small pages (its memory too broken up for
    // large ones) is no faster than the file.
    if (placement == WeightPlacement::automatic &&
        double(paging::largePageBytes({buffer->data(), buffer->size()})) < enoughLargePages * double(size)) {
        // Points the matrices back at the file before the buffer is freed on return. An explicitly
        // requested copy skips this test and is kept whatever pages it got.
        for (std::size_t i = 0; i < matrices.size(); ++i) *matrices[i] = originals[i];
        return;
    }
    // Comes after the last point where the originals could be restored. Only the moved ranges are
    // released; the per-layer embedding table is still read from the file.
    for (const Move& move : moves) paging::release({move.from, move.bytes});
    // Moving the owner leaves the buffer at its address, so the relocated matrices stay valid for
    // as long as this member holds it.
    copy = std::move(buffer);
}

// Stops at the first file that reports a change; with no files loaded it gives true.
bool GemmaWeights::unchanged() const {
    for (const auto& file : files) {
        if (!file->unchanged()) return false;
    }
    return true;
}

}  // namespace tovira
