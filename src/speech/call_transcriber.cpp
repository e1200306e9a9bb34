/*
 * Transcribes the two tracks of a meeting one after the other and joins the results. One engine
 * serves both tracks, while a recognizer is loaded and cleaned up per track. The merge then
 * compares each "me" line with the "others" lines by time and by shared words, and leaves out
 * those that repeat them. Lines of "others" are never dropped. Ids are given last, after sorting,
 * so they replace the numbers each track had.
 */
#include "speech/call_transcriber.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "audio/meeting_tracks.h"
#include "base/text.h"
#include "base/unicode_properties.h"
#include "models/local_ai_error.h"

namespace tovira {
namespace {

constexpr double echoSlackSeconds = 1;
constexpr double echoShare = 0.5;

using Words = std::set<std::string>;

// The first code point decides for the whole character, so a letter followed by combining marks
// still counts as a letter.
bool isWordCharacter(std::string_view character) {
    const std::u32string codePoints = Text::codePoints(character);
    if (codePoints.empty()) return false;
    return UnicodeProperties::isAlphabetic(codePoints.front()) ||
           UnicodeProperties::hasNumericValue(codePoints.front());
}

// The distinct runs of letters and numbers of the lower-cased text;
// everything else separates them.
Words wordsOf(std::string_view text) {
    Words words;
    std::string run;
    for (const std::string& character : Text::characters(Text::lowercased(text))) {
        if (isWordCharacter(character)) {
            run += character;
        } else if (!run.empty()) {
            words.insert(std::move(run));
            // A moved-from string has an unspecified value, so it is emptied before the next run
            // is collected.
            run.clear();
        }
    }
    if (!run.empty()) words.insert(std::move(run));
    return words;
}

// A line from 10 to 12 s meets one from 12.5 to 14 s, as 12.5 < 12 + 1. A gap of exactly one
// second no longer counts.
bool overlapWithSlack(const TranscriptSegment& me, const TranscriptSegment& other) {
    return me.start < other.end + echoSlackSeconds && other.start < me.end + echoSlackSeconds;
}

// Measured against the smaller set, so a short echo of a long line is still found: 2 words shared
// between sets of 4 and 10 give 2 / 4 = 0.5, just enough. A line without words matches nothing,
// which also keeps the division from zero.
bool sharesEnoughWords(const Words& me, const Words& other) {
    const std::size_t fewer = std::min(me.size(), other.size());
    if (fewer == 0) return false;
    const auto shared = std::ranges::count_if(me, [&](const std::string& word) { return other.contains(word); });
    return static_cast<double>(shared) / static_cast<double>(fewer) >= echoShare;
}

// Cleans a recognizer up when the track's work ends, however it ends.
class RecognizerCleanUp {
public:
    explicit RecognizerCleanUp(std::shared_ptr<SpeechRecognizer> recognizer) : recognizer_(std::move(recognizer)) {}
    ~RecognizerCleanUp() { recognizer_->cleanUp(); }
    RecognizerCleanUp(const RecognizerCleanUp&) = delete;
    RecognizerCleanUp& operator=(const RecognizerCleanUp&) = delete;

private:
    std::shared_ptr<SpeechRecognizer> recognizer_;
};

}  // namespace

std::vector<TranscriptSegment> CallTranscriber::transcribe(const std::filesystem::path& meetingFolder,
                                                           const SpeechEngine::Layers& layers,
                                                           const CancelToken& cancel) const {
    SpeechEngine engine(layers, SpeechEngine::defaultCutSearchSeconds);
    const std::vector<TranscriptSegment> me =
        transcribeTrack(MeetingTracks::trackURL("me", meetingFolder), engine, cancel);
    const std::vector<TranscriptSegment> others =
        transcribeTrack(MeetingTracks::trackURL("others", meetingFolder), engine, cancel);
    return merge(me, others);
}

std::vector<TranscriptSegment> CallTranscriber::transcribeTrack(const std::filesystem::path& trackFile,
                                                                SpeechEngine& engine, const CancelToken& cancel) const {
    // Throws when the folder cannot be looked into: a track that may be
    // there is not taken for a missing one.
    if (!std::filesystem::exists(trackFile)) return {};
    try {
        const std::shared_ptr<SpeechRecognizer> recognizer = engine.prepareManager(package, directory, cancel);
        // Declared after the recognizer is loaded, so a failed load leaves nothing to clean up;
        // from here on a return and an exception both pass through the destructor.
        const RecognizerCleanUp cleanUp(recognizer);
        // No prior segments and no end time are passed, so a track without speech arrives as the
        // noSpeech error handled below.
        return engine.transcribeFile(trackFile, *recognizer, {}, std::nullopt, {}, 0, cancel);
    } catch (const LocalAIError& error) {
        if (error.kind() == LocalAIError::Case::noAudio || error.kind() == LocalAIError::Case::noSpeech) return {};
        throw;
    }
}

std::vector<TranscriptSegment> CallTranscriber::merge(const std::vector<TranscriptSegment>& me,
                                                      const std::vector<TranscriptSegment>& others) {
    std::vector<Words> othersWords;
    othersWords.reserve(others.size());
    // Split once up front, since each of these lines may be compared with many "me" lines.
    for (const TranscriptSegment& other : others) othersWords.push_back(wordsOf(other.text));

    struct Line {
        // Points into `me` or `others`, which stay unchanged until the texts are copied out below.
        const TranscriptSegment* segment;
        const char* speaker;
    };
    std::vector<Line> lines;
    lines.reserve(me.size() + others.size());
    for (const TranscriptSegment& mine : me) {
        const Words words = wordsOf(mine.text);
        bool echo = false;
        for (std::size_t index = 0; index < others.size() && !echo; ++index) {
            echo = overlapWithSlack(mine, others[index]) && sharesEnoughWords(words, othersWords[index]);
        }
        if (!echo) lines.push_back({&mine, "me"});
    }
    for (const TranscriptSegment& other : others) lines.push_back({&other, "others"});
    // Must stay a stable sort: the "me" lines were added first, and that alone puts them first
    // when starts are equal.
    std::ranges::stable_sort(lines, [](const Line& a, const Line& b) { return a.segment->start < b.segment->start; });

    std::vector<TranscriptSegment> conversation;
    conversation.reserve(lines.size());
    for (const Line& line : lines) {
        conversation.push_back({.id = static_cast<std::int64_t>(conversation.size()) + 1,
                                .start = line.segment->start,
                                .end = line.segment->end,
                                .text = line.segment->text,
                                .speaker = line.speaker});
    }
    return conversation;
}

}  // namespace tovira
