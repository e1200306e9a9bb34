/*
 * Tests how the two tracks of a call, me and others, become one conversation. The first tests hand
 * lines straight to CallTranscriber::merge, which drops echoes, sorts and numbers. The rest write
 * tracks into a meeting folder and run transcribe over them, with real audio reading and a
 * scripted toolkit that turns the loudness of a burst into a word. The track of me goes first, so
 * the toolkit's counts of loads, recognitions and live recognizers tell how far a call came and
 * whether it cleaned up.
 */
#include "speech/call_transcriber.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/local_ai_error.h"
#include "platform/fake/scripted_speech_toolkit.h"
#include "platform/linux/audio/ffmpeg_audio_export.h"
#include "platform/linux/audio/media_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "speech/speech_fixtures.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::Burst;
using Operation = ScriptedSpeechToolkit::Operation;

TranscriptSegment line(double start, double end, std::string text) { return {0, start, end, std::move(text)}; }

// Speaker and text of a segment, so that a test can compare a whole conversation without ids and
// times; the output operator makes a failed comparison readable.
struct Line {
    std::string speaker;
    std::string text;
    friend bool operator==(const Line&, const Line&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Line& line) {
        return out << line.speaker << ": " << line.text;
    }
};

std::vector<Line> linesOf(const std::vector<TranscriptSegment>& conversation) {
    std::vector<Line> lines;
    for (const TranscriptSegment& segment : conversation) {
        lines.push_back({segment.speaker.value_or("?"), segment.text});
    }
    return lines;
}

