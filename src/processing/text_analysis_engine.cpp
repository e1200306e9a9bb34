/*
 * Drives the chat model from transcript segments to a finished summary. The public methods put
 * their work on the serial queue; `run`, already on it, goes through the word count, the model
 * load, the checkpoint match, a notes call for each remaining part and the final call, then hands
 * the parsed answer to the assembly. Both kinds of call go through `generateOnQueue`, which keeps
 * the token budget, neutralizes the user text and watches for cancellation. The `working`
 * checkpoint collects the progress of the notes loop, so its notes, gaps and next part must be up
 * to date before the handler sees it.
 */
#include "processing/text_analysis_engine.h"

#include <limits>
#include <utility>

#include "base/text.h"
#include "models/local_ai_error.h"
#include "processing/answer_text.h"
#include "processing/local_tokenizer_loader.h"
#include "processing/summary_assembly.h"
#include "processing/summary_parts.h"
#include "processing/summary_prompts.h"
#include "processing/summary_text_parser.h"

namespace tovira {
namespace {

// The larger summary model reads longer prompts and one more instruction.
constexpr std::string_view largeModelID = "gemma-4-e4b-4bit";
// The key-value cache holds the prompt, the answer and this margin.
constexpr int cacheMarginTokens = 64;
constexpr int cacheGroupSize = 64;
// A penalty above 1 makes recently used tokens less likely, which works against the loops that
// greedy decoding can fall into.
constexpr float repetitionPenalty = 1.05f;
constexpr int repetitionContextSize = 20;

// Combining marks count, so a letter spelled as a base and a mark does not split its word in two.
bool isWordCharacter(char32_t c) { return Text::isLetter(c) || Text::isCombiningMark(c) || Text::isDecimalDigit(c); }

// Words are the runs of letters and digits: "2:30" is two, "—" none.
std::size_t wordCount(const std::vector<TranscriptSegment>& segments) {
    std::size_t count = 0;
    for (const TranscriptSegment& segment : segments) {
        // Starts anew for each segment, so words on both sides of a segment border are never
        // joined into one.
        bool inWord = false;
        for (const char32_t c : Text::codePoints(segment.text)) {
            const bool word = isWordCharacter(c);
            // Counts a word at its first character only. An apostrophe ends a run, so "don't"
            // counts as two.
            if (word && !inWord) ++count;
            inWord = word;
        }
    }
    return count;
}

// Tells the failures that cost the run a single part from those that end it. Only the notes loop
// asks; the same errors from the final call go to the caller.
bool isGapError(const LocalAIError& error) {
    return error.kind() == LocalAIError::Case::invalidSummary || error.kind() == LocalAIError::Case::inputTooLong;
}

// Drops the model and empties the runtime's buffer cache when the run that
// loaded it ends, however it ends.
class LoadedModel {
public:
    // Takes a model that is already loaded, so when loading throws there is no guard and the cache
    // is not cleared here.
    LoadedModel(LlmRuntime& runtime, std::unique_ptr<ChatModel> model)
        : runtime_(runtime), model_(std::move(model)) {}
    ~LoadedModel() {
        // The model goes first: buffers it frees can land in the runtime's cache, and clearing the
        // cache before that would leave them there.
        model_.reset();
        runtime_.clearCache();
    }
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;

