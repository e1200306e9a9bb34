#include <gtest/gtest.h>


#include "mil/parakeet_speech_toolkit.h"
#include "base/files.h"
#include "processing/processing_harness.h"
#include "support/mil_fixtures.h"

namespace tovira {
namespace {

using Stage = ProcessingStage;
using testing::ProcessingHarness;

// The processing queue with the interpreter's toolkit on a tiny speech
// package in the real layout: a saved meeting is transcribed into segments
// of the package's words, saved with a new text revision.
TEST(InterpretedSpeech, AMeetingIsTranscribedByTheTinyPackages) {
    const auto package = testing::milFixtures() / "speech" / "parakeet-ultra";
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(package))
        if (entry.is_regular_file()) files[std::filesystem::relative(entry.path(), package).string()] = Files::read(entry.path());
    ProcessingHarness h(files);
    ParakeetSpeechToolkit toolkit(2);
    h.speechToolkit = &toolkit;
    h.install(ProcessingHarness::speechID);
    h.install(ProcessingHarness::summaryID);
    const Meeting saved = h.addMeeting(Stage::saved);
    h.recognizer.answerOtherwise("uk");
    h.start();
    ASSERT_TRUE(h.runUntilIdle());

    const Meeting done = h.meeting(saved.id);
    const auto stages = h.stagesOf(saved.id);
    ASSERT_GE(stages.size(), 2u);
    EXPECT_EQ(stages[1], Stage::transcribing);
    ASSERT_FALSE(done.segments.empty());
    EXPECT_EQ(done.textRevision, saved.textRevision + 1);
    for (const auto& segment : done.segments) {
        EXPECT_TRUE(segment.speaker.has_value());
        EXPECT_FALSE(segment.text.empty());
        EXPECT_LE(segment.end, 2.0 + 0.2);  // within the two-second tracks and a token's frames
    }
}

}  // namespace
}  // namespace tovira
