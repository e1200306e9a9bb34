/*
 * Drives the generation loop with a scripted model and a tokenizer loaded from files, and checks
 * both what the stream hands out and what the model was fed. A test scripts an answer or raw
 * logits, builds a stream with loop(), and pulls events with next() until it returns nothing,
 * mostly through drain(). Text arrives as pieces, and the end as a completion with a stop reason,
 * the prompt length and the number of generated tokens. The sessions kept by the scripted model
 * then show which tokens went into each forward call.
 */
#include "llm/generation_loop.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fake/scripted_language_model.h"
#include "platform/llm_runtime_error.h"
#include "platform/tokenizer_error.h"
#include "support/temp_dir.h"
#include "support/tokenizer_fixture.h"
#include "llm/library_tokenizer_loader.h"

namespace tovira {
namespace {

constexpr std::size_t vocabularySize = 1000;

// What a stream delivered: its text pieces and its completion.
struct Outcome {
    std::vector<std::string> pieces;
    std::optional<GenerationCompletion> completion;

    std::string text() const {
        std::string joined;
        for (const std::string& piece : pieces) joined += piece;
        return joined;
    }
};

class GenerationLoopTest : public ::testing::Test {
protected:
    // The fixture must write its files before the loader reads the directory. The same fixture
    // answers id(), so the ids used in the tests match the tokenizer that was loaded.
    GenerationLoopTest() {
        fixture_.write(dir_.path());
        tokenizer_ = loader_.load(dir_.path());
    }

    TokenId id(const std::string& token) const { return fixture_.id(token); }
    // Spells text as byte tokens, one for each UTF-8 byte: U+1F44D becomes <0xF0>, <0x9F>, <0x91>,
    // <0x8D>. The byte is read as unsigned so that values from 0x80 up print as two digits and not
    // as a sign-extended number.
    std::vector<TokenId> bytesOf(const std::string& text) const {
        std::vector<TokenId> ids;
        for (unsigned char byte : text) {
            // Six characters, as in <0xF0>, and the closing null.
            char name[7];
            std::snprintf(name, sizeof name, "<0x%02X>", byte);
            ids.push_back(id(name));
        }
        return ids;
    }

    // Starts a new session on each call, so sessions().at(0) belongs to the first loop built on a
    // model and at(1) to the second. It uses prompt_ as it stands at the time of the call.
    std::unique_ptr<GenerationLoop> loop(ScriptedLanguageModel& model, GenerateParameters parameters,
                                         CancelToken cancel = {}) {
        return std::make_unique<GenerationLoop>(*tokenizer_, model.startSession({}), std::set<TokenId>{id("<eos>")},
                                                prompt_, std::move(parameters), std::move(cancel));
    }

    static Outcome drain(GenerationStream& stream) {
        Outcome outcome;
        // Reading goes on past the completion until the stream returns nothing, which is how a
        // piece that comes too late gets noticed.
        while (auto event = stream.next()) {
            if (const auto* piece = std::get_if<std::string>(&*event)) {
                EXPECT_FALSE(outcome.completion) << "a piece after the completion";
                outcome.pieces.push_back(*piece);
            } else {
                outcome.completion = std::get<GenerationCompletion>(*event);
            }
        }
        return outcome;
    }

    // Logits over the vocabulary with the given values, the rest far below.
    std::vector<float> logits(const std::map<std::string, float>& values) const {
        // The floor of -100 keeps unlisted tokens from being chosen: the lowest listed value in
        // these tests is -5, and a penalty of 1.5 would bring it just to -7.5.
        std::vector<float> result(vocabularySize, -100.0f);
        for (const auto& [token, value] : values) result[static_cast<std::size_t>(id(token))] = value;
        return result;
    }