    // Const, yet gives a mutable model, since `run` holds the guard as a const local and
    // generating needs a `ChatModel&`.
    ChatModel& operator*() const { return *model_; }

private:
    LlmRuntime& runtime_;
    std::unique_ptr<ChatModel> model_;
};

}  // namespace

std::string neutralizedUserText(std::string_view text) {
    // Each step only inserts a space, so no step can build a marker that an earlier one took
    // apart. "<|x|>" becomes "< |x|>" and then "< |x| >".
    std::string cleaned = replacingAll(text, "<|", "< |");
    cleaned = replacingAll(cleaned, "|>", "| >");
    return replacingAll(cleaned, "<start_of_turn>", "< start_of_turn>");
}

TextAnalysisEngine::TextAnalysisEngine(Layers layers) : layers_(layers), queue_("Tovira.SummaryEngine") {}

MeetingSummary TextAnalysisEngine::summarize(const std::vector<TranscriptSegment>& segments, std::int64_t textRevision,
                                             const ModelPackage& package, const std::filesystem::path& folder,
                                             const std::optional<SummaryCheckpoint>& checkpoint,
                                             std::string_view language, const CheckpointHandler& onCheckpoint,
                                             const CancelToken& cancel) {
    // Capturing by reference works because `sync` returns only after the work is done, so the
    // arguments outlive it.
    return queue_.sync(
        [&] { return run(segments, textRevision, package, folder, checkpoint, language, onCheckpoint, cancel); });
}

std::unique_ptr<ChatModel> TextAnalysisEngine::loadModel(const ModelPackage& package,
                                                         const std::filesystem::path& folder,
                                                         const CancelToken& cancel) {
    return queue_.sync([&]() -> std::unique_ptr<ChatModel> {
        cancel.check();
        if (package.purpose != ModelPurpose::summary || folder.empty() || !folder.is_absolute()) {
            throw LocalAIError::notPrepared();
        }
        // The cap is set before loading, so it already holds while the model's weights are read.
        layers_.runtime.setCacheLimit(cacheLimitBytes);
        const LocalTokenizerLoader tokenizers(layers_.tokenizers);
        return layers_.runtime.loadModel(folder, tokenizers);
    });
}

std::string TextAnalysisEngine::generate(ChatModel& model, std::string_view system, std::string_view user,
                                         int maxTokens, const CancelToken& cancel) {
    return queue_.sync([&] { return generateOnQueue(model, system, user, maxTokens, cancel); });
}

std::string TextAnalysisEngine::generateOnQueue(ChatModel& model, std::string_view system, std::string_view user,
                                                int maxTokens, const CancelToken& cancel) {
    // Expects to be on the queue already: `generate` gets there through `sync`, and `run` calls it
    // directly.
    cancel.check();
    ChatInput input;
    // Only the user text is neutralized, as it carries what participants said; the system text
    // goes in as written.
    input.messages = {{"system", std::string(system)}, {"user", neutralizedUserText(user)}};
    input.additionalContext = {{"enable_thinking", Json(false)}};
    std::vector<TokenId> prompt = model.prepare(input);

    const auto promptTokens = static_cast<std::int64_t>(prompt.size());
    // The whole answer budget is reserved up front, in 64 bits. With 900 new tokens the prompt may
    // take 11388 of the 12288; one token more throws before anything is generated. The check also
    // keeps the narrowing to int below within range.
    if (promptTokens + maxTokens > contextLimit) throw LocalAIError::inputTooLong();

    GenerateParameters parameters;
    parameters.maxTokens = maxTokens;
    // At the limit this is 11388 + 900 + 64 = 12352, so the cache has room for the full answer.
    parameters.maxKVSize = static_cast<int>(promptTokens) + maxTokens + cacheMarginTokens;
    parameters.kvBits = std::nullopt;
    parameters.kvGroupSize = cacheGroupSize;
    parameters.temperature = 0;
    parameters.topP = 1;
    parameters.topK = std::nullopt;
    parameters.minP = std::nullopt;
    parameters.repetitionPenalty = repetitionPenalty;
    parameters.repetitionContextSize = repetitionContextSize;

    const std::unique_ptr<GenerationStream> stream = model.generate(std::move(prompt), parameters, cancel);
    std::string answer;
    bool completed = false;
    // Pieces are joined as they come. Any stop reason but cancellation counts as completion, so an
    // answer cut at the token limit is kept.
    while (std::optional<GenerationEvent> event = stream->next()) {
        if (const auto* piece = std::get_if<std::string>(&*event)) {
            answer += *piece;
        } else if (std::get<GenerationCompletion>(*event).stopReason == GenerationStopReason::cancelled) {
            throw CancellationError();
        } else {
            completed = true;
        }
        cancel.check();
    }
    // Comes before the completeness check, so a stream that a cancellation ended early is reported
    // as cancelled and not as an invalid summary.
    cancel.check();

    std::string trimmed = Text::trimmingWhitespaceAndNewlines(answer);
    if (!completed || trimmed.empty()) throw LocalAIError::invalidSummary();
    return trimmed;
}

MeetingSummary TextAnalysisEngine::run(const std::vector<TranscriptSegment>& segments, std::int64_t textRevision,
                                       const ModelPackage& package, const std::filesystem::path& folder,
                                       const std::optional<SummaryCheckpoint>& checkpoint, std::string_view language,
                                       const CheckpointHandler& onCheckpoint, const CancelToken& cancel) {
    if (segments.empty()) throw LocalAIError::noSpeech();
    const bool english = language == "en";
    // Decided before the model is loaded, so 14 words or fewer cost no load. Segments of nothing
    // but punctuation count 0 words and end here too.
    if (wordCount(segments) <= mostWordsOfTooLittle) {
        return tooLittleSummary(english, textRevision, package.id, layers_.clock.now());
    }

    // Declared before everything that uses the model, and therefore destroyed after it.
    const LoadedModel model(layers_.runtime, loadModel(package, folder, cancel));
    const bool largeModel = package.id == largeModelID;
    const std::vector<std::vector<TranscriptSegment>> parts = summaryParts(segments);

    SummaryCheckpoint working;
    working.engineID = package.id;
    working.textRevision = textRevision;
    // Covers the language and the parts, so a change of either makes an older checkpoint unusable.
    working.chunkFingerprint = chunkFingerprint(language, parts);
    // The extra one is the final call: three parts make 4 chunks.
    working.chunkCount = static_cast<std::int64_t>(parts.size()) + 1;
    working.notes = std::vector<std::string>{};
    // All four conditions must hold, or the notes start from the first part. A `nextChunk` equal
    // to the number of parts is valid: all notes are done and only the final call remains.
    if (checkpoint && checkpoint->engineID == working.engineID && checkpoint->textRevision == textRevision &&
        checkpoint->chunkFingerprint == working.chunkFingerprint &&
        checkpoint->nextChunk <= static_cast<std::int64_t>(parts.size())) {
        working.chunkCount = checkpoint->chunkCount;
        // A negative value would turn into a huge index in the loop below, so it is raised to 0.
        working.nextChunk = std::max<std::int64_t>(checkpoint->nextChunk, 0);
        working.draft = checkpoint->draft;
        working.gaps = checkpoint->gaps;
        working.omittedPointCount = checkpoint->omittedPointCount;
        working.notes = checkpoint->notes.value_or(std::vector<std::string>{});
    }
    // Refers into `working`, so a note added here is in the next checkpoint as well. The optional
    // is set on both paths above.
    std::vector<std::string>& notes = *working.notes;

    // Shared by the notes, the final call and the assembly. It captures locals of this run by
    // reference and must not be kept past it.
    const SummaryModelCall call = [&](std::string_view system, std::string_view user, int maxTokens) {
        return generateOnQueue(*model, system, user, maxTokens, cancel);
    };

    if (parts.size() > 1) {
        const std::string system = chunkNotesPrompt(english, largeModel);
        for (auto i = static_cast<std::size_t>(working.nextChunk); i < parts.size(); ++i) {
            cancel.check();
            const std::vector<TranscriptSegment>& part = parts[i];
            const std::string label = chunkTimeLabel(part);
            std::string user;
            // Only the last part asks for agreements and next steps.
            if (i + 1 == parts.size()) {
                user = english ? "This is the end of the conversation: up to 4 points, and include what was agreed "
                                 "and who does what next, if it was said.\n"
                               : "Це кінець розмови: до 4 пунктів, і обов'язково — про що домовились і хто що "
                                 "зробить далі, якщо про це сказано.\n";
            }
            user += (english ? "Part of the conversation " : "Частина розмови ") + label + ":\n" +
                    renderSegmentLines(part);
            try {
                const std::string answer = call(system, user, notesTokens);
                // The time label stays with the note, so the final call can tell which stretch
                // each note covers.
                notes.push_back((english ? "Part " : "Частина ") + label + ":\n" + answer);
            } catch (const LocalAIError& error) {
                if (!isGapError(error)) throw;
                // The gap spans the part from its first segment's start to its last segment's end,
                // and the loop goes on.
                working.gaps.push_back({part.front().start, part.back().end});
            }
            // Moves on after a gap too, so a resumed run does not try a failed part again. It must
            // precede the handler, or the resumed run would repeat this part and add its note
            // twice.
            working.nextChunk = static_cast<std::int64_t>(i) + 1;
            if (onCheckpoint) onCheckpoint(SummaryCheckpoint(working));
        }
        // Every part became a gap, so there is nothing to build a summary from.
        if (notes.empty()) {
            throw LocalAIError::summaryFailure({SummaryFailureCode::empty, SummaryDiagnosticStage::summary, std::nullopt});
        }
    }

    cancel.check();
    std::string user;
    std::string system = finalSummaryPrompt(english, largeModel);
    if (parts.size() == 1) {
        user = (english ? "Conversation text:\n" : "Текст розмови:\n") + renderSegmentLines(segments);
        if (largeModel) {
            system += "\n";
            system += english ? "If there is no substance — only a sound or connection check, greetings or a few "
                                "words — write one highlight: Too little to summarize"
                              : "Якщо суті немає — лише перевірка звуку чи зв'язку, привітання або кілька слів, — у "
                                "«Головне» напиши один пункт: Замало змісту";
        }
    } else {
        // Counts notes and not parts: four parts with one gap are announced as 3.
        const std::string count = std::to_string(notes.size());
        user = (english ? "Notes on " + count + " parts of the conversation in order:\n\n"
                        : "Нотатки до " + count + " частин розмови в хронологічному порядку:\n\n") +
               joined(notes, "\n\n");
    }
    // Not caught here: a failure of the final call ends the run, as there is no other part to fall
    // back on.
    const std::string answer = call(system, user, finalTokens);

    cancel.check();
    const SummaryTextParser::Result parsed = SummaryTextParser::parseSummaryAnswer(
        answer, segments, language, std::numeric_limits<std::size_t>::max(), cancel);

    SummaryRun summaryRun;
    summaryRun.segments = segments;
    summaryRun.parts = parts;
    // A conversation of one part has no notes of its own, so whatever a checkpoint brought is left
    // out.
    summaryRun.notes = parts.size() > 1 ? notes : std::vector<std::string>{};
    summaryRun.gaps = working.gaps;
    summaryRun.language = std::string(language);
    summaryRun.modelID = package.id;
    summaryRun.textRevision = textRevision;
    summaryRun.now = layers_.clock.now();
    // The assembly receives `call` and may use the model again, so the model must stay loaded
    // until this returns.
    return assembleSummary(parsed, summaryRun, call, layers_.recognizer);
}

}  // namespace tovira
