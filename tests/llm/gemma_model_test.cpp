#include "llm/gemma_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "llm/gemma_language_model_backend.h"
#include "llm/rotary_embedding.h"
#include "llm/safetensors_file.h"
#include "platform/llm_runtime_error.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

const std::filesystem::path fixtures = TOVIRA_GEMMA_FIXTURES;

struct ReferencePrompt {
    std::vector<TokenId> tokens;
    std::vector<std::vector<double>> logits;  // one row a position
};

std::vector<ReferencePrompt> reference(const std::string& file) {
    const Json json = parseJson(testing::TempDir::read(fixtures / file));
    std::vector<ReferencePrompt> prompts;
    for (const Json& prompt : json.find("prompts")->asArray()) {
        ReferencePrompt entry;
        for (const Json& token : prompt.find("tokens")->asArray()) entry.tokens.push_back(TokenId(token.asInt()));
        for (const Json& row : prompt.find("logits")->asArray()) {
            std::vector<double> values;
            for (const Json& value : row.asArray()) values.push_back(value.asDouble());
            entry.logits.push_back(std::move(values));
        }
        prompts.push_back(std::move(entry));
    }
    return prompts;
}

// The largest difference over the largest reference logit.
double relativeError(const std::vector<float>& actual, const std::vector<double>& expected) {
    double difference = 0, scale = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference = std::max(difference, std::abs(double(actual.at(i)) - expected[i]));
        scale = std::max(scale, std::abs(expected[i]));
    }
    return difference / scale;
}

// The products take the activations rounded on a scale of their own for
// every 64 values: to 16-bit integers for chunks of prompt tokens, to two
// 8-bit digits for single tokens (within 2^-16 and 2^-15 of each block's
// largest value, finer than the bf16 activations of the runtime the packages
// are made for). Through six layers that leaves 1e-4 to 3e-4 of the
// largest logit over the fixture tool's seeds (with products in floats,
// about 1e-6). A fault of the model's shape (a mask edge one position off)
// gives errors above 0.4.
constexpr double tolerance = 1e-3;

class GemmaModelTest : public ::testing::Test {
protected:
    // Chunks of five tokens, so that prompts cross chunk boundaries, with a
    // sliding window of eight in the model.
    GemmaLanguageModelBackend backend_{{.threads = 2, .prefillChunk = 5}};
};

TEST_F(GemmaModelTest, PrefillMatchesTheReferenceAtEveryPosition) {
    const auto model = backend_.load(fixtures / "tiny");
    for (const auto& prompt : reference("reference.json")) {
        for (std::size_t length = 1; length <= prompt.tokens.size(); ++length) {
            const auto session = model->startSession({});
            const auto logits = session->forward(std::span(prompt.tokens).first(length));
            ASSERT_EQ(logits.size(), prompt.logits[length - 1].size());
            EXPECT_LT(relativeError(logits, prompt.logits[length - 1]), tolerance) << "at position " << length - 1;
        }
    }
}

TEST_F(GemmaModelTest, DecodingAfterAPrefillMatchesTheReferenceAtEveryPosition) {
    const auto model = backend_.load(fixtures / "tiny");
    const auto prompt = reference("reference.json").front();
    // A cache bound below the prompt's length makes the full layers' cache
    // grow on the way.
    for (const std::size_t prefill : {std::size_t(1), std::size_t(7), std::size_t(12)}) {
        const auto session = model->startSession({.maxSize = 4});
        auto logits = session->forward(std::span(prompt.tokens).first(prefill));
        EXPECT_LT(relativeError(logits, prompt.logits[prefill - 1]), tolerance);
        for (std::size_t position = prefill; position < prompt.tokens.size(); ++position) {
            logits = session->forward(std::span(prompt.tokens).subspan(position, 1));
            EXPECT_LT(relativeError(logits, prompt.logits[position]), tolerance)
                << "prefill " << prefill << ", position " << position;
        }
    }
}

