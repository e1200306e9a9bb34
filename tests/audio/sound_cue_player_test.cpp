/*
 * Checks what a cue player asks of a sound player and in which order, using a fake that logs each
 * call as text. The parameterised test stores one value under interfaceSounds, plays the six cues
 * one by one and compares the log after each. A second test covers a repeated cue and a sound the
 * fake lacks. The last test opens the real wav files instead, and everySound ties the names used
 * in both halves together.
 */
#include "audio/sound_cue_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/linux/audio/sndfile_audio_file.h"

namespace tovira {
namespace {

const std::set<std::string> everySound = {"dictation-start", "dictation-done", "record-start",
                                          "record-stop",     "summary-ready",  "welcome"};

// The calls one audible cue leaves, in this order: the stop comes first so that a sound still
// playing starts over. Whole lists are compared, so an extra or swapped call fails too.
std::vector<std::string> played(const std::string& name) {
    return {"stop " + name, "volume " + name + " 0.5", "play " + name};
}

struct Setting {
    const char* name;
    std::optional<Json> interfaceSounds;  // none: never written
    bool silencesTheFour;
};

void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }

class SoundCuePlayerTest : public ::testing::TestWithParam<Setting> {};

TEST_P(SoundCuePlayerTest, OnlyAStoredFalseSilencesTheRecordingSummaryAndWelcomeSounds) {
    Defaults defaults;
    // Nothing is written for nullopt, so NeverWritten tests an absent key and not a stored null.
    if (GetParam().interfaceSounds) defaults.set("interfaceSounds", *GetParam().interfaceSounds);
    FakeSoundPlayer sounds(everySound);
    const SoundCuePlayer player(defaults, sounds);
    const std::vector<std::pair<SoundCue, std::string>> cues = {
        {SoundCue::dictationStart, "dictation-start"}, {SoundCue::dictationDone, "dictation-done"},
        {SoundCue::recordStart, "record-start"},       {SoundCue::recordStop, "record-stop"},
        {SoundCue::summaryReady, "summary-ready"},     {SoundCue::welcome, "welcome"},
    };
    for (const auto& [cue, name] : cues) {
        sounds.clearCalls();
        player.playSoundCue(cue);
        // In the Off row record-start is expected to leave no calls, while dictation-done still
        // leaves its three.
        const bool silenced = GetParam().silencesTheFour && !name.starts_with("dictation");
        EXPECT_EQ(sounds.calls(), silenced ? std::vector<std::string>{} : played(name)) << name;
    }
}

// A text and a zero are there because a loose conversion to bool could take them for false. Only
// the boolean itself may silence.
INSTANTIATE_TEST_SUITE_P(Settings, SoundCuePlayerTest,
                         ::testing::Values(Setting{"NeverWritten", std::nullopt, false},
                                           Setting{"On", Json(true), false},
                                           Setting{"Off", Json(false), true},
                                           Setting{"AText", Json("false"), false},
                                           Setting{"ANumber", Json(0), false}),
                         [](const ::testing::TestParamInfo<Setting>& info) { return info.param.name; });

TEST(SoundCuePlayer, ACueAgainStartsItOverAndAMissingSoundIsSilent) {
    Defaults defaults;
    FakeSoundPlayer sounds({"record-stop"});
    const SoundCuePlayer player(defaults, sounds);
    player.playSoundCue(SoundCue::recordStop);
    player.playSoundCue(SoundCue::recordStop);
    player.playSoundCue(SoundCue::welcome);
    // Two cues make six calls; the welcome cue after them must add none.
    std::vector<std::string> twice = played("record-stop");
    const std::vector<std::string> again = played("record-stop");
    twice.insert(twice.end(), again.begin(), again.end());
    EXPECT_EQ(sounds.calls(), twice);
}

TEST(SoundCueResources, EveryCueHasAShortSoundOfItsOwn) {
    SndfileAudioFile files;
    const std::filesystem::path folder = std::filesystem::path(buildSettings::resourceDirectory) / "sounds";
    for (const SoundCue cue : allSoundCues) {
        const std::filesystem::path file = folder / (std::string(soundName(cue)) + ".wav");
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(everySound.contains(std::string(soundName(cue))));
        const auto reader = files.openForReading(file, SampleKind::float32, false);
        EXPECT_EQ(reader->fileSettings(), (AudioFileSettings{48000, 1, SampleEncoding::int16}));
        // The limits below stand for 4800 and 96000 frames.
        const double seconds = double(reader->length()) / 48000;
        EXPECT_GT(seconds, 0.1);
        EXPECT_LT(seconds, 2.0);
        auto buffer = AudioBuffer::make(reader->processingFormat(), std::uint32_t(reader->length()));
        reader->read(*buffer, buffer->frameCapacity());
        // The files peak at half of full scale, so a cue played at volume 0.5 peaks at a quarter.
        float peak = 0;
        for (const float sample : buffer->samples<float>(0)) peak = std::max(peak, std::abs(sample));
        EXPECT_NEAR(peak, 0.5f, 0.01f);
    }
}

}  // namespace
}  // namespace tovira
