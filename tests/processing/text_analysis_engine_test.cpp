/*
 * Checks the summary engine from two sides. The first fixture runs it over LocalLlmRuntime with
 * scripted token output, so the prompt text, token limits, cache size and cancellation can be read
 * off the backend's sessions. The second swaps in a ScriptedChatRuntime that picks its reply by
 * system prompt: note requests go to `notes`, final requests to `final`, and both are recorded
 * along with the checkpoints. Tests set those callbacks, call summarize() and read the records.
 * Records and runtime events build up across calls within one test, so loops clear them or compare
 * with an earlier count.
 */
#include "processing/text_analysis_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "models/local_ai_error.h"
#include "platform/fake/fake_language_recognizer.h"
#include "platform/fake/scripted_chat_runtime.h"
#include "platform/fake/scripted_language_model.h"
#include "llm/bpe_tokenizer.h"
#include "llm/local_llm_runtime.h"
#include "platform/llm_runtime_error.h"
#include "processing/summary_prompts.h"
#include "processing/transcript_fixtures.h"
#include "support/temp_dir.h"
#include "support/tokenizer_fixture.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::line;
using testing::textsOf;
using Texts = std::vector<std::string>;
using Reply = ScriptedChatRuntime::Reply;

// The id does more than label the package: "gemma-4-e4b-4bit" gets the large variants of the
// prompts, while this default id gets the small ones.
ModelPackage summaryPackage(std::string id = "gemma-4-e2b-4bit") {
    ModelPackage package;
    package.id = std::move(id);
    package.purpose = ModelPurpose::summary;
    return package;
}

// Returns a copy of the caught error, so the caller can inspect it after the handler has ended. An
// exception of another type passes through and fails the test. The logic_error for work that
// succeeds is thrown after the try block, so it cannot be mistaken for the awaited Error.
template <class Error, class Work>
Error thrownBy(Work&& work) {
    try {
        work();
    } catch (const Error& error) {
        return error;
    }
    throw std::logic_error("expected a failure");
}

// The engine over the real runtime, whose forward pass plays a script: what
// reaches the model and how its answers come back.
class TextAnalysisEngineModelTest : public ::testing::Test {
protected:
    static constexpr std::size_t vocabularySize = 1000;

    TextAnalysisEngineModelTest() {
        // The folder is filled here, before a test hands its path to loadModel() or fedPrompt().
        // The template wraps each message in its own turn and leaves a model turn open at the end;
        // "<think>" would show up in the fed prompt if enable_thinking were true.
        fixture_.write(dir_.path());
        dir_.write("chat_template.jinja",
                   "{{ bos_token }}{% for m in messages %}<start_of_turn>{{ m.role }}\n{{ m.content }}<end_of_turn>\n"
                   "{% endfor %}<start_of_turn>model\n{% if enable_thinking %}<think>{% endif %}");
    }

    TokenId id(const std::string& token) const { return fixture_.id(token); }

    // The engine's answer with a model that answers `tokens`, then ends.
    std::string generate(std::vector<TokenId> tokens, std::string_view system, std::string_view user,
                         int maxTokens = 440) {
        // The backend is a member while the runtime and engine are locals, because tests read its
        // sessions after this method has returned. A fresh one replaces it on each call, so
        // sessions().at(0) belongs to the latest call, even if that call threw.
        backend_ = std::make_unique<ScriptedLanguageModelBackend>(
            ScriptedLanguageModel::answering(std::move(tokens), id("<eos>"), vocabularySize));
        LocalLlmRuntime runtime(*backend_);
        TextAnalysisEngine engine({runtime, tokenizers_, recognizer_, clock_});
        auto model = engine.loadModel(summaryPackage(), dir_.path(), cancel_);
        return engine.generate(*model, system, user, maxTokens, cancel_);
    }

    // The text of the prompt the model was fed.
    std::string fedPrompt() const {
        // Decodes the first feed of the first session. Passing false keeps the special tokens in
        // the text, which lets tests compare turn markers and "<bos>" literally.
        const auto tokenizer = BpeTokenizer::load(dir_.path(), true);
        return tokenizer->decode(backend_->model().sessions().at(0).feeds.at(0), false);
    }