// Chunks wide enough that the attention takes its keys in several blocks
// and leaves out the blocks a task's rows may not see: later than all of
// them, or behind every one's sliding window; then tokens decoded after,
// on enough threads that a key head's blocks are shared out among several
// and their softmaxes joined.
TEST_F(GemmaModelTest, ALongPromptInWideChunksMatchesTheReference) {
    const auto prompt = reference("long-reference.json").front();
    for (const std::size_t threads : {2, 5}) {
        GemmaLanguageModelBackend backend{{.threads = threads, .prefillChunk = 256}};
        const auto model = backend.load(fixtures / "tiny");
        const std::size_t prefill = 290;
        const auto session = model->startSession({});
        auto logits = session->forward(std::span(prompt.tokens).first(prefill));
        EXPECT_LT(relativeError(logits, prompt.logits[prefill - 1]), tolerance) << threads << " threads";
        for (std::size_t position = prefill; position < prompt.tokens.size(); ++position) {
            logits = session->forward(std::span(prompt.tokens).subspan(position, 1));
            EXPECT_LT(relativeError(logits, prompt.logits[position]), tolerance)
                << threads << " threads, position " << position;
        }
    }
}

TEST_F(GemmaModelTest, ReadsADensePerLayerProjection) {
    const auto model = backend_.load(fixtures / "dense");
    const auto prompt = reference("dense-reference.json").front();
    const auto session = model->startSession({});
    EXPECT_LT(relativeError(session->forward(prompt.tokens), prompt.logits.back()), tolerance);
    EXPECT_LT(relativeError(model->startSession({})->forward(std::span(prompt.tokens).first(1)), prompt.logits.front()),
              tolerance);
}

// Packages with exactly the tensors the published ones list (text weights
// under "language_model.model.", shared layers without keys and values of
// their own, quantized embeddings, and the audio and vision towers) load and
// run; the towers are never read.
TEST_F(GemmaModelTest, ReadsThePublishedPackagesTensorLists) {
    for (const auto& [folder, firstShared] : {std::pair{"listed-e2b", 15}, std::pair{"listed-e4b", 24}}) {
        SCOPED_TRACE(folder);
        const auto model = backend_.load(fixtures / folder);
        EXPECT_EQ(dynamic_cast<const GemmaModel&>(*model).config().firstSharedLayer(), firstShared);
        const std::vector<TokenId> tokens{2, 40, 41, 42, 300};
        const auto logits = model->startSession({})->forward(tokens);
        ASSERT_EQ(logits.size(), 512u);
        for (const float logit : logits) ASSERT_TRUE(std::isfinite(logit));
    }
}

// Each matrix is read as its tensors have it: an 8-bit embedding in groups
// of 32 and an unquantized projection beside the 4-bit rest, as the
// configuration's per-module entries say (the reference reads those), and an
// entry for a tower module of a width this runtime does not read.
TEST_F(GemmaModelTest, ReadsModulesQuantizedTheirOwnWay) {
    const auto model = backend_.load(fixtures / "mixed");
    const auto prompt = reference("mixed-reference.json").front();
    for (const std::size_t length : {std::size_t(1), prompt.tokens.size()}) {
        const auto logits = model->startSession({})->forward(std::span(prompt.tokens).first(length));
        EXPECT_LT(relativeError(logits, prompt.logits[length - 1]), tolerance) << length;
    }
}

// The weights copied into large pages are the weights of the file: every
// kind of matrix (4-bit, 8-bit in groups of 32, unquantized) gives the same
// logits from the copy as from the mapped file, bit for bit, for a prompt
// and for tokens decoded after it. A matrix left pointing into the file
// pages the copy gave back, or at another matrix's copy, shows here.
TEST_F(GemmaModelTest, WeightsCopiedIntoLargePagesGiveTheLogitsOfTheMappedFile) {
    for (const char* folder : {"tiny", "dense", "mixed"}) {
        SCOPED_TRACE(folder);
        std::vector<std::vector<float>> logits[2];
        for (const auto placement : {WeightPlacement::mappedFile, WeightPlacement::largePageCopy}) {
            GemmaLanguageModelBackend backend{{.threads = 2, .prefillChunk = 5, .placement = placement}};
            const auto model = backend.load(fixtures / folder);
            const auto& weights = dynamic_cast<const GemmaModel&>(*model).weights();
            EXPECT_EQ(weights.copied(), placement == WeightPlacement::largePageCopy);
            const auto session = model->startSession({});
            auto& out = logits[placement == WeightPlacement::largePageCopy];
            out.push_back(session->forward(std::vector<TokenId>{2, 40, 41, 42, 43, 44, 45}));
            for (const TokenId token : {50, 51, 52}) out.push_back(session->forward(std::vector<TokenId>{token}));
        }
        EXPECT_EQ(logits[1], logits[0]);
    }
}

