/*
 * Checks when another process counts as playing audio, first over a fake device layer with chosen
 * process ids, then over a real sound server. The fake cases include reads that fail. The live
 * test plays and records in its own process, then starts a separate player and watches the answer
 * turn true and, after the player ends, false again.
 */
#include "audio/audio_process_list.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture_rig.h"
#include "audio/microphone_recorder.h"
#include "build_settings.h"
#include "platform/fake/fake_audio_hardware.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/timed_playback.h"

// Handed to the spawned player, so that it runs with the environment of the test process.
extern char** environ;

namespace tovira {
namespace {

using Process = FakeAudioHardware::Process;

constexpr std::int32_t self = 4242;

struct Case {
    const char* name;
    std::vector<Process> processes;
    bool playing;
};

TEST(AudioProcessListTest, OnlyAnotherProcessPlayingCounts) {
    const std::vector<Case> cases{
        {"no process", {}, false},
        {"only this one plays", {{.object = 1, .pid = self, .output = true}}, false},
        {"another one records", {{.object = 1, .pid = 7, .input = true}}, false},
        {"another one plays",
         {{.object = 1, .pid = self, .output = true}, {.object = 2, .pid = 7, .output = true}},
         true},
        {"its id cannot be read", {{.object = 1, .pid = 7, .output = true, .pidFailure = -1}}, false},
        {"its output cannot be read", {{.object = 1, .pid = 7, .output = true, .outputFailure = -1}}, false},
        {"a failed read skips only that one",
         {{.object = 1, .pid = 7, .output = true, .pidFailure = -1}, {.object = 2, .pid = 8, .output = true}},
         true},
    };
    for (const Case& test : cases) {
        FakeAudioHardware hardware;
        hardware.setProcesses(test.processes);
        EXPECT_EQ(AudioProcessList(hardware, self).isOtherProcessPlayingAudio(), test.playing) << test.name;
    }
}

TEST(AudioProcessListTest, TheListIsInTheLayersOrderAndEmptyWhenItCannotBeRead) {
    FakeAudioHardware hardware;
    // The object ids go down, so a list sorted by id would fail the comparison.
    hardware.setProcesses({{.object = 9, .pid = 1}, {.object = 3, .pid = 2}});
    const AudioProcessList list(hardware, self);
    EXPECT_EQ(list.processObjectList(), (std::vector<AudioObjectID>{9, 3}));
    // From here the list itself cannot be read: it comes back empty, and with nobody in it nobody
    // else plays.
    hardware.fail(FakeAudioHardware::Step::processObjectList, -1);
    EXPECT_TRUE(list.processObjectList().empty());
    EXPECT_FALSE(list.isOtherProcessPlayingAudio());
}

// Waits, really, until `done`, at most three seconds.
template <class Done>
bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The condition is asked before the time is looked at, so one that already holds returns at
    // once, without a sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class AudioProcessListSoundServerTest : public testing::SoundServerTest {};

TEST_F(AudioProcessListSoundServerTest, OnlyAnotherProcessPlayingCounts) {
    testing::LiveCaptureRig rig;
    const AudioProcessList list(rig.hardware, rig.processes.currentProcessID());
    // This process plays and records.
    testing::TimedPlayback playback(speakers);
    MicrophoneRecorder microphone(rig.services());
    microphone.start(std::nullopt, rig.start);
    // Over the sound server a process object carries the number of its process id, so the test can
    // look for itself in the list.
    const auto self = static_cast<AudioObjectID>(rig.processes.currentProcessID());
    // Without this wait the next check could pass on a list that does not hold this process yet,
    // and prove nothing.
    EXPECT_TRUE(eventually([&] {
        const std::vector<AudioObjectID> processes = list.processObjectList();
        return std::find(processes.begin(), processes.end(), self) != processes.end();
    }));
    EXPECT_FALSE(list.isOtherProcessPlayingAudio());

    // The argument array takes pointers to writable characters, hence strings that are not const
    // and outlive the call.
    std::string program = "paplay";
    std::string sound = (std::filesystem::path(buildSettings::resourceDirectory) / "sounds" / "welcome.wav").string();
    char* arguments[] = {program.data(), sound.data(), nullptr};
    pid_t player = 0;
    // Stops the test on failure: with player still 0, waitpid would wait for a child of the whole
    // process group.
    ASSERT_EQ(posix_spawnp(&player, "paplay", nullptr, nullptr, arguments, environ), 0);
    EXPECT_TRUE(eventually([&] { return list.isOtherProcessPlayingAudio(); }));
    // Returns when the player has exited, and reaps it.
    waitpid(player, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return !list.isOtherProcessPlayingAudio(); }));
    microphone.stop();
}

}  // namespace
}  // namespace tovira