    testing::TokenizerFixture fixture_ = testing::TokenizerFixture::gemmaStyle();
    testing::TempDir dir_;
    BpeTokenizerLibrary tokenizers_;
    FakeLanguageRecognizer recognizer_;
    ManualClock clock_;
    CancelToken cancel_;
    std::unique_ptr<ScriptedLanguageModelBackend> backend_;
};

TEST_F(TextAnalysisEngineModelTest, LoadsOnlySummaryPackagesFromAnAbsoluteFolder) {
    ScriptedLanguageModelBackend backend(ScriptedLanguageModel::answering({}, id("<eos>"), vocabularySize));
    LocalLlmRuntime runtime(backend);
    TextAnalysisEngine engine({runtime, tokenizers_, recognizer_, clock_});

    // Both refusals must come before the runtime is touched: one package has the wrong purpose,
    // the other has a relative folder. The empty call list afterwards proves that neither the
    // cache limit nor the load was reached.
    ModelPackage speech = summaryPackage("parakeet-ultra");
    speech.purpose = ModelPurpose::speech;
    EXPECT_EQ(thrownBy<LocalAIError>([&] { engine.loadModel(speech, dir_.path(), cancel_); }).kind(),
              LocalAIError::Case::notPrepared);
    EXPECT_EQ(thrownBy<LocalAIError>([&] { engine.loadModel(summaryPackage(), "models/gemma", cancel_); }).kind(),
              LocalAIError::Case::notPrepared);
    EXPECT_TRUE(backend.calls().empty());  // the cache limit is left alone

    // A separate token is cancelled, since cancel_ is still needed for the successful load below.
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(engine.loadModel(summaryPackage(), dir_.path(), cancelled), CancellationError);
    EXPECT_TRUE(backend.calls().empty());

    const auto model = engine.loadModel(summaryPackage(), dir_.path(), cancel_);
    // The limit is set before the weights are loaded, and the order is part of the check. 33554432
    // is 32 × 1024 × 1024.
    EXPECT_EQ(backend.calls(), (std::vector<std::string>{"cacheLimit 33554432", "load " + dir_.path().string()}));
}

TEST_F(TextAnalysisEngineModelTest, TakesChatMarkersInTheUserTextApart) {
    // The same kind of marker stands in both messages to show the difference. The system text
    // comes through as written, while in the user text "<|b|>" turns into "< |b| >" and
    // "<start_of_turn>" into "< start_of_turn>", so a transcript cannot open a turn of its own.
    EXPECT_EQ(generate({id("Hello")}, "Be <|brief|> <start_of_turn>", "a <|b|> <start_of_turn>c"), "Hello");
    EXPECT_EQ(fedPrompt(),
              "<bos><start_of_turn>system\nBe <|brief|> <start_of_turn><end_of_turn>\n"
              "<start_of_turn>user\na < |b| > < start_of_turn>c<end_of_turn>\n<start_of_turn>model\n");
    const auto session = backend_->model().sessions().at(0);
    const int prompt = static_cast<int>(session.feeds.at(0).size());
    // The expected cache size follows from this call's own numbers: the tokens of the prompt, the
    // 440 the answer may take, and 64 more.
    EXPECT_EQ(session.cache, (KeyValueCacheOptions{prompt + 440 + 64, std::nullopt, 64}));
}

