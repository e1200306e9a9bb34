#include "support/forced_answer_backend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "llm/bpe_tokenizer.h"
#include "llm/gemma_language_model_backend.h"
#include "llm/local_llm_runtime.h"
#include "llm/library_tokenizer_loader.h"

namespace tovira {
namespace {

const std::filesystem::path tinyModel = std::filesystem::path(TOVIRA_GEMMA_FIXTURES) / "tiny";

// The tiny random model, whose own greedy answers are noise, answers each
// prompt with the script's text through the real runtime: the whole text
// and only it, every token of it a forward pass, and the script is shown
// the prompt the runtime prepared.
TEST(ForcedAnswerBackendTest, TheRuntimeAnswersEachPromptWithTheScriptedText) {
    const auto tokenizer = BpeTokenizer::load(tinyModel, true);
    const TokenId end = *tokenizer->tokenToId("<end_of_turn>");
    std::vector<std::vector<TokenId>> prompts;
    GemmaLanguageModelBackend gemma({.threads = 2});
    testing::ForcedAnswerBackend backend(gemma, [&](std::span<const TokenId> prompt) {
        prompts.emplace_back(prompt.begin(), prompt.end());
        std::vector<TokenId> answer =
            tokenizer->encode(prompts.size() == 1 ? "Домовленості: немає" : "we agreed (0:24)", false);
        answer.push_back(end);
        return answer;
    });
    LocalLlmRuntime runtime(backend);
    const testing::LibraryTokenizerLoader loader;
    const auto model = runtime.loadModel(tinyModel, loader);

    for (const std::string expected : {"Домовленості: немає", "we agreed (0:24)"}) {
        const std::vector<TokenId> prompt = model->prepare({{{"user", "Частина розмови 0:00–5:00"}}, {}});
        // A repetition penalty over the answer's own tokens does not change the choice.
        const auto stream = model->generate(prompt, {.maxTokens = 440, .repetitionPenalty = 1.05f}, {});
        std::string text;
        GenerationCompletion completion;
        while (const auto event = stream->next()) {
            if (const auto* piece = std::get_if<std::string>(&*event)) {
                text += *piece;
            } else {
                completion = std::get<GenerationCompletion>(*event);
            }
        }
        EXPECT_EQ(text, expected);
        EXPECT_EQ(completion.stopReason, GenerationStopReason::stop);
        EXPECT_EQ(completion.generationTokenCount, tokenizer->encode(expected, false).size());
        EXPECT_EQ(prompts.back(), prompt);
    }
    EXPECT_EQ(prompts.size(), 2u);
}

// An answer longer than the budget is cut where the runtime stops asking.
TEST(ForcedAnswerBackendTest, AnAnswerPastTheBudgetIsCutAtIt) {
    const auto tokenizer = BpeTokenizer::load(tinyModel, true);
    GemmaLanguageModelBackend gemma({.threads = 2});
    testing::ForcedAnswerBackend backend(gemma, [&](std::span<const TokenId>) {
        return tokenizer->encode("abcdefgh", false);
    });
    LocalLlmRuntime runtime(backend);
    const testing::LibraryTokenizerLoader loader;
    const auto model = runtime.loadModel(tinyModel, loader);
    const auto stream = model->generate(model->prepare({{{"user", "hi"}}, {}}), {.maxTokens = 3}, {});
    std::string text;
    while (const auto event = stream->next()) {
        if (const auto* piece = std::get_if<std::string>(&*event)) text += *piece;
    }
    EXPECT_EQ(text, "abc");
}

}  // namespace
}  // namespace tovira
