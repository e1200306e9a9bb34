#pragma once

#include <filesystem>
#include <vector>

#include "platform/audio_file.h"
#include "platform/linux/sound_server.h"

namespace tovira::testing {

// The first channel of a track file, as 32-bit float samples; empty when
// there is none.
std::vector<float> readTrack(const std::filesystem::path& file);

// A mono track of `seconds` holding a tone, as the recorder leaves one.
void writeTone(AudioFile& files, const std::filesystem::path& file, double seconds, double frequency);

// The tenths of a second of `samples` (48 kHz) in which `frequency` sounds
// clearly, each counted on its own so that a skipped sample on a busy
// machine costs one tenth at most.
int tenthsOfTone(const std::vector<float>& samples, double frequency);

// The tenths of each track's tone (660 Hz the microphone's, 440 Hz the
// others') heard on `heard` until both have sounded for a second or the
// desktop's budget ran out.
struct HeardTones {
    int microphone = 0;
    int others = 0;
    bool both() const { return microphone >= 10 && others >= 10; }
};
HeardTones listenForBothTracks(SourceRecording& heard);

}  // namespace tovira::testing