TEST_F(TextAnalysisEngineModelTest, KeepsThePromptAndTheAnswerWithinTheContext) {
    generate({id("Hello")}, "", "");
    // With both messages empty, the fed tokens are just what the template adds. Subtracting them
    // from 11'848 gives the number of "a" characters that fills the prompt exactly.
    const std::size_t frame = backend_->model().sessions().at(0).feeds.at(0).size();
    // Every "a" is one token, so the prompt is the frame and the text.
    const std::string fits(11'848 - frame, 'a');
    EXPECT_EQ(generate({id("Hello")}, "", fits), "Hello");
    EXPECT_EQ(backend_->model().sessions().at(0).feeds.at(0).size(), 11'848u);

    // One more "a" makes 11'849 prompt tokens. With the default 440 for the answer, the longest
    // accepted prompt comes to 12'288 and this one to 12'289, so it is refused before a session is
    // opened.
    const LocalAIError error = thrownBy<LocalAIError>([&] { generate({id("Hello")}, "", fits + "a"); });
    EXPECT_EQ(error.kind(), LocalAIError::Case::inputTooLong);
    EXPECT_TRUE(backend_->model().sessions().empty());  // nothing was generated
}

TEST_F(TextAnalysisEngineModelTest, ReturnsTheTrimmedAnswerAndRefusesAnEmptyOne) {
    EXPECT_EQ(generate({id("\u2581"), id("Hello"), id("\u2581world"), id("\n")}, "s", "u"), "Hello world");
    // Cut at the limit in mid-sentence: the text so far.
    EXPECT_EQ(generate({id("\u2581"), id("Hello"), id("\u2581world"), id("!")}, "s", "u", 3), "Hello world");
    // Three tokens are generated here, yet nothing is left after trimming. Emptiness is therefore
    // judged on the trimmed text, not on the token count.
    EXPECT_EQ(thrownBy<LocalAIError>([&] { generate({id("\u2581"), id("\n"), id("\u2581")}, "s", "u"); }).kind(),
              LocalAIError::Case::invalidSummary);
}

TEST_F(TextAnalysisEngineModelTest, StopsWhenCancelledWhileTheAnswerStreams) {
    backend_ = std::make_unique<ScriptedLanguageModelBackend>(
        ScriptedLanguageModel([this](std::size_t step, std::span<const TokenId>) {
            // The script raises the flag from inside the forward pass, so the engine has to notice
            // it between tokens. "a" scores highest at every step and the end token never does, so
            // without the cancellation the answer would run on to its 440-token limit.
            if (step == 2) cancel_.cancel();
            std::vector<float> logits(vocabularySize, 0.0f);
            logits[static_cast<std::size_t>(id("a"))] = 1;
            return logits;
        }));
    LocalLlmRuntime runtime(*backend_);
    TextAnalysisEngine engine({runtime, tokenizers_, recognizer_, clock_});
    auto model = engine.loadModel(summaryPackage(), dir_.path(), cancel_);
    EXPECT_THROW(engine.generate(*model, "s", "u", 440, cancel_), CancellationError);
}

// The pipeline over a runtime whose models answer by the prompt they get.
class TextAnalysisEngineTest : public ::testing::Test {
public:
    TextAnalysisEngineTest() {
        recognizer.answerOtherwise("uk");
        // Routes a request by its system prompt, trying the four pairs of language and model size.
        // Note prompts must match exactly; the final prompt is matched by its start, because the
        // engine may append an instruction to it.
        runtime.respond([this](const ChatInput& input) {
            const std::string& system = input.messages.at(0).content;
            const std::string& user = input.messages.at(1).content;
            for (const bool english : {false, true}) {
                for (const bool large : {false, true}) {
                    if (system == chunkNotesPrompt(english, large)) {
                        // The request is recorded first, so size() - 1 is its zero-based index:
                        // the first part asks with index 0. Clearing notesAsked therefore also
                        // restarts the numbering that `notes` sees.
                        notesAsked.push_back(user);
                        return notes(notesAsked.size() - 1, user);
                    }
                    if (system.starts_with(finalSummaryPrompt(english, large))) {
                        finalAsked.push_back({system, user});
                        return final(user);
                    }
                }
            }
            // A prompt of some other kind gets this reply and is recorded in neither list.
            return Reply::answer("немає");
        });
    }

    MeetingSummary summarize(const std::vector<TranscriptSegment>& conversation, std::string_view language = "uk",
                             const ModelPackage& package = summaryPackage(),
                             const std::optional<SummaryCheckpoint>& checkpoint = std::nullopt) {
        // Text revision 7 and the folder are fixed here, and the tests expect them back in
        // summaries, checkpoints and load events. The callback stores the checkpoint before it
        // throws, so a failed save still shows up in `checkpoints`.
        return engine.summarize(conversation, 7, package, "/models/gemma", checkpoint, language,
                                [this](const SummaryCheckpoint& c) {
                                    checkpoints.push_back(c);
                                    if (failCheckpoint) throw std::runtime_error("checkpoint store is full");
                                },
                                cancel);
    }

    // A conversation of `parts` parts of 300 s, a line a minute.
    static std::vector<TranscriptSegment> conversation(int parts) {
        std::vector<TranscriptSegment> lines;
        for (int minute = 0; minute < parts * 5; ++minute) {
            lines.push_back(line(minute + 1, minute * 60.0 + 1, minute * 60.0 + 50,
                                 "Обговорили бюджет проекту номер " + std::to_string(minute + 1) + " і терміни."));
        }
        return lines;
    }

    std::size_t clearCaches() const {
        // Kept in one variable so that begin() and end() come from the same container.
        const auto events = runtime.events();
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), "clearCache"));
    }

    ScriptedChatRuntime runtime;
    BpeTokenizerLibrary tokenizers;
    FakeLanguageRecognizer recognizer;
    ManualClock clock{Date{800'000'000}};
    // Has to stay below the four objects it is built from, since members are initialised in the
    // order of their declaration.
    TextAnalysisEngine engine{{runtime, tokenizers, recognizer, clock}};
    CancelToken cancel;

    // The default note names the first line of its part: index 0 gives number 1, index 1 gives 6
    // and index 2 gives 11, matching five lines to a part.
    std::function<Reply(std::size_t index, const std::string& user)> notes = [](std::size_t index, const std::string&) {
        return Reply::answer("- Обговорили бюджет проекту номер " + std::to_string(index * 5 + 1) + " (0:01)");
    };
    std::function<Reply(const std::string& user)> final = [](const std::string&) {
        return Reply::answer("Головне:\n- Обговорили бюджет проекту номер 1 (0:01)\n"
                     "Наступні кроки:\n- Надіслати бюджет проекту номер 2 (1:01)");
    };
    std::vector<std::string> notesAsked;
    struct Asked {
        std::string system;
        std::string user;
    };
    std::vector<Asked> finalAsked;
    std::vector<SummaryCheckpoint> checkpoints;
    bool failCheckpoint = false;
};

