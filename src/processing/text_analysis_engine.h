#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"
#include "base/clock.h"
#include "base/serial_queue.h"
#include "models/model_package.h"
#include "platform/language_recognizer.h"
#include "platform/llm_runtime.h"
#include "platform/tokenizer.h"
#include "records/meeting_summary.h"
#include "records/summary_checkpoint.h"
#include "records/transcript_segment.h"

namespace tovira {

// The summary engine: writes a meeting's summary from its conversation with
// the on-device chat model. A conversation of several parts of 300 s gets
// notes on each part first, then one final call turns the notes into the
// summary; one of a single part goes straight to the final call. Very short
// conversations get a fixed "too little" summary without the model.
//
// The engine serves one call at a time, on a serial queue of its own; every
// call blocks its caller until it is done, so it is made from a background
// task, never from the main thread. A new engine is made for every meeting,
// and the model lives only inside one summarize call.
//
// The caller holds a use lease on the package whose folder it passes.
class TextAnalysisEngine {
public:
    // The layers the engine runs models through; they must outlive it.
    struct Layers {
        LlmRuntime& runtime;
        // The tokenizer library the model's tokenizer is read with, from the
        // model's own folder.
        const TokenizerLibrary& tokenizers;
        // Judges the language of the model's answers.
        const LanguageRecognizer& recognizer;
        const Clock& clock;
    };

    // Told the progress after every part; may throw, which ends the run.
    using CheckpointHandler = std::function<void(const SummaryCheckpoint& checkpoint)>;

    // The length of one part of the conversation.
    static constexpr double partSeconds = 300;
    // The most tokens that the prompt and the answer of one call take together.
    static constexpr int contextLimit = 12'288;
    // The most bytes of freed buffers the runtime keeps while a model is loaded.
    static constexpr std::int64_t cacheLimitBytes = 33'554'432;
    // Budgets of new tokens.
    static constexpr int notesTokens = 440;
    static constexpr int finalTokens = 900;
    // Conversations of no more words than this are too little to summarize.
    static constexpr std::size_t mostWordsOfTooLittle = 14;

    explicit TextAnalysisEngine(Layers layers);
    TextAnalysisEngine(const TextAnalysisEngine&) = delete;
    TextAnalysisEngine& operator=(const TextAnalysisEngine&) = delete;

    // The summary of `segments` (the meeting's effective segments, in time
    // order) in `language` ("uk" or "en"), written with the model of
    // `package` from `folder`. A `checkpoint` of the same package, text
    // revision and split into parts resumes the notes where it stopped.
    //
    // Throws LocalAIError noSpeech (no segments), summaryFailure (no part
    // got notes, or no point is left), what loading the model and the notes
    // and final calls throw (inputTooLong and invalidSummary of a part's
    // notes only make that part a gap), what `onCheckpoint` throws, and
    // CancellationError at the checks before each call and while answers
    // stream. Once the model is loaded, the run ends with it dropped and the
    // runtime's buffer cache cleared, however it ends.
    MeetingSummary summarize(const std::vector<TranscriptSegment>& segments, std::int64_t textRevision,
                             const ModelPackage& package, const std::filesystem::path& folder,
                             const std::optional<SummaryCheckpoint>& checkpoint, std::string_view language,
                             const CheckpointHandler& onCheckpoint, const CancelToken& cancel);

    // The chat model of `package` from `folder`, with the tokenizer of that
    // folder, after capping the runtime's buffer cache. Throws LocalAIError
    // notPrepared for a package that is not a summary package or a folder
    // that is not an absolute path, CancellationError when cancelled before,
    // and what the runtime and the tokenizer throw.
    std::unique_ptr<ChatModel> loadModel(const ModelPackage& package, const std::filesystem::path& folder,
                                         const CancelToken& cancel);

    // One chat exchange: the system text, then the user text with the chat
    // markers it spells taken apart, answered greedily in at most
    // `maxTokens` new tokens. Returns the answer trimmed, never empty; an
    // answer cut at the limit is returned as far as it got. Throws
    // LocalAIError inputTooLong when the prompt and `maxTokens` exceed
    // contextLimit (nothing is generated), invalidSummary for an empty answer
    // or a stream that ended without its completion, CancellationError, and
    // what the runtime throws.
    std::string generate(ChatModel& model, std::string_view system, std::string_view user, int maxTokens,
                         const CancelToken& cancel);

private:
    MeetingSummary run(const std::vector<TranscriptSegment>& segments, std::int64_t textRevision,
                       const ModelPackage& package, const std::filesystem::path& folder,
                       const std::optional<SummaryCheckpoint>& checkpoint, std::string_view language,
                       const CheckpointHandler& onCheckpoint, const CancelToken& cancel);
    std::string generateOnQueue(ChatModel& model, std::string_view system, std::string_view user, int maxTokens,
                                const CancelToken& cancel);

    Layers layers_;
    SerialQueue queue_;  // last, so it stops before what its work uses goes
};

// The user text as the model is given it: "<|" becomes "< |", "|>" becomes
// "| >" and "<start_of_turn>" becomes "< start_of_turn>", so that what a
// participant says cannot spell a turn of the chat.
std::string neutralizedUserText(std::string_view text);

}  // namespace tovira