TEST_F(GemmaModelTest, ReadsTheNestedTextConfiguration) {
    const auto model = backend_.load(fixtures / "tiny");
    const auto& config = dynamic_cast<const GemmaModel&>(*model).config();
    EXPECT_EQ(config.hiddenSize, 128);
    EXPECT_EQ(config.firstSharedLayer(), 4);
    EXPECT_EQ(config.kvSourceLayer(4), 3);
    EXPECT_EQ(config.kvSourceLayer(5), 2);
    EXPECT_EQ(config.layerIntermediateSize(3), 256);
    EXPECT_EQ(config.layerIntermediateSize(4), 512);
    EXPECT_EQ(config.fullRotatedPairs(), 8);
    EXPECT_EQ(config.finalLogitSoftcap, 30.0);
}

TEST_F(GemmaModelTest, ATokenBeyondTheVocabularyFailsTheCall) {
    const auto model = backend_.load(fixtures / "tiny");
    const std::vector<TokenId> tokens{2, 512};
    EXPECT_THROW(model->startSession({})->forward(tokens), LlmRuntimeError);
}

TEST_F(GemmaModelTest, AFolderRemovedDuringAGenerationEndsItWithAnError) {
    testing::TempDir dir;
    const auto folder = dir / "model";
    std::filesystem::copy(fixtures / "tiny", folder);
    const auto model = backend_.load(folder);
    const auto session = model->startSession({});
    const std::vector<TokenId> tokens{2, 40, 41};
    EXPECT_EQ(session->forward(tokens).size(), 512u);
    std::filesystem::remove_all(folder);
    try {
        session->forward(std::span(tokens).first(1));
        FAIL() << "expected the call to fail";
    } catch (const LlmRuntimeError& error) {
        EXPECT_EQ(error.kind(), LlmRuntimeError::Case::invalidModelFile);
    }
}

TEST_F(GemmaModelTest, KeepsFreedBuffersUpToTheCacheLimitUntilCleared) {
    const auto model = backend_.load(fixtures / "tiny");
    backend_.setCacheLimit(32 << 20);
    const std::vector<TokenId> tokens{2, 40, 41, 42, 43, 44, 45};
    const auto first = model->startSession({.maxSize = 16})->forward(tokens);
    EXPECT_GT(backend_.cachedBytes(), 0);
    EXPECT_LE(backend_.cachedBytes(), 32 << 20);
    // Kept buffers serve the next generation the same as fresh ones.
    const auto again = model->startSession({.maxSize = 16})->forward(tokens);
    EXPECT_EQ(again, first);
    backend_.clearCache();
    EXPECT_EQ(backend_.cachedBytes(), 0);
    backend_.setCacheLimit(0);
    model->startSession({})->forward(tokens);
    EXPECT_EQ(backend_.cachedBytes(), 0);
}

// Bad folders: every one fails to load with LlmRuntimeError naming the fault.
struct BadFolder {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
    LlmRuntimeError::Case kind;
    const char* file;
    const char* detail;
};