TEST_F(TextAnalysisEngineTest, GivesTooLittleWithoutTheModelForFourteenWordsOrFewer) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        bool tooLittle;
    };
    // Both sides of the limit are hit exactly. The first case has 6 + 3 + 5 = 14 words, as "п'ять"
    // and "дев'ять" count twice. In the second, 9 + 6 = 15 is reached because "2:30" gives two
    // words; counted as one it would fall to 14 and flip the result.
    const std::vector<Case> cases = {
        // An apostrophe splits a word; a dash or an ellipsis is none.
        {"14 words over three lines",
         {"раз два три чотири п'ять", "— … шість сім вісім", "дев'ять десять одинадцять дванадцять"}, true},
        {"a clock time is two words", {"раз два три чотири п'ять шість сім вісім", "о 2:30 ок так так"}, false},
        {"15 words", {"one two three four five six seven eight nine ten", "eleven twelve thirteen fourteen fifteen"},
         false},
    };
    final = [](const std::string&) { return Reply::answer("Головне:\n- Обговорили важливі речі"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TranscriptSegment> lines;
        for (const std::string& text : c.texts) lines.push_back(line(std::int64_t(lines.size() + 1), 0, 1, text));
        // Comparing event counts shows whether the runtime was used at all: for too little text no
        // event may be added, not even the setting of the cache limit.
        const auto loadsBefore = runtime.events().size();
        const MeetingSummary summary = summarize(lines);
        EXPECT_EQ(summary.overview == "Замало змісту для підсумку: у записі майже немає розмови.", c.tooLittle);
        EXPECT_EQ(runtime.events().size() == loadsBefore, c.tooLittle);
    }

    // The fixed answer still has to be a complete summary. Revision, time and model id are filled
    // in although no model was loaded, and its one point has no source lines because nothing was
    // quoted.
    const MeetingSummary english = summarize({line(1, 0, 1, "Hello?")}, "en");
    EXPECT_EQ(english.overview, "Too little to summarize: the recording has almost no conversation.");
    ASSERT_EQ(english.overviewPoints->size(), 1u);
    EXPECT_EQ(english.overviewPoints->at(0).text, english.overview);
    EXPECT_TRUE(english.overviewPoints->at(0).sourceSegmentIDs.empty());
    EXPECT_TRUE(english.decisions.empty() && english.actions.empty() && english.questions.empty());
    EXPECT_EQ(english.textRevision, 7);
    EXPECT_EQ(english.generatedAt, clock.now());
    EXPECT_EQ(english.modelID, "gemma-4-e2b-4bit");
    EXPECT_EQ(english.omittedPointCount, 0);
    EXPECT_EQ(english.meetingType, std::nullopt);
}

