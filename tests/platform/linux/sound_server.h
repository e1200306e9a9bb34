#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tovira::testing {

// The base of every suite that plays or records through a real sound server.
// Such suites are named "<Something>SoundServerTest": ctest runs them under
// its sound_server fixture, which starts a private daemon (scripts/sound-server)
// and names it in TOVIRA_SOUND_SERVER and PULSE_SERVER. Run any other way,
// they skip, so that no test plays into the user's own session.
class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The devices of that daemon.
    static constexpr const char* speakers = "speakers";               // the default sink
    static constexpr const char* speakersMonitor = "speakers.monitor";
    static constexpr const char* microphoneFeed = "microphone-feed";  // a sink feeding the microphone
    static constexpr const char* microphone = "microphone";           // the default source
    static constexpr const char* headsetFeed = "headset-feed";        // a sink feeding the headset
    static constexpr const char* headset = "headset";                 // a second source, "Headset Microphone"
};

// A recording of one source of the sound server (through parec), as 32-bit
// float mono at 48 kHz, from its making until it goes.
class SourceRecording {
public:
    // Returns once audio flows; a failure to start is a test failure.
    explicit SourceRecording(const std::string& source);
    ~SourceRecording();
    SourceRecording(const SourceRecording&) = delete;
    SourceRecording& operator=(const SourceRecording&) = delete;

    // The next `seconds` of the recording, fewer samples when it ended.
    std::vector<float> read(double seconds);

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

}  // namespace tovira::testing