// A line of me is an echo when it shares at least half the words of the shorter line and less than
// a second lies between the two.
TEST(CallTranscriberMerge, DropsTheLinesOfMeThatEchoTheOtherSide) {
    // "новий план" is 2 of the 4 words in "ми обговоримо новий план", enough to drop it; "план"
    // alone is 1 of 3 and is not. In time, me ends at 21: a line from 21.9 is 0.9 s away and
    // counts, one from 22 is a full second away and does not. The same limit holds before the
    // start at 20. A line without words has nothing to share and stays.
    const struct {
        const char* name;
        TranscriptSegment me;
        TranscriptSegment others;
        bool dropped;
    } cases[] = {
        {"the same words, other marks", line(10, 12, "Добрий, день! Колеги"),
         line(11.5, 14, "Добрий день, колеги, як справи?"), true},
        {"half the words of the shorter line", line(10, 12, "ми обговоримо новий план"),
         line(11, 13, "отже новий план на цей тиждень"), true},
        {"a third of them", line(10, 12, "новий план готовий"), line(11, 13, "план буде за тиждень потім"), false},
        {"case does not matter", line(0, 2, "ДОБРИЙ ДЕНЬ"), line(0, 2, "добрий день"), true},
        {"numbers are words", line(0, 2, "о 15 30"), line(0, 2, "зустріч о 15 30"), true},
        {"an apostrophe splits a word", line(0, 2, "п'ять"), line(0, 2, "п ять хвилин"), true},
        {"punctuation alone is never an echo", line(0, 2, "…?!"), line(0, 2, "…?!"), false},
        {"within a second after", line(20, 21, "так звісно"), line(21.9, 23, "так звісно"), true},
        {"a second after is too late", line(20, 21, "так звісно"), line(22, 23, "так звісно"), false},
        {"within a second before", line(20, 21, "так звісно"), line(18, 19.1, "так звісно"), true},
        {"a second before is too early", line(20, 21, "так звісно"), line(18, 19, "так звісно"), false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<TranscriptSegment> conversation = CallTranscriber::merge({test.me}, {test.others});
        EXPECT_EQ(conversation.size(), test.dropped ? 1u : 2u);
    }
}

TEST(CallTranscriberMerge, OrdersTheLinesByStartAndNumbersThem) {
    // The ids and the speaker "others" are here to be overwritten: merge numbers from 1 and sets
    // the speaker by the argument a line came in.
    const std::vector<TranscriptSegment> me = {
        {7, 5, 6, "Я згоден.", "others"}, {8, 3, 4, "Що скажете?"}, {9, 3, 3.5, "Ще одне."}};
    const std::vector<TranscriptSegment> others = {{1, 3, 5, "Добре."}, {2, 0, 2, "Почнімо."}};
    // Three lines start at 3. Those of me come before that of others and keep their given order,
    // though "Ще одне." ends earlier, so the end must not take part in the sorting.
    const std::vector<TranscriptSegment> expected = {
        {1, 0, 2, "Почнімо.", "others"}, {2, 3, 4, "Що скажете?", "me"}, {3, 3, 3.5, "Ще одне.", "me"},
        {4, 3, 5, "Добре.", "others"},   {5, 5, 6, "Я згоден.", "me"},
    };
    EXPECT_EQ(CallTranscriber::merge(me, others), expected);
}

// Both echoes are measured against the same line of others, which is not used up by the first
// match. "так" starts 6 s after that line and shares no word with it.
TEST(CallTranscriberMerge, OneLineOfTheOtherSideSilencesEveryEchoOfItAndIsKept) {
    const std::vector<TranscriptSegment> conversation =
        CallTranscriber::merge({line(1, 2, "бачите мій екран"), line(2.5, 3, "мій екран"), line(9, 10, "так")},
                               {line(1, 3, "ви бачите мій екран")});
    EXPECT_EQ(linesOf(conversation), (std::vector<Line>{{"others", "ви бачите мій екран"}, {"me", "так"}}));
}

class CallTranscriberTest : public ::testing::Test {
protected:
    // The keys are levels in hundredths, so a burst of 0.25f is heard as "Бачу."; 20 and 40 give
    // the same word so that an echo can be staged.
    CallTranscriberTest() {
        // Each level is a word: "me" speaks at 0.2 to 0.29, the others from 0.4.
        toolkit.respond(testing::hearBursts({{20, "Привіт."}, {25, "Бачу."}, {40, "Привіт."}, {45, "Починаймо."}}));
    }

    void track(const char* name, double seconds, const std::vector<Burst>& bursts) {
        testing::writeTrack(files, meeting / (std::string(name) + ".caf"), seconds, bursts);
    }

    std::vector<TranscriptSegment> transcribe() { return transcriber.transcribe(meeting, layers, cancel); }

    testing::TempDir dir;
    fs::path meeting = dir / "Meetings" / "6F1C3A52-5E7B-4C44-9C1D-2B36A1A9E0D4";
    MediaAudioFile files;
    SoxrAudioConverter converter;
    ScriptedSpeechToolkit toolkit;
    SpeechEngine::Layers layers{toolkit, files, converter};
    CallTranscriber transcriber{testing::catalogPackage(modelPackageIDs::parakeetUltra),
                                dir / "Models" / "parakeet-ultra"};
    CancelToken cancel;
};

TEST_F(CallTranscriberTest, MergesBothTracksWithoutTheEchoOfTheOtherSide) {
    // The others' greeting comes back through the microphone at once.
    track("me", 20, {{1.1, 0.5, 0.2f}, {12, 0.5, 0.25f}});
    track("others", 20, {{1, 0.5, 0.4f}, {6, 0.5, 0.45f}});

    const std::vector<TranscriptSegment> conversation = transcribe();
    EXPECT_EQ(linesOf(conversation),
              (std::vector<Line>{{"others", "Привіт."}, {"others", "Починаймо."}, {"me", "Бачу."}}));
    ASSERT_EQ(conversation.size(), 3u);
    EXPECT_EQ(conversation[2].id, 3);
    EXPECT_NEAR(conversation[2].start, 12, 0.011);
    // A recognizer of its own for each track, both cleaned up.
    EXPECT_EQ(toolkit.loads().size(), 2u);
    EXPECT_EQ(toolkit.liveRecognizers(), 0u);
}

TEST_F(CallTranscriberTest, ReadsACompressedTrackWhenItsTrackFileIsGone) {
    // Written beside the meeting folder, not in it, so transcribe finds no others.caf there and
    // has to take the M4A. No track was written into the folder, so it is made by hand.
    testing::writeTrack(files, dir / "others.caf", 10, {{2, 0.5, 0.4f}, {6, 0.5, 0.45f}}, 48000);
    fs::create_directories(meeting);
    FfmpegAudioExport exporter;
    {
        auto reader = files.openForReading(dir / "others.caf", SampleKind::float32, false);
        auto writer = exporter.createM4a(meeting / "others.m4a", {48000, 1, 64000});
        auto buffer = AudioBuffer::make(reader->processingFormat(), 48000);
        for (reader->read(*buffer, 48000); buffer->frameLength() > 0; reader->read(*buffer, 48000)) {
            writer->write(*buffer);
        }
        writer->close();
    }
    const std::vector<TranscriptSegment> conversation = transcribe();
    EXPECT_EQ(linesOf(conversation), (std::vector<Line>{{"others", "Привіт."}, {"others", "Починаймо."}}));
    ASSERT_EQ(conversation.size(), 2u);
    EXPECT_EQ(conversation[0].id, 1);
    EXPECT_NEAR(conversation[0].start, 2, 0.02);
    // The track of me has neither file, and no recognizer is loaded for it.
    EXPECT_EQ(toolkit.loads().size(), 1u);
}

// SpeechEngine::transcribeFile ends such tracks with noAudio or noSpeech, as its own tests show; a
// call takes them as a side that said nothing.
TEST_F(CallTranscriberTest, ATrackMissingEmptyOrSilentContributesNothing) {
    track("me", 0, {});
    track("others", 30, {});
    EXPECT_TRUE(transcribe().empty());
    EXPECT_EQ(toolkit.liveRecognizers(), 0u);

    fs::remove(meeting / "me.caf");
    track("others", 30, {{3, 0.5, 0.45f}});
    EXPECT_EQ(linesOf(transcribe()), (std::vector<Line>{{"others", "Починаймо."}}));
}

TEST_F(CallTranscriberTest, AFailureOfMeEndsTheCallBeforeTheOtherTrack) {
    track("me", 10, {{1, 0.5, 0.2f}});
    track("others", 10, {{3, 0.5, 0.4f}});
    // Armed for one load only: had the call gone on to others, that load would have worked and the
    // count below would be 2.
    toolkit.failNext(Operation::loadModels, SpeechToolkitError::modelsUnsupported(transcriber.directory));
    EXPECT_THROW(transcribe(), SpeechToolkitError);
    EXPECT_EQ(toolkit.loads().size(), 1u);
    EXPECT_TRUE(toolkit.recognitions().empty());
}

TEST_F(CallTranscriberTest, AFailureOfEitherTrackCleansItsRecognizerUpAndEndsTheCall) {
    track("me", 10, {{1, 0.5, 0.2f}});
    track("others", 10, {{3, 0.5, 0.4f}});
    std::size_t heard = 0;
    const struct {
        const char* name;
        std::function<void()> script;
    } cases[] = {
        {"me", [&] { toolkit.failNext(Operation::recognize, std::runtime_error("the engine stopped")); }},
        {"others",
         [&] {
             heard = 0;
             toolkit.respond([&](std::span<const float>) {
                 // A 10 s track takes one recognition, so the first belongs to me and the second
                 // to others, after me has been transcribed.
                 if (++heard == 2) throw std::runtime_error("the engine stopped");
                 return std::vector<TimedWord>{{"Привіт.", 1, 1.5}};
             });
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        test.script();
        try {
            transcribe();
            ADD_FAILURE() << "transcribed";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "the engine stopped");
        }
        EXPECT_EQ(toolkit.liveRecognizers(), 0u);
    }
}

TEST_F(CallTranscriberTest, ACancelledCallCleansItsRecognizerUp) {
    track("me", 10, {{1, 0.5, 0.2f}});
    // The recognition itself succeeds with no words, so the exception has to come from the token
    // being looked at afterwards.
    toolkit.respond([&](std::span<const float>) {
        cancel.cancel();
        return std::vector<TimedWord>{};
    });
    EXPECT_THROW(transcribe(), CancellationError);
    EXPECT_EQ(toolkit.liveRecognizers(), 0u);
}

TEST_F(CallTranscriberTest, RefusesAPackageThatIsNoSpeechPackage) {
    track("me", 10, {{1, 0.5, 0.2f}});
    const CallTranscriber summary{testing::catalogPackage(modelPackageIDs::gemmaE2B), transcriber.directory};
    try {
        summary.transcribe(meeting, layers, cancel);
        ADD_FAILURE() << "transcribed";
    } catch (const LocalAIError& error) {
        EXPECT_EQ(error.kind(), LocalAIError::Case::notPrepared);
    }
}

}  // namespace
}  // namespace tovira