TEST_F(TextAnalysisEngineTest, FailsWithoutSpeechAndPassesLoadFailuresOn) {
    EXPECT_EQ(thrownBy<LocalAIError>([&] { summarize({}); }).kind(), LocalAIError::Case::noSpeech);
    runtime.failLoading(std::make_exception_ptr(LlmRuntimeError::modelUnavailable("no forward pass")));
    EXPECT_EQ(thrownBy<LlmRuntimeError>([&] { summarize(conversation(1)); }).kind(),
              LlmRuntimeError::Case::modelUnavailable);
    // Covers both calls above. The empty conversation left no event, and after the failed load
    // there is no "clearCache", since no model came to life.
    EXPECT_EQ(runtime.events(), (std::vector<std::string>{"cacheLimit 33554432", "load /models/gemma"}));
}

TEST_F(TextAnalysisEngineTest, SummarizesOnePartInOneCall) {
    const std::vector<TranscriptSegment> lines = conversation(1);
    const MeetingSummary summary = summarize(lines);

    // Text that fits in one part skips the notes step: the final prompt receives the rendered
    // lines themselves, and the answer may take 900 tokens instead of the 440 used for notes.
    EXPECT_TRUE(notesAsked.empty());
    ASSERT_EQ(finalAsked.size(), 1u);
    EXPECT_EQ(finalAsked[0].system, finalSummaryPrompt(false, false));
    EXPECT_EQ(finalAsked[0].user, "Текст розмови:\n" + renderSegmentLines(lines));
    const auto generations = runtime.generations();
    EXPECT_EQ(generations.at(0).parameters.maxTokens, 900);
    EXPECT_EQ(generations.at(0).input.additionalContext, (Json::Object{{"enable_thinking", Json(false)}}));

    // The bullet and the trailing "(0:01)" are taken off the point's text.
    EXPECT_EQ(summary.overview, "Обговорили бюджет проекту номер 1");
    EXPECT_EQ(textsOf(summary.actions), (Texts{"Надіслати бюджет проекту номер 2"}));
    EXPECT_EQ(summary.textRevision, 7);
    EXPECT_EQ(summary.gaps, std::vector<SummaryGap>{});
    const auto events = runtime.events();
    // Clean-up comes last and happens once, and the model must be gone by the time summarize()
    // returns.
    EXPECT_EQ(events.back(), "clearCache");
    EXPECT_EQ(clearCaches(), 1u);
    EXPECT_EQ(runtime.liveModels(), 0);
}

TEST_F(TextAnalysisEngineTest, AsksTheLargerModelToSayWhenThereIsTooLittleInOnePart) {
    const std::string instruction =
        "\nЯкщо суті немає — лише перевірка звуку чи зв'язку, привітання або кілька слів, — у «Головне» напиши один "
        "пункт: Замало змісту";
    // Three runs separate the two conditions: large model with one part, small model with one
    // part, large model with two parts. The instruction is expected in the first run alone, so
    // both conditions have to hold.
    summarize(conversation(1), "uk", summaryPackage("gemma-4-e4b-4bit"));
    summarize(conversation(1), "uk");
    summarize(conversation(2), "uk", summaryPackage("gemma-4-e4b-4bit"));
    ASSERT_EQ(finalAsked.size(), 3u);
    EXPECT_EQ(finalAsked[0].system, finalSummaryPrompt(false, true) + instruction);
    EXPECT_EQ(finalAsked[1].system, finalSummaryPrompt(false, false));
    EXPECT_EQ(finalAsked[2].system, finalSummaryPrompt(false, true));

    summarize(conversation(1), "en", summaryPackage("gemma-4-e4b-4bit"));
    EXPECT_TRUE(finalAsked.back().system.ends_with(
        "\nIf there is no substance — only a sound or connection check, greetings or a few words — write one "
        "highlight: Too little to summarize"));
}

