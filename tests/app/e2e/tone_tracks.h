#pragma once

#include <filesystem>
#include <vector>

#include "platform/audio_file.h"

namespace tovira::testing {

// A mono track of `seconds` holding a tone, as the recorder leaves one.
void writeTone(AudioFile& files, const std::filesystem::path& file, double seconds, double frequency);

// The tenths of a second of `samples` (48 kHz) in which `frequency` sounds
// clearly, each counted on its own so that a skipped sample on a busy
// machine costs one tenth at most.
int tenthsOfTone(const std::vector<float>& samples, double frequency);

}  // namespace tovira::testing
