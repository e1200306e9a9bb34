/*
 * Runs the local runtime against a model folder written to disk, with either a scripted backend or
 * one that has no model to offer. Each test loads through the shared tokenizer loader, then checks
 * the prepared prompt, the streamed answer, the calls the backend noted or the error that came
 * out. The folder is filled before loadModel, and tests that need other files change it first.
 * GoogleTest builds a new fixture object per test, so such changes stay within one test.
 */
#include "llm/local_llm_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/scripted_language_model.h"
#include "llm/library_tokenizer_loader.h"
#include "llm/unavailable_language_model_backend.h"
#include "platform/llm_runtime_error.h"
#include "platform/tokenizer_error.h"
#include "support/temp_dir.h"
#include "support/tokenizer_fixture.h"

namespace tovira {
namespace {

constexpr std::size_t vocabularySize = 1000;

class LocalLlmRuntimeTest : public ::testing::Test {
protected:
    LocalLlmRuntimeTest() {
        fixture_.write(dir_.path());
        dir_.write("chat_template.jinja",
                   "{{ bos_token }}{% for m in messages %}<start_of_turn>{{ m.role }}\n{{ m.content }}<end_of_turn>\n"
                   "{% endfor %}<start_of_turn>model\n{% if enable_thinking %}<think>{% endif %}");
    }

    TokenId id(const std::string& token) const { return fixture_.id(token); }

    // Drains the stream until next() gives an empty optional, joining the text pieces in order.
    // The completion is written only when such an event arrives; otherwise the caller's value
    // stays as it was.
    static std::string answer(GenerationStream& stream, GenerationCompletion& completion) {
        std::string text;
        while (auto event = stream.next()) {
            if (const auto* piece = std::get_if<std::string>(&*event)) {
                text += *piece;
            } else {
                // Anything that is not text must be a completion, since std::get throws on another
                // alternative.
                completion = std::get<GenerationCompletion>(*event);
            }
        }
        return text;
    }

