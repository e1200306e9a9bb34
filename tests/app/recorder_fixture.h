#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "base/defaults.h"
#include "calls/call_recorder.h"
#include "platform/fake/fake_audio_hardware.h"
#include "platform/fake/fake_permissions.h"
#include "platform/fake/fake_sleep_notifications.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "records/meeting_store.h"
#include "support/temp_dir.h"

namespace tovira::testing {

// A call recorder over a fake microphone and a store in a temporary folder,
// on the manual clock; its saves can be made to fail.
class RecorderFixture : public ::testing::Test {
protected:
    RecorderFixture() {
        hardware.addDevice(1, "Microphone", {{48000, 1, SampleKind::float32, true}});
        hardware.setDefaultInputDevice(1);
        recorder = std::make_shared<CallRecorder>(CallRecorder::Services{
            .store = store,
            .enqueue = [](const Uuid&) {},
            .permissions = permissions,
            .capture = {hardware, files, converters, clock, Logger(log, "recording")},
            .processes = AudioProcessList(hardware, 500),
            .sounds = sounds,
            .sleep = sleep,
            .main = main,
            .calendar = calendar,
            .log = log,
        });
    }

    // Serves the main queue as work comes back from the background, until
    // `done` holds; it is asked again between posts too, since what it reads
    // may be set on another thread (a permission request waiting for its
    // answer posts nothing).
    void until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "it did not come to pass";
            main.waitForPosted(0.05);
        }
    }
    void startRecording() {
        recorder->start();
        until([&] { return !recorder->isStarting().get(); });
        ASSERT_TRUE(recorder->isRecording()) << recorder->errorText()->value_or("");
    }

    TempDir dir;
    ManualClock clock{Date{800'000'000}};
    ManualMainQueue main{clock};
    FakeAudioHardware hardware;
    SndfileAudioFile files;
    SoxrAudioConverter converters;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    FakePermissions system;
    Signal<> becameActive;
    RecordingPermissions permissions{system, becameActive};
    Defaults defaults;
    FakeSoundPlayer soundPlayer{{"record-start", "record-stop"}};
    SoundCuePlayer sounds{defaults, soundPlayer};
    FakeSleepNotifications sleep;
    std::atomic<bool> failSaves{false};
    MeetingStore store{dir / "Meetings", files,
                       MeetingStoreOptions{.renameStep = [this](const auto& from, const auto& to) {
                           if (failSaves) return EIO;
                           return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
                       }}};
    Calendar calendar{"uk_UA", "UTC"};
    std::shared_ptr<CallRecorder> recorder;
};

}  // namespace tovira::testing
