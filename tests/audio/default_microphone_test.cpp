/*
 * Checks how the name of the default input device is cleaned and read, and how a DefaultMicrophone
 * keeps up when the default changes. The follow tests run on a fake device layer and a main queue
 * drained by hand: a device change posts work, and the name moves once the queue is served, so
 * both states can be looked at. The last test does the same over a real sound server.
 */
#include "audio/default_microphone.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture_rig.h"
#include "platform/fake/fake_audio_hardware.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/sound_server_tools.h"

namespace tovira {
namespace {

using Step = FakeAudioHardware::Step;

// Spaces and tabs around the name are trimmed too. "AirPods Pro Mic Microphone" loses "Microphone"
// and then "Mic", two different affixes, and gives "AirPods Pro". A name that is nothing but the
// word keeps it, since an empty name would be left.
TEST(DefaultMicrophoneTest, CleanNameDropsTheWordForMicrophoneAtEitherEnd) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"MacBook Pro Microphone", "MacBook Pro"},
        {"External Mic", "External"},
        {"  USB Microphone  ", "USB"},
        {"\tUSB microphone\t", "USB"},
        {"Microphone", "Microphone"},
        {"  Mic ", "Mic"},
        {"AirPods Pro Mic Microphone", "AirPods Pro"},
        {"Мікрофон MacBook", "MacBook"},
        {"Microphone Array", "Array"},
        {"Мікрофон Microphone Array", "Array"},
        // Each affix goes once: a second one of the same kind stays.
        {"Desk Microphone Microphone", "Desk Microphone"},
        // A line break is not trimmed, so nothing ends with the word.
        {"Desk Microphone\n", "Desk Microphone\n"},
        // The word must end on a character: a combining accent belongs to it.
        {"Desk Mic\u0301", "Desk Mic\u0301"},
    };
    for (const auto& [name, clean] : cases) EXPECT_EQ(DefaultMicrophone::cleanName(name), clean) << name;
}

TEST(DefaultMicrophoneTest, ReadNameFindsNothingWhereAReadFails) {
    struct Case {
        const char* name;
        std::function<void(FakeAudioHardware&)> arrange;
    };
    const std::vector<Case> cases{
        {"the default device cannot be read", [](auto& hardware) { hardware.fail(Step::defaultInputDevice, -1); }},
        {"no default device", [](auto& hardware) { hardware.setDefaultInputDevice(noAudioObject); }},
        {"the name cannot be read", [](auto& hardware) { hardware.fail(Step::deviceName, -1); }},
        {"an empty name", [](auto& hardware) { hardware.addDevice(1, "", {}); }},
    };
    for (const Case& test : cases) {
        FakeAudioHardware hardware;
        hardware.addDevice(1, "Built-in Microphone", {});
        hardware.setDefaultInputDevice(1);
        // The device could be read up to here, so the arrangement alone makes the name go missing.
        // The case of the empty name adds device 1 a second time to rename it.
        test.arrange(hardware);
        EXPECT_EQ(DefaultMicrophone::readName(hardware), std::nullopt) << test.name;
    }
}

class DefaultMicrophoneFollowTest : public ::testing::Test {
protected:
    DefaultMicrophoneFollowTest() {
        hardware.addDevice(1, "MacBook Pro Microphone", {});
        hardware.addDevice(2, "Headset Microphone", {});
        // Cleans to "Headset" like device 2, which makes a change of device without a change of
        // name.
        hardware.addDevice(3, "Headset Mic", {});
        hardware.setDefaultInputDevice(1);
    }

    // Declared before the queue, which is built on it.
    ManualClock clock;
    ManualMainQueue main{clock};
    FakeAudioHardware hardware;
};

TEST_F(DefaultMicrophoneFollowTest, FollowsTheDefaultInputOnTheMainQueue) {
    DefaultMicrophone microphone(hardware, main);
    EXPECT_EQ(*microphone.name(), "MacBook Pro");
    std::vector<std::optional<std::string>> heard;
    // Observing does not report the current name: "MacBook Pro" is there already, yet the first
    // name heard is "Headset". The connection is kept in a local so that observing lasts to the
    // end of the test.
    const Connection observing = microphone.name().observe([&](const auto& name) { heard.push_back(name); });

    hardware.setDefaultInputDevice(2);
    // The change is still waiting in the queue, so the old name holds.
    EXPECT_EQ(*microphone.name(), "MacBook Pro");
    main.drain();
    EXPECT_EQ(*microphone.name(), "Headset");
    // Another device of the same shown name changes nothing that is observed.
    hardware.setDefaultInputDevice(3);
    main.drain();
    // The last microphone unplugged, then one plugged in.
    hardware.removeDevice(3);
    main.drain();
    EXPECT_EQ(*microphone.name(), std::nullopt);
    hardware.setDefaultInputDevice(1);
    main.drain();
    // Four changes were drained but three names heard, as going from device 2 to device 3 kept
    // "Headset".
    EXPECT_EQ(heard, (std::vector<std::optional<std::string>>{"Headset", std::nullopt, "MacBook Pro"}));
}

TEST_F(DefaultMicrophoneFollowTest, ListensOnlyWhileItLives) {
    {
        DefaultMicrophone microphone(hardware, main);
        EXPECT_EQ(hardware.listenerCount(AudioHardware::Property::defaultInputDevice), 1u);
        // Posts work that is still queued when the microphone is destroyed; the drain after the
        // scope then has to run without touching it.
        hardware.setDefaultInputDevice(2);
    }
    EXPECT_EQ(hardware.listenerCount(AudioHardware::Property::defaultInputDevice), 0u);
    // The change it was told of before it went finds nobody.
    main.drain();
}

class DefaultMicrophoneSoundServerTest : public testing::SoundServerTest {
protected:
    // The default source is kept by the server, not by the test, so it is put back here even when
    // a check failed.
    void TearDown() override { testing::setDefaultSource(microphone); }
};

TEST_F(DefaultMicrophoneSoundServerTest, TheNameFollowsTheDefaultSource) {
    testing::LiveCaptureRig rig;
    ManualClock clock;
    ManualMainQueue main(clock);
    // This local hides the source of the same name that TearDown puts back.
    DefaultMicrophone microphone(rig.hardware, main);
    EXPECT_EQ(*microphone.name(), "Microphone");
    ASSERT_TRUE(testing::setDefaultSource(headset));
    // The clock is manual but this wait is real, up to three seconds for word from the server. It
    // also runs what was posted, so no drain follows.
    EXPECT_TRUE(main.waitForPosted(3));
    // "Headset Microphone", cleaned.
    EXPECT_EQ(*microphone.name(), "Headset");
}

}  // namespace
}  // namespace tovira