void replaceInFile(const std::filesystem::path& file, const std::string& from, const std::string& to) {
    std::string text = testing::TempDir::read(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

TEST_F(GemmaModelTest, ABadModelFolderFailsToLoadWithAClearError) {
    const std::vector<BadFolder> cases = {
        {"truncated", [](const auto& f) { std::filesystem::resize_file(f / "model.safetensors", 300000); },
         LlmRuntimeError::Case::invalidModelFile, "model.safetensors", "outside the file"},
        {"shorter than its header",
         [](const auto& f) { std::filesystem::resize_file(f / "model.safetensors", 5); },
         LlmRuntimeError::Case::invalidModelFile, "model.safetensors", "shorter than"},
        {"not safetensors",
         [](const auto& f) { std::ofstream(f / "model.safetensors", std::ios::trunc) << "{\"not\": \"a model\"}"; },
         LlmRuntimeError::Case::invalidModelFile, "model.safetensors", "header length"},
        {"header not JSON",
         [](const auto& f) { replaceInFile(f / "model.safetensors", "{\"__metadata__\"", "[\"__metadata__\""); },
         LlmRuntimeError::Case::invalidModelFile, "model.safetensors", "not JSON"},
        {"unknown model type", [](const auto& f) { replaceInFile(f / "config.json", "\"gemma4\"", "\"llama\""); },
         LlmRuntimeError::Case::invalidModelFile, "config.json", "model_type llama"},
        {"no config", [](const auto& f) { std::filesystem::remove(f / "config.json"); },
         LlmRuntimeError::Case::modelUnavailable, "", "no model"},
        {"weights gone", [](const auto& f) { std::filesystem::remove(f / "model.safetensors"); },
         LlmRuntimeError::Case::invalidModelFile, "model.safetensors", "cannot open"},
        // A pipe in a file's place is refused at once, never waited on.
        {"config a pipe",
         [](const auto& f) {
             std::filesystem::remove(f / "config.json");
             ::mkfifo((f / "config.json").c_str(), 0600);
         },
         LlmRuntimeError::Case::modelUnavailable, "", "no model"},
        {"weights a pipe",
         [](const auto& f) {
             std::filesystem::remove(f / "model.safetensors");
             ::mkfifo((f / "model.safetensors").c_str(), 0600);
         },
         LlmRuntimeError::Case::invalidModelFile, "model.safetensors", "not a regular file"},
        {"index outside the folder",
         [](const auto& f) {
             replaceInFile(f / "model.safetensors.index.json", "\"model.safetensors\"", "\"../model.safetensors\"");
         },
         LlmRuntimeError::Case::invalidModelFile, "model.safetensors.index.json", "outside the model folder"},
    };
    for (const auto& bad : cases) {
        testing::TempDir dir;
        const auto folder = dir / "model";
        std::filesystem::copy(fixtures / "tiny", folder);
        bad.damage(folder);
        try {
            backend_.load(folder);
            ADD_FAILURE() << bad.name << ": expected the load to fail";
        } catch (const LlmRuntimeError& error) {
            EXPECT_EQ(error.kind(), bad.kind) << bad.name;
            EXPECT_EQ(error.file(), bad.file) << bad.name;
            EXPECT_NE(error.detail().find(bad.detail), std::string::npos) << bad.name << ": " << error.what();
            EXPECT_FALSE(error.description().empty());
        }
    }
}

TEST_F(GemmaModelTest, AMissingOrMisshapenTensorIsNamed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing", "the tensor language_model.model.layers.3.self_attn.k_norm.weight is missing"},
        {"misshapen", "the tensor language_model.model.layers.5.mlp.down_proj.scales has the shape [127, 8], expected "
                      "128 rows"},
    };
    for (const auto& [folder, detail] : cases) {
        try {
            backend_.load(fixtures / folder);
            ADD_FAILURE() << folder << ": expected the load to fail";
        } catch (const LlmRuntimeError& error) {
            EXPECT_EQ(error.kind(), LlmRuntimeError::Case::invalidModelFile);
            EXPECT_EQ(error.detail(), detail);
        }
    }
}

// A package's file holds tensors the text model never reads, in whatever
// element type the format has; the file opens with all of them.
TEST(SafetensorsFileTest, OpensTensorsOfEveryElementTypeOfTheFormat) {
    const std::vector<std::pair<std::string, std::size_t>> types = {
        {"F64", 8}, {"I64", 8}, {"U64", 8}, {"F32", 4}, {"I32", 4}, {"U32", 4}, {"BF16", 2}, {"F16", 2},
        {"I16", 2}, {"U16", 2}, {"I8", 1}, {"U8", 1}, {"BOOL", 1}, {"F8_E4M3", 1}, {"F8_E5M2", 1}};
    Json header = Json::object();
    std::size_t offset = 0;
    for (const auto& [type, size] : types) {
        header.set("t_" + type, Json::object()
                                    .set("dtype", type)
                                    .set("shape", Json(Json::Array{Json(3)}))
                                    .set("data_offsets", Json(Json::Array{Json(std::int64_t(offset)),
                                                                          Json(std::int64_t(offset + 3 * size))})));
        offset += 3 * size;
    }
    const std::string text = writeJson(header);
    std::string bytes(8, '\0');
    const std::uint64_t length = text.size();
    std::memcpy(bytes.data(), &length, 8);
    bytes += text + std::string(offset, '\x01');
    testing::TempDir dir;
    const auto file = dir.write("model.safetensors", bytes);
    const auto opened = SafetensorsFile::open(file);
    for (const auto& [type, size] : types) {
        const auto* tensor = opened->find("t_" + type);
        ASSERT_NE(tensor, nullptr) << type;
        EXPECT_EQ(tensor->bytes, 3 * size) << type;
    }
    // A name the format does not have is still refused.
    bytes.replace(bytes.find("\"I64\""), 5, "\"Q64\"");
    EXPECT_THROW(SafetensorsFile::open(dir.write("model.safetensors", bytes)), LlmRuntimeError);
}

TEST(RotaryEmbeddingTest, RotatesPairsHalfAHeadApart) {
    struct Case {
        RotaryEmbedding rope;
        std::size_t position;
        std::vector<float> input, expected;
    };
    const double c1 = std::cos(1.0), s1 = std::sin(1.0), c2 = std::cos(2.0), s2 = std::sin(2.0);
    const double slow = 2.0 * std::pow(10000.0, -0.5);
    const std::vector<Case> cases = {
        // Every pair turns: (0, 2) at f = 1, (1, 3) at f = 10000^(-2/4).
        {RotaryEmbedding::full(4, 10000), 1, {1, 0, 0, 0}, {float(c1), 0, float(s1), 0}},
        {RotaryEmbedding::full(4, 10000), 2, {0, 1, 0, 0}, {0, float(std::cos(slow)), 0, float(std::sin(slow))}},
        {RotaryEmbedding::full(4, 10000), 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
        // Proportional: only the first pair (0, 4) of eight dims turns.
        {RotaryEmbedding::proportional(8, 1, 1e6), 2, {1, 1, 1, 1, 0, 0, 0, 0},
         {float(c2), 1, 1, 1, float(s2), 0, 0, 0}},
        {RotaryEmbedding::proportional(8, 1, 1e6), 2, {0, 0, 0, 0, 1, 1, 1, 1},
         {float(-s2), 0, 0, 0, float(c2), 1, 1, 1}},
    };
    for (const auto& test : cases) {
        auto values = test.input;
        test.rope.apply(values.data(), test.position);
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], test.expected[i], 1e-6) << i;
    }
    // The exponent is over the whole head: pair j of 512 dims at 1e6^(-2j/512).
    const auto proportional = RotaryEmbedding::proportional(512, 64, 1e6);
    EXPECT_NEAR(proportional.frequencies()[63], std::pow(1e6, -126.0 / 512), 1e-12);
    EXPECT_EQ(proportional.frequencies()[64], 0.0);
}

TEST(SlidingWindowTest, SeesTheLastWindowOfKeysAndNoLaterOnes) {
    struct Case {
        std::size_t query, key;
        bool allowed;
    };
    for (const auto& test : std::vector<Case>{{10, 3, true}, {10, 2, false}, {10, 10, true}, {3, 4, false},
                                              {7, 0, true}, {8, 0, false}, {0, 0, true}}) {
        EXPECT_EQ(slidingWindowAllows(test.query, test.key, 8), test.allowed) << test.query << " " << test.key;
    }
}

}  // namespace
}  // namespace tovira