    testing::TokenizerFixture fixture_ = testing::TokenizerFixture::gemmaStyle();
    testing::TempDir dir_;
    testing::LibraryTokenizerLoader tokenizers_;
};

TEST_F(LocalLlmRuntimeTest, FailsToLoadAModelNoBackendRunsBeforeReadingItsTokenizer) {
    UnavailableLanguageModelBackend backend;
    LocalLlmRuntime runtime(backend);
    try {
        runtime.loadModel(dir_.path(), tokenizers_);
        FAIL() << "expected the load to fail";
    } catch (const LlmRuntimeError& error) {
        EXPECT_EQ(error.kind(), LlmRuntimeError::Case::modelUnavailable);
        EXPECT_FALSE(error.description().empty());
    }
    // The folder holds a tokenizer, and load() notes a folder before reading it, so an empty list
    // shows the runtime gave up before asking for one.
    EXPECT_TRUE(tokenizers_.folders().empty());
    // The cache calls must still work after a failed load, and the limit must reach the backend
    // without a model.
    runtime.setCacheLimit(33554432);
    runtime.clearCache();
    EXPECT_EQ(backend.cacheLimit(), 33554432);
}

TEST_F(LocalLlmRuntimeTest, PreparesThePromptWithTheChatTemplateAndItsVariables) {
    ScriptedLanguageModelBackend backend(ScriptedLanguageModel::answering({}, id("<eos>"), vocabularySize));
    LocalLlmRuntime runtime(backend);
    const auto model = runtime.loadModel(dir_.path(), tokenizers_);
    // Checked before the expected ids are worked out below, because that load adds a second entry
    // to the list.
    EXPECT_EQ(tokenizers_.folders(), std::vector<std::filesystem::path>{dir_.path()});
    // With enable_thinking false the template leaves out <think>, so the expected prompt ends
    // right after "model" and its newline.
    const ChatInput input{{{"system", "Be brief."}, {"user", "Hello world"}}, {{"enable_thinking", Json(false)}}};
    // The template's text already spells out <bos>, so it is encoded with special set to false.
    const auto expected = tokenizers_.load(dir_.path())->encode(
        "<bos><start_of_turn>system\nBe brief.<end_of_turn>\n<start_of_turn>user\nHello world<end_of_turn>\n"
        "<start_of_turn>model\n",
        false);
    EXPECT_EQ(model->prepare(input), expected);
}

TEST_F(LocalLlmRuntimeTest, EndsAtTheEndTokensTheModelFolderNames) {
    // Written before the loop because each case loads the folder anew. The end tokens are given as
    // a list here, id 1 and that of <end_of_turn>.
    dir_.write("generation_config.json", R"({"bos_token_id": 2, "eos_token_id": [1, )" +
                                             std::to_string(id("<end_of_turn>")) + "]}");
    struct Case {
        const char* name;
        std::string end;
    };
    const std::vector<Case> cases = {{"from generation_config.json", "<end_of_turn>"}, {"the tokenizer's own", "<eos>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLanguageModelBackend backend(
            ScriptedLanguageModel::answering({id("Hello"), id(c.end), id("!")}, id("<pad>"), vocabularySize));
        LocalLlmRuntime runtime(backend);
        const auto model = runtime.loadModel(dir_.path(), tokenizers_);
        GenerationCompletion completion;
        EXPECT_EQ(answer(*model->generate({id("<bos>")}, {}, {}), completion), "Hello");
        EXPECT_EQ(completion.stopReason, GenerationStopReason::stop);
    }
}

TEST_F(LocalLlmRuntimeTest, HandsTheCacheSettingsToTheBackend) {
    ScriptedLanguageModelBackend backend(ScriptedLanguageModel::answering({id("Hello")}, id("<eos>"), vocabularySize));
    LocalLlmRuntime runtime(backend);
    // Set before the load because the order of the backend's calls is compared below: limit, load,
    // clear.
    runtime.setCacheLimit(33554432);
    const auto model = runtime.loadModel(dir_.path(), tokenizers_);
    GenerationCompletion completion;
    answer(*model->generate({id("<bos>")}, {.maxTokens = 440, .maxKVSize = 505, .kvGroupSize = 64}, {}), completion);
    runtime.clearCache();
    // The generation has to run first, as at(0) throws when no session was opened. The 505 and 64
    // arrive as given, the middle setting was never given and stays empty, and maxTokens has no
    // place among the cache options.
    EXPECT_EQ(backend.model().sessions().at(0).cache, (KeyValueCacheOptions{505, std::nullopt, 64}));
    EXPECT_EQ(backend.calls(),
              (std::vector<std::string>{"cacheLimit 33554432", "load " + dir_.path().string(), "clearCache"}));
}

TEST_F(LocalLlmRuntimeTest, PassesLoadFailuresOn) {
    ScriptedLanguageModelBackend backend(ScriptedLanguageModel::answering({}, 0, vocabularySize));
    LocalLlmRuntime runtime(backend);

    dir_.write("generation_config.json", "{not json");
    try {
        runtime.loadModel(dir_.path(), tokenizers_);
        // Unlike FAIL(), this does not return, so the second half runs even if the first load
        // wrongly succeeds.
        ADD_FAILURE() << "expected a broken configuration to fail";
    } catch (const LlmRuntimeError& error) {
        EXPECT_EQ(error.kind(), LlmRuntimeError::Case::invalidModelFile);
        EXPECT_EQ(error.file(), "generation_config.json");
    }

    // The broken generation_config.json is still in place, so this also fixes the order of
    // failures: with both files bad, the tokenizer's error must come out. An LlmRuntimeError would
    // pass the catch below and fail the test.
    std::filesystem::remove(dir_ / "tokenizer.json");
    try {
        runtime.loadModel(dir_.path(), tokenizers_);
        ADD_FAILURE() << "expected the tokenizer's failure";
    } catch (const TokenizerError& error) {
        EXPECT_EQ(error.kind(), TokenizerError::Case::missingFile);
    }
}

}  // namespace
}  // namespace tovira