    testing::TokenizerFixture fixture_ = testing::TokenizerFixture::gemmaStyle();
    testing::TempDir dir_;
    testing::LibraryTokenizerLoader loader_;
    std::unique_ptr<RuntimeTokenizer> tokenizer_;
    // Built with id(), which reads fixture_, so it must stay declared after fixture_: members are
    // initialized in the order of their declaration.
    std::vector<TokenId> prompt_ = {id("<bos>"), id("<start_of_turn>"), id("u")};
};

TEST_F(GenerationLoopTest, StreamsTheAnswerUntilTheEndToken) {
    auto model = ScriptedLanguageModel::answering({id("Hello"), id("\u2581world"), id("!")}, id("<eos>"), vocabularySize);
    auto stream = loop(model, {});
    const Outcome outcome = drain(*stream);
    EXPECT_EQ(outcome.pieces, (std::vector<std::string>{"Hello", " world", "!"}));
    // Three prompt tokens and three generated ones; the end token stops the answer but is not
    // counted.
    EXPECT_EQ(outcome.completion, (GenerationCompletion{GenerationStopReason::stop, 3, 3}));
    // The prompt is fed once, then each chosen token; the end token is not.
    const std::vector<std::vector<TokenId>> feeds = {prompt_, {id("Hello")}, {id("\u2581world")}, {id("!")}};
    EXPECT_EQ(model.sessions().at(0).feeds, feeds);
    EXPECT_EQ(stream->next(), std::nullopt);
}

TEST_F(GenerationLoopTest, StopsAtTheTokenLimitWithoutRunningTheModelFurther) {
    struct Case {
        int maxTokens;
        const char* text;
        std::size_t forwardCalls;
    };
    // One forward call yields one token, and the last allowed token is not fed back. With a limit
    // of 2, the prompt gives the first word, feeding that word gives the second, and the loop ends
    // after two calls. A limit of 0 ends before even the prompt is fed.
    const std::vector<Case> cases = {{0, "", 0}, {1, "Hello", 1}, {2, "Hello world", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxTokens);
        auto model = ScriptedLanguageModel::answering({id("Hello"), id("\u2581world"), id("!")}, id("<eos>"), vocabularySize);
        auto stream = loop(model, {.maxTokens = c.maxTokens});
        const Outcome outcome = drain(*stream);
        EXPECT_EQ(outcome.text(), c.text);
        EXPECT_EQ(outcome.completion,
                  (GenerationCompletion{GenerationStopReason::length, 3, static_cast<std::size_t>(c.maxTokens)}));
        EXPECT_EQ(model.sessions().at(0).feeds.size(), c.forwardCalls);
    }
}

TEST_F(GenerationLoopTest, NeverDeliversHalfACharacter) {
    struct Case {
        const char* name;
        std::optional<int> maxTokens;
        std::vector<std::string> pieces;
        GenerationStopReason reason;
    };
    // The character takes four byte tokens, which must come out together as one piece. A limit of
    // 2 leaves just the bytes F0 9F, whose remainder will not come, so they are delivered as two
    // replacement characters in a single piece.
    const std::vector<Case> cases = {
        {"the character once all its bytes are there", std::nullopt, {"\U0001F44D", "!"}, GenerationStopReason::stop},
        {"a character cut by the limit as replacement characters", 2, {"\uFFFD\uFFFD"}, GenerationStopReason::length},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TokenId> answer = bytesOf("\U0001F44D");
        answer.push_back(id("!"));
        auto model = ScriptedLanguageModel::answering(answer, id("<eos>"), vocabularySize);
        auto stream = loop(model, {.maxTokens = c.maxTokens});
        const Outcome outcome = drain(*stream);
        EXPECT_EQ(outcome.pieces, c.pieces);
        EXPECT_EQ(outcome.completion->stopReason, c.reason);
    }
}

TEST_F(GenerationLoopTest, EndsAtAStopTextAndDeliversWhatCameBefore) {
    struct Case {
        std::vector<std::string> stops;
        const char* text;
        std::size_t generated;
    };
    // A stop text may span tokens. For "o w" the match is complete at the second token, when the
    // text reads "Hello world", and begins at index 4, so "Hell" is delivered and two tokens are
    // counted. The "o" has to be held back after the first token, since a delivered piece cannot
    // be recalled. "wx" does not occur, so the whole text arrives and the end token stops the
    // loop.
    const std::vector<Case> cases = {
        {{"o w"}, "Hell", 2},
        {{"lo wor", "!"}, "Hel", 2},
        {{"Hel"}, "", 1},
        {{"!"}, "Hello world", 3},
        {{"wx"}, "Hello world!", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stops.front());
        auto model = ScriptedLanguageModel::answering({id("Hello"), id("\u2581world"), id("!")}, id("<eos>"), vocabularySize);
        auto stream = loop(model, {.stopStrings = c.stops});
        const Outcome outcome = drain(*stream);
        EXPECT_EQ(outcome.text(), c.text);
        for (const std::string& piece : outcome.pieces) EXPECT_FALSE(piece.empty());
        EXPECT_EQ(outcome.completion, (GenerationCompletion{GenerationStopReason::stop, 3, c.generated}));
    }
}

TEST_F(GenerationLoopTest, PenalizesTheTokensOfTheRecentContext) {
    struct Case {
        const char* name;
        std::map<std::string, float> logits;
        std::optional<float> penalty;
        int contextSize;
        std::vector<TokenId> prompt;
        const char* text;
    };
    const std::map<std::string, float> positive = {{"a", 2.0f}, {"b", 1.9f}, {"c", 1.8f}};
    const std::map<std::string, float> negative = {{"a", -1.0f}, {"b", -1.2f}, {"c", -5.0f}};
    // With a penalty of 1.5 the positive logits go 2.0 (a), then a falls to 1.33 and b wins with
    // 1.9, then b falls to 1.27 and c wins with 1.8. Negative ones are multiplied, as dividing
    // would raise them: a falls from -1.0 to -1.5, b wins with -1.2 and falls to -1.8, and a wins
    // again. A context of 1 forgets a once b is chosen.
    const std::vector<Case> cases = {
        {"no penalty repeats", positive, std::nullopt, 20, prompt_, "aaa"},
        {"a penalty of 1 changes nothing", positive, 1.0f, 20, prompt_, "aaa"},
        {"positive logits are divided", positive, 1.5f, 20, prompt_, "abc"},
        {"negative logits are multiplied", negative, 1.5f, 20, prompt_, "aba"},
        {"only the last tokens count", positive, 1.5f, 1, prompt_, "aba"},
        {"the prompt counts", positive, 1.5f, 20, {id("<bos>"), id("a")}, "bca"},
        {"no context, no penalty", positive, 1.5f, 0, prompt_, "aaa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = ScriptedLanguageModel::steps({logits(c.logits)});
        // loop() reads prompt_, so it is set first. The cases hold copies made earlier, so this
        // does not change the prompt of later cases.
        prompt_ = c.prompt;
        auto stream = loop(model, {.maxTokens = 3, .repetitionPenalty = c.penalty, .repetitionContextSize = c.contextSize});
        EXPECT_EQ(drain(*stream).text(), c.text);
    }
}

TEST_F(GenerationLoopTest, EndsCancelledOnceItsTokenIsCancelled) {
    auto model = ScriptedLanguageModel::answering({id("Hello"), id("\u2581world")}, id("<eos>"), vocabularySize);
    CancelToken cancel;
    // The loop gets its own copy of the token, yet cancelling the test's copy below must reach it:
    // copies share their state.
    auto stream = loop(model, {}, cancel);
    EXPECT_EQ(stream->next(), (std::optional<GenerationEvent>(std::string("Hello"))));
    cancel.cancel();
    EXPECT_EQ(stream->next(), (std::optional<GenerationEvent>(GenerationCompletion{GenerationStopReason::cancelled, 3, 1})));
    EXPECT_EQ(stream->next(), std::nullopt);

    CancelToken early;
    early.cancel();
    auto never = loop(model, {}, early);
    EXPECT_EQ(drain(*never).completion, (GenerationCompletion{GenerationStopReason::cancelled, 3, 0}));
    // The second loop was cancelled before its first step, so not even the prompt was fed.
    EXPECT_TRUE(model.sessions().at(1).feeds.empty());
}

TEST_F(GenerationLoopTest, RefusesWhatItCannotDo) {
    auto model = ScriptedLanguageModel::steps({{}});
    try {
        // Sampling is refused when the loop is built, before any event is requested.
        loop(model, {.temperature = 0.7f});
        ADD_FAILURE() << "expected sampling to be refused";
    } catch (const LlmRuntimeError& error) {
        EXPECT_EQ(error.kind(), LlmRuntimeError::Case::unsupportedParameters);
    }
    auto stream = loop(model, {});
    try {
        // Building the loop succeeds here; the bad logits show up on the first step, when a token
        // has to be chosen from them.
        stream->next();
        ADD_FAILURE() << "expected empty logits to fail";
    } catch (const LlmRuntimeError& error) {
        EXPECT_EQ(error.kind(), LlmRuntimeError::Case::invalidModelOutput);
        EXPECT_FALSE(error.description().empty());
    }
}

}  // namespace
}  // namespace tovira