TEST_F(TextAnalysisEngineTest, WritesNotesOnEveryPartAndMakesAGapOfAPartTooLongForTheModel) {
    const std::vector<TranscriptSegment> lines = conversation(3);
    notes = [](std::size_t index, const std::string&) {
        // Reports a prompt of 12'000 tokens for the middle part. That is over the 11'848 that fit
        // beside a 440-token answer, so the part is skipped and the run goes on.
        if (index == 1) return Reply::prompt(12'000);
        return Reply::answer("- Обговорили бюджет проекту номер " + std::to_string(index * 5 + 1));
    };
    const MeetingSummary summary = summarize(lines);

    // The part that was too long was asked once and not retried.
    ASSERT_EQ(notesAsked.size(), 3u);
    const std::vector<TranscriptSegment> first(lines.begin(), lines.begin() + 5);
    const std::vector<TranscriptSegment> last(lines.begin() + 10, lines.end());
    EXPECT_EQ(notesAsked[0], "Частина розмови 0:01–4:50:\n" + renderSegmentLines(first));
    // The last part carries an extra lead sentence asking for agreements and next steps, placed
    // before its usual heading.
    EXPECT_EQ(notesAsked[2],
              "Це кінець розмови: до 4 пунктів, і обов'язково — про що домовились і хто що зробить далі, якщо про це "
              "сказано.\nЧастина розмови 10:01–14:50:\n" +
                  renderSegmentLines(last));
    EXPECT_EQ(runtime.generations().at(0).parameters.maxTokens, 440);

    ASSERT_EQ(finalAsked.size(), 1u);
    // The count in the heading is of parts that have notes, so it says 2 although the conversation
    // has three parts.
    EXPECT_EQ(finalAsked[0].user,
              "Нотатки до 2 частин розмови в хронологічному порядку:\n\n"
              "Частина 0:01–4:50:\n- Обговорили бюджет проекту номер 1\n\n"
              "Частина 10:01–14:50:\n- Обговорили бюджет проекту номер 11");
    EXPECT_EQ(summary.gaps, (std::vector<SummaryGap>{{301, 590}}));

    // A part that became a gap is checkpointed like the others, so a resumed run would not ask for
    // it again. nextChunk is the index of the part to do next, and chunkCount is one more than the
    // three parts.
    ASSERT_EQ(checkpoints.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(checkpoints[i].nextChunk, std::int64_t(i + 1));
        EXPECT_EQ(checkpoints[i].engineID, "gemma-4-e2b-4bit");
        EXPECT_EQ(checkpoints[i].textRevision, 7);
        EXPECT_EQ(checkpoints[i].chunkCount, 4);
    }
    EXPECT_EQ(checkpoints[0].notes->size(), 1u);
    EXPECT_TRUE(checkpoints[0].gaps.empty());
    EXPECT_EQ(checkpoints[1].gaps, (std::vector<SummaryGap>{{301, 590}}));
    EXPECT_EQ(checkpoints[2].notes->size(), 2u);
}

TEST_F(TextAnalysisEngineTest, EndsOnFailuresThatAreNoGap) {
    struct Case {
        const char* name;
        std::function<void(TextAnalysisEngineTest&)> arrange;
        std::function<void(const std::exception_ptr&)> check;
        std::size_t finalCalls;
    };
    // When no part yields notes there is nothing to sum up, so the run fails with the `empty`
    // diagnostic and makes no final call.
    const auto isSummaryEmpty = [](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const LocalAIError& failure) {
            EXPECT_EQ(failure.kind(), LocalAIError::Case::summaryFailure);
            EXPECT_EQ(failure.diagnostic()->code, SummaryFailureCode::empty);
        } catch (...) {
            ADD_FAILURE() << "another failure";
        }
    };
    // The probe lends its type to the catch clause; its message and kind are not compared. That is
    // why an empty text is enough to build one.
    const auto is = [](auto probe) {
        return [probe](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const decltype(probe)&) {
            } catch (...) {
                ADD_FAILURE() << "another failure";
            }
        };
    };
    const std::vector<Case> cases = {
        {"every part a gap",
         [](TextAnalysisEngineTest& t) { t.notes = [](std::size_t, const std::string&) { return Reply::answer(" \n "); }; },
         isSummaryEmpty, 0},
        {"a runtime failure in the notes",
         [](TextAnalysisEngineTest& t) {
             // Unlike a blank or overlong part, a failure of the runtime itself is not turned into
             // a gap: it leaves summarize() with its type intact.
             t.notes = [](std::size_t, const std::string&) {
                 return Reply::failure(
                     std::make_exception_ptr(LlmRuntimeError::invalidModelOutput("NaN logits")));
             };
         },
         is(LlmRuntimeError::invalidModelOutput("")), 0},
        {"cancelled during the notes",
         [](TextAnalysisEngineTest& t) {
             // Cancels and then still returns a usable answer, so the engine has to check the
             // token after the reply and not keep the note.
             t.notes = [&t](std::size_t, const std::string&) {
                 t.cancel.cancel();
                 return Reply::answer("- Обговорили бюджет");
             };
         },
         is(CancellationError()), 0},
        {"the final answer empty",
         [](TextAnalysisEngineTest& t) { t.final = [](const std::string&) { return Reply::answer("  "); }; },
         is(LocalAIError::invalidSummary()), 1},
        {"the final prompt too long",
         [](TextAnalysisEngineTest& t) {
             t.final = [](const std::string&) { return Reply::prompt(20'000, "Головне:"); };
         },
         is(LocalAIError::inputTooLong()), 1},
        {"the checkpoint fails", [](TextAnalysisEngineTest& t) { t.failCheckpoint = true; },
         is(std::runtime_error("")), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextAnalysisEngineTest& t = *this;
        // A cancelled token would carry over to the next case, so a new one is assigned. The
        // resets must precede arrange(), because a case overrides just the parts it cares about.
        t.cancel = CancelToken();
        t.failCheckpoint = false;
        t.notesAsked.clear();
        t.finalAsked.clear();
        t.checkpoints.clear();
        t.notes = [](std::size_t, const std::string&) { return Reply::answer("- Обговорили бюджет"); };
        t.final = [](const std::string&) { return Reply::answer("Головне:\n- Обговорили бюджет проекту номер 1 (0:01)"); };
        c.arrange(t);
        const std::size_t clearedBefore = clearCaches();
        std::exception_ptr error;
        try {
            summarize(conversation(2));
        } catch (...) {
            error = std::current_exception();
        }
        // Stays null if summarize() returned normally, which would make the rethrow in check()
        // invalid.
        ASSERT_TRUE(error);
        c.check(error);
        EXPECT_EQ(finalAsked.size(), c.finalCalls);
        // The cache is cleared once per run on the failure paths too. The earlier count is needed
        // because the runtime's events span the whole loop.
        EXPECT_EQ(clearCaches(), clearedBefore + 1);
        EXPECT_EQ(runtime.liveModels(), 0);
        if (std::string(c.name) == "cancelled during the notes") {
            EXPECT_TRUE(checkpoints.empty());  // a cancelled part is no gap
        }
    }
}

TEST_F(TextAnalysisEngineTest, ResumesFromACheckpointOfTheSameRun) {
    const std::vector<TranscriptSegment> lines = conversation(3);
    summarize(lines);
    // Taken after part one of three, so a run that accepts it has two parts left to ask.
    const SummaryCheckpoint afterFirst = checkpoints.at(0);

    struct Case {
        const char* name;
        std::function<void(SummaryCheckpoint&)> change;
        std::string language;
        std::size_t notesCalls;
    };
    // A checkpoint is used when engine, text revision and split agree and nextChunk is at most 3,
    // the number of parts. nextChunk 3 leaves just the final call; 4 is out of range and starts
    // over with three note calls. The "another split" case leaves the checkpoint alone and changes
    // the requested language.
    const std::vector<Case> cases = {
        {"the same run", [](SummaryCheckpoint&) {}, "uk", 2},
        {"another package", [](SummaryCheckpoint& c) { c.engineID = "gemma-4-e4b-4bit"; }, "uk", 3},
        {"another text revision", [](SummaryCheckpoint& c) { c.textRevision = 8; }, "uk", 3},
        {"another split", [](SummaryCheckpoint&) {}, "en", 3},
        {"past the last part", [](SummaryCheckpoint& c) { c.nextChunk = 4; }, "uk", 3},
        {"at the end", [](SummaryCheckpoint& c) { c.nextChunk = 3; }, "uk", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SummaryCheckpoint checkpoint = afterFirst;
        // Replaces the stored note with text the stubs never produce, so finding it in the final
        // prompt proves that it came from the checkpoint. Working on a copy keeps one case's
        // change out of the next.
        checkpoint.notes = std::vector<std::string>{"Частина 0:01–4:50:\n- Записано раніше"};
        c.change(checkpoint);
        notesAsked.clear();
        finalAsked.clear();
        summarize(lines, c.language, summaryPackage(), checkpoint);
        EXPECT_EQ(notesAsked.size(), c.notesCalls);
        ASSERT_EQ(finalAsked.size(), 1u);
        const bool resumed = c.notesCalls < 3;
        EXPECT_EQ(finalAsked[0].user.find("Записано раніше") != std::string::npos, resumed);
    }
}

}  // namespace
}  // namespace tovira
